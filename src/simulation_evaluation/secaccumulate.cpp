// SECSimulator: the statistics of the accepted cases: accumulation, the stop criteria, the
// host-driven records, the merge of the workers and the completion of the results.
#include "simulation_evaluation/secsimulator.h"

#include "component/mcspassert.h"
#include "component/mcspcomponent.h"
#include "mccommon/mcmv.h"
#include "simulation_evaluation/secsimdetail.h"

#include <algorithm>
#include <cmath>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCMath_800::MCContStats;
using namespace detail;

// ---- Accumulation -----------------------------------------------------------------------------

void SECSimulator::AccumulateCase() {
    // Host-driven records go through AccumulateValues too, so case counts, charts, tails and
    // scatter pairs are kept the same way for both. Sensitivity is added only while the measures
    // are on, and first-order results only when fbAddedResults is set.
    AccumulateValues(fCase.fvInputs, fCase.fvValues, fCase.fCell, fCase.fRejections);
    if (fMeasures.IsOn()) {
        fStats.AddSensitivity(fMeasures.GetPosDiff(), fMeasures.GetNegDiff(),
                              fMeasures.GetProducts());
    }
    if (fbAddedResults) {
        AccumulateFirstOrder(fCase.fvInputs, fCase.fvValues);
    }
}

void SECSimulator::AccumulateValues(const std::vector<double>& inputs,
                                    const std::vector<double>& values, int cell, int rejections) {
    // The case goes into fStats before the loop, so the tails criterion below reads running
    // statistics that already include this value.
    fStats.AddCase(inputs, values, cell, rejections);
    // The charts, and the tails criterion on the target's statistics so far. With block streams
    // the histograms are the block's own, and the tail values and scatter pairs go to the
    // master with the block: scatter plots keep running means per cell, which only an order
    // fixed by the blocks keeps the same for any number of threads.
    const bool block = fpBlockRun != nullptr;
    std::vector<SECContinuousTargetInfo>& cont = *fpContInfo;
    std::vector<SECCategoricalTargetInfo>& cat = *fpCatInfo;
    for (std::size_t t = 0; t < fvTargets.size(); ++t) {
        const Target& target = fvTargets[t];
        const auto pos = static_cast<std::size_t>(target.fValuePos);
        // A target's value sits at fValuePos. A categorical target's probabilities follow it, one
        // per probability histogram. With fValuePos 3 and two histograms, they are values[4] and
        // values[5].
        const double v = values[pos];
        std::vector<MCScatterPlotData>* plots = nullptr;
        if (target.fbCategorical) {
            SECCategoricalTargetInfo& info = cat[static_cast<std::size_t>(target.fListIndex)];
            for (std::size_t k = 0; k < info.fvProbHistograms.size(); ++k) {
                const double p = values[pos + 1 + k];
                // Missing probabilities are skipped, so a probability histogram can hold fewer
                // entries than there are accepted cases.
                if (!MCMV::IsMissing(p)) {
                    info.fvProbHistograms[k].UpdateData(1.0, 1.0, p);
                }
            }
            plots = &info.fvScatterPlots;
        } else {
            SECContinuousTargetInfo& info = cont[static_cast<std::size_t>(target.fListIndex)];
            // Until the chart ranges are fixed, continuous values are not charted. The categorical
            // probability histograms above have no such check.
            if (fbChartsReady) {
                info.fHistogram.UpdateData(1.0, 1.0, v);
            }
            // Only the target named by the tails criterion is counted, and only when that
            // criterion is the active kind.
            if (fStopTails.fKind == StopKind::kTails && fStopTails.fTarget == target.fListIndex) {
                if (block) {
                    // With block streams the value is only buffered with the block. The count is
                    // made where the block is merged, not here.
                    fBlock.fvTailValues.push_back(v);
                } else {
                    UpdateTailCount(
                        v,
                        fStats.GetContinuous()[static_cast<std::size_t>(target.fListIndex)].fStats);
                }
            }
            plots = &info.fvScatterPlots;
        }
        // Plot j of every target pairs the target value with the input at fvOutputInputs[j], so
        // all targets use the same input order.
        for (std::size_t j = 0; j < plots->size(); ++j) {
            const double x = inputs[static_cast<std::size_t>(fvOutputInputs[j])];
            if (block) {
                // The pair records t, the position in fvTargets (not the list index), together
                // with the plot, the value and the input.
                fBlock.fvScatterPairs.push_back({static_cast<int>(t), static_cast<int>(j), v, x});
            } else {
                (*plots)[j].UpdateData(1.0, 1.0, v, x);
            }
        }
    }
}

