// Input generation: draws of every type against Boost.Math's distribution functions (called
// directly) with their moments and ranges, count inputs at every mean, stored parameters,
// unusable and degenerate parameters, and the simulator's truncation and rejection limit,
// contingency tables, ranges, tornado deltas and sensitivity iterations.
// Fixed seeds; each goodness-of-fit check fails with probability at most 1e-6 for a correct
// generator: Kolmogorov-Smirnov by the DKW inequality P(sup|F_n − F| > ε) ≤ 2·exp(−2nε²)
// (Massart 1990), Pearson's chi-square with expected cell counts ≥ 20 at the upper 1e-6 point.
#include "simulation_evaluation/secgeneration.h"
#include "simulation_evaluation/secsimulator.h"

#include "component/mcspcomponent.h"
#include "data/simgen_plans.h"
#include "distribution_fitting/dfcfitgoodness.h"
#include "mccommon/mcmv.h"
#include "mcmath/mcrandom.h"
#include "mctestfixtures.h"
#include "mctolerance.h"

#include <boost/math/distributions.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <vector>

using namespace MCMCSP_800;
using namespace MCSPConst;
using MCCommon_800::MCMV;
using simgen::MakeCategorical;
using simgen::MakeDist;
using simgen::TestPlan;

namespace {

namespace bm = boost::math;

constexpr double kAlpha = 1e-6; // false-failure rate of one goodness-of-fit check
constexpr int kDraws = 100000;

//! Values of `gen` for n standard normal draws of a fixed stream.
std::vector<double> Draw(const SECInputGenerator& gen, std::uint32_t seed = 20240611u,
                         int n = kDraws) {
    MCMath_800::MCURandom stream(seed);
    MCMath_800::MCRandomValues normal;
    normal.SetURNGPtr(&stream);
    EXPECT_TRUE(normal.SetParamNormal());
    std::vector<double> values(static_cast<std::size_t>(n));
    for (double& x : values) {
        x = SECTransform(gen, normal.GetRandom());
    }
    return values;
}

//! sup |F_n − F| of the sample against a continuous F, and the DKW bound it must stay under.
::testing::AssertionResult PassesKS(std::vector<double> values,
                                    const std::function<double(double)>& cdf) {
    std::sort(values.begin(), values.end());
    const double n = static_cast<double>(values.size());
    double d = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (MCMV::IsMissing(values[i])) {
            return ::testing::AssertionFailure() << "missing value drawn";
        }
        const double f = cdf(values[i]);
        d = std::max({d, f - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - f});
    }
    const double bound = std::sqrt(std::log(2.0 / kAlpha) / (2.0 * n));
    if (d > bound) {
        return ::testing::AssertionFailure() << "KS distance " << d << " > " << bound;
    }
    return ::testing::AssertionSuccess();
}

//! Pearson's chi-square of whole values v = offset + k, 0 <= k <= kMax, against P(k <= K) =
//! cdf(K) in the cells k <= ends[0], (ends[0], ends[1]], ..., above the last end.
::testing::AssertionResult PassesChiSquare(const std::vector<double>& values,
                                           const std::function<double(double)>& cdf,
                                           const std::vector<double>& ends, double offset = 0.0,
                                           double kMax = std::numeric_limits<double>::max()) {
    std::vector<double> observed(ends.size() + 1, 0.0);
    for (const double v : values) {
        const double k = v - offset;
        if (MCMV::IsMissing(v) || k != std::floor(k) || k < 0.0 || k > kMax) {
            return ::testing::AssertionFailure() << "value " << v << " outside the support";
        }
        observed[static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), k) -
                                          ends.begin())] += 1.0;
    }
    const double n = static_cast<double>(values.size());
    double chi2 = 0.0;
    double low = 0.0;
    for (std::size_t c = 0; c < observed.size(); ++c) {
        const double high = c < ends.size() ? cdf(ends[c]) : 1.0;
        chi2 += (observed[c] - n * (high - low)) * (observed[c] - n * (high - low)) /
                (n * (high - low));
        low = high;
    }
    const double df = static_cast<double>(ends.size());
    const double critical = bm::quantile(bm::complement(bm::chi_squared(df), kAlpha));
    if (chi2 > critical) {
        return ::testing::AssertionFailure()
               << "chi-square " << chi2 << " > " << critical << " (" << df << " df)";
    }
    return ::testing::AssertionSuccess();
}

