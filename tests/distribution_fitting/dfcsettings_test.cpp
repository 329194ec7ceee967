// The fitting settings: rejected setter calls leave everything unchanged, and the weight
// variable.
#include "component/mcspassert.h"
#include "distribution_fitting/dfcalgorithm.h"
#include "distribution_fitting/dfcsettings.h"
#include "mccommon/display.h"
#include "mccommon/mcmv.h"

#include "mctolerance.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace MCMCSP_800;
using namespace MCSPConst;

namespace {

//! Two factors (variables 1 and 2) and one covariate (variable 4).
DFCSettings Populated() {
    // Settings start empty, and the expected returns are 1, 2 and then 1, so factors and
    // covariates are counted apart and each call reports its own count so far.
    DFCSettings settings;
    EXPECT_EQ(settings.AddFactor(1, 3, {kDistCategorical}, kLevelCategorical, false), 1);
    EXPECT_EQ(settings.AddFactor(2, 2, {kDistCategorical}, kLevelOrdinal, true), 2);
    EXPECT_EQ(settings.AddCovariate(4, {kDistNormal, kDistGamma}, kLevelContinuous, false), 1);
    return settings;
}

//! Everything the setters change, as one comparable text.
std::string State(const DFCSettings& settings) {
    // The Display listing comes first, then the weight and one role per variable, so a rejected
    // call that altered a factor, a covariate, the weight or a role changes this text.
    std::ostringstream os;
    settings.Display(os);
    os << "weight " << settings.GetFrequencyWeightVar();
    // The range -1 to 7 covers the negative indices that are probed, the variables in use (1, 2
    // and 4) and the unused 3 and 6 that some calls try.
    for (int v = -1; v < 8; ++v) {
        os << " role" << v << "=" << settings.GetVarRole(v);
    }
    return os.str();
}

// One row of the rejection table. `name` becomes the test name suffix, and `diagnostic` is the
// exact text GetLastAssertion must hold after the call.
struct RejectedCall {
    const char* name;
    std::function<bool(DFCSettings&)> call; //!< true when the call reported a rejection
    const char* diagnostic;
};

class RejectedSetters : public ::testing::TestWithParam<RejectedCall> {};

// Each row runs on its own freshly populated settings, so one row's call cannot affect another
// row.
TEST_P(RejectedSetters, ReportAndLeaveTheSettingsUnchanged) {
    DFCSettings settings = Populated();
    const std::string before = State(settings);
    // Clearing after Populated and State, and just before the call, means the compared diagnostic
    // can only come from the row's call and not from the setup's setters.
    ClearLastAssertion();
    EXPECT_TRUE(GetParam().call(settings));
    EXPECT_EQ(GetLastAssertion(), GetParam().diagnostic);
    // Comparing the whole text shows that the rejection left factors, covariates, weight and roles
    // exactly as Populated made them.
    EXPECT_EQ(State(settings), before);
}

// The call of each row returns true when it reported a rejection.
#define MC_CALL(expr) [](DFCSettings& s) { return expr; }
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RejectedSetters, ::testing::Values(
    RejectedCall{"FactorNegativeIndex",
                 MC_CALL(s.AddFactor(-1, 2, {}, kLevelCategorical, false) == -1),
                 "DFCSettings::AddFactor: varIndex >= 0"},
    RejectedCall{"FactorNoLevels", MC_CALL(s.AddFactor(6, 0, {}, kLevelCategorical, false) == -1),
                 "DFCSettings::AddFactor: nLevels >= 1"},
    RejectedCall{"FactorTwice", MC_CALL(s.AddFactor(1, 2, {}, kLevelCategorical, false) == -1),
                 "DFCSettings::AddFactor: varIndex is new"},
    RejectedCall{"CovariateThatIsAFactor",
                 MC_CALL(s.AddCovariate(2, {kDistNormal}, kLevelContinuous, false) == -1),
                 "DFCSettings::AddCovariate: varIndex is new"},
    RejectedCall{"CovariateNegativeIndex",
                 MC_CALL(s.AddCovariate(-3, {}, kLevelContinuous, false) == -1),
                 "DFCSettings::AddCovariate: varIndex >= 0"},
    RejectedCall{"SizesOfWrongLength", MC_CALL(!s.SetFactorNCategs({4})),
                 "DFCSettings::SetFactorNCategs: fFactors.size() == factorNCategs.size()"},
    RejectedCall{"SizeZero", MC_CALL(!s.SetFactorNCategs({4, 0})),
                 "DFCSettings::SetFactorNCategs: factorNCategs[ i ] >= 1"},
    RejectedCall{"WeightNegative", MC_CALL(!s.SetFrequencyWeightVar(-1)),
                 "varIndex >= 0 in DFCSettings::SetFrequencyWeightVar"},
    // A rejected weight must not become the weight: the covariate would weigh every record.
    RejectedCall{"WeightThatIsACovariate", MC_CALL(!s.SetFrequencyWeightVar(4)),
                 "Variable must be new in DFCSettings::SetFrequencyWeightVar"}),
    [](const ::testing::TestParamInfo<RejectedCall>& param) { return param.param.name; });
