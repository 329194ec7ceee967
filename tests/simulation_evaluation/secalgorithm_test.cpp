// The simulation driver end to end: scoring, target statistics, sensitivity measures, stop
// criteria, worker threads, the case sink, the host-driven way, and failures.
//
// The reference model is linear in independent inputs, t = 1 + 2·x0 − 3·x1 + e(region) with
// x0 ~ Normal(10, 2), x1 ~ Uniform(0, 4) and a category effect e of (0, 5, −3) for north, south
// and west (probabilities 0.5, 0.3, 0.2). Its mean is 15.9 and its variance
// 4·4 + 9·16/12 + Var(e) = 16 + 12 + 8.49 = 36.49; a delta of d standard deviations moves t by
// exactly ±a_k·d·s_k, and input k's share of the variance is a_k²·Var(x_k)/36.49.
#include "simulation_evaluation/secalgorithm.h"
#include "simulation_evaluation/secsimulator.h"

#include "data/simgen_plans.h"
#include "data/test_scorers.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace MCMCSP_800;
using namespace MCSPConst;
using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCXML_800::IMCScoreComputer;
using scorers::LinearTarget;

namespace {

constexpr double kTrueMean = 15.9;
constexpr double kTrueVariance = 36.49;

using Inputs = std::vector<std::pair<std::string, DistInfoElem>>;

//! x0 ~ Normal(10, 2) and x1 ~ Uniform(0, 4).
Inputs ReferenceInputs() {
    return {{"x0", simgen::MakeDist(kDistNormal, {{"mean", 10.0}, {"stddev", 2.0}})},
            {"x1", simgen::MakeDist(kDistUniform, {{"min", 0.0}, {"max", 4.0}})}};
}

//! A linear target without a category effect.
LinearTarget Plain(std::string name, double intercept,
                   std::vector<std::pair<std::string, double>> coefs) {
    return LinearTarget{std::move(name), intercept, std::move(coefs), "", {}};
}

//! Linear score computers over `targets`.
auto Linear(std::vector<LinearTarget> targets,
            IMCScoreComputer::PMMLModelType type = IMCScoreComputer::kTransformsOnly,
            scorers::ScoreCounter* counter = nullptr) {
    return scorers::MakeFactory([=]() -> std::unique_ptr<IMCScoreComputer> {
        return std::make_unique<scorers::LinearScorer>(targets, type, counter);
    });
}

//! The reference plan (or `inputs` in place of x0 and x1; `bare`: the inputs alone, without the
//! region and the target t) and a driver around it.
struct LinearRun {
    simgen::TestPlan tp;
    MCThread_800::MCStdThreadFactory threads;
    scorers::ScoreCounter counter;
    std::unique_ptr<SECAlgorithm> alg;

    LinearRun(int nThreads, std::uint32_t seed, int cases, const Inputs& inputs = ReferenceInputs(),
              bool bare = false) {
        tp.settings.SetThreadFactory(&threads);
        tp.settings.SetMaxThreadNum(nThreads);
        tp.settings.SetSeed(seed);
        tp.plan.SetMaxCases(cases);
        for (const auto& [name, dist] : inputs) {
            tp.AddInput(name, dist);
        }
        if (bare) {
            return;
        }
        tp.AddInput("region", simgen::MakeCategorical({"north", "south", "west"}, {0.5, 0.3, 0.2}),
                    kLevelCategorical);
        SPCSettings::ModelFileTarget target;
        target.fName = "t";
        tp.plan.AddModelTarget(target);
    }

    static LinearTarget Model() {
        return LinearTarget{"t", 1.0, {{"x0", 2.0}, {"x1", -3.0}}, "region",
                            {{"north", 0.0}, {"south", 5.0}, {"west", -3.0}}};
    }

    //! Accepts only cases with t >= low.
    void Filter(double low) {
        SPCSettings::ModelFileTarget target;
        target.fName = "t";
        target.fbHasTargetFilter = true;
        target.fFilterLow = low;
        tp.plan.SetModelTarget(0, target);
    }

    //! Creates the algorithm and builds its model.
    void Build() {
        alg = std::make_unique<SECAlgorithm>(tp.settings, tp.plan, tp.vars);
        MCCommon_800::MCMemoryRecordIter data({MCXML_800::Record(1)});
        EXPECT_TRUE(alg->BuildModel(data, nullptr).IsOK());
    }

    //! Simulates with `factory` (default: the model as a regression "prediction").
    MCStatus Simulate(MCXML_800::IMCSPScoreFactory* factory = nullptr,
                      MCXML_800::SECAppDataProcess* sink = nullptr) {
        auto linear = Linear({Model()}, IMCScoreComputer::kRegression, &counter);
        return alg->SimulateData(factory != nullptr ? factory : &linear, sink);
    }

    MCStatus Run(MCXML_800::IMCSPScoreFactory* factory = nullptr,
                 MCXML_800::SECAppDataProcess* sink = nullptr) {
        Build();
        return Simulate(factory, sink);
    }