//! Piecewise-uniform distribution function of the intervals [lo_i, hi_i] with probabilities p_i.
double PiecewiseCdf(const std::vector<double>& lo, const std::vector<double>& hi,
                    const std::vector<double>& p, double x) {
    double f = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        f += p[i] * std::clamp((x - lo[i]) / (hi[i] - lo[i]), 0.0, 1.0);
    }
    return f;
}

//! Distribution function of the whole values 0, 1, …, K with P(v ≤ k) = cumulative[k] for
//! k < K and 1 from K on.
std::function<double(double)> StepCdf(std::vector<double> cumulative) {
    return [cumulative](double k) {
        return k < 0.0 ? 0.0
               : k < static_cast<double>(cumulative.size())
                   ? cumulative[static_cast<std::size_t>(k)]
                   : 1.0;
    };
}

double Phi(double z) {
    return bm::cdf(bm::normal(), z);
}

const double kNone = MCMV::Missing();
constexpr int kCountDraws = 1000000;

//! An input type and parameters, the distribution function of its draws, and its mean, standard
//! deviation and natural range (missing where undefined or unbounded).
struct GenCase {
    GenCase(std::string name, DistType type, std::vector<double> params,
            std::function<double(double)> cdf, std::vector<double> cells, double mean, double sd,
            double lower, double upper, double offset = 0.0, int draws = kDraws)
        : fName(std::move(name)), fType(type), fParams(std::move(params)), fCdf(std::move(cdf)),
          fCells(std::move(cells)), fMean(mean), fSd(sd), fLower(lower), fUpper(upper),
          fOffset(offset), fDraws(draws) {}
    std::string fName;
    DistType fType;
    std::vector<double> fParams;
    std::function<double(double)> fCdf;
    std::vector<double> fCells; //!< discrete: chi-square cell ends of k; empty: KS
    double fMean, fSd, fLower, fUpper;
    double fOffset; //!< discrete: the values are offset + k
    int fDraws;
};

//! Cell ends for a chi-square of n draws of d: candidates at its percentiles, kept where the
//! cell below and the upper tail above each expect at least 20 values.
template <class D> std::vector<double> Cells(const D& d, double n) {
    std::vector<double> ends;
    double previous = 0.0;
    for (int c = 1; c < 100; ++c) {
        const double k = bm::quantile(d, c / 100.0);
        const double f = bm::cdf(d, k);
        if (n * (f - previous) >= 20.0 && n * (1.0 - f) >= 20.0) {
            ends.push_back(k);
            previous = f;
        }
    }
    return ends;
}

//! A row whose reference is the Boost distribution d moved by `shift`: its distribution
//! function, moments and support.
template <class D>
GenCase Row(std::string name, DistType type, std::vector<double> params, const D& d,
            double shift = 0.0, int draws = kDraws) {
    const bool discrete = type == kDistBinomial || type == kDistPoisson ||
                          type == kDistNegbinomial || type == kDistBernoulli;
    // Boost's support is infinite or the largest double where unbounded, and starts at the
    // smallest positive double where the density is unbounded or 0 at 0.
    const auto end = [shift](double x) {
        return std::fabs(x) >= std::numeric_limits<double>::max()
                   ? kNone
                   : (std::fabs(x) < 1e-300 ? 0.0 : x) + shift;
    };
    const auto support = bm::support(d);
    return GenCase(
        std::move(name), type, std::move(params),
        [d, s = discrete ? 0.0 : shift](double x) { return bm::cdf(d, x - s); },
        discrete ? Cells(d, draws) : std::vector<double>{}, bm::mean(d) + shift,
        bm::standard_deviation(d), end(support.first), end(support.second), shift, draws);
}

//! 10^6 draws of Poisson(mean) and Binomial(n, p).
GenCase PoissonRow(double mean) {
    return Row("PoissonMeanTimes10_" + std::to_string(std::llround(mean * 10.0)), kDistPoisson,
               {mean}, bm::poisson(mean), 0.0, kCountDraws);
}
GenCase BinomialRow(double n, double p) {
    return Row("BinomialMeanTimes10_" + std::to_string(std::llround(n * p * 10.0)), kDistBinomial,
               {n, p}, bm::binomial(n, p), 0.0, kCountDraws);
}

