// BuildModel's goodness-of-fit steps end to end on real data (data/gof_*.csv, numbers from
// data/gof_make_reference.py): EDF statistics, p-values and best fit of the Nile flows,
// chi-square of the visit counts, Empirical fallbacks, thread-count independence and
// cancellation.
#include "distribution_fitting/dfcfitdiagnostics.h"
#include "distribution_fitting/dfcfitgoodness.h"
#include "mccommon/mcmv.h"

#include "fit_host.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

namespace {
constexpr double kMissing = MCCommon_800::MCMV::Missing();
} // namespace

#include "data/diag_reference.inc"
#include "data/gof_reference.inc"
#include "data/se_reference.inc"

using namespace dfctest;
using MCCommon_800::MCMV;

namespace {

//! The Nile reference of `type`; Uniform and Triangular with A² and D over the 98 values
//! strictly inside their support (diag_reference.inc).
gofref::FitCase NileFit(DistType type) {
    gofref::FitCase fit =
        *std::find_if(gofref::kNileFits.begin(), gofref::kNileFits.end(),
                      [type](const gofref::FitCase& c) { return c.type == type; });
    if (type == kDistUniform || type == kDistTriangular) {
        const diagref::EdfCase& c =
            Named(diagref::kEdfCases, type == kDistUniform ? "NileUniform" : "NileTriangular");
        fit.a2 = c.a2;
        fit.d = c.d;
    }
    return fit;
}

std::vector<DistType> ReportedTypes(const DFCOutputStats::DFCVarDistInfo& info) {
    std::vector<DistType> types;
    for (const Element& e : info.fReportedElements) {
        types.push_back(e.fDistType);
    }
    return types;
}

//! The Empirical parameters of the Nile flows: minimum, maximum, standard deviation and the
//! proportions in 10 equal bins over [min, max], counted here.
void ExpectNileEmpirical(const std::vector<double>& params) {
    const auto [lo, hi] = std::minmax_element(gofref::kNile.begin(), gofref::kNile.end());
    std::vector<double> expected = {*lo, *hi, std::sqrt(gofref::kNileVariance)};
    expected.resize(13, 0.0);
    for (double x : gofref::kNile) {
        const auto bin = static_cast<std::size_t>((x - *lo) / ((*hi - *lo) / 10.0));
        expected[3 + std::min<std::size_t>(9, bin)] += 0.01;
    }
    ExpectAllNear(params, expected, 1e-12, "Empirical");
}

// The Nile flows: every continuous candidate, both statistics.

TEST(NileFits, StatisticsPValuesAndBestFit) {
    FitRun run(Weighted(gofref::kNile),
               OneCovariate(kContinuous, kLevelContinuous, false, kAndersonDarling, true));
    ASSERT_FALSE(run.Build().IsError());
    const auto& info = run.Covariate(0);
    EXPECT_FALSE(info.fDistElements[kDistBeta].fbDistAllowed); // flows above 1
    for (const gofref::FitCase& c : gofref::kNileFits) {
        const Element& e = info.fDistElements[static_cast<std::size_t>(c.type)];
        SCOPED_TRACE(e.fDistName);
        ASSERT_TRUE(e.fbDistAllowed);
        // The root searches stop at |F| ≤ 1e-6 on the likelihood equation: Weibull's shape
        // lands within about 1e-6 relative, the Gamma's large shape (≈ 30) within 1e-4.
        const bool rootSearch = c.type == kDistGamma || c.type == kDistWeibull;
        const double paramTol = c.type == kDistGamma ? 2e-4 : (rootSearch ? 1e-5 : 1e-13);
        ExpectAllNear(e.fDistParams, c.params, paramTol, "parameters", 1e-300);
        // Uniform and Triangular: A² and D over the interior values, InteriorEdf below.
        if (c.type == kDistUniform || c.type == kDistTriangular) {
            continue;
        }
        const double statTol = rootSearch ? 1e-3 : 1e-10;
        ExpectAllNear({e.fADFit, e.fKSFit, e.fADZStar, e.fKSDStat}, {c.a2, c.d, c.zStar, c.dStar},
                      statTol, "statistics");
        ExpectAllNear({e.fADPValue, e.fKSPValue}, {c.pAD, c.pKS}, statTol, "p-values",
                      rootSearch ? 2e-3 : 1e-12);
    }
    const gofref::FitCase best = NileFit(static_cast<DistType>(gofref::kNileBestAD));
    EXPECT_EQ(info.fDistBestType, gofref::kNileBestAD);
    EXPECT_EQ(info.fDistBestADType, gofref::kNileBestAD);
    EXPECT_EQ(info.fDistBestKSType, gofref::kNileBestKS);
    EXPECT_NEAR_REL(info.fBestFitStat, best.a2, 1e-10);
    EXPECT_NEAR_REL(info.fBestFitPValue, best.pAD, 1e-10);
    EXPECT_EQ(info.fDistBestParams, info.fDistElements[gofref::kNileBestAD].fDistParams);
    EXPECT_EQ(run.CountWarnings(MCSPStatus::kPoorBestFit), 0); // p ≈ 0.2
    EXPECT_EQ(run.CountWarnings(MCSPStatus::kNoFit), 0);

    // Reported: the seven tested candidates by A² ascending, then the Empirical fallback.
    const std::vector<DistType> reported = ReportedTypes(info);
    ASSERT_EQ(reported.size(), gofref::kNileFits.size() + 1);
    for (std::size_t k = 1; k + 1 < reported.size(); ++k) {
        EXPECT_LT(NileFit(reported[k - 1]).a2, NileFit(reported[k]).a2);
    }
    EXPECT_EQ(reported.back(), kDistEmpirical);
    ExpectNileEmpirical(info.fReportedElements.back().fDistParams);
}

TEST(NileFits, KolmogorovSmirnovAloneChoosesByD) {
    FitRun run(Weighted(gofref::kNile),
               OneCovariate(kContinuous, kLevelContinuous, false, kKolmogorovSmirnov, false));
    ASSERT_FALSE(run.Build().IsError());
    const auto& info = run.Covariate(0);
    EXPECT_EQ(info.fDistBestType, gofref::kNileBestKS);
    EXPECT_EQ(info.fDistBestKSType, gofref::kNileBestKS);
    EXPECT_EQ(info.fDistBestADType, kDistUnknown); // not computed
    EXPECT_NEAR_REL(info.fBestFitStat, NileFit(static_cast<DistType>(gofref::kNileBestKS)).d,
                    1e-10);
    for (const Element& e : info.fReportedElements) {
        EXPECT_TRUE(MCMV::IsMissing(e.fADFit)) << e.fDistName;
    }
    for (std::size_t k = 1; k + 1 < info.fReportedElements.size(); ++k) {
        EXPECT_LE(info.fReportedElements[k - 1].fKSFit, info.fReportedElements[k].fKSFit);
    }
}

TEST(NileFits, ShiftToNegativeValuesKeepsTheLocationScaleFits) {
    // x - 845 spans both signs; 845 occurs three times, once made -0.0, which ties with 0.0.
    // Normal, Uniform and Triangular move with the data, so u, A² and D stay those of the
    // flows: the values must sort the same.
    std::vector<double> shifted;
    bool negativeZero = true;
    for (double x : gofref::kNile) {
        shifted.push_back(x == 845.0 && negativeZero ? -0.0 : x - 845.0);
        negativeZero = negativeZero && x != 845.0;
    }
    FitRun run(Weighted(shifted), OneCovariate({kDistNormal, kDistTriangular, kDistUniform},
                                               kLevelContinuous, false, kAndersonDarling, true));
    ASSERT_FALSE(run.Build().IsError());
    for (DistType type : {kDistNormal, kDistTriangular, kDistUniform}) {
        const Element& e = run.Covariate(0).fDistElements[type];
        SCOPED_TRACE(e.fDistName);
        EXPECT_NEAR_REL(e.fADFit, NileFit(type).a2, 1e-9);
        EXPECT_NEAR_REL(e.fKSFit, NileFit(type).d, 1e-9);
    }
}

// Special bests and the Empirical fallback of continuous fields.

TEST(BestFit, TriangularHasNoPValueNoneLeftIsEmpirical) {
    FitRun tri(Weighted(gofref::kNile),
               OneCovariate({kDistTriangular}, kLevelContinuous, false, kAndersonDarling, false));
    ASSERT_FALSE(tri.Build().IsError());
    const auto& t = tri.Covariate(0);
    EXPECT_EQ(t.fDistBestType, kDistTriangular);
    EXPECT_EQ(t.fBestFitStat, t.fDistElements[kDistTriangular].fADFit);
    EXPECT_TRUE(MCMV::IsMissing(t.fBestFitPValue));
    EXPECT_EQ(tri.CountWarnings(MCSPStatus::kPoorBestFit), 0);
    ASSERT_EQ(t.fReportedElements.size(), 2u);
    EXPECT_TRUE(MCMV::IsMissing(t.fReportedElements[0].fADPValue));

    // Beta is the only candidate and the flows lie above 1: the histogram is the Empirical best.
    FitRun run(Weighted(gofref::kNile),
               OneCovariate({kDistBeta}, kLevelContinuous, false, kAndersonDarling, false));
    ASSERT_FALSE(run.Build().IsError());
    const auto& info = run.Covariate(0);
    EXPECT_EQ(info.fDistBestType, kDistEmpirical);
    ExpectNileEmpirical(info.fDistBestParams);
    EXPECT_EQ(ReportedTypes(info), std::vector<DistType>{kDistEmpirical});
}

// Chi-square of the visit counts (an ordinal covariate with frequency weights).

Rows VisitRows() {
    return Weighted(gofref::kVisits, gofref::kHouseholds);
}

TEST(VisitCounts, ChiSquareAgainstScipyAndBestFit) {
    FitRun run(VisitRows(), OneCovariate(kCounts, kLevelOrdinal, true, kAndersonDarling, false));
    ASSERT_FALSE(run.Build().IsError());
    const auto& info = run.Covariate(0);
    EXPECT_FALSE(info.fDistElements[kDistBinomial].fbDistAllowed); // variance above the mean
    const gofref::ChiCase& poisson = Named(gofref::kChiCases, "VisitsPoisson");
    const gofref::ChiCase& negbin = Named(gofref::kChiCases, "VisitsNegBin");
    const Element& p = info.fDistElements[kDistPoisson];
    const Element& nb = info.fDistElements[kDistNegbinomial];
    // r = max(1, round(root)); the root (≈ 0.68) is far from a rounding edge.
    EXPECT_EQ(nb.fDistParams[0], negbin.params[0]);
    ExpectAllNear({p.fDistParams[0], nb.fDistParams[1], p.fChiSquareFit, nb.fChiSquareFit},
                  {gofref::kVisitsMean, negbin.params[1], poisson.stat, negbin.stat}, 1e-10);
    ExpectAllNear({p.fChiSquarePValue, nb.fChiSquarePValue}, {poisson.p, negbin.p}, 1e-9, "p",
                  1e-300);

    const bool negbinBest = negbin.stat < poisson.stat;
    const gofref::ChiCase& best = negbinBest ? negbin : poisson;
    EXPECT_EQ(info.fDistBestType, negbinBest ? kDistNegbinomial : kDistPoisson);
    EXPECT_NEAR_REL(info.fBestFitStat, best.stat, 1e-10);
    EXPECT_EQ(run.CountWarnings(MCSPStatus::kPoorBestFit), best.p < 0.05 ? 1 : 0);
    EXPECT_EQ(run.CountWarnings(MCSPStatus::kLowExpectedOrException), poisson.nLow + negbin.nLow);
    // Reported: both tests by statistic, then the observed proportions.
    const std::vector<DistType> order =
        negbinBest ? std::vector<DistType>{kDistNegbinomial, kDistPoisson, kDistEmpirical}
                   : std::vector<DistType>{kDistPoisson, kDistNegbinomial, kDistEmpirical};
    EXPECT_EQ(ReportedTypes(info), order);
    const Element& empirical = info.fReportedElements.back();
    ASSERT_EQ(empirical.fDistParams.size(), 3 + poisson.counts.size());
    EXPECT_EQ(empirical.fDistParams[1], poisson.maximum);
    for (std::size_t c = 0; c < poisson.counts.size(); ++c) {
        EXPECT_NEAR_REL(empirical.fDistParams[3 + c], poisson.counts[c] / poisson.total, 1e-14);
    }
}

// No candidate left: the observed proportions are the best fit, with a warning.
TEST(VisitCounts, NothingFitsGivesTheEmpiricalBestAndAWarning) {
    FitRun run(VisitRows(),
               OneCovariate({kDistBinomial}, kLevelOrdinal, true, kAndersonDarling, false));
    ASSERT_FALSE(run.Build().IsError());
    EXPECT_EQ(run.CountWarnings(MCSPStatus::kNoFit), 1);
    EXPECT_EQ(run.Covariate(0).fDistBestType, kDistEmpirical);
    ExpectAllNear({run.Covariate(0).fDistBestParams.at(0), run.Covariate(0).fDistBestParams.at(1)},
                  {0.0, 77.0}, 0.0);
}

// Threads and cancellation.

//! The Nile flows beside the first 100 food shares: two covariates, 15 tasks.
Rows TwoCovariates() {
    Rows rows;
    for (std::size_t i = 0; i < gofref::kNile.size(); ++i) {
        rows.push_back({gofref::kNile[i], gofref::kShares[i]});
    }
    return rows;
}

DFCSettings TwoCovariateSettings(int threads, MCThread_800::IMCThreadFactory* factory) {
    DFCSettings settings;
    EXPECT_EQ(settings.AddCovariate(0, kContinuous, kLevelContinuous, false), 1);
    EXPECT_EQ(settings.AddCovariate(1, kContinuous, kLevelContinuous, false), 2);
    settings.SetInteractiveMode(true);
    settings.SetMaxThreadNum(threads);
    settings.SetThreadFactory(factory);
    return settings;
}

// Estimates and statistics alike; without a factory the tasks run on the calling thread.
TEST(Threads, ResultsDoNotDependOnTheThreadCount) {
    MCThread_800::MCStdThreadFactory factory;
    FitRun one(TwoCovariates(), TwoCovariateSettings(1, &factory));
    ASSERT_FALSE(one.Build().IsError());
    for (int threads : {2, 4, -2}) {
        FitRun two(TwoCovariates(),
                   TwoCovariateSettings(std::abs(threads), threads > 0 ? &factory : nullptr));
        ASSERT_FALSE(two.Build().IsError());
        ExpectSameFits(one, two, 0.0, 0.0, 0.0);
    }
}

// Another thread cancels through the algorithm at the first record of the goodness-of-fit pass,
// or through the host's query once that pass has no more records (while its tasks run).
TEST(Cancel, DuringTheGoodnessOfFitStepEndsWithStatusOne) {
    MCThread_800::MCStdThreadFactory factory;
    const int n = static_cast<int>(gofref::kNile.size());
    for (const bool query : {false, true}) {
        FitRun run(TwoCovariates(), TwoCovariateSettings(2, &factory));
        CancellingRecords data(run, query ? 0 : 2 * n + 1, query ? 3 : 0);
        EXPECT_EQ(run.Algo().BuildModel(data, nullptr), MCStatus(MCSPStatus::kCancelled, false))
            << (query ? "query during tasks" : "algorithm during the pass");
        EXPECT_FALSE(run.Algo().IsModelBuilt());
    }
}

// ---------------------------------------------------------------------------------------------
// The fit diagnostics against R (data/diag_make_reference.R, data/se_make_reference.R,
// fitdistrplus): log-likelihood and information criteria, standard errors and their
// correlation, A² and D over the values strictly inside a fitted support (the inputs that once
// gave negative A²), pooled chi-square, p-value bounds from the tables, the reasons of dropped
// candidates, and the sample quantiles of the Q-Q and P-P points.

//! One fitting run of the first column over `types`, the second column the frequency weight.
FitRun Fit(const Rows& rows, const std::vector<DistType>& types, MeasureLevel level) {
    return FitRun(rows, OneCovariate(types, level, true));
}

//! Reference sample 0 (Nile flows), 1 (food shares) or 2 (visit counts, households as weights).
Rows Sample(int sample) {
    return sample == 2 ? Weighted(gofref::kVisits, gofref::kHouseholds)
                       : Weighted(sample == 0 ? gofref::kNile : gofref::kShares);
}

//! Reference sample `sample` fitted over every candidate of its level.
FitRun SampleFit(int sample) {
    if (sample == 2) {
        return Fit(Sample(2), kCounts, kLevelOrdinal);
    }
    return Fit(Sample(sample), kContinuous, kLevelContinuous);
}

// ln L, k, AIC, BIC and AICc of every candidate that fitdistrplus fits as well. The closed-form
// estimates agree to rounding; the searched ones (Gamma, Weibull, Beta) lie within 1e-5 of R's
// maximum, where ln L is flat: the difference is second order, below 1e-9 relative.
class Likelihood : public ::testing::TestWithParam<diagref::LikCase> {};

TEST_P(Likelihood, AgreesWithFitdistrplus) {
    const diagref::LikCase& c = GetParam();
    FitRun run = SampleFit(c.sample);
    ASSERT_FALSE(run.Build().IsError());
    const Element& e = run.Covariate(0).fDistElements[static_cast<std::size_t>(c.type)];
    ExpectAllNear({e.fLogLikelihood, e.fAIC, e.fBIC, e.fAICc}, {c.logLik, c.aic, c.bic, c.aicc},
                  1e-8);
    EXPECT_EQ(e.fNEstimatedParams, c.k);
    EXPECT_EQ(e.fLogLikReason, "");
}

INSTANTIATE_TEST_SUITE_P(R, Likelihood, ::testing::ValuesIn(diagref::kLikCases), RefName());

// Standard errors from the observed information against fitdist's (or, for the ill-conditioned
// Gamma of the flows, the closed form): 1e-3 relative, the searched estimates being within 1e-5
// of R's. Parameters the fitting does not estimate by maximum likelihood are missing.
class StdErrors : public ::testing::TestWithParam<seref::SeCase> {};

TEST_P(StdErrors, AgreeWithFitdistrplus) {
    const seref::SeCase& c = GetParam();
    FitRun run = SampleFit(c.sample);
    ASSERT_FALSE(run.Build().IsError());
    const Element& e = run.Covariate(0).fDistElements[static_cast<std::size_t>(c.type)];
    ExpectAllNear(e.fvStdErrors, std::vector<double>(c.se, c.se + e.fDistParams.size()), 1e-3);
    if (!MCMV::IsMissing(c.corr)) {
        EXPECT_NEAR_TOL(e.fvParamCorrelations[1], c.corr, 1e-3, 1e-6);
    }
    EXPECT_EQ(e.fStdErrorReason.empty(), c.type != kDistNegbinomial);
}

INSTANTIATE_TEST_SUITE_P(R, StdErrors, ::testing::ValuesIn(seref::kSeCases), RefName());

// Endpoints at the sample extremes are no regular estimate: every error missing, with the reason.
// Where ln L is not finite it is missing with its reason: the moment-matched Triangular of the
// Nile flows has density 0 at both sample extremes.
TEST(MissingWithReason, EndpointsAtTheSampleExtremes) {
    FitRun run = SampleFit(0);
    ASSERT_FALSE(run.Build().IsError());
    for (DistType type : {kDistUniform, kDistTriangular}) {
        const Element& e = run.Covariate(0).fDistElements[static_cast<std::size_t>(type)];
        ExpectAllNear(e.fvStdErrors, std::vector<double>(e.fvStdErrors.size(), kMissing), 0.0);
        EXPECT_NE(e.fStdErrorReason, "") << e.fDistName;
    }
    const Element& e = run.Covariate(0).fDistElements[kDistTriangular];
    EXPECT_TRUE(MCMV::IsMissing(e.fLogLikelihood) && MCMV::IsMissing(e.fAIC));
    EXPECT_EQ(e.fLogLikReason, "the density is 0 at a sample value");
}

// ln L from sums (its values are checked against R through Likelihood and StdErrors) is not
// formed where a value lies on the support's edge: the per-value sum takes over.
TEST(SampleLogLik, NoneWhereAValueIsOnTheSupportsEdge) {
    const std::vector<double> x = {0.05, 0.12, 0.2, 0.5, 0.97};
    const DFCSortedSample sample{x.size(), x.data(), nullptr, 0};
    EXPECT_TRUE(MakeSampleLogLik(kDistWeibull, {0.5, 1.6, 0.01}, sample));
    EXPECT_FALSE(MakeSampleLogLik(kDistWeibull, {0.5, 1.6, 0.05}, sample));
    EXPECT_FALSE(MakeSampleLogLik(kDistTriangular, {0.0, 1.0, 0.5}, sample));
}

// The sample quantiles of the plotting positions: the inverse of the weighted EDF, so integer
// weights equal repeated rows, and 1 .. 100 gives x_i = i exactly (the target i/100·W equals a
// sum of weights, which rounding must not push past).
TEST(SampleQuantiles, InverseOfTheWeightedEdf) {
    const auto quantiles = [](std::vector<double> x, std::vector<double> w) {
        DFCSortedSample sample{x.size(), x.data(), w.data(),
                               std::accumulate(w.begin(), w.end(), 0.0)};
        std::vector<double> q;
        std::vector<double> p;
        ComputeSampleQuantiles(sample, q, p);
        return std::make_pair(q, p);
    };
    const auto weighted = quantiles({1, 2, 3}, {2, 1, 3});
    const auto repeated = quantiles({1, 1, 2, 3, 3, 3}, {1, 1, 1, 1, 1, 1});
    EXPECT_EQ(weighted, repeated);
    EXPECT_EQ(weighted.first[32], 1.0); // p = 0.33 ≤ 2/6
    EXPECT_EQ(weighted.first[33], 2.0); // p = 0.34
    EXPECT_NEAR_REL(weighted.second[33], 0.5, 1e-15);
    std::vector<double> hundred;
    for (int i = 1; i <= 100; ++i) {
        hundred.push_back(0.1 * i);
    }
    const auto h = quantiles(hundred, std::vector<double>(100, 0.1));
    for (std::size_t i = 0; i < 99; ++i) {
        EXPECT_EQ(h.first[i], hundred[i]) << i;
    }
}

// Candidates whose fitted support ends at sample values: A² and D over the values strictly
// inside, never negative. Formerly the 8 values gave the Uniform A² = -0.6 and made it the
// best fit; the three values repeated hundreds of times gave the Triangular A² = -999.6.
TEST(InteriorEdf, StatisticsOverTheValuesInsideTheSupport) {
    const Rows nile = Sample(0);
    const Rows eight = Weighted(diagref::kEight);
    const Rows three = Weighted({1.0, 2.0, 3.0}, {300.0, 400.0, 300.0});
    const std::vector<std::tuple<const char*, const Rows*, DistType>> rows = {
        {"NileUniform", &nile, kDistUniform},
        {"NileTriangular", &nile, kDistTriangular},
        {"EightUniform", &eight, kDistUniform},
        {"ThreeValuesTriangular", &three, kDistTriangular}};
    for (const auto& [name, data, type] : rows) {
        SCOPED_TRACE(name);
        const diagref::EdfCase& ref = Named(diagref::kEdfCases, name);
        FitRun run = Fit(*data, kContinuous, kLevelContinuous);
        ASSERT_FALSE(run.Build().IsError());
        const auto& info = run.Covariate(0);
        const Element& e = info.fDistElements[static_cast<std::size_t>(type)];
        EXPECT_EQ(e.fEdfWeight, ref.n);
        ExpectAllNear({e.fADFit, e.fKSFit}, {ref.a2, ref.d}, 1e-12);
        for (const Element& r : info.fReportedElements) {
            EXPECT_FALSE(r.fADFit < 0.0) << r.fDistName;
        }
    }
}

// The reasons of dropped candidates, with the inputs that call for each.
TEST(DropReason, IsRecordedInTheElement) {
    // Counts 3, 7, 9, 6, 3, 2 of the values 0 to 5: mean 2.17, variance (divisor W) 1.81.
    const Rows underDispersed = Weighted({0, 1, 2, 3, 4, 5}, {3, 7, 9, 6, 3, 2});
    const std::vector<std::tuple<Rows, MeasureLevel, DistType, DFCDropReason>> rows = {
        {underDispersed, kLevelOrdinal, kDistNegbinomial, kDropUnderDispersion},
        {Sample(2), kLevelOrdinal, kDistBinomial, kDropOverDispersion},
        {Sample(0), kLevelContinuous, kDistBeta, kDropSupport},
        {Weighted({1.0, 2.0, 3.0}), kLevelContinuous, kDistUniform, kDropTooFewValues}};
    for (const auto& [data, level, type, reason] : rows) {
        FitRun run = Fit(data, level == kLevelOrdinal ? kCounts : kContinuous, level);
        ASSERT_FALSE(run.Build().IsError());
        const Element& e = run.Covariate(0).fDistElements[static_cast<std::size_t>(type)];
        EXPECT_FALSE(e.fbDistAllowed) << e.fDistName;
        EXPECT_EQ(e.fDropReason, reason) << e.fDistName;
    }
}

// Pooled chi-square beside the unpooled one (edfstats_test.cpp checks that one).
class Pooled : public ::testing::TestWithParam<diagref::PooledCase> {};

TEST_P(Pooled, AgreesWithR) {
    const diagref::PooledCase& c = GetParam();
    const gofref::ChiCase& chi = Named(gofref::kChiCases, c.name);
    const DFCChiSquareResult r = ComputeChiSquareFit(static_cast<DistType>(chi.type), chi.params,
                                                     chi.counts, chi.total, chi.maximum);
    EXPECT_NEAR_REL(r.fPooledStatistic, c.stat, 1e-10);
    EXPECT_EQ(r.fPooledDegreesOfFreedom, c.df);
    const bool small = c.name == std::string("SmallPoisson");
    EXPECT_NEAR_TOL(r.fPooledPValue, c.p, 1e-9, small ? 0.0 : 1e-300);
}

INSTANTIATE_TEST_SUITE_P(R, Pooled, ::testing::ValuesIn(diagref::kPooledCases), RefName());

// What a table of critical values says of a statistic: beyond its ends a bound, between two
// critical values the interval of their levels (D'Agostino and Stephens 1986, table 4.17).
TEST(PValueBounds, TableEndsAndIntervals) {
    const std::vector<double> crit = {0.474, 0.637, 0.757, 0.877, 1.038};
    const std::vector<double> levels = {0.25, 0.10, 0.05, 0.025, 0.01};
    // value, lower and upper bound
    for (const std::vector<double>& r : std::vector<std::vector<double>>{{0.3, 0.25, kMissing},
                                                                         {2.0, kMissing, 0.01},
                                                                         {0.8, 0.025, 0.05},
                                                                         {0.757, 0.05, 0.05}}) {
        std::vector<double> bounds(2);
        LookUpSignificanceBounds(r[0], crit, levels, bounds[0], bounds[1]);
        ExpectAllNear(bounds, {r[1], r[2]}, 0.0, std::to_string(r[0]));
    }
    // A formula's p-value (the Normal's A²) has no bounds; the Gamma's table does.
    const DFCEdfSignificance normal = ComputeEdfSignificance(kDistNormal, 100, 0.5, 0.05, 1.0);
    const DFCEdfSignificance gamma = ComputeEdfSignificance(kDistGamma, 100, 8.75, 0.05, 72.0);
    ExpectAllNear({normal.fADPLower, normal.fADPUpper, gamma.fADPLower, gamma.fADPUpper},
                  {kMissing, kMissing, kMissing, 0.005}, 0.0);
}

} // namespace