    const SECOutputStats& Results(std::size_t iteration = 0) const {
        std::vector<SECOutputStats*> all;
        EXPECT_TRUE(alg->GetOutputStats(all).IsOK());
        EXPECT_LT(iteration, all.size());
        return *all.at(iteration);
    }
    const SECContinuousTargetInfo& Target() const { return Results().GetContTargetInfo().at(0); }
};

//! The model's transformation failing on about `share` of the cases, throwing after
//! `throwAfter` scores when that is >= 0.
auto Failing(double share, long long throwAfter) {
    return scorers::MakeFactory([=]() -> std::unique_ptr<IMCScoreComputer> {
        return std::make_unique<scorers::FailingScorer>(
            std::vector<LinearTarget>{LinearRun::Model()}, share, throwAfter);
    });
}

//! Equal bit for bit, missing values included.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

const DistInfoElem kNormal01 = simgen::MakeDist(kDistNormal, {{"mean", 0.0}, {"stddev", 1.0}});
constexpr std::uint32_t kSeed = 629111597u; // the settings' default

//! Collects what a sink receives.
struct CollectingSink : MCXML_800::SECAppDataProcess {
    int fBegins = 0;
    std::vector<std::string> fNames;
    int fNProbs = -1;
    long long fCases = 0;
    double fTargetSum = 0.0;
    std::size_t fValuesPerCase = 0;
    void BeginData(const std::vector<std::string>& names, int nProbs, int) override {
        ++fBegins;
        fNames = names;
        fNProbs = nProbs;
    }
    void AddCase(const std::vector<double>&, const std::vector<double>& targets, int) override {
        ++fCases;
        fTargetSum += targets.at(0);
        fValuesPerCase = targets.size();
    }
};

} // namespace

// ---- The algorithm contract --------------------------------------------------------------------

TEST(SECAlgorithmContract, BuildModelResultsAndExport) {
    // Ten cases on three threads: the quotas add up to the case limit.
    LinearRun run(3, 7u, 10);
    SECAlgorithm alg(run.tp.settings, run.tp.plan, run.tp.vars);
    std::ostringstream os;
    EXPECT_EQ(alg.ExportModel(os, nullptr).GetErrorCode(), MCSPStatus::kModelNotBuilt);
    SECOutputStats* out = reinterpret_cast<SECOutputStats*>(&alg);
    EXPECT_EQ(alg.GetOutputStats(out).GetErrorCode(), MCSPStatus::kNoData);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(alg.SimulateData(nullptr, nullptr).GetErrorCode(), MCSPStatus::kModelNotBuilt);
    MCCommon_800::MCMemoryRecordIter empty;
    EXPECT_EQ(alg.BuildModel(empty, nullptr).GetErrorCode(), MCSPStatus::kNoData);

    ASSERT_TRUE(run.Run().IsOK());
    EXPECT_TRUE(run.alg->GetOutputStats(out).IsOK());
    EXPECT_EQ(out, &run.Results());
    EXPECT_TRUE(run.alg->ExportModel(os, nullptr).IsOK());
    EXPECT_EQ(out->GetModelType(), IMCScoreComputer::kRegression);
    EXPECT_EQ(out->GetSimCaseCount(), 10);
    EXPECT_EQ(out->GetValidCaseCount(), 10);
    EXPECT_EQ(run.alg->GetSimulatedCaseCount(), 10);
}

// ---- Target statistics -------------------------------------------------------------------------

TEST(LinearModel, StatisticsAgreeWithTheModel) {
    LinearRun run(2, 11u, 200000);
    run.tp.settings.SetCiLevel(0.9);
    ASSERT_TRUE(run.Run().IsOK());
    const SECOutputStats& res = run.Results();
    EXPECT_EQ(res.GetSimCaseCount(), 200000);
    EXPECT_EQ(res.GetValidCaseCount(), 200000);
    EXPECT_EQ(res.GetInvalidCaseCount() + res.GetFilteredCaseCount(), 0);
    EXPECT_EQ(res.GetThreadsUsed(), 2);
    EXPECT_FALSE(res.GetStopCriteria());
    const SECContinuousTargetInfo& t = run.Target();
    EXPECT_NEAR(t.fMean, kTrueMean, 4.0 * std::sqrt(kTrueVariance / 200000.0));
    EXPECT_NEAR_REL(t.fStdDev, std::sqrt(kTrueVariance), 0.01);
    // A 90 % interval: z = 1.6448536…
    EXPECT_NEAR(t.fCiUpper - t.fMean, 1.6448536269514722 * t.fStdDev / std::sqrt(200000.0), 1e-9);
    EXPECT_NEAR(t.fMean - t.fCiLower, t.fCiUpper - t.fMean, 1e-12);
    EXPECT_DOUBLE_EQ(t.fHistogram.GetTotalWeight(), 200000.0);
    EXPECT_EQ(t.fHistogram.GetNBins(), 1000);
    // Correlation of t with x0: 2·2/√36.49; with x1: −3·(4/√12)/√36.49.
    ASSERT_EQ(t.fvPearsonCorrs.size(), 2u);
    EXPECT_NEAR(t.fvPearsonCorrs[0], 4.0 / std::sqrt(kTrueVariance), 0.01);
    EXPECT_NEAR(t.fvPearsonCorrs[1], -3.0 * 4.0 / std::sqrt(12.0) / std::sqrt(kTrueVariance), 0.01);
    // Both measures off: every case scored once, plus the 1000 pilot cases.
    EXPECT_EQ(run.counter.fCount.load(), 200000 + 1000);
}

