// The goodness-of-fit kernels against data/gof_make_reference.py (Stephens' A² and D and the
// distribution functions at 40 digits on real data, SciPy's chi-square and Kolmogorov tails,
// Anderson and Darling's series for the limiting A², the p-value formulas and tables from the
// publications), and the invariants of weights, ties and blocks.
#include "distribution_fitting/dfcfitgoodness.h"
#include "mccommon/mcmv.h"

#include "fit_host.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {
constexpr double kMissing = MCCommon_800::MCMV::Missing();
} // namespace

#include "data/gof_reference.inc"

using namespace MCMCSP_800;
using namespace MCSPConst;
using dfctest::RefName;

namespace {

//! Sorted values with their weights, and u = F(x) of each.
struct Sample {
    std::vector<double> x;
    std::vector<double> w;
    std::vector<double> u;
};

//! Reference sample `which` (0 Nile, 1 shares, 2 Nile with weights 1 + i % 3 in file order),
//! sorted, with u under `type` and `params`.
Sample MakeSample(int which, int type, const std::vector<double>& params) {
    const std::vector<double>& raw = which == 1 ? gofref::kShares : gofref::kNile;
    std::vector<std::pair<double, double>> rows;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        rows.emplace_back(raw[i], which == 2 ? 1.0 + static_cast<double>(i % 3) : 1.0);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Sample s;
    const DFCFittedCdf cdf(static_cast<DistType>(type), params);
    for (const auto& [x, w] : rows) {
        s.x.push_back(x);
        s.w.push_back(w);
        s.u.push_back(cdf(x));
    }
    return s;
}

double Sum(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0);
}

// A² and D against Stephens' formulas at 40 digits.

class EdfReference : public ::testing::TestWithParam<gofref::EdfCase> {};

TEST_P(EdfReference, MatchesStephensFormulas) {
    const gofref::EdfCase& c = GetParam();
    const Sample s = MakeSample(c.sample, c.type, c.params);
    const double* w = c.sample == 2 ? s.w.data() : nullptr;
    const double total = Sum(s.w);
    // u carries about 1e-15 relative error; A² sums n terms of ln u, so 1e-11 leaves room.
    EXPECT_NEAR_REL(ComputeAndersonDarling(s.u.data(), w, s.u.size(), total), c.a2, 1e-11);
    EXPECT_NEAR_REL(ComputeKolmogorovSmirnov(s.u.data(), w, s.u.size(), total), c.d, 1e-13);
}

INSTANTIATE_TEST_SUITE_P(RealData, EdfReference, ::testing::ValuesIn(gofref::kEdfCases), RefName());

TEST(EdfStatistics, BlocksGiveTheWholeArrayResult) {
    const Sample s = MakeSample(2, kDistGamma, gofref::kEdfCases[3].params);
    const double total = Sum(s.w);
    for (std::size_t cut : {std::size_t{1}, std::size_t{37}, std::size_t{99}}) {
        DFCEdfState state;
        AccumulateEdfTerms(s.u.data(), s.w.data(), cut, total, true, true, state);
        AccumulateEdfTerms(s.u.data() + cut, s.w.data() + cut, s.u.size() - cut, total, true, true,
                           state);
        EXPECT_NEAR_REL(FinishAndersonDarling(state, total),
                        ComputeAndersonDarling(s.u.data(), s.w.data(), s.u.size(), total), 1e-14);
        EXPECT_EQ(state.fKSMax,
                  ComputeKolmogorovSmirnov(s.u.data(), s.w.data(), s.u.size(), total));
    }
}