// Tails criterion: it becomes active once the target has 1000 weights and the mean is known to
// within 0.95 % (h = z·√(variance/n) ≤ mean·0.95/100); the tail threshold is then mean + h. A
// value-type tail counts the values beyond the tail value from the start; a percentile-type
// tail, once active, counts the values above mean + h (upper tail) or below mean − h (lower
// tail).
void SECSimulator::UpdateTailCount(double value, const MCContStats& stats) {
    // Activation is retried on every call until it succeeds. After that, the threshold and
    // half-width are frozen. For example, with mean 200 and kTailsCiLevel 0.95 the allowance is
    // 1.9. With z 1.96 and standard error 0.9, h is 1.764, so the criterion activates with
    // threshold 201.764.
    StopState& s = fStopTails;
    double h = 0.0;
    if (!s.fbActive && stats.GetSumFreqWeights() >= kStopMinWeight) {
        const double mean = stats.GetMean();
        h = s.fZ * StandardError(stats);
        // The mean is not taken as an absolute value here, unlike the percentage rule in
        // PointValueMet.
        if (mean * kTailsCiLevel / 100.0 >= h) {
            s.fbActive = true;
            s.fTailThreshold = mean + h;
            s.fTailHalfWidth = h;
        }
    }
    // A value-type tail counts even before activation. ShouldStop still waits for fbActive before
    // comparing the count.
    if (!s.fbPercentile) {
        if (s.fbUpper ? value > s.fThreshold : value < s.fThreshold) {
            ++s.fTailCount;
        }
    } else if (s.fbActive) {
        // The stored threshold is mean + h, so subtracting 2h gives mean − h. With threshold
        // 201.764 and h 1.764, the lower bound is 198.236.
        const double lower = s.fTailThreshold - 2.0 * s.fTailHalfWidth;
        if (s.fbUpper ? value > s.fTailThreshold : value < lower) {
            ++s.fTailCount;
        }
    }
}

bool SECSimulator::ShouldStop() {
    // Reaching the quota stops the run without setting fbStopped. That flag therefore marks only
    // stops made by a criterion.
    if (fStats.GetSimCases() >= fCaseQuota) {
        return true;
    }
    // A tails stop needs an active criterion and at least fRequired counted values. A point-value
    // stop needs only the precision check.
    if (PointValueMet() || (fStopTails.fKind == StopKind::kTails && fStopTails.fbActive &&
                            fStopTails.fTailCount >= fStopTails.fRequired)) {
        fbStopped = true;
        return true;
    }
    return false;
}

bool SECSimulator::PointValueMet() const {
    if (fStopPoint.fKind != StopKind::kPointValue) {
        return false;
    }
    const MCContStats& stats =
        fStats.GetContinuous()[static_cast<std::size_t>(fStopPoint.fTarget)].fStats;
    // Below kStopMinWeight weights, the criterion is never met, however small the standard error.
    if (stats.GetSumFreqWeights() < kStopMinWeight) {
        return false;
    }
    const double h = fStopPoint.fZ * StandardError(stats);
    // A percentage threshold is a share of the mean's size, whatever its sign.
    const double allowed = fStopPoint.fbPercent
                               ? std::fabs(stats.GetMean()) * fStopPoint.fThreshold / 100.0
                               : fStopPoint.fThreshold;
    // Example: with mean −50 and a 2 % threshold, allowed is 1.0. With z 1.96 and standard error
    // 0.5, h is 0.98, so the criterion is met.
    return allowed >= h;
}

// ---- Host-driven records ----------------------------------------------------------------------