TEST(LinearModel, TornadoDeltasAndVarianceContributions) {
    LinearRun run(2, 5u, 100000);
    run.tp.settings.SetTornadoDeltaStddev(1.5);
    run.tp.settings.SetTornadoVariance(true);
    ASSERT_TRUE(run.Run().IsOK());
    const SECContinuousTargetInfo& t = run.Target();
    const double s1 = 4.0 / std::sqrt(12.0);
    ASSERT_EQ(t.fvPositiveDelta.size(), 2u);
    EXPECT_NEAR(t.fvPositiveDelta[0], 2.0 * 1.5 * 2.0, 1e-9);
    EXPECT_NEAR(t.fvNegativeDelta[0], -2.0 * 1.5 * 2.0, 1e-9);
    EXPECT_NEAR(t.fvPositiveDelta[1], -3.0 * 1.5 * s1, 1e-9);
    EXPECT_NEAR(t.fvNegativeDelta[1], 3.0 * 1.5 * s1, 1e-9);
    EXPECT_NEAR(t.fvVarianceContrib[0], 16.0 / kTrueVariance, 0.03);
    EXPECT_NEAR(t.fvVarianceContrib[1], 12.0 / kTrueVariance, 0.03);
    // Each case: once, x0 shifted both ways, x1 shifted where it stays inside [0, 4], once
    // for the further case, once per input of the variance measure.
    const std::int64_t x1Shifts =
        t.fvPositiveDeltaStats[1].GetCount() + t.fvNegativeDeltaStats[1].GetCount();
    EXPECT_EQ(run.counter.fCount.load(), 1000 + 100000LL * (1 + 2 + 1 + 2) + x1Shifts);
    EXPECT_EQ(t.fvDeltaSkipped[0], 0);
    // x1 ± 1.5·(4/√12) leaves [0, 4] on one side unless 1.73 ≤ x1 ≤ 2.27 (both sides fit).
    EXPECT_NEAR(static_cast<double>(t.fvDeltaSkipped[1]), 100000.0 * (1.0 - 0.134), 700.0);
    EXPECT_EQ(t.fvVarianceSkipped, (std::vector<std::int64_t>{0, 0}));
}

TEST(LinearModel, SensitivityMeasuresNeverChangeTheBaseRun) {
    // x1 shifted by 1.5 standard deviations leaves its range for most cases, and the model
    // fails on a tenth of all inputs (base cases and variants alike): the base results stay bit
    // for bit those of a run without the measures, on one thread and on two.
    for (const int threads : {1, 2}) {
        LinearRun off(threads, 23u, 20000);
        LinearRun on(threads, 23u, 20000);
        on.tp.settings.SetTornadoDeltaStddev(1.5);
        on.tp.settings.SetTornadoVariance(true);
        on.tp.settings.SetQuantilesAndIndices(true);
        off.tp.settings.SetQuantilesAndIndices(true);
        auto failing = Failing(0.1, -1);
        ASSERT_TRUE(off.Run(&failing).IsOK());
        ASSERT_TRUE(on.Run(&failing).IsOK());
        const SECContinuousTargetInfo& a = off.Target();
        const SECContinuousTargetInfo& b = on.Target();
        EXPECT_EQ(on.Results().GetValidCaseCount(), off.Results().GetValidCaseCount());
        EXPECT_EQ(on.Results().GetInvalidCaseCount(), off.Results().GetInvalidCaseCount());
        EXPECT_GT(b.fvDeltaSkipped[0], 0); // x0 shifted: the model fails on some variants
        EXPECT_GT(b.fvDeltaSkipped[1], 0);
        EXPECT_GT(b.fvVarianceSkipped[0], 0);
        EXPECT_TRUE(SameBits({a.fMean, a.fStdDev, a.fMinimum, a.fMaximum},
                             {b.fMean, b.fStdDev, b.fMinimum, b.fMaximum}));
        EXPECT_TRUE(SameBits(a.fvPearsonCorrs, b.fvPearsonCorrs));
        EXPECT_EQ(a.fHistogram.GetBinFreqCounts(), b.fHistogram.GetBinFreqCounts());
        EXPECT_EQ(off.Results().GetSimulCorr().GetElem(1, 0),
                  on.Results().GetSimulCorr().GetElem(1, 0));
        EXPECT_EQ(b.fQuantiles.GetCount(), on.Results().GetValidCaseCount());
        for (const double q : {0.001, 0.5, 0.999}) {
            EXPECT_EQ(a.fQuantiles.Quantile(q), b.fQuantiles.Quantile(q)) << q;
        }
    }
}

