// The sensitivity measures on their own, with a linear score y = 2·x + 3·u: the shifted scores
// give ±2δ_x and ±3δ_u, a shift outside an input's range is skipped without asking the model,
// and the variance measure's product uses the further case's value of each input in turn.
#include "simulation_evaluation/secmeasures.h"

#include "data/simgen_plans.h"
#include "mccommon/mcmv.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MCMCSP_800;
using namespace MCSPConst;

TEST(SensitivityMeasures, ShiftsSkipsAndFurtherCase) {
    simgen::TestPlan tp;
    tp.AddInput("x", simgen::MakeDist(kDistNormal, {{"mean", 10.0}, {"stddev", 2.0}}));
    tp.AddInput("u", simgen::MakeDist(kDistUniform, {{"min", 0.0}, {"max", 1.0}}));
    tp.settings.SetTornadoDeltaStddev(1.0);
    tp.settings.SetTornadoVariance(true);
    const SECGenerationModel model(tp.settings, tp.plan, tp.vars, 0);
    SECSensitivityMeasures measures;
    measures.Prepare(model, true, true, {0}, 1);
    ASSERT_TRUE(measures.IsOn());

    int scores = 0;
    const auto score = [&scores](const std::vector<double>& in, std::vector<double>& out) {
        ++scores;
        out[0] = 2.0 * in[0] + 3.0 * in[1];
        return true;
    };
    const auto further = [](SECCase& c) {
        c.fvInputs = {12.0, 0.5};
        return true;
    };
    SECCase base;
    base.fvInputs = {10.0, 0.9}; // u + δ_u leaves [0, 1]
    base.fvValues = {2.0 * 10.0 + 3.0 * 0.9};
    measures.Evaluate(base, {20.0}, score, further);

    const double du = std::sqrt(1.0 / 12.0);
    EXPECT_NEAR(measures.GetPosDiff()[0], 4.0, 1e-12);
    EXPECT_NEAR(measures.GetNegDiff()[0], -4.0, 1e-12);
    EXPECT_TRUE(MCCommon_800::MCMV::IsMissing(measures.GetPosDiff()[1]));
    EXPECT_NEAR(measures.GetNegDiff()[1], -3.0 * du, 1e-12);
    // Three shifted scores (u + δ_u is not scored) and two with the further case's values.
    EXPECT_EQ(scores, 5);
    const double y = base.fvValues[0] - 20.0;
    EXPECT_NEAR(measures.GetProducts()[0], y * (2.0 * 12.0 + 2.7 - 20.0), 1e-12);
    EXPECT_NEAR(measures.GetProducts()[1], y * (20.0 + 1.5 - 20.0), 1e-12);
}