MCStatus SECSimulator::UpdateStatsForRecord(const std::vector<double>& predictors,
                                            const std::vector<double>& targets, int recordIndex) {
    // A record must carry one predictor per simulated input and exactly fNValuesPerCase target
    // values. When the assertion does not halt, unshaped records are still counted below but never
    // accumulated.
    const bool shaped = predictors.size() == fpModel->GetSimInputs().size() &&
                        targets.size() == static_cast<std::size_t>(fNValuesPerCase) &&
                        !fvTargets.empty();
    MCSP_ASSERT(shaped, "SECSimulator::UpdateStatsForRecord: one value per simulated input and "
                        "per target value");
    // The first kPilotCases records of an evaluation only gather range statistics for the charts.
    // They never enter fStats.
    if (recordIndex < kPilotCases) {
        ++fStartRecords;
        // Only the first kPilotValid accepted records feed the range statistics. Later pilot
        // records are counted but not used.
        if (shaped && fStartValid < kPilotValid && AreTargetsAccepted(targets)) {
            UpdateRangeStats(predictors, targets, fvStartInputStats, fvStartTargetStats);
            ++fStartValid;
        }
        // At the last pilot record, too few valid records fail the evaluation. Otherwise the
        // ranges are fixed and the chart accumulators are created.
        if (fStartRecords == kPilotCases) {
            if (fStartValid < kPilotValid) {
                return fStatus = MCStatus(MCSPStatus::kNoValidCase, false);
            }
            FixChartRanges(fvStartInputStats, fvStartTargetStats);
            CreateChartAccumulators();
        }
        return MCStatus();
    }
    // Unshaped records, records that arrive before the charts are ready, and records whose first
    // target is missing all count as failed cases.
    if (!shaped || !fbChartsReady ||
        MCMV::IsMissing(targets[static_cast<std::size_t>(fvTargets.front().fValuePos)])) {
        fStats.AddFailedCase(0);
    } else if (!AreTargetsAccepted(targets)) {
        fStats.AddFilteredRecord();
    } else {
        // Cell and rejections come from fCase, not from the record itself.
        AccumulateValues(predictors, targets, fCase.fCell, fCase.fRejections);
    }
    return MCStatus();
}

// ---- Merge and completion ---------------------------------------------------------------------

MCStatus
SECSimulator::MergeStatsFromThreads(const std::vector<std::unique_ptr<SECSimulator>>& workers) {
    const std::size_t nCont = fpOutputStats->GetContTargetInfo().size();
    const std::size_t nCat = fpOutputStats->GetCateTargetInfo().size();
    MCStatus status;
    std::vector<const SECSimulator*> merged;
    for (const auto& worker : workers) {
        const SECOutputStats& w = *worker->fpOutputStats;
        // A worker whose target lists differ, or whose statistics fail to merge, marks the merge
        // as failed. It is also left out of the chart merge, while the other workers are still
        // merged.
        if (w.GetContTargetInfo().size() != nCont || w.GetCateTargetInfo().size() != nCat ||
            !fStats.Merge(worker->fStats)) {
            status = MCStatus(MCSPStatus::kMergeFailed, false);
            continue;
        }
        // The merged run counts as stopped if any worker stopped on a criterion.
        fbStopped = fbStopped || worker->fbStopped;
        fScoreCount += worker->fScoreCount;
        merged.push_back(worker.get());
    }
    const MCStatus charts = MergeCharts(merged);
    // A chart-merge error takes precedence over a statistics-merge error.
    return charts.IsError() ? charts : status;
}