// ---- Threads, cancel and stop criteria ---------------------------------------------------------

TEST(SimulationCancel, FromAnotherThreadEndsWithStatus1AndMergedResults) {
    for (const bool blocks : {false, true}) {
        LinearRun run(2, 8u, 50000000);
        run.tp.settings.SetBlockStreams(blocks);
        run.Build();
        SECAlgorithm* alg = run.alg.get();
        std::thread canceller([alg]() {
            while (alg->GetSimulatedCaseCount() < 20000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            alg->Cancel();
        });
        const MCStatus status = run.Simulate();
        canceller.join();
        EXPECT_EQ(status.GetErrorCode(), MCSPStatus::kCancelled);
        const SECOutputStats& res = run.Results();
        // With blocks, the whole blocks merged before the first unfinished one.
        EXPECT_GE(res.GetValidCaseCount(), blocks ? 4096 : 20000);
        EXPECT_EQ(res.GetValidCaseCount() % 4096, blocks ? 0 : res.GetValidCaseCount() % 4096);
        EXPECT_EQ(run.Target().fContStats.GetSumFreqWeights(), res.GetValidCaseCount());
        EXPECT_NEAR(run.Target().fMean, kTrueMean, 0.3);
    }
}

TEST(StopCriteria, StopOnceTheHalfWidthOrTheTailCountIsReached) {
    struct Case {
        const char* fName;
        std::function<void(SPCSettings&)> fSet;
        int fCases;
        bool fbStops;
        int fExpected, fTolerance;
    };
    const Case cases[] = {
        // A point value never stops before 1000 weights.
        {"Loose", [](SPCSettings& p) { p.SetStopCriteriaMean("t", 1e9, kUnitValue, 0.95); },
         100000, true, 1000, 0},
        // 1 % of the mean at 95 %: h = 1.96·6.04/√n <= 0.159 from n of about 5550 on.
        {"Relative", [](SPCSettings& p) { p.SetStopCriteriaMean("t", 1.0, kUnitPercent, 0.95); },
         100000, true, 5550, 500},
        // Active once 0.95 % of the mean (0.151) exceeds 1.96·6.04/√n, near n = 6100; by then
        // far more than 50 values lie above 25.
        {"ValueTail",
         [](SPCSettings& p) { p.SetStopCriteriaTails("t", 25.0, kSideRight, kTailValue, 50); },
         100000, true, 6100, 600},
    };
    for (const Case& c : cases) {
        LinearRun run(4, 2u, c.fCases);
        c.fSet(run.tp.plan);
        ASSERT_TRUE(run.Run().IsOK()) << c.fName;
        EXPECT_EQ(run.Results().GetStopCriteria(), c.fbStops) << c.fName;
        EXPECT_NEAR(run.Results().GetValidCaseCount(), c.fExpected, c.fTolerance) << c.fName;
    }
}

// With block streams the results depend on the seed and the cases alone: 1, 2, 3 and 8 threads
// give the same bits, a stop criterion stops at the same block, the sink sees the same cases
// in the same order. Without them a run repeats
// itself at the same thread count, and a plan with a stop criterion runs on one thread. x0 and
// x1 are correlated (NORTA) so that every worker draws through the copied correlation model.
TEST(Threads, ResultsDoNotDependOnTheThreads) {
    struct Outcome {
        SECContinuousTargetInfo target;
        int cases = 0;
        bool stopped = false;
        double sinkSum = 0.0;
        double simulCorr = 0.0;
    };
    const auto run = [](int threads, bool stop, bool blocks) {
        LinearRun r(threads, 9u, 30000);
        r.tp.settings.SetBlockStreams(blocks);
        r.tp.plan.SetCorrMatrixCell("x1", "x0", -0.5);
        r.tp.settings.SetTornadoDeltaStddev(1.0);
        r.tp.settings.SetTornadoVariance(true);
        r.tp.settings.SetScatterplotDisplay(true);
        r.tp.settings.SetQuantilesAndIndices(true);
        if (stop) {
            r.tp.plan.SetStopCriteriaMean("t", 1.0, kUnitPercent, 0.95);
        }
        CollectingSink sink;
        EXPECT_TRUE(r.Run(nullptr, &sink).IsOK());
        const int valid = r.Results().GetValidCaseCount();
        EXPECT_EQ(sink.fBegins, 1);
        EXPECT_EQ(sink.fNames, std::vector<std::string>{"t"});
        EXPECT_EQ(sink.fCases, valid);
        EXPECT_NEAR_REL(sink.fTargetSum / valid, r.Target().fMean, 1e-9);
        return Outcome{r.Target(), r.Results().GetSimCaseCount(), r.Results().GetStopCriteria(),
                       sink.fTargetSum, r.Results().GetSimulCorr().GetElem(1, 0)};
    };
    // Without block streams the sink sees the cases in the order the threads deliver them.
    const auto expectSame = [](const Outcome& a, const Outcome& b, bool sinkInOrder = true) {
        EXPECT_EQ(b.cases, a.cases);
        EXPECT_TRUE(!sinkInOrder || b.sinkSum == a.sinkSum);
        EXPECT_EQ(b.simulCorr, a.simulCorr);
        const SECContinuousTargetInfo& s = a.target;
        const SECContinuousTargetInfo& t = b.target;
        EXPECT_TRUE(SameBits({s.fMean, s.fStdDev, s.fMinimum}, {t.fMean, t.fStdDev, t.fMinimum}));
        EXPECT_TRUE(SameBits(t.fvPearsonCorrs, s.fvPearsonCorrs));
        EXPECT_TRUE(SameBits(t.fvPositiveDelta, s.fvPositiveDelta));
        EXPECT_TRUE(SameBits(t.fvVarianceContrib, s.fvVarianceContrib));
        EXPECT_TRUE(SameBits(t.fvFirstOrder, s.fvFirstOrder));
        EXPECT_EQ(t.fQuantiles.Quantile(0.01), s.fQuantiles.Quantile(0.01));
        EXPECT_EQ(t.fHistogram.GetBinFreqCounts(), s.fHistogram.GetBinFreqCounts());
        EXPECT_TRUE(SameBits(t.fHistogram.GetBinMeans(), s.fHistogram.GetBinMeans()));
        ASSERT_EQ(t.fvScatterPlots.size(), 3u);
        EXPECT_EQ(t.fvScatterPlots[0].GetMeansX(), s.fvScatterPlots[0].GetMeansX());
        EXPECT_EQ(t.fvScatterPlots[2].GetCellFreqCounts(), s.fvScatterPlots[2].GetCellFreqCounts());
    };
    for (const bool stop : {false, true}) {
        const Outcome one = run(1, stop, true);
        EXPECT_EQ(one.stopped, stop);
        EXPECT_EQ(one.cases, stop ? 8192 : 30000); // stops after the second block
        for (const int threads : {2, 3, 8}) {
            SCOPED_TRACE(threads);
            expectSame(one, run(threads, stop, true));
        }
    }
    expectSame(run(3, false, false), run(3, false, false), false);
    expectSame(run(1, true, false), run(4, true, false));

}

// ---- Kinds of score ----------------------------------------------------------------------------

TEST(ScoreKinds, CategoricalPredictionWithProbabilities) {
    // x ~ Beta(2, 5): P(high) = P(x > 0.5) = 1 − 57/64; mean P(high) = E[x] = 2/7.
    for (const bool probs : {true, false}) {
        LinearRun run(2, kSeed, 100000,
                      {{"x", simgen::MakeDist(kDistBeta, {{"shape1", 2.0}, {"shape2", 5.0}})}},
                      true);
        CollectingSink sink;
        auto factory = scorers::MakeFactory([probs]() -> std::unique_ptr<IMCScoreComputer> {
            return std::make_unique<scorers::CategoricalScorer>("x", probs);
        });
        ASSERT_TRUE(run.Run(&factory, &sink).IsOK());
        ASSERT_EQ(run.Results().GetCateTargetInfo().size(), 1u);
        const SECCategoricalTargetInfo& t = run.Results().GetCateTargetInfo()[0];
        EXPECT_EQ(t.fName, "risk");
        EXPECT_EQ(sink.fNProbs, probs ? 2 : 0);
        EXPECT_EQ(sink.fValuesPerCase, probs ? 3u : 1u);
        ASSERT_EQ(t.fvCatCounts.size(), 2u);
        EXPECT_NEAR(t.fvCatCounts[1] / 100000.0, 7.0 / 64.0, 0.005);
        ASSERT_EQ(t.fvMeanProbs.size(), probs ? 2u : 0u);
        if (probs) {
            EXPECT_NEAR(t.fvMeanProbs[1], 2.0 / 7.0, 0.003);
            EXPECT_DOUBLE_EQ(t.fvProbHistograms.at(1).GetTotalWeight(), 100000.0);
        }
    }
}

// ---- Scatter-plot budget

TEST(ScatterBudget, AHundredPlotsOverAllIterations) {
    struct Case {
        int inputs;
        std::vector<int> kept;
        bool warned;
    };
    for (const Case& c : {Case{5, {10, 10, 10}, false}, Case{30, {60, 40, 0}, true}}) {
        simgen::TestPlan tp;
        tp.settings.SetScatterplotDisplay(true);
        for (int i = 0; i < c.inputs; ++i) {
            tp.AddInput("x" + std::to_string(i),
                        simgen::MakeDist(kDistUniform, {{"min", 0.0}, {"max", 1.0}}));
        }
        tp.plan.AddFixedInput("k", std::vector<double>{1.0, 2.0, 3.0}, "");
        for (const char* name : {"a", "b"}) {
            SPCSettings::ModelFileTarget target;
            target.fName = name;
            tp.plan.AddModelTarget(target);
            tp.vars.Add(std::make_unique<MCXML_800::MCScaleVar>(name));
        }
        for (int iter = 0; iter < 3; ++iter) {
            auto sim = tp.MakeSimulator(iter);
            ASSERT_TRUE(sim->PrepareTargetInfo().IsOK());
            EXPECT_EQ(sim->GetScatterBudget(), c.kept[static_cast<std::size_t>(iter)]) << iter;
            EXPECT_EQ(sim->GetWarnings().HasCode(MCSPStatus::kScatterPlotsLimited),
                      c.warned && iter > 0);
        }
    }
}

// ---- Several sensitivity iterations ------------------------------------------------------------

TEST(SensitivityIterations, OneResultPerIteration) {
    LinearRun run(2, 21u, 3000);
    run.tp.plan.AddFixedInput("k", std::vector<double>{1.0, 2.0, 3.0}, "");
    ASSERT_TRUE(run.Run().IsOK());
    EXPECT_EQ(run.alg->GetNIterations(), 3);
    SECOutputStats* single = nullptr;
    EXPECT_EQ(run.alg->GetOutputStats(single).GetErrorCode(), MCSPStatus::kNoData);
    EXPECT_EQ(single, nullptr);
    std::vector<SECOutputStats*> all;
    ASSERT_TRUE(run.alg->GetOutputStats(all).IsOK());
    ASSERT_EQ(all.size(), 3u);
    for (const SECOutputStats* res : all) {
        EXPECT_EQ(res->GetValidCaseCount(), 3000);
        EXPECT_EQ(res->GetSensIteraName(), "k");
    }
    EXPECT_NE(all[0]->GetContTargetInfo()[0].fMean, all[1]->GetContTargetInfo()[0].fMean);
}

// ---- Host-driven way

// The host draws the records and scores them: the first 1000 valid records fix the ranges and
// are counted from then on like every other; fewer than that, or no valid one, fail.
TEST(HostDriven, StartupRecordsFixTheRangesThenEveryRecordCounts) {
    LinearRun run(1, 17u, 1000000);
    run.Build();
    SECAlgorithm& alg = *run.alg;
    ASSERT_TRUE(alg.PrepareGeneration(-1).IsOK());
    const double effects[] = {0.0, 5.0, -3.0};
    std::vector<double> values;
    const auto feed = [&](int thread, int records, int missingUpTo, int missingEvery) {
        EXPECT_TRUE(alg.PrepareEvaluation(0).IsOK());
        MCStatus last;
        for (int i = 0; i < records; ++i) {
            EXPECT_TRUE(alg.SimulatePredictors(values, thread).IsOK());
            const bool missing = i < missingUpTo || i % 10 == missingEvery;
            last = alg.UpdateStatsForRecord(
                values,
                {missing ? MCMV::Missing()
                         : 1.0 + 2.0 * values[0] - 3.0 * values[1] +
                               effects[static_cast<int>(values[2])]},
                thread);
        }
        return last;
    };
    EXPECT_TRUE(feed(0, 1500, 0, -1).IsOK());
    EXPECT_EQ(alg.CompleteEvaluation(0).GetErrorCode(), MCSPStatus::kBadStream);
    EXPECT_EQ(feed(0, 2000, 1200, -1).GetErrorCode(), MCSPStatus::kNoValidCase);
    // Every tenth record has no target: invalid, not accumulated.
    EXPECT_TRUE(feed(-1, 12000, 0, 9).IsOK());
    ASSERT_TRUE(alg.CompleteEvaluation(-1).IsOK());
    const SECOutputStats& res = run.Results();
    EXPECT_EQ(res.GetSimCaseCount(), 10000);
    EXPECT_EQ(res.GetInvalidCaseCount(), 1000);
    EXPECT_EQ(res.GetValidCaseCount(), 9000);
    EXPECT_NEAR(run.Target().fMean, kTrueMean, 0.25);
    EXPECT_DOUBLE_EQ(run.Target().fHistogram.GetTotalWeight(), 9000.0);
}

// ---- Failures ----------------------------------------------------------------------------------

TEST(SimulationFailures, ModelErrorsExceptionsAndExhaustedAttempts) {
    {
        // One case in a hundred fails: counted invalid, the run goes on.
        LinearRun run(2, 30u, 20000);
        auto f = Failing(0.01, -1);
        ASSERT_TRUE(run.Run(&f).IsOK());
        const SECOutputStats& res = run.Results();
        EXPECT_EQ(res.GetSimCaseCount(), 20000);
        EXPECT_EQ(res.GetValidCaseCount() + res.GetInvalidCaseCount(), 20000);
        EXPECT_NEAR(res.GetInvalidCaseCount() / 20000.0, 0.01, 0.004);
    }
    // Most cases fail: the pilot cannot find 1000 valid ones.
    LinearRun most(1, 30u, 20000);
    auto f = Failing(0.6, -1);
    EXPECT_EQ(most.Run(&f).GetErrorCode(), MCSPStatus::kNoValidCase);
    LinearRun throwing(2, 30u, 20000);
    auto thrower = Failing(0.0, 5000);
    EXPECT_EQ(throwing.Run(&thrower).GetErrorCode(), MCSPStatus::kLowExpectedOrException);
    LinearRun none(1, 30u, 100); // a filter no case passes
    none.Filter(1e6);
    EXPECT_EQ(none.Run().GetErrorCode(), MCSPStatus::kAttemptsExhausted);
}

// ---- Completion of the inputs' results ---------------------------------------------------------

TEST(Completion, CellSharesAndCorrelationsInThePlansOrder) {
    LinearRun run(2, kSeed, 60000, {{"a", kNormal01}, {"b", kNormal01}, {"c", kNormal01}}, true);
    simgen::TestPlan& tp = run.tp;
    tp.AddInput("f", simgen::MakeCategorical({"f0", "f1"}, {0.5, 0.5}), kLevelCategorical);
    tp.AddInput("g", simgen::MakeCategorical({"g0", "g1"}, {0.5, 0.5}), kLevelCategorical);
    tp.plan.SetCrstabsFactors({"f", "g"});
    tp.plan.SetCrstabsMatrix({{"f0", "g0"}, {"f0", "g1"}, {"f1", "g0"}, {"f1", "g1"}});
    tp.plan.SetCrstabsProbs({0.1, 0.2, 0.3, 0.4});
    // The plan lists its correlation variables as c, a, b.
    tp.plan.SetCorrMatrixCell("c", "c", 1.0);
    tp.plan.SetCorrMatrixCell("a", "c", 0.0);
    tp.plan.SetCorrMatrixCell("a", "a", 1.0);
    tp.plan.SetCorrMatrixCell("b", "c", 0.0);
    tp.plan.SetCorrMatrixCell("b", "a", 0.8);
    tp.plan.SetCorrMatrixCell("b", "b", 1.0);
    ASSERT_EQ(tp.plan.GetCorrVarList(), (std::vector<std::string>{"c", "a", "b"}));
    auto factory = Linear({Plain("t", 0.0, {{"a", 1.0}, {"c", 1.0}})});
    ASSERT_TRUE(run.Run(&factory).IsOK());
    const SECOutputStats* res = &run.Results();
    const std::vector<double>& shares = res->GetCrstSimProbs();
    ASSERT_EQ(shares.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(shares[i], 0.1 * static_cast<double>(i + 1), 0.01);
    }
    const MCMath_800::MCSymMatrix& corr = res->GetSimulCorr();
    ASSERT_EQ(corr.GetNRows(), 3);
    EXPECT_NEAR(corr.GetElem(2, 1), 0.8, 0.01); // b with a
    EXPECT_NEAR(corr.GetElem(1, 0), 0.0, 0.02); // a with c
    EXPECT_EQ(corr.GetElem(0, 0), 1.0);
}

TEST(LinearModel, VarianceContributionDoesNotMoveWithTheTargetsLocation) {
    // t and t + 1000 over correlated inputs, as the fields of one transformation: the products
    // are centred at each target's pilot mean, so both targets get the same shares (raw products
    // would add noise of order 1000·sd/√n to the second). A constant third target has no share
    // and no correlation at all (missing, not 0/0).
    LinearRun run(1, kSeed, 20000, {{"a", kNormal01}, {"b", kNormal01}}, true);
    simgen::TestPlan& tp = run.tp;
    tp.settings.SetTornadoVariance(true);
    tp.plan.SetCorrMatrixCell("a", "a", 1.0);
    tp.plan.SetCorrMatrixCell("b", "a", 0.6);
    tp.plan.SetCorrMatrixCell("b", "b", 1.0);
    auto factory = Linear({Plain("near", 0.0, {{"a", 1.0}, {"b", 2.0}}),
                           Plain("far", 1000.0, {{"a", 1.0}, {"b", 2.0}}), Plain("k", 3.0, {})});
    ASSERT_TRUE(run.Run(&factory).IsOK());
    const SECOutputStats* res = &run.Results();
    EXPECT_EQ(res->GetModelType(), IMCScoreComputer::kTransformsOnly);
    const std::vector<SECContinuousTargetInfo>& t = res->GetContTargetInfo();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].fName, "far");
    EXPECT_NEAR(t[1].fMean - t[0].fMean, 1000.0, 1e-9);
    EXPECT_EQ(t[2].fMean, 3.0);
    EXPECT_TRUE(MCMV::IsMissing(t[2].fvVarianceContrib[0]) &&
                MCMV::IsMissing(t[2].fvPearsonCorrs[0]));
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(t[0].fvVarianceContrib[k], t[1].fvVarianceContrib[k], 1e-6) << k;
    }
    // V = Var(a + 2b) = 1 + 4 + 4·0.6 = 7.4. The further case's a' is independent of the case,
    // so Cov(Y, a' + 2b) = 2·0.6 + 4 = 5.2 and a's share is (7.4 − 5.2)/7.4.
    EXPECT_NEAR(t[0].fvVarianceContrib[0], 2.2 / 7.4, 0.03);
}

