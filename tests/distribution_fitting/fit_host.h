// The host side of a fitting run, shared by the fitting tests: records in memory, variables and
// settings that live as long as the algorithm, and records that cancel the run on a given fetch.
#pragma once

#include "distribution_fitting/dfcalgorithm.h"

#include "mctestfixtures.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dfctest {

using namespace MCMCSP_800;
using namespace MCSPConst;
using Rows = std::vector<std::vector<double>>;
using Element = DFCOutputStats::DFCVarDistElement;

const std::vector<DistType> kContinuous = {kDistLognormal, kDistNormal,     kDistTriangular,
                                           kDistUniform,   kDistWeibull,    kDistGamma,
                                           kDistBeta,      kDistExponential};
const std::vector<DistType> kCounts = {kDistBinomial, kDistNegbinomial, kDistPoisson};

//! Test names from the generated reference rows' name.
struct RefName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& row) const {
        return row.param.name;
    }
};

//! The row of a generated reference table named `name`.
template <class Row> const Row& Named(const std::vector<Row>& rows, const std::string& name) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&name](const Row& row) { return name == row.name; });
    return it != rows.end() ? *it : throw std::out_of_range(name);
}

//! Rows of (value, weight); no weights: weight 1.
inline Rows Weighted(const std::vector<double>& values, const std::vector<double>& weights = {}) {
    Rows rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
        rows.push_back({values[i], weights.empty() ? 1.0 : weights[i]});
    }
    return rows;
}

//! One covariate (variable 0) over `types`; with `weighted`, variable 1 is the frequency weight.
inline DFCSettings OneCovariate(const std::vector<DistType>& types, MeasureLevel level,
                                bool weighted = false, GoodFitType gf = kAndersonDarling,
                                bool interactive = true) {
    DFCSettings settings;
    EXPECT_EQ(settings.AddCovariate(0, types, level, false), 1);
    EXPECT_TRUE(!weighted || settings.SetFrequencyWeightVar(1));
    settings.SetGFType(gf);
    settings.SetInteractiveMode(interactive);
    settings.SetBins(10);
    return settings;
}

//! Each entry of `actual` near that of `expected` (mctest::Near, missing equals missing).
inline void ExpectAllNear(const std::vector<double>& actual, const std::vector<double>& expected,
                          double rel, const std::string& what = "", double abs = 0.0) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(mctest::Near(actual[i], expected[i], rel, abs)) << what << " entry " << i;
    }
}

//! Scale variables v0, v1, ..., one per value of a row.
inline MCXML_800::MCVarList ScaleVariables(std::size_t n) {
    MCXML_800::MCVarList vars;
    for (std::size_t v = 0; v < n; ++v) {
        vars.Add(std::make_unique<MCXML_800::MCScaleVar>("v" + std::to_string(v)));
    }
    return vars;
}

//! One fitting run over `rows`; without variables, every value is a scale variable.
class FitRun {
public:
    FitRun(const Rows& rows, DFCSettings settings, MCXML_800::MCVarList vars)
        : fVars(std::move(vars)), fSettings(std::move(settings)),
          fData(std::vector<MCXML_800::Record>(rows.begin(), rows.end())),
          fAlgorithm(fSettings, fVars) {}
    FitRun(const Rows& rows, DFCSettings settings)
        : FitRun(rows, std::move(settings), ScaleVariables(rows.at(0).size())) {}

    MCCommon_800::MCStatus Build() { return fAlgorithm.BuildModel(fData, nullptr); }
    DFCAlgorithm& Algo() { return fAlgorithm; }
    MCCommon_800::MCMemoryRecordIter& Data() { return fData; }
    const MCXML_800::MCVarList& Vars() const { return fVars; }
    const DFCSettings& Settings() const { return fSettings; }
    const DFCOutputStats& Results() {
        DFCOutputStats* out = nullptr;
        EXPECT_FALSE(fAlgorithm.GetOutputStats(out).IsError());
        EXPECT_NE(out, nullptr);
        return *out;
    }
    const DFCOutputStats::DFCVarDistInfo& Covariate(int i) {
        return fAlgorithm.GetOutCovarVarInfo(i);
    }
    int CountWarnings(long code) const {
        const auto& w = fAlgorithm.GetWarnings();
        return static_cast<int>(std::count_if(
            w.begin(), w.end(), [code](const auto& s) { return s.GetErrorCode() == code; }));
    }

private:
    MCXML_800::MCVarList fVars;
    DFCSettings fSettings;
    MCCommon_800::MCMemoryRecordIter fData;
    DFCAlgorithm fAlgorithm;
};

