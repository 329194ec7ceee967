// Bad data through the fitting driver: each row of the table is a small dataset with one
// kind of trouble (NaN, infinities, values near the ends of the double range, a field with no
// value at all, one row, a constant field, a category seen once, weights that are zero,
// negative or huge) and the outcome it must have: a build that succeeds, or the stated error
// code. A build that succeeds must leave results in which every number either is finite or is
// the missing value (never an infinity), probabilities and correlations within their ranges,
// best fits with finite parameters (what a plan completed from them needs; the plan's own
// writing and reading is tested with the plan), and a statistics document that is written.
#include "mccommon/mcmv.h"
#include "mcthread/mcthread.h"
#include "simulation_common/mcplanxmlhandler.h"

#include "fit_host.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace dfctest;
using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCXML_800::IMCVariable;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenorm = std::numeric_limits<double>::denorm_min();

//! The role of a column in a fitting run.
enum class Role { kContinuous, kOrdinal, kFactor, kWeight };

struct Column {
    std::string fName;
    Role fRole;
    std::vector<double> fValues;
};

//! One dataset and the outcome of fitting it: 0 for a build that must succeed, else the
//! error code it must end with.
struct BadData {
    const char* name;
    std::vector<Column> columns;
    long expectedError = 0;
    std::int64_t expectedValid = 0; //!< valid records a successful build must count
};

// ---- Columns ---------------------------------------------------------------------------------

//! n values f(0), f(1), ...
template <class F> std::vector<double> Series(int n, F f) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(f(i));
    }
    return v;
}

//! n values of a skewed, positive continuous field: a fixed low-discrepancy sequence pushed
//! through an exponential so every continuous family has something to fit.
std::vector<double> Spread(int n, double scale = 1.0, double offset = 1.0) {
    return Series(n, [=](int i) {
        return offset + scale * -std::log1p(-0.98 * std::fmod(0.5 + 0.6180339887498949 * i, 1.0));
    });
}

//! n whole counts 0..4, every value seen several times; n category codes 0..2.
std::vector<double> Counts(int n) {
    return Series(n, [](int i) { return static_cast<double>((i * 7) % 5); });
}
std::vector<double> Codes(int n) {
    return Series(n, [](int i) { return static_cast<double>(i % 3); });
}

std::vector<double> Repeat(int n, double x) {
    return std::vector<double>(static_cast<std::size_t>(n), x);
}

//! `values` with value `x` at the positions `at`.
std::vector<double> With(std::vector<double> values, std::initializer_list<int> at, double x) {
    for (int i : at) {
        values[static_cast<std::size_t>(i)] = x;
    }
    return values;
}

Column Cont(const char* name, std::vector<double> v) {
    return Column{name, Role::kContinuous, std::move(v)};
}
Column Ord(const char* name, std::vector<double> v) {
    return Column{name, Role::kOrdinal, std::move(v)};
}
Column Fac(const char* name, std::vector<double> v) {
    return Column{name, Role::kFactor, std::move(v)};
}
Column Wt(std::vector<double> v) {
    return Column{"w", Role::kWeight, std::move(v)};
}

//! Three ordinary columns of n rows beside the column under test.
std::vector<Column> Ordinary(int n, Column tested) {
    std::vector<Column> columns = {Cont("x", Spread(n)), Ord("k", Counts(n)), Fac("g", Codes(n))};
    for (Column& c : columns) {
        if (c.fName == tested.fName) {
            c = std::move(tested);
            return columns;
        }
    }
    columns.push_back(std::move(tested));
    return columns;
}

// ---- One fitting run ----------------------------------------------------------------------

