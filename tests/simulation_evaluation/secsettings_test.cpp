// Run settings: the setter rules.
#include "simulation_evaluation/secsettings.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

using namespace MCMCSP_800;
using namespace MCSPConst;

TEST(SECSettingsRules, PercentilesTornadoDeltasReferenceLinesAndThreads) {
    SECSettings settings, other;
    settings.SetContinuousPCT(1.0, 99.0);
    settings.SetContinuousPCT(5.0); // replaced, not extended
    EXPECT_EQ(settings.GetContinuousPCT(), (std::vector<double>{5.0}));
    settings.SetTornadoDeltaStddev(0.0); // a zero delta still marks the measure as set
    EXPECT_TRUE(settings.UseTornadoStddev() && !settings.UseTornadoDeltaMean());
    other.SetTornadoDeltaMean(2.5);
    EXPECT_TRUE(other.UseTornadoDeltaMean() && !other.UseTornadoStddev());

    // A reference line's position is kept apart from its default flag.
    settings.SetLowerRefLine(-3.0);
    EXPECT_TRUE(settings.DefaultLowerRefLine() && settings.DefaultUpperRefline());
    settings.SetDefaultLowerRefLine(false);
    EXPECT_EQ(settings.GetLowerRefLine(), -3.0);
    EXPECT_TRUE(settings.DefaultUpperRefline());

    // The run divides its case limit by the thread limit: a limit below one is stored as one.
    for (const auto& [set, stored] : {std::pair{0, 1}, {INT_MIN, 1}, {8, 8}}) {
        settings.SetMaxThreadNum(set);
        EXPECT_EQ(settings.GetMaxThreadNum(), stored) << set;
    }
}