TEST(AddedResults, FirstOrderIndicesMatchTheClosedForms) {
    // t = 1 + 2·x0 − 3·e + 1.5·l + effect(region), independent inputs: x0 ~ Normal(10, 2),
    // e ~ Exponential(rate 0.5), l ~ LogNormal(a = 1, b = 1) (variance e·(e − 1)) and the
    // region effect of variance 8.49. S1 of an input is its term's share of Var(t).
    LinearRun run(2, 31u, 1000000,
                  {ReferenceInputs()[0],
                   {"e", simgen::MakeDist(kDistExponential, {{"scale", 0.5}})},
                   {"l", simgen::MakeDist(kDistLognormal, {{"a", 1.0}, {"b", 1.0}})}});
    run.tp.settings.SetQuantilesAndIndices(true);
    LinearTarget model = LinearRun::Model();
    model.fvCoefs = {{"x0", 2.0}, {"e", -3.0}, {"l", 1.5}};
    auto factory = Linear({model}, IMCScoreComputer::kRegression);
    ASSERT_TRUE(run.Run(&factory).IsOK());
    const double terms[] = {4.0 * 4.0, 9.0 * 4.0, 2.25 * std::exp(1.0) * (std::exp(1.0) - 1.0),
                            8.49};
    const double total = terms[0] + terms[1] + terms[2] + terms[3];
    const std::vector<double>& s1 = run.Target().fvFirstOrder;
    ASSERT_EQ(s1.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(s1[k], terms[k] / total, 0.01) << run.Results().GetPredictorNames()[k];
    }
    EXPECT_EQ(run.Target().fQuantiles.GetCount(), run.Results().GetValidCaseCount());
}

