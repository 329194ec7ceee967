// The maximum-likelihood step (DFCAlgorithm::OptimizeDistParams) and the Weibull root search
// through BuildModel on real data against data/ml_make_reference.py; cancellation from another
// thread; the data handler's and worker task's failure paths; the likelihood accumulators' root
// search and constraint rows.
#include "component/mcspassert.h"
#include "distribution_fitting/dfcaccumstats.h"
#include "distribution_fitting/dfcdatahandler.h"
#include "mccommon/mcmv.h"

#include "fit_host.h"
#include "mctolerance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "data/ml_reference.inc"

using namespace dfctest;
using MCCommon_800::MCMemoryRecordIter;
using MCCommon_800::MCMV;
using MCCommon_800::MultiPassRecordIter;
using MCXML_800::Record;

namespace {

//! A thread factory that counts the optimisation tasks of each group it runs and raises a
//! cancel from another thread while the first such group runs.
class CancellingFactory : public MCThread_800::IMCThreadFactory {
public:
    std::unique_ptr<MCThread_800::IMCThreadGroup> CreateThreadGroup(int nThreads) override {
        return std::make_unique<Group>(*this, nThreads);
    }
    std::unique_ptr<MCThread_800::IMCLock> CreateLock() override { return fStd.CreateLock(); }
    std::vector<long> fOptimTasks; //!< DFCOptimThreadTask among the tasks of each group
    DFCAlgorithm* fpToCancel = nullptr;

private:
    class Group : public MCThread_800::IMCThreadGroup {
    public:
        Group(CancellingFactory& owner, int nThreads)
            : fOwner(owner), fpInner(owner.fStd.CreateThreadGroup(nThreads)) {}
        void Run(const std::vector<MCThread_800::IMCThreadTask*>& tasks) override {
            fOwner.fOptimTasks.push_back(std::count_if(tasks.begin(), tasks.end(), [](auto* t) {
                return dynamic_cast<DFCOptimThreadTask*>(t) != nullptr;
            }));
            std::thread canceller;
            if (fOwner.fOptimTasks.back() > 0) {
                canceller = std::thread([this]() { fOwner.fpToCancel->Cancel(); });
            }
            fpInner->Run(tasks);
            if (canceller.joinable()) {
                canceller.join();
            }
        }

    private:
        CancellingFactory& fOwner;
        std::unique_ptr<MCThread_800::IMCThreadGroup> fpInner;
    };

    MCThread_800::MCStdThreadFactory fStd;
};

// Estimates through BuildModel against the reference.

struct BuildCase {
    const mlref::MLCase* fpCase;
    DistType fType;
    MeasureLevel fLevel;
};

std::string BuildCaseName(const ::testing::TestParamInfo<BuildCase>& param) {
    return std::string(DistType2String(param.param.fType)) + "_" + param.param.fpCase->fName;
}

std::vector<BuildCase> AllBuildCases() {
    std::vector<BuildCase> cases;
    for (const auto& [table, type] :
         {std::pair{&mlref::kBetaCases, kDistBeta}, std::pair{&mlref::kGammaCases, kDistGamma},
          std::pair{&mlref::kWeibullCases, kDistWeibull},
          std::pair{&mlref::kNegBinCases, kDistNegbinomial}}) {
        for (const auto& c : *table) {
            cases.push_back(
                {&c, type, type == kDistNegbinomial ? kLevelOrdinal : kLevelContinuous});
        }
    }
    return cases;
}

class BuildModelReference : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildModelReference, EstimatesAreMaximumLikelihood) {
    const BuildCase& bc = GetParam();
    const mlref::MLCase& c = *bc.fpCase;
    const Rows rows = Weighted(*c.fpData, c.fpWeights ? *c.fpWeights : std::vector<double>{});
    DFCSettings settings = OneCovariate({bc.fType}, bc.fLevel, c.fpWeights != nullptr);
    MCThread_800::MCStdThreadFactory factory;
    settings.SetThreadFactory(&factory);
    settings.SetMaxThreadNum(2);
    FitRun host(rows, settings);
    ASSERT_FALSE(host.Build().IsError());
    const std::vector<double>& p = host.Covariate(0).fDistElements[bc.fType].fDistParams;
    ASSERT_GE(p.size(), 2u);
    switch (bc.fType) {
    case kDistBeta:
        // The optimiser stops at 1e-10 relative change of the parameters.
        EXPECT_NEAR_REL(p[0], c.fParam1, 1e-6);
        EXPECT_NEAR_REL(p[1], c.fParam2, 1e-6);
        break;
    case kDistGamma:
        // The root search stops at |F| ≤ 1e-6; near the root F(α) ≈ F'(α*)·(α - α*): the shape
        // is within 1e-6/|F'| (10% margin for the curvature); the rate α/mean carries the same
        // relative error.
        EXPECT_NEAR_TOL(p[0], c.fParam1, 0.0, 1.1e-6 / std::fabs(c.fDerivative));
        EXPECT_NEAR_REL(p[1], c.fParam2, 1.1e-6 / std::fabs(c.fDerivative * c.fParam1) + 1e-12);
        break;
    case kDistWeibull:
        // The root search stops at |F| ≤ 1e-6: the shape within 1e-6/|F'| (10% margin). d ln a/db
        // is of order ln(max)/b; 1e-4 relative is far above what the shape's bound allows for the
        // scale and far below any real error. The location is left at 0.
        EXPECT_NEAR_TOL(p[1], c.fParam2, 0.0, 1.1e-6 / std::fabs(c.fDerivative));
        EXPECT_NEAR_REL(p[0], c.fParam1, 1e-4);
        EXPECT_EQ(p[2], 0.0);
        break;
    default:
        EXPECT_EQ(p[0], c.fParam1);
        EXPECT_NEAR_REL(p[1], c.fParam2, 1e-13);
        EXPECT_EQ(p[2], 2.0);
        break;
    }
    // The initial parameters keep the moment estimates.
    const auto& element = host.Algo().GetOutCovarDistInfo(0, bc.fType);
    EXPECT_NE(element.fInitParams, element.fDistParams);
}