class EveryType : public ::testing::TestWithParam<GenCase> {};

TEST_P(EveryType, DrawsFollowTheirDistributionWithTheirMomentsAndRange) {
    const GenCase& c = GetParam();
    SECInputGenerator gen;
    ASSERT_TRUE(SECPrepareGenerator(c.fType, c.fParams, gen));
    EXPECT_NEAR_REL(gen.fMean, c.fMean, 1e-12);
    EXPECT_NEAR_REL(gen.fStdDev, c.fSd, 1e-12);
    EXPECT_TRUE(mctest::Near(gen.fLower, c.fLower, 0.0));
    EXPECT_TRUE(mctest::Near(gen.fUpper, c.fUpper, 0.0));
    const std::vector<double> values = Draw(gen, c.fDraws == kDraws ? 20240611u : 977u, c.fDraws);
    if (c.fCells.empty()) {
        EXPECT_TRUE(PassesKS(values, c.fCdf));
    } else {
        const double kMax =
            MCMV::IsMissing(c.fUpper) ? std::numeric_limits<double>::max() : c.fUpper - c.fOffset;
        EXPECT_TRUE(PassesChiSquare(values, c.fCdf, c.fCells, c.fOffset, kMax));
    }
}

//! Pieces [lo_i, hi_i] with probabilities p_i as empirical bins or user ranges.
GenCase Pieces(std::string name, DistType type, std::vector<double> params, std::vector<double> lo,
               std::vector<double> hi, std::vector<double> p, double mean, double sd) {
    const double lower = *std::min_element(lo.begin(), lo.end());
    const double upper = *std::max_element(hi.begin(), hi.end());
    return GenCase(
        std::move(name), type, std::move(params),
        [=](double x) { return PiecewiseCdf(lo, hi, p, x); }, {}, mean, sd, lower, upper);
}

// The references: Boost's distribution functions and moments. Continuous empirical bins have the
// plan's standard deviation and the mean of their centres (1.25, 3.75, 6.25, 8.75 with shares 0.1,
// 0.2, 0.4, 0.3: 6); discrete ones draw the bin's index 0 to 3 (mean 1.9) and keep the plan's
// standard deviation and range; user ranges have no moments.
INSTANTIATE_TEST_SUITE_P(
    Generators, EveryType,
    ::testing::Values(
        Row("Normal", kDistNormal, {100.0, 15.0}, bm::normal(100.0, 15.0)),
        Row("LogNormal", kDistLognormal, {std::exp(1.0), 0.5}, bm::lognormal(1.0, 0.5)),
        Row("Triangular", kDistTriangular, {1.0, 10.0, 4.0}, bm::triangular(1.0, 4.0, 10.0)),
        Row("Uniform", kDistUniform, {0.0, 1.0}, bm::uniform(0.0, 1.0)),
        Row("Weibull", kDistWeibull, {2.0, 1.5, 1.0}, bm::weibull(1.5, 2.0), 1.0),
        // Shape 2, rate 0.5: the standard deviation is √2/0.5, not 0.5/√2.
        Row("Gamma", kDistGamma, {2.0, 0.5}, bm::gamma_distribution<>(2.0, 2.0)),
        Row("Beta", kDistBeta, {2.0, 5.0}, bm::beta_distribution<>(2.0, 5.0)),
        Row("Exponential", kDistExponential, {0.5}, bm::exponential(0.5)),
        Row("Binomial", kDistBinomial, {10.0, 0.3}, bm::binomial(10.0, 0.3)),
        Row("BinomialOneTrial", kDistBinomial, {1.0, 0.3}, bm::binomial(1.0, 0.3)),
        Row("Poisson", kDistPoisson, {3.5}, bm::poisson(3.5)),
        Row("NegBinFailures", kDistNegbinomial, {3.0, 0.4, 0.0}, bm::negative_binomial(3.0, 0.4)),
        // Trials: the failures shifted by the r successes.
        Row("NegBinTrials", kDistNegbinomial, {2.5, 0.3, 1.0}, bm::negative_binomial(2.5, 0.3),
            2.5),
        // A long tail: draws beyond the prepared table go to the quantile.
        Row("NegBinLongTail", kDistNegbinomial, {0.02, 0.002, 0.0},
            bm::negative_binomial(0.02, 0.002)),
        Row("Bernoulli", kDistBernoulli, {0.3}, bm::bernoulli(0.3)),
        Pieces("EmpiricalContinuous", kDistEmpirical, {0.0, 10.0, 2.7, 1.0, 0.1, 0.2, 0.4, 0.3},
               {0.0, 2.5, 5.0, 7.5}, {2.5, 5.0, 7.5, 10.0}, {0.1, 0.2, 0.4, 0.3}, 6.0, 2.7),
        Pieces("UserRangesOverlapping", kDistUserRanges, {5.0, 0.0, 10.0, 20.0, 0.5, 0.5},
               {5.0, 0.0}, {10.0, 20.0}, {0.5, 0.5}, kNone, kNone),
        GenCase("EmpiricalBins", kDistEmpirical, {0.0, 10.0, 2.7, 0.0, 0.1, 0.2, 0.4, 0.3},
                StepCdf({0.1, 0.3, 0.7}), {0.0, 1.0, 2.0}, 1.9, 2.7, 0.0, 10.0),
        // Count inputs are exact at every mean: 10^6 draws per family and mean.
        PoissonRow(0.5), PoissonRow(20.0), PoissonRow(1000.0), PoissonRow(1e6),
        BinomialRow(2.0, 0.25), BinomialRow(80.0, 0.25), BinomialRow(25.0, 0.96),
        BinomialRow(4000.0, 0.25), BinomialRow(4e6, 0.25)),
    mctest::ByName());

