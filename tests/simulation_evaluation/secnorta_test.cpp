// The NORTA correlation model: the root search on a known g, the pair split, the combination and
// its repair, the simulator's model and g against normal-scale correlations integrated in 40
// digits (data/make_norta_reference.py; continuous, discrete and two-Bernoulli pairs), thread-count
// independence, cancellation, and a failed repair that must stop all drawing.
#include "simulation_evaluation/secnorta.h"
#include "simulation_evaluation/secsimulator.h"

#include "component/mcspassert.h"
#include "component/mcspcomponent.h"
#include "data/simgen_plans.h"
#include "mccommon/mcmv.h"
#include "mcmath/mceigen.h"
#include "mcthread/mcthread.h"
#include "mctestfixtures.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

using namespace MCMCSP_800;
using namespace MCSPConst;
using MCCommon_800::MCMV;
using simgen::MakeDist;
using simgen::TestPlan;

namespace {

const double kMissing = MCMV::Missing();

// ---- The search on a known g ------------------------------------------------------------------

struct SearchCase {
    const char* fName;
    std::function<double(double)> fG;
    double fRho;
    double fExpected;  //!< the exact answer: ±1, missing, or the root of g(r) = ρ
    bool fbRoot;       //!< check |g(r) − ρ| ≤ 1e-6 rather than equality
    bool fbUnreachable; //!< ρ lies outside [g(−1), g(+1)]
};

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, FindsTheNormalCorrelation) {
    const SearchCase& c = GetParam();
    const SECNortaSearchResult result = SECNortaSearch(c.fRho, c.fG, nullptr);
    EXPECT_FALSE(result.fbCancelled);
    EXPECT_LE(result.fEvaluations, 2 + 30);
    EXPECT_EQ(result.fbUnreachable, c.fbUnreachable);
    if (c.fbRoot) {
        EXPECT_LE(std::fabs(c.fG(result.fNormalCorr) - c.fRho), SECNortaConst::kSolveTolerance);
        EXPECT_NEAR(result.fNormalCorr, c.fExpected, 1e-9);
    } else {
        EXPECT_TRUE(mctest::Near(result.fNormalCorr, c.fExpected, 0.0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    KnownG, Search,
    ::testing::Values(
        SearchCase{"Cubic", [](double r) { return 0.9 * r * r * r; }, 0.5, std::cbrt(0.5 / 0.9),
                   true, false},
        // Targets beyond g(±1): the ends of the normal scale, not g(±1) itself.
        SearchCase{"AtReach", [](double r) { return 0.6 * r; }, 0.6, 1.0, false, false},
        SearchCase{"MissingAtAnEnd", [](double r) { return r > 0.99 ? kMissing : r; }, 0.3,
                   kMissing, false, false},
        SearchCase{"MissingInside", [](double r) { return r < 0.5 && r > -0.5 ? kMissing : r; },
                   0.3, kMissing, false, false},
        SearchCase{"MissingTarget", [](double r) { return r; }, kMissing, kMissing, false, false}),
    mctest::ByName());

// ---- Combination and repair ---------------------------------------------------------------------

SECNortaPair Pair(int i, int j, double target, double result, bool computed = true) {
    SECNortaPair pair;
    pair.fRow = i;
    pair.fCol = j;
    pair.fTarget = target;
    pair.fNormalCorr = result;
    pair.fbComputed = computed;
    return pair;
}

// Positive definite results are kept as they are; a missing or not computed (cancelled) result
// takes its target cut to the unit interval. An indefinite matrix is repaired with a warning;
// the ±1 of an unreachable target makes Q singular, not indefinite: it is moved just inside
// without the repair warning (the unreachable target has its own). No repair is error 390010
// with an empty matrix.
TEST(Combine, KeepReplaceRepairOrFail) {
    MCMath_800::MCSymMatrix q;
    EXPECT_TRUE(SECCombineNormalCorrelations(
                    3, {Pair(1, 0, 0.5, 0.55), Pair(2, 0, 0.2, 0.21), Pair(2, 1, 0.0, 0.0)}, q)
                    .IsOK());
    ASSERT_EQ(q.GetNRows(), 3);
    EXPECT_TRUE(q.GetElem(1, 0) == 0.55 && q.GetElem(2, 0) == 0.21 && q.GetElem(2, 2) == 1.0);
    ASSERT_TRUE(
        SECCombineNormalCorrelations(
            3, {Pair(1, 0, 0.3, kMissing), Pair(2, 0, 0.2, 0.9, false), Pair(2, 1, 0.0, 0.1)}, q)
            .IsOK());
    EXPECT_TRUE(q.GetElem(1, 0) == 0.3 && q.GetElem(2, 0) == 0.2);

    const MCCommon_800::MCStatus status = SECCombineNormalCorrelations(
        3, {Pair(1, 0, 0.9, 0.9), Pair(2, 0, 0.9, 0.9), Pair(2, 1, -0.9, -0.9)}, q);
    EXPECT_TRUE(status.IsWarning());
    EXPECT_EQ(status.GetErrorCode(), MCSPStatus::kCorrelationAdjusted);
    ASSERT_EQ(q.GetNRows(), 3);
    MCMath_800::MCEigenValues eigen(q, 1e-12, 30);
    ASSERT_TRUE(eigen.IsValid());
    EXPECT_GT(eigen.GetEigenValues().front(), 0.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR_REL(q.GetElem(i, i), 1.0, 1e-12);
    }

    EXPECT_TRUE(SECCombineNormalCorrelations(2, {Pair(1, 0, -0.9, -1.0)}, q).IsOK());
    ASSERT_EQ(q.GetNRows(), 2);
    EXPECT_LT(q.GetElem(1, 0), -0.999);

    const double inf = std::numeric_limits<double>::infinity();
    for (const SECNortaPair& pair :
         {Pair(1, 0, 0.2, inf), Pair(1, 0, kMissing, kMissing), Pair(2, 0, 0.2, 0.2)}) {
        q = MCMath_800::MCSymMatrix(2);
        const MCCommon_800::MCStatus failed = SECCombineNormalCorrelations(2, {pair}, q);
        EXPECT_TRUE(failed.IsError());
        EXPECT_EQ(failed.GetErrorCode(), MCSPStatus::kMergeFailed);
        EXPECT_EQ(q.GetNRows(), 0);
    }
}

// ---- The simulator's correlation model against integrated references ----------------------------

struct ReferenceRow {
    const char* fName;
    int fType1;
    std::vector<double> fParams1;
    int fType2;
    std::vector<double> fParams2;
    double fRho;                 //!< target Pearson correlation of the transformed inputs
    double fNormalCorr;          //!< r with g(r) = ρ by numerical integration (±1 beyond reach)
    double fGLow;                //!< g(−1)
    double fGHigh;               //!< g(+1)
    std::vector<double> fGTable; //!< g(r) at r = −1, −0.99, …, 1 (12 digits)
};

const ReferenceRow kReference[] = {
#include "data/norta_reference.inc"
};

//! The plan-level distribution of a reference row's type and stored parameters.
DistInfoElem DistOf(int type, const std::vector<double>& params) {
    std::vector<std::string> names;
    GetDistributionParameterNames(static_cast<DistType>(type), names);
    std::vector<std::pair<std::string, double>> named;
    for (std::size_t i = 0; i < names.size(); ++i) {
        named.emplace_back(names[i], params.at(i));
    }
    return MakeDist(static_cast<DistType>(type), named);
}

class NortaReference : public ::testing::TestWithParam<ReferenceRow> {};

TEST_P(NortaReference, FindsTheIntegratedNormalCorrelation) {
    const ReferenceRow& row = GetParam();
    const auto level = [](int type) {
        return type == kDistPoisson || type == kDistBernoulli ? kLevelOrdinal : kLevelContinuous;
    };
    TestPlan t;
    t.AddInput("x1", DistOf(row.fType1, row.fParams1), level(row.fType1));
    t.AddInput("x2", DistOf(row.fType2, row.fParams2), level(row.fType2));
    t.plan.SetCorrMatrixCell("x2", "x1", row.fRho);
    auto sim = t.MakeSimulator();
    ASSERT_TRUE(sim->PrepareCorrelationModel().IsOK());
    ASSERT_EQ(sim->GetGenerationModel().GetNortaPairs().size(), 1u);
    const SECNortaPair& pair = sim->GetGenerationModel().GetNortaPairs()[0];
    EXPECT_NEAR(pair.fNormalCorr, row.fNormalCorr, 1e-6);
    EXPECT_NEAR(pair.fGLow, row.fGLow, 1e-7);
    EXPECT_NEAR(pair.fGHigh, row.fGHigh, 1e-7);
    const bool beyondReach = std::fabs(row.fNormalCorr) == 1.0;
    EXPECT_EQ(pair.fbUnreachable, beyondReach);
    EXPECT_EQ(sim->GetWarnings().HasCode(MCSPStatus::kCorrelationUnreachable), beyondReach);
    EXPECT_FALSE(sim->GetWarnings().HasCode(MCSPStatus::kCorrelationAdjusted));
    // g itself along the reference grid (printed to 12 digits).
    const auto& gens = sim->GetGenerationModel().GetCorrelatedInputs();
    SECNortaMargin first, second;
    ASSERT_TRUE(SECPrepareNortaMargin(gens[0].fGenerator, first));
    ASSERT_TRUE(SECPrepareNortaMargin(gens[1].fGenerator, second));
    for (std::size_t k = 0; k < row.fGTable.size(); ++k) {
        const double r = -1.0 + 0.01 * static_cast<double>(k);
        EXPECT_NEAR(SECNortaCorrelation(first, second, r), row.fGTable[k], 1e-7) << "r = " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Integrated, NortaReference, ::testing::ValuesIn(kReference),
                         mctest::ByName());

// ---- The simulator's correlation model: threads, special pairs, failures -----------------------

//! Four correlated inputs (six pairs, one with target 0) and a categorical one.
TestPlan FourInputs() {
    TestPlan t;
    t.AddInput("n", MakeDist(kDistNormal, {{"mean", 100.0}, {"stddev", 15.0}}));
    t.AddInput("e", MakeDist(kDistExponential, {{"scale", 0.5}}));
    t.AddInput("c", simgen::MakeCategorical({"a", "b", "c"}, {0.2, 0.3, 0.5}), kLevelCategorical);
    t.AddInput("g", MakeDist(kDistGamma, {{"shape", 2.0}, {"scale", 0.5}}));
    t.AddInput("l", MakeDist(kDistLognormal, {{"a", std::exp(1.0)}, {"b", 0.5}}));
    t.plan.SetCorrMatrixCell("e", "n", 0.4);
    t.plan.SetCorrMatrixCell("g", "n", -0.3);
    t.plan.SetCorrMatrixCell("g", "e", 0.5);
    t.plan.SetCorrMatrixCell("l", "n", 0.2);
    t.plan.SetCorrMatrixCell("l", "e", 0.0);
    t.plan.SetCorrMatrixCell("l", "g", 0.6);
    return t;
}

TEST(CorrelationModel, ResultsDoNotDependOnTheThreadCount) {
    MCThread_800::MCStdThreadFactory factory;
    std::vector<MCMath_800::MCSymMatrix> matrices;
    std::vector<std::vector<double>> cases;
    std::vector<double> nextDraws;
    for (const int threads : {0, 1, 2, 4, 7}) {
        TestPlan t = FourInputs();
        t.settings.SetMaxThreadNum(std::max(threads, 1));
        t.settings.SetThreadFactory(threads == 0 ? nullptr : &factory);
        auto sim = t.MakeSimulator();
        ASSERT_TRUE(sim->PrepareCorrelationModel().IsOK()) << threads;
        ASSERT_EQ(sim->GetGenerationModel().GetNortaPairs().size(), 6u);
        EXPECT_EQ(sim->GetGenerationModel().GetNortaPairs()[4].fNormalCorr, 0.0); // pair (l, e): target 0
        matrices.push_back(sim->GetGenerationModel().GetNormalCorrelations());
        ASSERT_TRUE(sim->PrepareGeneration().IsOK());
        std::vector<double> drawn;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(sim->DrawCase().IsOK());
            drawn.insert(drawn.end(), sim->GetCaseValues().begin(), sim->GetCaseValues().end());
        }
        cases.push_back(drawn);
        nextDraws.push_back(sim->GetStream()->GetRandom());
    }
    for (std::size_t k = 1; k < matrices.size(); ++k) {
        EXPECT_TRUE(matrices[k] == matrices[0]) << "thread setting " << k;
        EXPECT_EQ(cases[k], cases[0]);
        EXPECT_EQ(nextDraws[k], nextDraws[0]);
    }
}

// One correlated input takes the 1×1 matrix as it is.
TEST(CorrelationModel, AOneInputPlanNeedsNoSearch) {
    TestPlan one;
    one.AddInput("a", MakeDist(kDistGamma, {{"shape", 2.0}, {"scale", 1.0}}));
    one.plan.SetCorrMatrixCell("a", "a", 1.0);
    auto sim = one.MakeSimulator();
    ASSERT_TRUE(sim->PrepareGeneration().IsOK());
    EXPECT_EQ(sim->GetGenerationModel().GetNormalCorrelations().GetNRows(), 1);
    EXPECT_TRUE(sim->DrawCase().IsOK());
}

TEST(CorrelationModel, AnUnusableInputFallsBackToItsTarget) {
    ClearLastAssertion();
    TestPlan t;
    t.AddInput("n", MakeDist(kDistNormal, {{"mean", 0.0}, {"stddev", 1.0}}));
    t.AddInput("bad", MakeDist(kDistGamma, {{"shape", -1.0}, {"scale", 1.0}}));
    t.plan.SetCorrMatrixCell("bad", "n", 0.3);
    auto sim = t.MakeSimulator();
    EXPECT_EQ(GetLastAssertion(),
              "SECGenerationModel: a distribution's parameters lie inside their domain");
    ASSERT_TRUE(sim->PrepareCorrelationModel().IsOK());
    EXPECT_TRUE(MCMV::IsMissing(sim->GetGenerationModel().GetNortaPairs().at(0).fNormalCorr));
    EXPECT_EQ(sim->GetGenerationModel().GetNormalCorrelations().GetElem(1, 0), 0.3);
}

TEST(CorrelationModel, AFailedRepairStopsEveryDraw) {
    TestPlan t;
    t.AddInput("a", MakeDist(kDistNormal, {{"mean", 0.0}, {"stddev", 1.0}}));
    t.AddInput("b", MakeDist(kDistNormal, {{"mean", 0.0}, {"stddev", 1.0}}));
    t.plan.SetCorrMatrixCell("b", "a", std::numeric_limits<double>::infinity());
    auto sim = t.MakeSimulator();
    EXPECT_EQ(sim->PrepareCorrelationModel().GetErrorCode(), MCSPStatus::kMergeFailed);
    EXPECT_EQ(sim->GetGenerationModel().GetNormalCorrelations().GetNRows(), 0);
    EXPECT_EQ(sim->PrepareGeneration().GetErrorCode(), MCSPStatus::kMergeFailed);
    EXPECT_EQ(sim->DrawCase().GetErrorCode(), MCSPStatus::kMergeFailed);
    std::vector<double> values;
    EXPECT_EQ(sim->SimulatePredictors(values).GetErrorCode(), MCSPStatus::kMergeFailed);
    EXPECT_TRUE(MCMV::IsMissing(values.at(0)));
    // A worker copy must not fall back to independent draws.
    auto worker = sim->CreateWorker(0.5);
    worker->SetCaseQuota(10);
    worker->RunTask();
    EXPECT_EQ(worker->GetStatus().GetErrorCode(), MCSPStatus::kMergeFailed);
    EXPECT_EQ(worker->GetSimCaseCount(), 0);
}

TEST(CorrelationModel, CancellationEndsWithCode1AndKeepsNothing) {
    MCThread_800::MCStdThreadFactory factory;
    mctest::CancelAfter query(2);
    TestPlan t = FourInputs();
    t.settings.SetThreadFactory(&factory);
    t.settings.SetMaxThreadNum(2);
    t.settings.SetCancelPointer(&query);
    auto sim = t.MakeSimulator();
    EXPECT_EQ(sim->PrepareCorrelationModel().GetErrorCode(), MCSPStatus::kCancelled);
    EXPECT_EQ(sim->GetGenerationModel().GetNormalCorrelations().GetNRows(), 0);
    EXPECT_TRUE(sim->GetCancelInfo()->IsCancel());
}

} // namespace