// Each chart is merged once from the list of all workers' charts, in worker order.
MCStatus SECSimulator::MergeCharts(const std::vector<const SECSimulator*>& workers) {
    std::vector<SECContinuousTargetInfo>& cont = fpOutputStats->GetContTargetInfo();
    std::vector<SECCategoricalTargetInfo>& cat = fpOutputStats->GetCateTargetInfo();
    std::vector<std::vector<const MCHistogramData*>> contHists(cont.size());
    std::vector<std::vector<std::vector<const MCScatterPlotData*>>> contPlots(cont.size());
    std::vector<std::vector<std::vector<const MCHistogramData*>>> catHists(cat.size());
    std::vector<std::vector<std::vector<const MCScatterPlotData*>>> catPlots(cat.size());
    // collect appends a pointer to each of the first n charts of one worker to the list for that
    // chart. A worker with fewer charts than the master adds nothing for the missing positions.
    const auto collect = [](const auto& from, std::size_t n, auto& lists) {
        lists.resize(n);
        for (std::size_t j = 0; j < n && j < from.size(); ++j) {
            lists[j].push_back(&from[j]);
        }
    };
    for (const SECSimulator* worker : workers) {
        const std::vector<SECContinuousTargetInfo>& wCont =
            worker->fpOutputStats->GetContTargetInfo();
        const std::vector<SECCategoricalTargetInfo>& wCat =
            worker->fpOutputStats->GetCateTargetInfo();
        for (std::size_t t = 0; t < cont.size(); ++t) {
            // Indexing wCont[t] relies on MergeStatsFromThreads having kept only workers whose
            // target counts match the master's.
            contHists[t].push_back(&wCont[t].fHistogram);
            collect(wCont[t].fvScatterPlots, cont[t].fvScatterPlots.size(), contPlots[t]);
        }
        for (std::size_t t = 0; t < cat.size(); ++t) {
            collect(wCat[t].fvProbHistograms, cat[t].fvProbHistograms.size(), catHists[t]);
            collect(wCat[t].fvScatterPlots, cat[t].fvScatterPlots.size(), catPlots[t]);
        }
    }
    MCStatus status;
    // One failed AddObjects marks the whole merge as failed, but the remaining charts are still
    // merged.
    const auto keep = [&status](const MCStatus& s) {
        if (s.IsError()) {
            status = MCStatus(MCSPStatus::kMergeFailed, false);
        }
    };
    for (std::size_t t = 0; t < cont.size(); ++t) {
        // Each chart receives every worker's copy in a single AddObjects call.
        keep(cont[t].fHistogram.AddObjects(contHists[t]));
        for (std::size_t j = 0; j < contPlots[t].size(); ++j) {
            keep(cont[t].fvScatterPlots[j].AddObjects(contPlots[t][j]));
        }
    }
    for (std::size_t t = 0; t < cat.size(); ++t) {
        for (std::size_t k = 0; k < catHists[t].size(); ++k) {
            keep(cat[t].fvProbHistograms[k].AddObjects(catHists[t][k]));
        }
        for (std::size_t j = 0; j < catPlots[t].size(); ++j) {
            keep(cat[t].fvScatterPlots[j].AddObjects(catPlots[t][j]));
        }
    }
    return status;
}

// Counts and per-target statistics are copied into the results. The provisional means are handed
// over as a pointer into fStats, so the results refer to this simulator's state.
void SECSimulator::PublishCaseStats() {
    SECOutputStats& results = *fpOutputStats;
    results.SetSimCaseCount(fStats.GetSimCases());
    results.SetFilteredCaseCount(fStats.GetFilteredCases());
    results.SetValidCaseCount(fStats.GetValidCases());
    results.SetInvalidCaseCount(fStats.GetInvalidCases());
    results.SetProvMeansPtr(&fStats.GetProvMeans());
    results.SetStopCriteria(fbStopped);
    std::vector<SECContinuousTargetInfo>& cont = results.GetContTargetInfo();
    // Both sizes bound the loop, so a mismatch leaves the extra results entries untouched.
    for (std::size_t t = 0; t < cont.size() && t < fStats.GetContinuous().size(); ++t) {
        const SECCaseStats::Continuous& from = fStats.GetContinuous()[t];
        SECContinuousTargetInfo& to = cont[t];
        to.fContStats = from.fStats;
        to.fQuantiles = from.fQuantiles;
        to.fvPositiveDeltaStats = from.fvPosDelta;
        to.fvNegativeDeltaStats = from.fvNegDelta;
        to.fvVarianceContribStats = from.fvProducts;
        to.fvDeltaSkipped = from.fvDeltaSkipped;
        to.fvVarianceSkipped = from.fvVarianceSkipped;
    }
    std::vector<SECCategoricalTargetInfo>& cat = results.GetCateTargetInfo();
    for (std::size_t t = 0; t < cat.size() && t < fStats.GetCategorical().size(); ++t) {
        cat[t].fCatStats = fStats.GetCategorical()[t].fCats;
        cat[t].fvProbStats = fStats.GetCategorical()[t].fvProbs;
    }
}