TEST(StoredParams, PlacedInTheOrderOfTheTypesNames) {
    // A Triangular built mode first: the vector is still min, max, mode.
    const DistInfoElem dist =
        MakeDist(kDistTriangular, {{"mode", 4.0}, {"min", 1.0}, {"max", 10.0}});
    std::vector<double> params;
    ASSERT_TRUE(SECBuildStoredParams(dist, true, params));
    EXPECT_EQ(params, (std::vector<double>{1.0, 10.0, 4.0}));

    DistInfoElem empirical;
    empirical.SetDistType(kDistEmpirical);
    empirical.AddParameter("min", 0.0);
    empirical.AddParameter("max", 4.0);
    empirical.AddParameter("stddev", 1.0);
    empirical.AddParameter("probs", std::vector<double>{0.5, 0.5});
    ASSERT_TRUE(SECBuildStoredParams(empirical, false, params));
    EXPECT_EQ(params, (std::vector<double>{0.0, 4.0, 1.0, 0.0, 0.5, 0.5}));
}

struct BadParamsCase {
    const char* fName;
    DistInfoElem fDist;
};

class BadStoredParams : public ::testing::TestWithParam<BadParamsCase> {};

TEST_P(BadStoredParams, AreRefused) {
    std::vector<double> params{1.0};
    EXPECT_FALSE(SECBuildStoredParams(GetParam().fDist, true, params));
    EXPECT_TRUE(params.empty());
}

DistInfoElem UserRanges(const std::vector<double>& lo, const std::vector<double>& hi,
                        const std::vector<double>& p) {
    DistInfoElem dist;
    dist.SetDistType(kDistUserRanges);
    dist.AddParameter("min", lo);
    dist.AddParameter("max", hi);
    dist.AddParameter("probs", p);
    return dist;
}

INSTANTIATE_TEST_SUITE_P(
    PlanInconsistencies, BadStoredParams,
    ::testing::Values(
        BadParamsCase{"MissingParameter", MakeDist(kDistNormal, {{"mean", 1.0}})},
        BadParamsCase{"ExtraParameter", MakeDist(kDistPoisson, {{"mean", 1.0}, {"stddev", 1.0}})},
        BadParamsCase{"RepeatedName", MakeDist(kDistUniform, {{"min", 1.0}, {"min", 2.0}})},
        BadParamsCase{"UnknownName", MakeDist(kDistGamma, {{"shape", 1.0}, {"rate", 2.0}})},
        BadParamsCase{"UserRangesLengths", UserRanges({0.0, 1.0}, {1.0}, {0.5, 0.5})},
        BadParamsCase{"EmpiricalWithoutBins",
                      MakeDist(kDistEmpirical, {{"min", 0.0}, {"max", 1.0}, {"stddev", 1.0}})},
        BadParamsCase{"Categorical", MakeCategorical({"a"}, {1.0})},
        BadParamsCase{"NoDistribution", DistInfoElem()}),
    mctest::ByName());