//! Compares all that two runs produced: passes, estimates, goodness of fit, the best fits and
//! the warnings. `iterRel` applies to the iteratively fitted NegBin, Weibull, Gamma and Beta
//! (sums in another order may stop a little apart), at least `gofRel` to the statistics.
inline void ExpectSameFits(FitRun& a, FitRun& b, double rel, double iterRel, double gofRel) {
    const DFCOutputStats& ra = a.Results();
    const DFCOutputStats& rb = b.Results();
    EXPECT_TRUE(mctest::Near(a.Algo().GetValidWeight(), b.Algo().GetValidWeight(), rel));
    EXPECT_EQ(a.Algo().GetWarnings(), b.Algo().GetWarnings());
    for (std::size_t i = 0; i < ra.GetCovarDistInfo().size(); ++i) {
        const int c = static_cast<int>(i);
        const DFCMomentInputs ma = a.Algo().GetCovariateMoments(c);
        const DFCMomentInputs mb = b.Algo().GetCovariateMoments(c);
        ExpectAllNear({ma.fMean, ma.fVariance, ma.fVarianceW, ma.fMinimum, ma.fMaximum, ma.fMode,
                       ma.fGeoMean, ma.fVarLog},
                      {mb.fMean, mb.fVariance, mb.fVarianceW, mb.fMinimum, mb.fMaximum, mb.fMode,
                       mb.fGeoMean, mb.fVarLog},
                      rel, "moments");
        const auto& ia = ra.GetCovarDistInfo()[i];
        const auto& ib = rb.GetCovarDistInfo()[i];
        ExpectAllNear(ia.fCategoryCounts, ib.fCategoryCounts, rel, "category counts");
        EXPECT_EQ(ia.fDistBestType, ib.fDistBestType);
        EXPECT_TRUE(mctest::Near(ia.fBestFitStat, ib.fBestFitStat, std::max(iterRel, gofRel)));
        ASSERT_EQ(ia.fReportedElements.size(), ib.fReportedElements.size());
        for (std::size_t r = 0; r < ia.fReportedElements.size(); ++r) {
            EXPECT_EQ(ia.fReportedElements[r].fDistType, ib.fReportedElements[r].fDistType);
        }
        for (int k = 0; k < kNFitDistTypes; ++k) {
            const Element& ea = ia.fDistElements[static_cast<std::size_t>(k)];
            const Element& eb = ib.fDistElements[static_cast<std::size_t>(k)];
            EXPECT_EQ(ea.fbDistAllowed, eb.fbDistAllowed) << "covariate " << i << " type " << k;
            const bool iterative =
                k == kDistNegbinomial || k == kDistWeibull || k == kDistGamma || k == kDistBeta;
            const double tol = iterative ? iterRel : rel;
            ExpectAllNear(ea.fDistParams, eb.fDistParams, tol, "parameters " + ea.fDistName);
            // The goodness-of-fit pass honours the weights once, as the passes before it.
            ExpectAllNear({ea.fADFit, ea.fADZStar, ea.fADPValue, ea.fKSFit, ea.fKSDStat,
                           ea.fKSPValue, ea.fChiSquareFit},
                          {eb.fADFit, eb.fADZStar, eb.fADPValue, eb.fKSFit, eb.fKSDStat,
                           eb.fKSPValue, eb.fChiSquareFit},
                          std::max(tol, gofRel), "statistics " + ea.fDistName);
        }
        const DFCHistogramData* ha = a.Algo().GetCovariateHistogram(c);
        const DFCHistogramData* hb = b.Algo().GetCovariateHistogram(c);
        ASSERT_EQ(ha == nullptr, hb == nullptr);
        if (ha) {
            ExpectAllNear(ha->GetBinWeights(), hb->GetBinWeights(), rel, "histogram");
        }
        for (int j = 0; j < c; ++j) {
            EXPECT_TRUE(mctest::Near(ra.GetCorrMatrix().GetElem(c, j),
                                     rb.GetCorrMatrix().GetElem(c, j), rel));
        }
    }
    for (std::size_t f = 0; f < ra.GetFactorDistInfo().size(); ++f) {
        ExpectAllNear(ra.GetFactorDistInfo()[f].fDistBestParams,
                      rb.GetFactorDistInfo()[f].fDistBestParams, rel, "factor probabilities");
    }
    EXPECT_EQ(ra.GetCrstabsMatrix(), rb.GetCrstabsMatrix());
    ExpectAllNear(ra.GetCrstabsProbs(), rb.GetCrstabsProbs(), rel, "cell probabilities");
}

//! A run's records. From another thread, the algorithm is cancelled when record `at` (from 1,
//! across passes) is fetched, and the host's query is raised once pass `endOfPass` (from 1) has
//! no more records.
class CancellingRecords : public MCCommon_800::MultiPassRecordIter {
public:
    CancellingRecords(FitRun& run, int at, int endOfPass = 0)
        : fRun(run), fAt(at), fEndOfPass(endOfPass) {
        run.Algo().SetCancelPtr(&fQuery);
    }
    bool HasMore() override {
        const bool more = fRun.Data().HasMore();
        if (!more && fRun.Data().GetPassCount() == fEndOfPass) {
            std::thread([this]() { fQuery.fbRaised = true; }).join();
        }
        return more;
    }
    const MCXML_800::Record* NextRecord() override {
        if (++fFetched == fAt) {
            std::thread([this]() { fRun.Algo().Cancel(); }).join();
        }
        return fRun.Data().NextRecord();
    }
    int Restart() override { return fRun.Data().Restart(); }
    int fFetched = 0;

private:
    FitRun& fRun;
    int fAt, fEndOfPass;
    mctest::FlagCancel fQuery;
};

//! Records in memory whose fetches (null records) or restarts fail on request.
class FaultyRecords : public MCCommon_800::MultiPassRecordIter {
public:
    FaultyRecords(const Rows& rows, bool nullRecord, bool failRestart)
        : fData({rows.begin(), rows.end()}), fbNullRecord(nullRecord), fbFailRestart(failRestart) {}
    bool HasMore() override { return fData.HasMore(); }
    const MCXML_800::Record* NextRecord() override {
        const MCXML_800::Record* record = fData.NextRecord();
        return fbNullRecord ? nullptr : record;
    }
    int Restart() override { return fbFailRestart ? 1 : fData.Restart(); }

private:
    MCCommon_800::MCMemoryRecordIter fData;
    bool fbNullRecord, fbFailRestart;
};

} // namespace dfctest
