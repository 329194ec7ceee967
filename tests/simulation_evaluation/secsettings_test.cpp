// Run settings: the rule of the thread limit.
#include "simulation_evaluation/secsettings.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

using namespace MCMCSP_800;

TEST(SECSettingsRules, AThreadLimitBelowOneIsStoredAsOne) {
    SECSettings settings;
    // The run divides its case limit by the thread limit: a limit below one is stored as one.
    for (const auto& [set, stored] : {std::pair{0, 1}, {INT_MIN, 1}, {8, 8}}) {
        settings.SetMaxThreadNum(set);
        EXPECT_EQ(settings.GetMaxThreadNum(), stored) << set;
    }
}