struct BadValuesCase {
    const char* fName;
    DistType fType;
    std::vector<double> fParams;
    double fDrawn = MCMV::Missing();
};

class BadParamValues : public ::testing::TestWithParam<BadValuesCase> {};

// Refused parameters draw missing values; degenerate ones (a zero spread) draw their one value.
// Neither has a density to fit.
TEST_P(BadParamValues, AreRefusedOrDrawOneValueAndHaveNoFittedCdf) {
    const BadValuesCase& c = GetParam();
    SECInputGenerator gen;
    EXPECT_EQ(SECPrepareGenerator(c.fType, c.fParams, gen), !MCMV::IsMissing(c.fDrawn));
    EXPECT_TRUE(mctest::Near(SECTransform(gen, -1.3), c.fDrawn, 0.0));
    EXPECT_TRUE(MCMV::IsMissing(DFCFittedCdf(c.fType, c.fParams)(2.5)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(OutsideOrAtTheEdgeOfTheirDomain, BadParamValues, ::testing::Values(
    BadValuesCase{"NormalNegativeSd", kDistNormal, {0.0, -1.0}},
    BadValuesCase{"NormalNotFinite", kDistNormal, {kNone, 1.0}},
    BadValuesCase{"GammaZeroShape", kDistGamma, {0.0, 1.0}},
    BadValuesCase{"BetaZeroShape", kDistBeta, {2.0, 0.0}},
    BadValuesCase{"TriangularModeOutside", kDistTriangular, {0.0, 1.0, 2.0}},
    BadValuesCase{"UniformReversed", kDistUniform, {1.0, 0.0}},
    BadValuesCase{"PoissonZeroMean", kDistPoisson, {0.0}},
    BadValuesCase{"NegBinZeroProb", kDistNegbinomial, {2.0, 0.0, 0.0}},
    BadValuesCase{"BinomialProbAboveOne", kDistBinomial, {5.0, 1.5}},
    BadValuesCase{"ExponentialZeroRate", kDistExponential, {0.0}},
    BadValuesCase{"WeibullZeroShape", kDistWeibull, {1.0, 0.0, 0.0}},
    BadValuesCase{"EmpiricalNoMass", kDistEmpirical, {0.0, 1.0, 1.0, 1.0, 0.0, 0.0}},
    BadValuesCase{"UserRangesReversed", kDistUserRanges, {2.0, 1.0, 1.0}},
    BadValuesCase{"WrongLength", kDistLognormal, {1.0}},
    BadValuesCase{"Unknown", kDistUnknown, {1.0}},
    BadValuesCase{"NormalZeroSd", kDistNormal, {2.0, 0.0}, 2.0},
    BadValuesCase{"LogNormalZeroB", kDistLognormal, {2.0, 0.0}, 2.0},
    BadValuesCase{"UniformOnePoint", kDistUniform, {2.0, 2.0}, 2.0}),
    mctest::ByName());
// clang-format on

TEST(Transform, OverflowAndMissingScoresAreMissing) {
    SECInputGenerator lognormal;
    ASSERT_TRUE(SECPrepareGenerator(kDistLognormal, {1.0, 100.0}, lognormal));
    EXPECT_TRUE(MCMV::IsMissing(SECTransform(lognormal, 8.0)));
    EXPECT_TRUE(MCMV::IsMissing(SECTransform(lognormal, MCMV::Missing())));
}

// The simulator: cases, bounds, categories.

TEST(SimulatorCases, TruncationNeverLetsAValueOutsideAndGivesUpAfter1000Rejections) {
    TestPlan t;
    SimInputSpecs& normal =
        t.AddInput("n", MakeDist(kDistNormal, {{"mean", 0.0}, {"stddev", 1.0}}));
    normal.SetMinimum(-0.5);
    normal.SetMaximum(1.0);
    auto sim = t.MakeSimulator();
    ASSERT_TRUE(sim->PrepareGeneration().IsOK());
    std::vector<double> normals;
    int rejections = 0;
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(sim->DrawCase().IsOK());
        const std::vector<double>& c = sim->GetCaseValues();
        ASSERT_TRUE(c[0] >= -0.5 && c[0] <= 1.0) << c[0];
        normals.push_back(c[0]);
        rejections += sim->GetLastRejections();
    }
    EXPECT_GT(rejections, 0);
    // The accepted values follow the normal distribution truncated to [−0.5, 1].
    const double lo = Phi(-0.5);
    const double mass = Phi(1.0) - lo;
    EXPECT_TRUE(PassesKS(normals, [&](double x) { return (Phi(x) - lo) / mass; }));

    // An input no draw satisfies: 1000 rejections end the case with 390014.
    t.AddInput("u", MakeDist(kDistUniform, {{"min", 0.0}, {"max", 1.0}})).SetMinimum(2.0);
    sim = t.MakeSimulator();
    ASSERT_TRUE(sim->PrepareGeneration().IsOK());
    EXPECT_EQ(sim->DrawCase().GetErrorCode(), MCSPStatus::kAttemptsExhausted);
    EXPECT_EQ(sim->GetLastRejections(), 1000);
}

//! A plan with two factors in a contingency table and a third categorical input on its own.
TestPlan CrosstabPlan(bool encoded) {
    TestPlan t;
    t.AddInput("a", MakeCategorical({"a0", "a1"}, {0.5, 0.5}), kLevelCategorical);
    t.AddInput("x", MakeDist(kDistUniform, {{"min", 0.0}, {"max", 1.0}}));
    t.AddInput("b", MakeCategorical({"b0", "b1", "b2"}, {0.3, 0.3, 0.4}), kLevelCategorical);
    t.AddInput("d", MakeCategorical({"d0", "d1"}, {0.9, 0.1}), kLevelCategorical);
    t.plan.SetCrstabsFactors({"b", "a"});
    t.plan.SetCrstabsMatrix({{"b0", "a0"}, {"b2", "a0"}, {"b1", "a1"}, {"b0", "a1"}});
    // The probabilities total 0.9: the cells are drawn in proportion to them.
    t.plan.SetCrstabsProbs({0.09, 0.36, 0.27, 0.18});
    if (encoded) {
        t.plan.GetCrstabsEncod() = {{0, 0}, {2, 0}, {1, 1}, {0, 1}};
    }
    return t;
}

class Crosstab : public ::testing::TestWithParam<bool> {};

TEST_P(Crosstab, CellsMatchTheirShareAndFactorsTakeTheCellsCodes) {
    const TestPlan t = CrosstabPlan(GetParam());
    auto sim = t.MakeSimulator();
    ASSERT_TRUE(sim->GetGenerationModel().HasCrosstab());
    ASSERT_TRUE(sim->PrepareGeneration().IsOK());
    const std::vector<std::vector<int>> codes{{0, 0}, {2, 0}, {1, 1}, {0, 1}};
    std::vector<double> cells;
    std::vector<double> others;
    for (int i = 0; i < kDraws; ++i) {
        ASSERT_TRUE(sim->DrawCase().IsOK());
        const int cell = sim->GetCrosstabCell();
        const std::vector<double>& c = sim->GetCaseValues();
        ASSERT_EQ(c[2], codes.at(static_cast<std::size_t>(cell))[0]); // b is column 0
        ASSERT_EQ(c[0], codes.at(static_cast<std::size_t>(cell))[1]); // a is column 1
        cells.push_back(cell);
        others.push_back(c[3]);
    }
    EXPECT_TRUE(PassesChiSquare(cells, StepCdf({0.1, 0.5, 0.8}), {0.0, 1.0, 2.0}));
    EXPECT_TRUE(PassesChiSquare(others, StepCdf({0.9}), {0.0}));
}

INSTANTIATE_TEST_SUITE_P(EncodedOrNot, Crosstab, ::testing::Bool());

TEST(SimulatorModel, RangesNarrowedByTruncationAndTornadoDeltas) {
    TestPlan t;
    t.settings.SetTornadoDeltaStddev(0.5);
    t.settings.SetTornadoVariance(true);
    SimInputSpecs& u = t.AddInput("u", MakeDist(kDistUniform, {{"min", 0.0}, {"max", 10.0}}));
    u.SetMinimum(2.0);
    u.SetMaximum(5.0);
    t.AddInput("g", MakeDist(kDistGamma, {{"shape", 2.0}, {"scale", 0.5}})).SetMinimum(1.0);
    SimInputSpecs& b = t.AddInput("b", MakeDist(kDistBeta, {{"shape1", 2.0}, {"shape2", 5.0}}));
    b.SetMinimum(0.8);
    b.SetMaximum(0.2);
    t.AddInput("p", MakeDist(kDistPoisson, {{"mean", 3.0}}), kLevelOrdinal);
    auto sim = t.MakeSimulator();
    const auto& in = sim->GetGenerationModel().GetSimInputs();
    EXPECT_EQ(in[0].fLower, 2.0);
    EXPECT_EQ(in[0].fUpper, 5.0);
    EXPECT_EQ(in[1].fLower, 1.0);
    EXPECT_TRUE(MCMV::IsMissing(in[1].fUpper));
    EXPECT_EQ(in[2].fLower, 0.8); // crossed bounds: the upper one is dropped
    EXPECT_TRUE(MCMV::IsMissing(in[2].fUpper));
    EXPECT_TRUE(sim->GetGenerationModel().HasOpenRange());
    const auto& cov = sim->GetGenerationModel().GetCorrelatedInputs();
    EXPECT_NEAR_REL(cov[1].fTornadoDelta, 0.5 * std::sqrt(2.0) / 0.5, 1e-14);
    EXPECT_TRUE(cov[1].fbVarianceContrib);
    EXPECT_TRUE(MCMV::IsMissing(cov[3].fTornadoDelta)); // a discrete input carries none
    EXPECT_FALSE(cov[3].fbVarianceContrib);
}

TEST(SimulatorModel, SensitivityIterationChoosesItsDistributionAndFixedValue) {
    TestPlan t;
    t.AddInput("s", {MakeDist(kDistNormal, {{"mean", 0.0}, {"stddev", 1.0}}),
                     MakeDist(kDistNormal, {{"mean", 10.0}, {"stddev", 1.0}}),
                     MakeDist(kDistUniform, {{"min", 0.0}, {"max", 1.0}})});
    t.AddInput("c", MakeCategorical({"1", "2.5"}, {0.5, 0.5}), kLevelCategorical);
    t.vars.Add(std::make_unique<MCXML_800::MCScaleVar>("f"));
    t.plan.AddFixedInput("f", std::vector<double>{7.0}, "");
    for (int iteration = 0; iteration < 3; ++iteration) {
        auto sim = t.MakeSimulator(iteration);
        EXPECT_EQ(sim->GetNSensIterations(), 3);
        EXPECT_EQ(sim->GetGenerationModel().GetSensIterName(), "s");
        EXPECT_EQ(sim->GetGenerationModel().GetCorrelatedInputs()[0].fGenerator.fDistType,
                  iteration == 2 ? kDistUniform : kDistNormal);
        EXPECT_EQ(sim->GetGenerationModel().GetFixedInputs().at(0).fNumber, 7.0);
    }
    EXPECT_EQ(t.MakeSimulator(1)->GetGenerationModel().GetCorrelatedInputs()[0].fGenerator.fMean, 10.0);
    SECOutputStats* results = nullptr;
    auto sim = t.MakeSimulator();
    ASSERT_TRUE(sim->GetOutputStats(results).IsOK());
    EXPECT_EQ(results->GetPredictorNames(), (std::vector<std::string>{"s", "c"}));
    EXPECT_EQ(results->GetCovariateNames(), (std::vector<std::string>{"s"}));
    EXPECT_EQ(results->GetFactorNames(), (std::vector<std::string>{"c"}));
    EXPECT_EQ(results->GetSensIteraName(), "s");

    TestPlan fixed;
    fixed.AddInput("x", MakeDist(kDistNormal, {{"mean", 0.0}, {"stddev", 1.0}}));
    fixed.vars.Add(std::make_unique<MCXML_800::MCScaleVar>("f"));
    fixed.plan.AddFixedInput("f", std::vector<double>{1.0, 2.0, 4.0}, "");
    auto second = fixed.MakeSimulator(2);
    EXPECT_EQ(second->GetNSensIterations(), 3);
    EXPECT_EQ(second->GetGenerationModel().GetSensIterName(), "f");
    EXPECT_EQ(second->GetGenerationModel().GetFixedInputs().at(0).fNumber, 4.0);
}

} // namespace