INSTANTIATE_TEST_SUITE_P(RealData, BuildModelReference, ::testing::ValuesIn(AllBuildCases()),
                         BuildCaseName);

// Cancellation.

//! 944 respondents of the election study: age and TV-news days (counts), and age/100 as a
//! proportion. Five optimisation tasks: NegBin and Gamma of age, NegBin of TV news (Gamma is
//! dropped by its zeros), Beta and Gamma of the proportion.
Rows AnesRows() {
    Rows rows;
    for (std::size_t i = 0; i < mlref::kAnesAge.size(); ++i) {
        rows.push_back({mlref::kAnesAge[i], mlref::kAnesTVNews[i], mlref::kAnesAge[i] / 100.0});
    }
    return rows;
}

DFCSettings AnesSettings(MCThread_800::IMCThreadFactory* factory) {
    DFCSettings settings;
    EXPECT_EQ(settings.AddCovariate(0, {kDistNegbinomial, kDistGamma}, kLevelOrdinal, false), 1);
    EXPECT_EQ(settings.AddCovariate(1, {kDistNegbinomial, kDistGamma}, kLevelOrdinal, false), 2);
    EXPECT_EQ(settings.AddCovariate(2, {kDistBeta, kDistGamma}, kLevelContinuous, false), 3);
    settings.SetThreadFactory(factory);
    settings.SetMaxThreadNum(2);
    return settings;
}

TEST(OptimisationCancel, CancelFromAnotherThreadEndsTheStepWithStatusOne) {
    CancellingFactory factory;
    FitRun host(AnesRows(), AnesSettings(&factory));
    factory.fpToCancel = &host.Algo();
    EXPECT_EQ(host.Build(), MCStatus(MCSPStatus::kCancelled, false));
    EXPECT_FALSE(host.Algo().IsModelBuilt());
    // The step ran its tasks once and stopped there: no goodness-of-fit group followed.
    EXPECT_EQ(factory.fOptimTasks, std::vector<long>{5});
}

// The data handler and the worker task.

struct HandlerCase {
    const char* fName;
    int fData; //!< 0 none, 1 empty, 2 restart fails, 3 fetch fails, 4 three records
    bool fbAccum;
    int fFlags;
    long fCode;
    const char* fAssertion; //!< expected diagnostic, "" for none
};