// The vectorised logarithms and exponentials agree with the scalar functions to 1e-12
// relative from the tails to the middle, whatever the length (the remainder is scalar).
TEST(EdfStatistics, VectorFunctionsAgreeWithTheScalarOnes) {
    std::vector<double> u{0.5};
    for (double p = 1e-300; p < 0.5; p *= 7.3) {
        u.push_back(p);
        if (1.0 - p < 1.0) {
            u.push_back(1.0 - p);
        }
    }
    const std::size_t n = u.size();
    std::vector<double> lnU(n), ln1mU(n), lnShifted(n), exps(n);
    DFCEdfLogs(u.data(), n, lnU.data(), ln1mU.data());
    DFCShiftedLogs(u.data(), n, -2.5, lnShifted.data());
    DFCScaledExps(lnU.data(), n, 1.7, exps.data());
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR_REL(lnU[i], std::log(u[i]), 1e-12) << u[i];
        EXPECT_NEAR_REL(ln1mU[i], std::log1p(-u[i]), 1e-12) << u[i];
        EXPECT_NEAR_REL(lnShifted[i], std::log(u[i] + 2.5), 1e-12) << u[i];
        EXPECT_NEAR_REL(exps[i], std::exp(1.7 * lnU[i]), 1e-12) << u[i];
    }
}

TEST(EdfStatistics, WeightedLowerSideAndEntriesAtTheSupportEnds) {
    // The EDF is 0 below the first value, whatever its weight: D = |0.6 - 0| = 0.6 (the lower
    // side (C_i - 1)/W = 0.5 would give 0.2).
    const std::vector<double> v = {0.6, 0.95}, w = {3.0, 1.0};
    EXPECT_NEAR_REL(ComputeKolmogorovSmirnov(v.data(), w.data(), 2, 4.0), 0.6, 1e-15);
    // Entries at 0 and 1 only advance the weight: each 0.5 adds
    // ((C_(i-1) + C_i)/W)·(ln 0.5 - ln 0.5) - 2·ln 0.5. Four values: the vectorised path too.
    const std::vector<double> u = {0.0, 0.5, 0.5, 1.0};
    const double a2 = ComputeAndersonDarling(u.data(), nullptr, 4, 4.0);
    EXPECT_NEAR_REL(a2, -4.0 + 4.0 * std::log(2.0), 1e-15);
    // A non-positive A² is the best possible fit, not the worst.
    EXPECT_EQ(ComputeEdfSignificance(kDistUniform, 4.0, a2, kMissing, kMissing).fADPValue, 1.0);
}

// Distribution functions.

class CdfReference : public ::testing::TestWithParam<gofref::CdfCase> {};

TEST_P(CdfReference, MatchesFortyDigits) {
    const gofref::CdfCase& c = GetParam();
    EXPECT_NEAR_TOL(DFCFittedCdf(static_cast<DistType>(c.type), c.params)(c.x), c.f, 1e-13, 1e-300);
}

INSTANTIATE_TEST_SUITE_P(Points, CdfReference, ::testing::ValuesIn(gofref::kCdfCases), RefName());

// F over sorted values: the carried values against the exact ones, value by value.

struct SortedCdfCase {
    const char* name;
    DistType type;
    std::vector<double> params;
    std::size_t n;
};

//! n sorted values: quantiles of a grid with a fixed jitter, every seventh value repeated,
//! and a few outliers far beyond the bulk and outside the support.
std::vector<double> SortedValues(const SortedCdfCase& c) {
    std::vector<double> x;
    const bool beta = c.type == kDistBeta;
    for (std::size_t i = 0; i < c.n; ++i) {
        const double p = (static_cast<double>(i) + 0.5 + 0.4 * std::sin(3.7 * i)) / c.n;
        // Quantiles by bisection on the exact F: slow, independent of the code under test.
        const DFCFittedCdf cdf(c.type, c.params);
        double lo = c.type == kDistNormal ? -1e4 : 0.0;
        double hi = beta ? 1.0 : 1e4;
        for (int k = 0; k < 200 && hi - lo > 1e-15 * hi; ++k) {
            const double mid = 0.5 * (lo + hi);
            (cdf(mid) < p ? lo : hi) = mid;
        }
        x.push_back(0.5 * (lo + hi));
        if (i % 7 == 0) {
            x.push_back(x.back());
        }
    }
    for (double far : {beta ? 0.0 : -1.0, beta ? 1.0 : 5e3, beta ? 0.999999 : 900.0}) {
        x.push_back(far);
    }
    std::sort(x.begin(), x.end());
    return x;
}

class SortedCdf : public ::testing::TestWithParam<SortedCdfCase> {};