//! The categories of a column as the host's dictionary describes them: the distinct finite
//! values in ascending order.
std::vector<double> DistinctValues(const std::vector<double>& values) {
    std::vector<double> out;
    for (double x : values) {
        if (std::isfinite(x) && std::find(out.begin(), out.end(), x) == out.end()) {
            out.push_back(x);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

//! The columns fitted with both EDF statistics, the contingency table and two threads.
FitRun BadDataRun(const std::vector<Column>& columns, GoodFitType test = kAndersonDarling) {
    static MCThread_800::MCStdThreadFactory threads;
    MCXML_800::MCVarList vars;
    DFCSettings settings;
    Rows rows(columns.at(0).fValues.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& col = columns[c];
        const int index = static_cast<int>(c);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r].push_back(col.fValues[r]);
        }
        if (col.fRole == Role::kOrdinal) {
            vars.Add(std::make_unique<MCXML_800::MCCatVar>(
                col.fName, MCXML_800::MCCatNumEncoder(DistinctValues(col.fValues)), true,
                IMCVariable::kOrderedKind));
            EXPECT_GE(settings.AddCovariate(index, kCounts, kLevelOrdinal, false), 0);
        } else if (col.fRole == Role::kFactor) {
            vars.Add(std::make_unique<MCXML_800::MCCatVar>(
                col.fName, MCXML_800::MCCatNumEncoder(std::vector<std::string>{"c0", "c1", "c2"}),
                false, IMCVariable::kNominalKind));
            EXPECT_GE(settings.AddFactor(index, 3, {kDistCategorical}, kLevelCategorical, false),
                      0);
        } else {
            vars.Add(std::make_unique<MCXML_800::MCScaleVar>(col.fName));
            EXPECT_TRUE(col.fRole == Role::kWeight
                            ? settings.SetFrequencyWeightVar(index)
                            : settings.AddCovariate(index, kContinuous, kLevelContinuous, false) >=
                                  0);
        }
    }
    settings.SetGFType(test);
    settings.SetInteractiveMode(true); // both EDF statistics
    settings.SetUseCrosstabs(true);
    settings.SetExportCrosstabs(true);
    settings.SetMaxThreadNum(2);
    settings.SetThreadFactory(&threads);
    return FitRun(rows, std::move(settings), std::move(vars));
}

// ---- What a successful build must leave -------------------------------------------------------

//! Numbers of the results: finite, or the missing value.
void ExpectNumbers(const std::vector<double>& xs, const std::string& what) {
    for (double x : xs) {
        EXPECT_TRUE(MCMV::IsMissing(x) || std::isfinite(x)) << what << " = " << x;
    }
}

//! Probabilities within [0, 1], missing ones skipped where `mayBeMissing`; returns their total.
double ExpectProbabilities(const std::vector<double>& ps, const std::string& what,
                           bool mayBeMissing = true) {
    double total = 0.0;
    for (double p : ps) {
        if (!mayBeMissing || !MCMV::IsMissing(p)) {
            EXPECT_TRUE(std::isfinite(p) && p >= 0.0 && p <= 1.0) << what << " = " << p;
            total += p;
        }
    }
    return total;
}

//! A ranked or best candidate has parameters to be simulated from: all finite, except the
//! standard deviation of an Empirical distribution, which is missing where it does not exist
//! (less than two units of weight, or squared deviations beyond the double range).
void ExpectSimulable(DistType type, const std::vector<double>& params, const std::string& what) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const bool mayBeMissing = type == kDistEmpirical && i == 2;
        EXPECT_TRUE(std::isfinite(params[i]) || (mayBeMissing && MCMV::IsMissing(params[i])))
            << what << " parameter " << i << " = " << params[i];
    }
}

void CheckElement(const Element& e, const std::string& what) {
    ExpectNumbers(e.fInitParams, what + " start");
    ExpectNumbers(e.fDistParams, what + " params");
    ExpectNumbers({e.fChiSquareFit, e.fADFit, e.fADZStar, e.fKSFit, e.fKSDStat}, what + " stat");
    ExpectProbabilities({e.fChiSquarePValue, e.fADPValue, e.fKSPValue}, what + " p-value");
}

void CheckInfo(const DFCOutputStats::DFCVarDistInfo& info) {
    const std::string& name = info.fFittedVarName;
    ExpectNumbers(info.fCategoryCounts, name + " category counts");
    for (const Element& e : info.fDistElements) {
        CheckElement(e, name + " " + e.fDistName);
    }
    for (const Element& e : info.fReportedElements) {
        CheckElement(e, name + " reported " + e.fDistName);
        ExpectSimulable(e.fDistType, e.fDistParams, name + " reported " + e.fDistName);
    }
    ExpectNumbers({info.fBestFitStat}, name + " best statistic");
    ExpectProbabilities({info.fBestFitPValue}, name + " best p-value");
    if (info.fDistBestType == kDistUnknown) {
        return;
    }
    ASSERT_FALSE(info.fDistBestParams.empty()) << name;
    ExpectSimulable(info.fDistBestType, info.fDistBestParams, name + " best " + info.fDistBestName);
    if (info.fDistBestType == kDistCategorical) {
        EXPECT_NEAR_TOL(ExpectProbabilities(info.fDistBestParams, name + " category", false), 1.0,
                        0.0, 1e-12);
    }
}