void SECSimulator::CompleteInputCorrelations() {
    SECOutputStats& results = *fpOutputStats;
    const MCMath_800::MCSymMatrix& xprods = fStats.GetProvMeans().GetXProds();
    const auto nCorrelated = static_cast<int>(fpModel->GetCorrelatedInputs().size());
    // Simulated correlations of the covariates, at their places in the plan's correlation
    // variable order when the plan has one.
    const std::vector<std::string>& corrVars = fpPlan->GetCorrVarList();
    // place maps each correlated input to its row in the output matrix, or −1 when the plan's list
    // does not name it. For example, with plan list {A,B,C} and inputs {C,A}, place is {2,0} and
    // the dimension is 3.
    std::vector<int> place(static_cast<std::size_t>(nCorrelated));
    int dimension = nCorrelated;
    if (!corrVars.empty()) {
        dimension = static_cast<int>(corrVars.size());
        for (int k = 0; k < nCorrelated; ++k) {
            const std::string& name =
                fpModel->GetCorrelatedInputs()[static_cast<std::size_t>(k)].fGenerator.fName;
            const auto it = std::find(corrVars.begin(), corrVars.end(), name);
            place[static_cast<std::size_t>(k)] =
                it == corrVars.end() ? -1 : static_cast<int>(it - corrVars.begin());
        }
    } else {
        for (int k = 0; k < nCorrelated; ++k) {
            place[static_cast<std::size_t>(k)] = k;
        }
    }
    MCMath_800::MCSymMatrix& simulCorr = results.GetSimulCorr();
    // Every element is first set to missing. Plan variables that are not correlated inputs, such
    // as B in that example, therefore keep missing rows.
    simulCorr.SetNRows(dimension);
    for (int i = 0; i < dimension; ++i) {
        for (int j = 0; j <= i; ++j) {
            simulCorr.SetElem(i, j, MCMV::Missing());
        }
    }
    for (int a = 0; a < nCorrelated; ++a) {
        for (int b = 0; b <= a; ++b) {
            const int pa = place[static_cast<std::size_t>(a)];
            const int pb = place[static_cast<std::size_t>(b)];
            // Pairs involving an input absent from the plan's list are dropped.
            if (pa >= 0 && pb >= 0) {
                simulCorr.SetElem(pa, pb, CrossProductCorrelation(xprods, a, b));
            }
        }
    }

    // The correlation model's pairs with a target, with the correlation their cases show.
    std::vector<SECInputCorrelationPair>& corrPairs = results.GetInputCorrelationPairs();
    corrPairs.clear();
    const std::vector<CorrelatedInput>& correlated = fpModel->GetCorrelatedInputs();
    for (const SECNortaPair& pair : fpModel->GetNortaPairs()) {
        // Pairs whose target correlation is zero or missing are not reported.
        if (pair.fTarget == 0.0 || MCMV::IsMissing(pair.fTarget)) {
            continue;
        }
        SECInputCorrelationPair entry;
        entry.fFirst = correlated[static_cast<std::size_t>(pair.fRow)].fGenerator.fName;
        entry.fSecond = correlated[static_cast<std::size_t>(pair.fCol)].fGenerator.fName;
        entry.fTarget = pair.fTarget;
        entry.fNormalCorr = pair.fNormalCorr;
        entry.fAttainableLow = pair.fGLow;
        entry.fAttainableHigh = pair.fGHigh;
        entry.fSimulated = CrossProductCorrelation(xprods, pair.fRow, pair.fCol);
        entry.fbUnreachable = pair.fbUnreachable;
        corrPairs.push_back(std::move(entry));
    }
}