TEST_P(SortedCdf, MatchesTheExactFunctionValueByValue) {
    const SortedCdfCase& c = GetParam();
    const std::vector<double> x = SortedValues(c);
    const DFCFittedCdf cdf(c.type, c.params);
    std::vector<double> u(x.size());
    cdf.EvaluateSorted(x.data(), x.size(), u.data());
    std::vector<double> exact(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        exact[i] = cdf(x[i]);
        // Each tail keeps its relative accuracy; 1 - F only as far as F itself resolves it.
        const double scale = std::min(exact[i], 1.0 - exact[i]);
        ASSERT_NEAR(u[i], exact[i], 1e-12 * scale + 4e-16) << "x = " << x[i] << ", i = " << i;
        if (i > 0 && x[i] == x[i - 1]) {
            ASSERT_EQ(u[i], u[i - 1]);
        }
    }
    // A² of quantiles is nearly 0: its error is absolute, n terms of about 1e-12 each at most.
    const double n = static_cast<double>(x.size());
    EXPECT_NEAR(ComputeAndersonDarling(u.data(), nullptr, u.size(), n),
                ComputeAndersonDarling(exact.data(), nullptr, exact.size(), n), 1e-12 * n);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SortedCdf,
    ::testing::Values(SortedCdfCase{"GammaPoleAtZero", kDistGamma, {0.3, 2.0}, 5000},
                      SortedCdfCase{"GammaLargeShape", kDistGamma, {400.0, 4.0}, 3000},
                      SortedCdfCase{"GammaFewValues", kDistGamma, {2.5, 0.25}, 40},
                      SortedCdfCase{"BetaPolesAtBothEnds", kDistBeta, {0.5, 0.7}, 5000},
                      SortedCdfCase{"BetaLargeShapes", kDistBeta, {300.0, 500.0}, 3000},
                      SortedCdfCase{"NormalNarrow", kDistNormal, {0.5, 1e-6}, 3000},
                      SortedCdfCase{"LogNormalWide", kDistLognormal, {1.0, 3.0}, 5000},
                      SortedCdfCase{"WeibullIsExact", kDistWeibull, {5.0, 1.8, 0.0}, 500},
                      SortedCdfCase{"WeibullShifted", kDistWeibull, {5.0, 0.6, 2.0}, 501},
                      SortedCdfCase{"Exponential", kDistExponential, {0.3}, 503}),
    RefName());

// Parameters outside each family's range, a short vector, a family without a distribution
// function: no value.
TEST(CdfBadParameters, GiveMissing) {
    const std::vector<std::pair<DistType, std::vector<double>>> rows = {
        {kDistNormal, {0.0, 0.0}},          {kDistNormal, {0.0}},
        {kDistLognormal, {1.0, 0.0}},       {kDistGamma, {-1.0, 2.0}},
        {kDistBeta, {kMissing, 2.0}},       {kDistUniform, {1.0, 1.0}},
        {kDistTriangular, {0.0, 1.0, 2.0}}, {kDistWeibull, {0.0, 1.0, 0.0}},
        {kDistExponential, {0.0}},          {kDistPoisson, {1.0}}};
    for (const auto& [type, params] : rows) {
        EXPECT_TRUE(MCCommon_800::MCMV::IsMissing(DFCFittedCdf(type, params)(0.5))) << type;
    }
}

// Significance.

class SignificanceReference : public ::testing::TestWithParam<gofref::SigCase> {};