class HandlerFailures : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerFailures, StatusForBadInput) {
    const HandlerCase& c = GetParam();
    MCMemoryRecordIter empty;
    const Rows three = {{2.0}, {2.0}, {2.0}};
    FaultyRecords restartFails(three, false, true);
    FaultyRecords fetchFails(three, true, false);
    FaultyRecords good(three, false, false);
    MultiPassRecordIter* data[] = {nullptr, &empty, &restartFails, &fetchFails, &good};
    DFCSettings settings;
    std::vector<double> params{2.0, 1.0};
    DFCAccumStatsGamma accum(settings, params, {0}, 3.0, {2.0}, {1.0});
    // A raised cancel is seen at the handler's poll (the optimiser then ends its run).
    mctest::FlagCancel cancel;
    cancel.fbRaised = c.fCode == MCSPStatus::kCancelled;
    MCMath_800::MCCancelInfo info(&cancel);
    DFCDataHandler handler(data[c.fData], &info, nullptr);
    if (c.fbAccum) {
        handler.SetAccumStats(&accum);
    }
    ClearLastAssertion();
    const MCStatus status = handler.ComputeStatsForOptimizer(c.fFlags);
    EXPECT_EQ(status.GetErrorCode(), c.fCode);
    EXPECT_EQ(handler.GetStatus(), status);
    if (c.fCode != 0) {
        EXPECT_TRUE(status.IsError());
    }
    EXPECT_EQ(GetLastAssertion(), c.fAssertion);
    EXPECT_TRUE(handler.GetWarnings().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandlerFailures,
    ::testing::Values(
        HandlerCase{"NoAccumulator", 0, false, 1, 303,
                    "DFCDataHandler::ComputeStatsForOptimizer: fpAccStats"},
        HandlerCase{"NothingRequested", 0, true, 0, 303,
                    "DFCDataHandler::ComputeStatsForOptimizer: Valid compFlag"},
        HandlerCase{"EmptyData", 1, true, 1, 303,
                    "DFCDataHandler::ComputeStatsForOptimizer: fpData == 0 || fpData->HasMore()"},
        HandlerCase{"RestartFails", 2, true, 2, 307, ""},
        HandlerCase{"FetchFails", 3, true, 1, 304, ""}, HandlerCase{"SumsOnly", 0, true, 1, 0, ""},
        HandlerCase{"ThreeRecords", 4, true, 3, 0, ""},
        HandlerCase{"Cancelled", 0, true, MCMath_800::kOptCompScores, MCSPStatus::kCancelled, ""}),
    mctest::ByName());

// The Gamma likelihood of the strike durations driven row by row through the handler.
TEST(DataHandler, FeedsEachRecordOnceAndTheOptimiserReachesTheMaximum) {
    const mlref::MLCase& c = mlref::kGammaCases[0];
    MCMemoryRecordIter records;
    double sumLog = 0.0, mean = 0.0;
    const double w = static_cast<double>(c.fpData->size());
    for (double x : *c.fpData) {
        records.Add(Record(std::vector<double>{x}));
        sumLog += std::log(x);
        mean += x / w;
    }
    // Asked for the objective and the scores at once, the handler makes one pass: the
    // objective equals the one of the sufficient statistics, not twice it.
    DFCSettings settings;
    std::vector<double> params{0.9, 0.02};
    DFCAccumStatsGamma rows(settings, params, {0}, w, {mean}, {1.0});
    DFCAccumStatsGamma sums(settings, params, {0}, w, {mean}, {1.0});
    sums.SetSumLogXi(sumLog);
    ASSERT_TRUE(sums.FinishComputations(1));
    MCWarnings warnings;
    MCMath_800::MCCancelInfo info;
    DFCDataHandler handler(&records, &info, &warnings);
    handler.SetAccumStats(&rows);
    handler.ResetAccumStats(1, false);
    ASSERT_TRUE(
        handler.ComputeStatsForOptimizer(MCMath_800::kOptCompObjective | MCMath_800::kOptCompScores)
            .IsOK());
    ExpectAllNear({rows.GetObjective(), rows.GetScores()[0]},
                  {sums.GetObjective(), sums.GetScores()[0]}, 1e-10);

    // The optimiser over the records reaches the reference estimate that the root search
    // approximates: an independent path to the same maximum.
    params = {1.0, 1.0 / mean};
    auto optimizer = MCMath_800::MCOptimFactory::OptimFactory(&handler, &rows, params,
                                                              MCMath_800::MCOptimParams());
    // With training data the optimiser runs only under the debug switch (off here).
    DFCOptimThreadTask withData(0, kDistGamma, &rows, optimizer.get(), &records);
    withData.RunTask();
    EXPECT_TRUE(withData.GetStatus().IsOK());
    EXPECT_EQ(params, (std::vector<double>{1.0, 1.0 / mean}));
    DFCOptimThreadTask task(0, kDistGamma, &rows, optimizer.get());
    task.RunTask();
    ASSERT_TRUE(task.GetStatus().IsOK()) << task.GetStatus().GetErrorCode();
    ExpectAllNear(params, {c.fParam1, c.fParam2}, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// The likelihood accumulators (their estimates on real data are checked through BuildModel in
// optimize_test.cpp): the root search's bracketing, rounding and failures; the constraint rows.

//! The field's values sorted, as the goodness-of-fit pass keeps them.
MCCommon_800::LargeVector<double> Sorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return MCCommon_800::LargeVector<double>(values.begin(), values.end());
}

//! An accumulator of `type` for one variable with the given totals.
std::unique_ptr<DFCAccumStats> MakeAccum(DistType type, const DFCSettings& settings,
                                         std::vector<double>& params, double w, double mean,
                                         double disp) {
    const std::vector<int> v{0};
    switch (type) {
    case kDistBeta:
        return std::make_unique<DFCAccumStatsBeta>(settings, params, v, w, std::vector{mean},
                                                   std::vector{disp});
    case kDistNegbinomial:
        return std::make_unique<DFCAccumStatsNegBin>(settings, params, v, w, std::vector{mean},
                                                     std::vector{disp});
    default:
        return std::make_unique<DFCAccumStatsWeibTwo>(settings, params, v, w, std::vector{mean},
                                                      std::vector{disp});
    }
}

// The root search's bracketing, rounding and failure paths.

//! An accumulator whose likelihood equation is a given function, counting its evaluations.
class ScriptedRoot : public DFCAccumStatsNegBin {
public:
    ScriptedRoot(const DFCSettings& settings, std::vector<double>& params,
                 std::function<double(double)> f)
        : DFCAccumStatsNegBin(settings, params, {0}, 10.0, {3.0}, {5.0}), fF(std::move(f)) {}
    double EvaluateRootFunction(double x) override {
        ++fNCalls;
        return fF(x);
    }
    int fNCalls = 0;

private:
    std::function<double(double)> fF;
};

struct RootCase {
    const char* fName;
    double fStart;
    std::function<double(double)> fF;
    double fExpectedR; //!< rounded r; 0 when the search must fail
};

class RootSearch : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootSearch, BracketBisectAndRound) {
    const RootCase& c = GetParam();
    DFCSettings settings;
    std::vector<double> params{c.fStart, 0.5, 2.0};
    const std::vector<double> before = params;
    ScriptedRoot accum(settings, params, c.fF);
    const bool solved = accum.SolveParameters();
    if (!(c.fStart > 0.0)) {
        EXPECT_EQ(accum.fNCalls, 0); // no start, nothing to evaluate
    }
    if (c.fExpectedR == 0.0) {
        EXPECT_FALSE(solved);
        EXPECT_EQ(accum.GetStatus(), MCStatus(MCSPStatus::kRootSearchFailed, false));
        EXPECT_THAT(params, ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), before));
        return;
    }
    ASSERT_TRUE(solved);
    EXPECT_EQ(params[0], c.fExpectedR);
    EXPECT_NEAR_REL(params[1], c.fExpectedR / (c.fExpectedR + 3.0), 2 * mctest::kEps);
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, RootSearch,
    ::testing::Values(
        RootCase{"RootBelowOneGivesOne", 2.0, [](double x) { return 0.3 - x; }, 1.0},
        RootCase{"HalfRoundsUp", 9.0, [](double x) { return 4.5 - x; }, 5.0},
        RootCase{"FoundByDoubling", 1.0, [](double x) { return std::log(700.0 / x); }, 700.0},
        RootCase{"FoundByHalving", 3.0, [](double x) { return 0.01 - x; }, 1.0},
        RootCase{"NoBracketWithinTenSteps", 1.0, [](double x) { return 1.0 / x + 1e-3; }, 0.0},
        RootCase{"RootBeyond1024TimesStart", 1.0, [](double x) { return 2000.0 - x; }, 0.0},
        RootCase{"MissingAtStart", 1.0, [](double) { return MCMV::Missing(); }, 0.0},
        RootCase{"StartZero", 0.0, [](double x) { return 1.0 - x; }, 0.0},
        RootCase{"StartMissing", MCMV::Missing(), [](double x) { return 1.0 - x; }, 0.0},
        RootCase{"MissingInBisection", 1.0,
                 [](double x) { return x > 1.2 && x < 1.8 ? MCMV::Missing() : 1.5 - x; }, 0.0}),
    mctest::ByName());

