// Simulation results: deep copies that share only the borrowed objects (under AddressSanitizer:
// no double free or dangling implementation).
#include "simulation_evaluation/secoutputstats.h"

#include "mccommon/variables.h"
#include "simulation_common/spcsettings.h"
#include "simulation_evaluation/secsettings.h"

#include "mctolerance.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace MCMCSP_800;
using MCMath_800::MCProvMeans;

namespace {

struct Borrowed {
    SECSettings settings;
    SPCSettings plan;
    MCXML_800::MCVarList variables;
};

//! A continuous target with a filled histogram and scatter plot.
SECContinuousTargetInfo FilledTarget(double value) {
    SECContinuousTargetInfo target;
    target.fHistogram = MCHistogramData(10, 0.0, 10.0, true);
    static_cast<void>(target.fHistogram.UpdateData(1.0, 1.0, value));
    target.fvScatterPlots.emplace_back(4, 4, 0.0, 0.0, 10.0, 10.0, true);
    static_cast<void>(target.fvScatterPlots.back().UpdateData(1.0, 1.0, value, value));
    return target;
}

} // namespace

TEST(SECOutputStatsCopy, IsDeepAndSharesOnlyBorrowedObjects) {
    Borrowed b;
    MCProvMeans provMeans(3, true);
    auto original = std::make_unique<SECOutputStats>(b.settings, b.plan, b.variables);
    original->SetSimCaseCount(10);
    original->SetProvMeansPtr(&provMeans);
    original->GetContTargetInfo().push_back(FilledTarget(3.0));
    SECOutputStats copy(*original);
    SECOutputStats assigned(b.settings, b.plan, b.variables);
    assigned = *original;

    // Change the original, then destroy it: the copies keep their own state.
    original->SetSimCaseCount(99);
    SECContinuousTargetInfo& target = original->GetContTargetInfo()[0];
    static_cast<void>(target.fHistogram.UpdateData(1.0, 1.0, 7.0));
    static_cast<void>(target.fvScatterPlots[0].UpdateData(1.0, 1.0, 7.0, 7.0));
    original.reset();

    for (const SECOutputStats* s : {&copy, &assigned}) {
        EXPECT_EQ(s->GetSimCaseCount(), 10);
        ASSERT_EQ(s->GetContTargetInfo().size(), 1u);
        EXPECT_NEAR_REL(s->GetContTargetInfo()[0].fHistogram.GetTotalWeight(), 1.0, 0.0);
        // The borrowed objects are the same for all copies.
        EXPECT_EQ(s->GetProvMeansPtr(), &provMeans);
        EXPECT_EQ(s->GetSECSettings(), &b.settings);
        EXPECT_EQ(s->GetSPCSettings(), &b.plan);
        EXPECT_EQ(s->GetMCVarList(), &b.variables);
    }

    // The copies are independent of each other too; self-assignment keeps the state.
    copy.SetSimCaseCount(5);
    EXPECT_EQ(assigned.GetSimCaseCount(), 10);
    SECOutputStats& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.GetSimCaseCount(), 10);
    EXPECT_EQ(assigned.GetContTargetInfo().size(), 1u);
}