void SECSimulator::CompleteTargets() {
    SECOutputStats& results = *fpOutputStats;
    const MCMath_800::MCSymMatrix& xprods = fStats.GetProvMeans().GetXProds();
    const auto nCorrelated = static_cast<int>(fpModel->GetCorrelatedInputs().size());
    std::vector<SECContinuousTargetInfo>& cont = results.GetContTargetInfo();
    std::vector<SECCategoricalTargetInfo>& cat = results.GetCateTargetInfo();
    for (std::size_t t = 0; t < fvTargets.size(); ++t) {
        const Target& target = fvTargets[t];
        // The cross-products matrix holds the correlated inputs first and then the targets in
        // fvTargets order. Target t therefore sits at column nCorrelated + t.
        const int column = nCorrelated + static_cast<int>(t);
        std::vector<double>* pearson = nullptr;
        if (target.fbCategorical) {
            SECCategoricalTargetInfo& info = cat[static_cast<std::size_t>(target.fListIndex)];
            info.fvCatCounts = info.fCatStats.GetCatCounts();
            info.fvMeanProbs.clear();
            for (const MCContStats& p : info.fvProbStats) {
                info.fvMeanProbs.push_back(p.GetMean());
            }
            pearson = &info.fvPearsonCorrs;
        } else {
            SECContinuousTargetInfo& info = cont[static_cast<std::size_t>(target.fListIndex)];
            const MCContStats& stats = info.fContStats;
            double minimum = MCMV::Missing();
            double maximum = MCMV::Missing();
            // When no extrema are available, the previous minimum and maximum are left as they
            // were.
            if (stats.GetExtrema(minimum, maximum)) {
                info.fMinimum = minimum;
                info.fMaximum = maximum;
            }
            info.fMean = stats.GetMean();
            const double variance = stats.GetVariance();
            info.fStdDev = MCMV::IsMissing(variance) ? MCMV::Missing() : std::sqrt(variance);
            // The confidence interval is set only when both the variance and fCiZ are known.
            // Otherwise the bounds keep their earlier values.
            if (!MCMV::IsMissing(variance) && !MCMV::IsMissing(fCiZ)) {
                const double half = fCiZ * StandardError(stats);
                info.fCiLower = info.fMean - half;
                info.fCiUpper = info.fMean + half;
            }
            pearson = &info.fvPearsonCorrs;
        }
        // The correlations are reset to missing first, then filled with one entry per correlated
        // input.
        pearson->assign(static_cast<std::size_t>(nCorrelated), MCMV::Missing());
        for (int k = 0; k < nCorrelated; ++k) {
            (*pearson)[static_cast<std::size_t>(k)] = CrossProductCorrelation(xprods, k, column);
        }
    }
}

MCStatus SECSimulator::CompleteStats() {
    // Counts are published before the checks, so the host sees them even when completion fails.
    PublishCaseStats();
    // A host-driven evaluation that ended before the pilot records were all delivered cannot have
    // chart ranges, so it fails.
    if (fbHostDriven && fStartRecords < kPilotCases) {
        return fStatus = MCStatus(MCSPStatus::kBadStream, false);
    }
    if (fStats.GetValidCases() < 1) {
        return fStatus = MCStatus(MCSPStatus::kNoValidCase, false);
    }

    SECOutputStats& results = *fpOutputStats;
    const MCMath_800::MCProvMeans& provMeans = fStats.GetProvMeans();
    const MCMath_800::MCSymMatrix& xprods = provMeans.GetXProds();
    const auto nCorrelated = static_cast<int>(fpModel->GetCorrelatedInputs().size());
    std::vector<MCContStats>& covarStats = results.GetCovarStats();
    covarStats.assign(static_cast<std::size_t>(nCorrelated), MCContStats());
    // Covariate statistics are rebuilt from the provisional means' summary. Inputs beyond the
    // variables that the provisional means track keep empty statistics.
    for (int k = 0; k < nCorrelated && k < provMeans.GetNVars(); ++k) {
        const auto ku = static_cast<std::size_t>(k);
        covarStats[ku] = MCContStats::FromSummary(
            provMeans.GetSumWeights(), provMeans.GetCount(), provMeans.GetMeans()[ku],
            xprods.GetElem(k, k), fStats.GetCovariateMin(ku), fStats.GetCovariateMax(ku));
    }
    CompleteTargets();
    CompleteSensitivity();
    CompleteAddedResults();

    CompleteInputCorrelations();

    std::vector<double>& cellShares = results.GetCrstSimProbs();
    cellShares.clear();
    if (fpModel->HasCrosstab()) {
        // Cell shares are counts divided by valid cases. For example, counts {30,70} with 100
        // valid cases give {0.3,0.7}.
        for (const double count : fStats.GetCellCounts()) {
            cellShares.push_back(count / static_cast<double>(fStats.GetValidCases()));
        }
    }
    return MCStatus();
}

} // namespace MCMCSP_800