TEST(RootSearchFailure, WeibullWithoutUsableData) {
    DFCSettings settings;
    const std::vector<double> withZero{0.0, 1.5, 2.0, 3.5};
    const auto entries = Sorted(withZero);
    // A value at the location: Σ w·ln x = -∞ and the likelihood is unbounded.
    std::vector<double> p{1.0, 1.0, 0.0};
    DFCAccumStatsWeibTwo zero(settings, p, {0}, 4.0, {1.75}, {2.0});
    zero.SetData(&entries, nullptr, 4.0, -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(zero.SolveParameters());
    // All values equal: F(b) = 1/b has no root; the search must not run off to a huge shape.
    const auto same = Sorted({2.5, 2.5, 2.5, 2.5});
    DFCAccumStatsWeibTwo constant(settings, p, {0}, 4.0, {2.5}, {0.0});
    constant.SetData(&same, nullptr, 4.0, 4.0 * std::log(2.5));
    EXPECT_FALSE(constant.SolveParameters());
    EXPECT_EQ(constant.GetStatus().GetErrorCode(), MCSPStatus::kRootSearchFailed);
    EXPECT_EQ(p, (std::vector<double>{1.0, 1.0, 0.0}));
}

TEST(WeibullRootFunction, LargeShapesDoNotOverflow) {
    // Values near 1e6 with a shape of 300: v^b alone would overflow a double.
    DFCSettings settings;
    std::vector<double> values;
    for (int i = 0; i < 50; ++i) {
        values.push_back(1e6 * (1.0 + 0.001 * std::sin(i)));
    }
    const auto entries = Sorted(values);
    double sumLog = 0.0;
    for (double v : values) {
        sumLog += std::log(v);
    }
    std::vector<double> p{1.0, 300.0, 0.0};
    DFCAccumStatsWeibTwo accum(settings, p, {0}, 50.0, {1e6}, {1.0});
    accum.SetData(&entries, nullptr, 50.0, sumLog);
    EXPECT_FALSE(MCMV::IsMissing(accum.EvaluateRootFunction(300.0)));
    ASSERT_TRUE(accum.SolveParameters());
    EXPECT_GT(p[1], 300.0);
    EXPECT_NEAR_REL(p[0], 1e6, 2e-3);
}

// Constraints.

// The constraint rows of each family (shape, r, 1 - p, scale bounded; the Weibull location
// free) and indices outside them.
TEST(Constraints, RowsAndOutOfRange) {
    const struct {
        DistType fType;
        int fIndex;
        bool fOK;
        std::vector<double> fCoeffs;
        double fConstant;
    } cases[] = {{kDistBeta, 0, true, {1.0, 0.0}, -1e-5},
                 {kDistBeta, -1, false, {}, 0.0},
                 {kDistNegbinomial, 0, true, {1.0, 0.0, 0.0}, 0.0},
                 {kDistNegbinomial, 2, true, {0.0, -1.0, 0.0}, 1.0},
                 {kDistNegbinomial, 3, false, {}, 0.0},
                 {kDistWeibull, 0, true, {1.0, 0.0, 0.0}, -1e-5},
                 {kDistWeibull, 2, true, {0.0, 0.0, 0.0}, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fType) + " row " + std::to_string(c.fIndex));
        DFCSettings settings;
        const bool beta = c.fType == kDistBeta;
        std::vector<double> params = beta ? std::vector{1.0, 1.0} : std::vector{1.0, 0.5, 2.0};
        const auto accum = MakeAccum(c.fType, settings, params, 1.0, 0.5, 1.0);
        EXPECT_EQ(accum->GetNConstr(), beta ? 2 : 3);
        ClearLastAssertion();
        std::vector<double> coeffs;
        double constant = 99.0;
        EXPECT_EQ(accum->GetConstrVarCoeff(c.fIndex, coeffs, constant), c.fOK);
        EXPECT_EQ(GetLastAssertion().find("DFCAccumStats::GetConstrVarCoeff: index") !=
                      std::string::npos,
                  !c.fOK);
        if (c.fOK) {
            EXPECT_EQ(coeffs, c.fCoeffs);
            EXPECT_EQ(constant, c.fConstant);
        }
    }
}

} // namespace