// clang-format on

TEST(DFCSettingsFields, WeightKeepsItsRoleWhenReplaced) {
    // Fresh settings have no factors or covariates, so the weight calls below are the only role
    // changes.
    DFCSettings settings;
    EXPECT_TRUE(settings.SetFrequencyWeightVar(2));
    EXPECT_TRUE(settings.SetFrequencyWeightVar(3));
    EXPECT_EQ(settings.GetFrequencyWeightVar(), 3);
    // Variable 2 stopped being the weight when 3 replaced it, yet AddCovariate still refuses it
    // with -1, so the replaced weight keeps its role.
    EXPECT_EQ(settings.AddCovariate(2, {}, kLevelContinuous, false), -1);
    // A large index costs no memory for the role table.
    EXPECT_EQ(settings.AddCovariate(2000000000, {kDistNormal}, kLevelContinuous, false), 1);
    // A negative case count reads back as 0.
    settings.SetNCases(-5);
    EXPECT_EQ(settings.GetNCases(), 0);
    // Listing the settings leaves the process's display stream alone.
    std::ostream* before = MCDisplay_800::GetOutStream();
    std::ostringstream os;
    settings.Display(os);
    EXPECT_EQ(MCDisplay_800::GetOutStream(), before);
}

// ---------------------------------------------------------------------------------------------
// Moment and start estimates from given statistics (worked by hand from the moment equations),
// and the values of SIMULATE_DEBUG_OPTIMIZER.

constexpr double kMissing = MCCommon_800::MCMV::Missing();

//! Statistics with mean m and variances v (divisor W - 1) and s2 (divisor W).
DFCMomentInputs Stats(double m, double v, double s2 = 1.0) {
    // Only the first three values vary. The Uniform and Triangular rows expect 0.5, 9.0 and 3.0
    // back from the fixed trailing values, and the Weibull3 row expects a shift just below 0.5.
    return DFCMomentInputs{m, v, s2, 0.5, 9.0, 3.0, 2.5, 0.25};
}

// One moment case. `exists` is the expected return of ComputeMomentEstimate, and `expected` is the
// whole parameter vector afterwards, empty when no estimate exists.
struct EstimateCase {
    const char* name;
    DistType type;
    DFCMomentInputs in;
    bool threeParamWeibull;
    bool exists;
    std::vector<double> expected;
};