TEST_P(SignificanceReference, MatchesThePublishedFormulas) {
    const gofref::SigCase& c = GetParam();
    const DFCEdfSignificance s =
        ComputeEdfSignificance(static_cast<DistType>(c.type), c.n, c.a2, c.d, c.shape);
    dfctest::ExpectAllNear({s.fADZStar, s.fKSDStat}, {c.zStar, c.dStar}, 1e-13);
    dfctest::ExpectAllNear({s.fADPValue, s.fKSPValue}, {c.pAD, c.pKS}, 1e-10, "p", 1e-15);
    // A statistic that was not computed gets no modified statistic or p-value.
    const DFCEdfSignificance none =
        ComputeEdfSignificance(static_cast<DistType>(c.type), c.n, kMissing, kMissing, c.shape);
    dfctest::ExpectAllNear({none.fADZStar, none.fADPValue, none.fKSDStat, none.fKSPValue},
                           std::vector<double>(4, kMissing), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Formulas, SignificanceReference, ::testing::ValuesIn(gofref::kSigCases),
                         RefName());

TEST(Significance, LimitingAndersonDarlingAgreesWithTheSeries) {
    for (const auto& [z, g] : gofref::kADLimit) {
        EXPECT_NEAR_TOL(AndersonDarlingAsymptoticCdf(z), g, 0.0, 3e-5) << z;
    }
    EXPECT_EQ(AndersonDarlingAsymptoticCdf(0.0), 0.0);
}

TEST(Significance, KolmogorovTailAgreesWithScipy) {
    for (const auto& [x, p] : gofref::kKolmogorov) {
        EXPECT_NEAR_TOL(KolmogorovPValue(x), p, 1e-12, 1e-16) << x;
    }
}

// Interpolation between critical values (beyond the ends: Significance.* rows); tables of
// unequal lengths or none, and a missing value, give no level.
TEST(LookUp, InterpolatesAndRefusesBadTables) {
    const std::vector<double> crit = {1.0, 2.0, 3.0};
    const std::vector<double> levels = {0.3, 0.2, 0.1};
    EXPECT_NEAR_REL(LookUpSignificance(1.25, crit, levels), 0.275, 1e-15);
    const std::vector<double> none;
    EXPECT_TRUE(MCCommon_800::MCMV::IsMissing(LookUpSignificance(1.5, crit, {0.3, 0.2})));
    EXPECT_TRUE(MCCommon_800::MCMV::IsMissing(LookUpSignificance(1.5, none, none)));
    EXPECT_TRUE(MCCommon_800::MCMV::IsMissing(LookUpSignificance(kMissing, crit, levels)));
}

// Chi-square.

class ChiSquareReference : public ::testing::TestWithParam<gofref::ChiCase> {};

TEST_P(ChiSquareReference, MatchesScipy) {
    const gofref::ChiCase& c = GetParam();
    const DFCChiSquareResult r =
        ComputeChiSquareFit(static_cast<DistType>(c.type), c.params, c.counts, c.total, c.maximum);
    EXPECT_FALSE(r.fbZeroProbability);
    EXPECT_EQ(std::make_tuple(r.fDegreesOfFreedom, r.fNLowExpected, r.fNBins),
              std::make_tuple(c.df, c.nLow, c.nBins));
    EXPECT_NEAR_REL(r.fStatistic, c.stat, 1e-11);
    EXPECT_NEAR_TOL(r.fPValue, c.p, 1e-9, 1e-300);
}

INSTANTIATE_TEST_SUITE_P(Counts, ChiSquareReference, ::testing::ValuesIn(gofref::kChiCases),
                         RefName());

// Tests that cannot be made: a zero probability inside the range (no statistic), or no degree
// of freedom left (a statistic without p-value).
TEST(ChiSquareFailures, GiveNoUsableTest) {
    const std::vector<std::tuple<DistType, std::vector<double>, std::vector<double>, bool>> rows = {
        {kDistBinomial, {1.0, 0.5}, {4, 6}, true},            // one trial
        {kDistBinomial, {3.0, 0.5}, {1, 3, 3, 1, 2}, true},   // a value above n
        {kDistNormal, {0.0, 1.0}, {4, 6}, true},              // not discrete
        {kDistNegbinomial, {2.0, 1.5, 2.0}, {4, 6, 2}, true}, // p outside (0, 1)
        {kDistPoisson, {0.6}, {4, 6}, false},
        {kDistNegbinomial, {2.0, 0.5, 2.0}, {4, 6, 2}, false}};
    for (const auto& [type, params, counts, zeroProbability] : rows) {
        const double maximum = static_cast<double>(counts.size() - 1);
        const DFCChiSquareResult r =
            ComputeChiSquareFit(type, params, counts, Sum(counts), maximum);
        EXPECT_EQ(r.fbZeroProbability, zeroProbability) << type;
        EXPECT_EQ(MCCommon_800::MCMV::IsMissing(r.fStatistic), zeroProbability) << type;
        EXPECT_TRUE(MCCommon_800::MCMV::IsMissing(r.fPValue)) << type;
    }
}

} // namespace