void CheckResults(const DFCOutputStats& results) {
    for (const auto* infos : {&results.GetCovarDistInfo(), &results.GetFactorDistInfo()}) {
        for (const auto& info : *infos) {
            CheckInfo(info);
        }
    }
    const auto& corr = results.GetCorrMatrix();
    for (int i = 0; i < corr.GetNRows(); ++i) {
        for (int j = 0; j <= i; ++j) {
            const double r = corr.GetElem(i, j);
            EXPECT_TRUE(MCMV::IsMissing(r) || (std::isfinite(r) && std::fabs(r) <= 1.0 + 1e-12))
                << "correlation " << i << "," << j << " = " << r;
        }
    }
    const std::vector<double>& cells = results.GetCrstabsProbs();
    const double total = ExpectProbabilities(cells, "contingency cell", false);
    EXPECT_TRUE(cells.empty() || std::fabs(total - 1.0) <= 1e-12) << total;
}

class FittingBadData : public ::testing::TestWithParam<BadData> {};

TEST_P(FittingBadData, DefinedResultOrClearError) {
    const BadData& c = GetParam();
    for (const GoodFitType test : {kAndersonDarling, kKolmogorovSmirnov}) {
        FitRun run = BadDataRun(c.columns, test);
        const MCStatus status = run.Build();
        DFCOutputStats* results = nullptr;
        if (c.expectedError != 0) {
            EXPECT_EQ(status, MCStatus(c.expectedError, false));
            EXPECT_TRUE(run.Algo().GetOutputStats(results).IsError());
            EXPECT_EQ(results, nullptr);
            continue;
        }
        ASSERT_FALSE(status.IsError()) << "code " << status.GetErrorCode();
        EXPECT_EQ(run.Algo().GetNValidRecords(), c.expectedValid);
        EXPECT_TRUE(std::isfinite(run.Algo().GetValidWeight()));
        CheckResults(run.Results());
        // The fitting statistics document is written as well.
        std::string stats;
        EXPECT_TRUE(MCPlanXMLHandler().WriteFittingOutStats(stats, &run.Results()));
    }
}

constexpr int kN = 40;