class MomentEstimates : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(MomentEstimates, SolveTheMomentEquations) {
    const EstimateCase& c = GetParam();
    // The stale entry shows that params is resized to the family's count; it is not appended to.
    // The rows with an empty `expected` show it is emptied when there is no estimate.
    std::vector<double> params{99.0}; // replaced, never appended to
    EXPECT_EQ(ComputeMomentEstimate(c.type, c.in, c.threeParamWeibull, params), c.exists);
    // ASSERT ends the test before the loop indexes past the shorter vector when the sizes differ.
    ASSERT_EQ(params.size(), c.expected.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        // The expected values are worked by hand as exact fractions, so only a few units of
        // rounding are allowed, relative to each value.
        EXPECT_NEAR_REL(params[i], c.expected[i], 4 * mctest::kEps) << "parameter " << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, MomentEstimates, ::testing::Values(
    // n = floor(2/(1 - 0.8) + 0.5) = 10, prob = 2/10.
    EstimateCase{"Binomial", kDistBinomial, Stats(2.0, 1.6), false, true, {10.0, 0.2}},
    EstimateCase{"BinomialAtLeastOneTrial", kDistBinomial, Stats(0.2, 0.0), false, true, {1, 0.2}},
    EstimateCase{"BinomialNoVariance", kDistBinomial, Stats(2.0, kMissing), false, false, {}},
    // v <= m: r = 1, p = 1/(2 + 1); else r = 9/(6 - 3) = 3, p = 3/(3 + 3).
    EstimateCase{"NegBinUnder", kDistNegbinomial, Stats(2.0, 1.5), false, true, {1, 1.0 / 3, 2}},
    EstimateCase{"NegBinOver", kDistNegbinomial, Stats(3.0, 6.0), false, true, {3.0, 0.5, 2.0}},
    EstimateCase{"LogNormal", kDistLognormal, Stats(3.0, 2.0), false, true, {2.5, 0.5}},
    EstimateCase{"NormalUsesDivisorW", kDistNormal, Stats(3.0, 2.0, 0.25), false, true, {3, 0.5}},
    EstimateCase{"Poisson", kDistPoisson, Stats(3.5, 2.0), false, true, {3.5}},
    EstimateCase{"Triangular", kDistTriangular, Stats(3.0, 2.0), false, true, {0.5, 9.0, 3.0}},
    EstimateCase{"Uniform", kDistUniform, Stats(3.0, 2.0), false, true, {0.5, 9.0}},
    EstimateCase{"Weibull", kDistWeibull, Stats(3.0, 2.0), false, true, {1.0, 1.0, 0.0}},
    EstimateCase{"Weibull3", kDistWeibull, Stats(3.0, 2.0), true, true, {1.0, 1.0, 0.5 - 1e-5}},
    // shape 16/8, rate 4/8.
    EstimateCase{"Gamma", kDistGamma, Stats(4.0, 8.0), false, true, {2.0, 0.5}},
    EstimateCase{"GammaWithoutSpread", kDistGamma, Stats(4.0, 0.0), false, false, {}},
    // t = 0.25/0.05 - 1 = 4: shapes 2 and 2.
    EstimateCase{"Beta", kDistBeta, Stats(0.5, 0.05), false, true, {2.0, 2.0}},
    EstimateCase{"BetaNoVariance", kDistBeta, Stats(0.5, kMissing), false, false, {}},
    EstimateCase{"Exponential", kDistExponential, Stats(4.0, 2.0), false, true, {0.25}},
    EstimateCase{"CategoricalHasNone", kDistCategorical, Stats(4.0, 2.0), false, false, {}},
    EstimateCase{"EmpiricalIsNoCandidate", kDistEmpirical, Stats(4.0, 2.0), false, false, {}}),
    [](const ::testing::TestParamInfo<EstimateCase>& param) { return param.param.name; });
// clang-format on

// Only exactly "1" and "2" switch the debug optimiser on; "1" fits the three-parameter Weibull.
TEST(DebugOptimizerValues, OnlyExactOneAndTwoSwitchOn) {
    // Each row holds the variable's value (nullptr for unset), the expected fbDebugOptimizer and
    // the expected fbThreeParamWeibull. "12" and " 1" show that neither a prefix nor surrounding
    // blanks count as a match.
    const std::vector<std::tuple<const char*, bool, bool>> rows = {{nullptr, false, false},
                                                                   {"1", true, true},
                                                                   {"2", true, false},
                                                                   {"12", false, false},
                                                                   {" 1", false, false}};
    for (const auto& [value, debugOptimizer, threeParamWeibull] : rows) {
        const DFCDebugOptimizerSwitches switches = ParseDebugOptimizerValue(value);
        // Streaming a null char* is undefined, so failures of the unset row are labelled "unset"
        // instead.
        EXPECT_EQ(switches.fbDebugOptimizer, debugOptimizer) << (value ? value : "unset");
        EXPECT_EQ(switches.fbThreeParamWeibull, threeParamWeibull) << (value ? value : "unset");
    }
}

} // namespace