// ---- Block scoring -----------------------------------------------------------------------------

// A score computer that also scores blocks (the linear model as a transformation) gets one
// call per round of a block's cases. Without rejections its results are those of the
// case-by-case path bit for bit; with a target filter the rejected cases are replaced in later
// rounds, every accepted case passes the filter (with block streams or without), the rejections
// are counted, and the mean agrees with the case-by-case run's (both are draws of the truncated
// target: 4 standard errors of the difference, 0.21, fail far less than once in 10,000 runs).
TEST(BlockScoring, RoundsGiveTheCaseByCaseResultsAndKeepTheFilter) {
    struct BlockLinear : scorers::LinearScorer, MCXML_800::IMCBlockScoreComputer {
        explicit BlockLinear(std::atomic<int>& calls)
            : LinearScorer({LinearRun::Model()}, kTransformsOnly, nullptr), fCalls(calls) {}
        MCStatus ScoreBlock(const MCXML_800::ValueRecord& record,
                            const std::vector<std::vector<double>>& columns, std::size_t n,
                            std::vector<double>& values, std::vector<char>&) override {
            ++fCalls;
            const auto column = [&](const char* name) {
                return columns.at(static_cast<std::size_t>(record.IndexOf(name)));
            };
            const std::vector<double> x0 = column("x0"), x1 = column("x1"), r = column("region");
            const double effect[] = {0.0, 5.0, -3.0};
            for (std::size_t c = 0; c < n; ++c) {
                values[c] = 1.0 + 2.0 * x0[c] - 3.0 * x1[c] + effect[static_cast<int>(r[c])];
            }
            return MCStatus();
        }
        std::atomic<int>& fCalls;
    };
    struct Outcome {
        double mean, stdDev, minimum, filtered;
        int calls;
    };
    const auto run = [](bool block, bool filter, bool streams = true) {
        LinearRun r(2, 21u, 10000);
        r.tp.settings.SetBlockStreams(streams);
        if (filter) {
            r.Filter(15.9);
        }
        std::atomic<int> calls{0};
        auto blocks = scorers::MakeFactory([&]() -> std::unique_ptr<IMCScoreComputer> {
            return std::make_unique<BlockLinear>(calls);
        });
        auto cases = Linear({LinearRun::Model()});
        EXPECT_TRUE(block ? r.Run(&blocks).IsOK() : r.Run(&cases).IsOK());
        EXPECT_EQ(r.Results().GetValidCaseCount(), 10000);
        return Outcome{r.Target().fMean, r.Target().fStdDev, r.Target().fMinimum,
                       static_cast<double>(r.Results().GetFilteredCaseCount()), calls.load()};
    };
    const Outcome cases = run(false, false);
    const Outcome blocks = run(true, false);
    EXPECT_EQ(blocks.calls, 3); // blocks of 4096, 4096 and 1808 cases
    EXPECT_EQ(blocks.mean, cases.mean);
    EXPECT_EQ(blocks.stdDev, cases.stdDev);
    EXPECT_EQ(blocks.minimum, cases.minimum);

    const Outcome filteredCases = run(false, true);
    const Outcome filteredBlocks = run(true, true);
    EXPECT_GT(filteredBlocks.calls, 3);
    for (const Outcome& o : {filteredCases, filteredBlocks, run(false, true, false)}) {
        EXPECT_GE(o.minimum, 15.9);
        EXPECT_NEAR(o.filtered / 10000.0, 1.0, 0.05);
    }
    EXPECT_NEAR(filteredBlocks.mean, filteredCases.mean, 0.21);
}