// One row per kind of trouble; several roles share a row where their paths are the same.
INSTANTIATE_TEST_SUITE_P(
    Table, FittingBadData,
    ::testing::Values(
        // Missing and non-finite values leave their rows out; the rest is fitted.
        BadData{"NonFiniteInEveryRole",
                {Cont("x", With(With(Spread(kN), {1}, kNaN), {2}, -kInf)),
                 Ord("k", With(With(Counts(kN), {3}, kNaN), {4}, kInf)),
                 Fac("g", With(With(Codes(kN), {5}, kNaN), {6}, -kInf))},
                0,
                kN - 6},
        // Values at the ends of the double range: sums of squares overflow, or the range.
        BadData{"NearDoubleMaxBothSigns",
                Ordinary(kN, Cont("x", With(With(Spread(kN), {0, 5}, 1e308), {9, 11}, -1e308))), 0,
                kN},
        BadData{"SubnormalValues", Ordinary(kN, Cont("x", Spread(kN, 1e-310, kDenorm))), 0, kN},
        BadData{"OrdinalNearDoubleMax", Ordinary(kN, Ord("k", With(Counts(kN), {0, 1}, 1e308))), 0,
                kN},
        BadData{"FactorCodeOutOfRange",
                Ordinary(kN, Fac("g", With(With(Codes(kN), {0}, 1e308), {1}, -3.0))), 0, kN - 2},
        // A field without any value leaves no usable row.
        BadData{"FieldAllMissing", Ordinary(kN, Cont("x", Repeat(kN, kNaN))), 390002},
        // Tiny datasets.
        BadData{"SingleRow", {Cont("x", {3.5}), Ord("k", {2.0}), Fac("g", {1.0})}, 0, 1},
        // No spread at all, at zero (the edge of most supports) and near the double maximum.
        BadData{"ConstantInEveryRole",
                {Cont("x", Repeat(kN, 7.25)), Ord("k", Repeat(kN, 3.0)), Fac("g", Repeat(kN, 2.0))},
                0,
                kN},
        BadData{"ConstantZero",
                {Cont("x", Repeat(kN, 0.0)), Ord("k", Repeat(kN, 0.0)), Fac("g", Codes(kN))},
                0,
                kN},
        BadData{"ConstantHuge", Ordinary(kN, Cont("x", Repeat(kN, 1e308))), 0, kN},
        // A category, and an ordinal value, seen in one row only.
        BadData{"ValuesWithOneCase",
                {Cont("x", Spread(kN)), Ord("k", With(Repeat(kN, 1.0), {5}, 4.0)),
                 Fac("g", With(Repeat(kN, 0.0), {17}, 2.0))},
                0,
                kN},
        // Frequency weights: zero, negative, missing and infinite weights leave their rows out.
        BadData{"WeightsInvalid",
                Ordinary(kN, Wt(With(With(With(With(Repeat(kN, 2.0), {0, 1, 2}, 0.0), {3, 4}, -1.5),
                                          {5}, kNaN),
                                     {6}, kInf))),
                0, kN - 7},
        BadData{"WeightsAllZeroOrNegative", Ordinary(kN, Wt(With(Repeat(kN, 0.0), {1, 2}, -1.0))),
                390002},
        BadData{"WeightsBelowOneInTotal", Ordinary(kN, Wt(Repeat(kN, 0.01))), 0, kN},
        // A total weight beyond the double range is a clear error (the computation failed);
        // large weights whose total is finite are fitted.
        BadData{"WeightsNearDoubleMax", Ordinary(kN, Wt(With(Repeat(kN, 1.0), {0, 1}, 1e308))),
                390005},
        BadData{"LargeWeightsAndLargeValues",
                {Cont("x", Spread(kN, 1e300, 1e300)), Ord("k", Counts(kN)), Fac("g", Codes(kN)),
                 Wt(Repeat(kN, 1e306))},
                0,
                kN}),
    [](const auto& p) { return std::string(p.param.name); });

// Values at both ends of the double range: the mean stays a number (moved by a convex
// combination where x - mean overflows), the sums of squared deviations overflow and the
// variances are missing, so no moment estimate is formed and no infinity reaches the results.
TEST(FittingBadData, OppositeEndsOfTheRangeKeepTheMeanAndLoseTheVariance) {
    const std::vector<double> x = {1e308, -1e308, 1e308, -1e308, 5.0, 1e308, -1e308, 2.0};
    FitRun run = BadDataRun({Cont("x", x), Fac("g", Codes(static_cast<int>(x.size())))});
    ASSERT_FALSE(run.Build().IsError());
    const DFCMomentInputs m = run.Algo().GetCovariateMoments(0);
    // The exact mean is 7/8; each step rounds at the scale of the data, 1e308·eps ≈ 2e292.
    EXPECT_TRUE(std::isfinite(m.fMean)) << m.fMean;
    EXPECT_LT(std::fabs(m.fMean - 0.875), 8 * 1e308 * mctest::kEps) << m.fMean;
    EXPECT_TRUE(MCMV::IsMissing(m.fVariance));
    EXPECT_TRUE(MCMV::IsMissing(m.fVarianceW));
    EXPECT_EQ(m.fMinimum, -1e308);
    EXPECT_EQ(m.fMaximum, 1e308);
    const auto& info = run.Covariate(0);
    // Normal needs the variance; Uniform and Triangular need a finite range.
    for (const DistType type : {kDistNormal, kDistUniform, kDistTriangular}) {
        EXPECT_FALSE(info.fDistElements[static_cast<std::size_t>(type)].fbDistAllowed) << type;
    }
    EXPECT_EQ(info.fDistBestType, kDistEmpirical);
}

} // namespace
