// Goodness of fit of every candidate and the choice of the best fit: the chi-square step of
// the discrete covariates (DFCAlgorithm::ComputeChiSquare), the EDF pass, tasks and best-fit
// choice of the continuous ones (PerformFitGoodness, ComputeFitGoodness). The task of one
// candidate is in dfcfitgoodnesstask.cpp.
// The numeric kernels of dfcfitgoodness.h live in dfcedfstats.cpp (the EDF tests) and
// dfcchisquare.cpp (the chi-square test and the information criteria).
#include "distribution_fitting/dfcfitgoodness.h"

#include "distribution_fitting/dfcaccumstats.h"
#include "distribution_fitting/dfcalgorithm.h"
#include "distribution_fitting/dfcfitdiagnostics.h"
#include "mccommon/mcmv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCCommon_800::MultiPassRecordIter;
using namespace MCSPConst;

namespace {

constexpr double kMissing = MCMV::Missing();
//! A best fit whose p-value is below this is reported as a poor fit.
constexpr double kPoorFitLevel = 0.05;

//! The continuous candidates, the ones the EDF tests serve, in type order.
constexpr std::array<DistType, 8> kEdfTypes = {kDistLognormal, kDistNormal,     kDistTriangular,
                                               kDistUniform,   kDistWeibull,    kDistGamma,
                                               kDistBeta,      kDistExponential};

// ------------------------------------------------------------------------------------------
// Best-fit bookkeeping

//! Makes `element` the best fit of `info`, with statistic `stat` and p-value `pValue`.
void SetBestFit(DFCOutputStats::DFCVarDistInfo& info,
                const DFCOutputStats::DFCVarDistElement& element, double stat, double pValue) {
    info.fDistBestType = element.fDistType;
    info.fDistBestName = element.fDistName;
    info.fDistBestParams = element.fDistParams;
    info.fDistBestParamNames = element.fDistParamNames;
    info.fBestFitStat = stat;
    info.fBestFitPValue = pValue;
}

//! Appends the Empirical element `empirical` to the reported elements of `info`; it becomes
//! the best distribution when there is none and the field is fitted (not correlations-only).
void AddEmpiricalElement(DFCOutputStats::DFCVarDistInfo& info,
                         const DFCOutputStats::DFCVarDistElement& empirical, bool corrOnly) {
    if (info.fDistBestType == kDistUnknown && !corrOnly) {
        info.fDistBestType = kDistEmpirical;
        info.fDistBestName = empirical.fDistName;
        info.fDistBestParams = empirical.fDistParams;
        info.fDistBestParamNames = empirical.fDistParamNames;
    }
    info.fReportedElements.push_back(empirical);
}

//! Sorts `reported` by the statistic `stat` ascending; missing statistics last, and equal or
//! missing statistics by type.
void SortReported(std::vector<DFCOutputStats::DFCVarDistElement>& reported,
                  double DFCOutputStats::DFCVarDistElement::*stat) {
    std::stable_sort(reported.begin(), reported.end(),
                     [stat](const DFCOutputStats::DFCVarDistElement& a,
                            const DFCOutputStats::DFCVarDistElement& b) {
                         const double sa = a.*stat;
                         const double sb = b.*stat;
                         const bool ma = MCMV::IsMissing(sa);
                         const bool mb = MCMV::IsMissing(sb);
                         if (ma != mb) {
                             return mb;
                         }
                         if (!ma && sa != sb) {
                             return sa < sb;
                         }
                         return a.fDistType < b.fDistType;
                     });
}

//! True for the candidates whose EDF p-value is a placeholder (no table exists for them).
bool HasNoEdfTable(DistType type) {
    return type == kDistTriangular || type == kDistBeta;
}

// ------------------------------------------------------------------------------------------
// Sorting the stored values

//! An unsigned key whose order is the order of the doubles: the sign bit flipped for
//! non-negative numbers, every bit for negative ones (-0.0 is keyed as 0.0, so that equal
//! values tie).
std::uint64_t SortKey(double x) {
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    const double v = x == 0.0 ? 0.0 : x;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & kSign) ? ~bits : bits | kSign;
}

//! A value and its frequency weight, sorted together in a weighted fit.
struct WeightedValue {
    double fValue;
    double fWeight;
};

double ValueOf(double x) {
    return x;
}

double ValueOf(const WeightedValue& v) {
    return v.fValue;
}

//! Sorts `entries` by value ascending, equal values in their present order. Least-significant
//! digit radix sort, 11 bits per digit (Knuth, TAOCP vol. 3, 5.2.5): six stable counting
//! passes, and a pass whose digit is the same for every entry is skipped (the high digits of
//! values of one sign and similar size). Linear in the number of entries, several times
//! faster than a comparison sort for the 10^5 to 10^7 values of a fit. `buffer` is the second
//! array it needs, of any contents; the covariates of a fit share one, so its pages are
//! obtained and touched once.
template <class Entries> void SortEntriesByValue(Entries& entries, Entries& buffer) {
    using Entry = typename Entries::value_type;
    constexpr int kDigitBits = 11;
    constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    const std::size_t n = entries.size();
    if (n < 2) {
        return;
    }
    std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
    for (auto& c : counts) {
        c.fill(0);
    }
    for (const Entry& e : entries) {
        const std::uint64_t key = SortKey(ValueOf(e));
        for (int pass = 0; pass < kPasses; ++pass) {
            ++counts[static_cast<std::size_t>(pass)][(key >> (pass * kDigitBits)) & (kBuckets - 1)];
        }
    }
    buffer.resize(n);
    Entries* from = &entries;
    Entries* to = &buffer;
    for (int pass = 0; pass < kPasses; ++pass) {
        std::array<std::size_t, kBuckets>& count = counts[static_cast<std::size_t>(pass)];
        const int shift = pass * kDigitBits;
        if (count[(SortKey(ValueOf((*from)[0])) >> shift) & (kBuckets - 1)] == n) {
            continue;
        }
        std::size_t offset = 0;
        for (std::size_t& c : count) {
            const std::size_t size = c;
            c = offset;
            offset += size;
        }
        for (const Entry& e : *from) {
            (*to)[count[(SortKey(ValueOf(e)) >> shift) & (kBuckets - 1)]++] = e;
        }
        std::swap(from, to);
    }
    if (from != &entries) {
        entries.swap(buffer);
    }
}

//! Sorts `values` ascending and puts the weights `recordWeights` (in the values' present
//! order) into `sortedWeights` in the same order; `pairs` and `buffer` are scratch.
void SortWeightedValues(MCCommon_800::LargeVector<double>& values,
                        const MCCommon_800::LargeVector<double>& recordWeights,
                        MCCommon_800::LargeVector<double>& sortedWeights,
                        MCCommon_800::LargeVector<WeightedValue>& pairs,
                        MCCommon_800::LargeVector<WeightedValue>& buffer) {
    const std::size_t n = values.size();
    pairs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        pairs[i] = WeightedValue{values[i], i < recordWeights.size() ? recordWeights[i] : 0.0};
    }
    SortEntriesByValue(pairs, buffer);
    sortedWeights.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = pairs[i].fValue;
        sortedWeights[i] = pairs[i].fWeight;
    }
}

//! Standard errors and plot points of count candidate `element` from the weighted counts of
//! its field (entry c: the weight of the value c) with total weight `totalWeight`.
void AddCountDiagnostics(DFCOutputStats::DFCVarDistElement& element,
                         const std::vector<double>& counts, double totalWeight) {
    const DistType type = element.fDistType;
    const auto logLik = [type, &counts](const std::vector<double>& p) {
        return ComputeCountLogLikelihood(type, p, counts);
    };
    // The values with a positive count, ascending, weighted by their counts.
    std::vector<double> values;
    std::vector<double> weights;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        if (counts[c] > 0.0) {
            values.push_back(static_cast<double>(c));
            weights.push_back(counts[c]);
        }
    }
    const DFCSortedSample sample{values.size(), values.data(), weights.data(), totalWeight};
    SetFitDiagnostics(element, sample, logLik);
}

//! The candidates with a chi-square statistic as reported elements, sorted by it, and the
//! best of them (type `best`, -1 for none) as the best fit; a warning for no fit or a poor one.
void ReportChiSquareFits(DFCOutputStats::DFCVarDistInfo& info, int best, MCWarnings& warnings) {
    for (const DFCOutputStats::DFCVarDistElement& element : info.fDistElements) {
        if (!MCMV::IsMissing(element.fChiSquareFit)) {
            info.fReportedElements.push_back(element);
        }
    }
    const DFCOutputStats::DFCVarDistElement* bestElement =
        best >= 0 ? &info.fDistElements[static_cast<std::size_t>(best)] : nullptr;
    if (bestElement && !MCMV::IsMissing(bestElement->fChiSquareFit) &&
        !MCMV::IsMissing(bestElement->fChiSquarePValue)) {
        SetBestFit(info, *bestElement, bestElement->fChiSquareFit, bestElement->fChiSquarePValue);
        if (bestElement->fChiSquarePValue < kPoorFitLevel) {
            warnings.AddWarning(MCStatus(MCSPStatus::kPoorBestFit, true), 0);
        }
    } else {
        warnings.AddWarning(MCStatus(MCSPStatus::kNoFit, true), 0);
    }
    SortReported(info.fReportedElements, &DFCOutputStats::DFCVarDistElement::fChiSquareFit);
}

//! The Empirical element of a whole-valued field: bounds 0 and k - 1, the standard deviation
//! and the observed proportions of its k categories.
DFCOutputStats::DFCVarDistElement CountProportions(const std::vector<double>& counts,
                                                   double variance, double weight) {
    DFCOutputStats::DFCVarDistElement empirical(kDistEmpirical, true);
    empirical.fDistParams = {0.0, static_cast<double>(counts.size()) - 1.0,
                             MCMV::IsMissing(variance) ? kMissing : std::sqrt(variance)};
    for (double count : counts) {
        empirical.fDistParams.push_back(count / weight);
    }
    return empirical;
}

//! Makes candidate `best` (-1 for none) the best fit by the chosen EDF test (A² when `byAD`,
//! else D); a warning for no fit or a poor one. A candidate without a table of its statistic
//! has no p-value to report.
void SetEdfBestFit(DFCOutputStats::DFCVarDistInfo& info, int best, bool byAD,
                   MCWarnings& warnings) {
    const DFCOutputStats::DFCVarDistElement* bestElement =
        best >= 0 ? &info.fDistElements[static_cast<std::size_t>(best)] : nullptr;
    const double stat = bestElement ? (byAD ? bestElement->fADFit : bestElement->fKSFit) : 0.0;
    const double pValue =
        bestElement ? (byAD ? bestElement->fADPValue : bestElement->fKSPValue) : 0.0;
    if (bestElement && !MCMV::IsMissing(stat) && !MCMV::IsMissing(pValue)) {
        SetBestFit(info, *bestElement, stat, pValue);
        if (HasNoEdfTable(bestElement->fDistType)) {
            info.fBestFitPValue = kMissing;
        } else if (pValue < kPoorFitLevel) {
            warnings.AddWarning(MCStatus(MCSPStatus::kPoorBestFit, true), 0);
        }
    } else {
        warnings.AddWarning(MCStatus(MCSPStatus::kNoFit, true), 0);
    }
}

// Triangular and Beta have no table of their EDF statistics: their p-value of 1.0 only kept
// them among the candidates, and is no p-value to report, neither in the element nor in its
// reported copy.
void ClearEdfPlaceholders(DFCOutputStats::DFCVarDistInfo& info) {
    const auto clearPlaceholders = [](DFCOutputStats::DFCVarDistElement& e) {
        if (HasNoEdfTable(e.fDistType)) {
            e.fADPValue = kMissing;
            e.fKSPValue = kMissing;
        }
    };
    clearPlaceholders(info.fDistElements[kDistTriangular]);
    clearPlaceholders(info.fDistElements[kDistBeta]);
    for (DFCOutputStats::DFCVarDistElement& e : info.fReportedElements) {
        clearPlaceholders(e);
    }
}

//! The tasks' statuses and warnings into `warnings`; a task drops its element directly, and
//! the allowed mask follows.
void CollectGoodFitTasks(const std::vector<std::unique_ptr<DFCFitGoodnessTask>>& tasks,
                         DFCAlgorithm& algorithm, std::vector<std::uint16_t>& allowedMask,
                         MCWarnings& warnings) {
    for (const auto& task : tasks) {
        if (!task->GetStatus().IsOK()) {
            warnings.AddWarning(task->GetStatus(), 0);
        }
        warnings.AddWarnings(task->GetWarnings());
        if (!algorithm.GetOutCovarDistInfo(task->GetCovariate(), task->GetDistType())
                 .fbDistAllowed) {
            allowedMask[static_cast<std::size_t>(task->GetCovariate())] &=
                static_cast<std::uint16_t>(~(1u << task->GetDistType()));
        }
    }
}

} // namespace

MCStatus DFCAlgorithm::ComputeChiSquare() {
    const std::vector<DFCSettings::VarInfoElem>& covInfo = fSettings.GetCovariateInfoElems();
    for (int i = 0; i < fNCovariates; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        if (!fvpCatStatsCovars[ui]) {
            continue;
        }
        DFCOutputStats::DFCVarDistInfo& info = GetOutCovarVarInfo(i);
        int best = -1;
        double bestStat = kMissing;
        for (int k = 0; k < kNFitDistTypes; ++k) {
            const auto type = static_cast<DistType>(k);
            DFCOutputStats::DFCVarDistElement& element =
                info.fDistElements[static_cast<std::size_t>(k)];
            if (!covInfo[ui].IsDistAllowed(type)) {
                element.fbDistAllowed = false;
                continue;
            }
            if (!element.fbDistAllowed) {
                continue;
            }
            const DFCChiSquareResult fit = ComputeChiSquareFit(
                type, element.fDistParams, info.fCategoryCounts, fValidWeight, fvMaximums[ui]);
            for (int n = 0; n < fit.fNLowExpected; ++n) {
                fWarnings.AddWarning(MCStatus(MCSPStatus::kLowExpectedOrException, true), 0);
            }
            SetLikelihoodResults(
                element, ComputeCountLogLikelihood(type, element.fDistParams, info.fCategoryCounts),
                fValidWeight);
            if (fit.fbZeroProbability) {
                DropCovarDist(i, type, kDropZeroProbability);
                continue;
            }
            element.fChiSquareFit = fit.fStatistic;
            element.fChiSquarePValue = fit.fPValue;
            element.fChiSquarePooled = fit.fPooledStatistic;
            element.fChiSquarePooledDF = fit.fPooledDegreesOfFreedom;
            element.fChiSquarePooledPValue = fit.fPooledPValue;
            AddCountDiagnostics(element, info.fCategoryCounts, fValidWeight);
            if (MCMV::IsMissing(fit.fPValue) || fit.fPValue < fPValueThreshold) {
                DropCovarDist(i, type,
                              MCMV::IsMissing(fit.fPValue) ? kDropNoPValue : kDropBelowThreshold);
                continue;
            }
            // Strictly smaller only: of equal statistics the lower type stays.
            if (best < 0 || MCMV::IsMissing(bestStat) || bestStat > fit.fStatistic) {
                best = k;
                bestStat = fit.fStatistic;
            }
        }
        ReportChiSquareFits(info, best, fWarnings);
        // A whole-valued field keeps its observed category proportions as a fallback.
        if (fvbDiscreteMark[ui]) {
            AddEmpiricalElement(
                info, CountProportions(info.fCategoryCounts, fvVariances[ui], fValidWeight),
                covInfo[ui].fbCorrOnly);
        }
    }
    return MCStatus();
}

// ------------------------------------------------------------------------------------------
// EDF step of the continuous covariates

void DFCAlgorithm::AddContinuousEmpirical(int covariate) {
    const auto ui = static_cast<std::size_t>(covariate);
    DFCOutputStats::DFCVarDistElement empirical(kDistEmpirical, true);
    empirical.fDistParams = {fvMinimums[ui], fvMaximums[ui],
                             MCMV::IsMissing(fvVariances[ui]) ? kMissing
                                                              : std::sqrt(fvVariances[ui])};
    if (const DFCHistogramData* histogram = fvpHistograms[ui].get()) {
        const double total = histogram->GetTotalWeight();
        for (int b = 0; b < histogram->GetNBins(); ++b) {
            empirical.fDistParams.push_back(total > 0.0 ? histogram->GetBinWeight(b) / total
                                                        : kMissing);
        }
    } else {
        // A constant field: one bin holds everything.
        empirical.fDistParams.push_back(1.0);
    }
    AddEmpiricalElement(GetOutCovarVarInfo(covariate), empirical,
                        fSettings.GetCovariateInfoElems()[ui].fbCorrOnly);
}

MCStatus DFCAlgorithm::PerformFitGoodness(MultiPassRecordIter& trainData) {
    fvGoodFitCovars.clear();
    fvvGoodFitValues.clear();
    fvvGoodFitSortedWeights.clear();
    fvGoodFitWeights.clear();
    for (int i = 0; i < fNCovariates; ++i) {
        const DFCOutputStats::DFCVarDistInfo& info = GetOutCovarVarInfo(i);
        const bool hasEdfCandidate =
            std::any_of(kEdfTypes.begin(), kEdfTypes.end(), [&](DistType k) {
                return info.fDistElements[static_cast<std::size_t>(k)].fbDistAllowed;
            });
        if (hasEdfCandidate) {
            fvGoodFitCovars.push_back(i);
        } else if (fvbContinuous[static_cast<std::size_t>(i)]) {
            AddContinuousEmpirical(i);
        }
    }
    if (fvGoodFitCovars.empty()) {
        return MCStatus();
    }
    // One entry per valid record and listed covariate (and one weight per valid record): the
    // only part of the fit whose memory grows with the data. Reserved, not filled: the store
    // pass is the first to touch the pages, so they are written once.
    try {
        if (fNValid > std::numeric_limits<std::int32_t>::max()) {
            throw std::length_error("more valid records than entry ordinals");
        }
        const auto nValid = static_cast<std::size_t>(fNValid);
        if (fWeightVar >= 0) {
            fvGoodFitWeights.reserve(nValid);
        }
        fvvGoodFitValues.resize(fvGoodFitCovars.size());
        for (MCCommon_800::LargeVector<double>& values : fvvGoodFitValues) {
            values.reserve(nValid);
        }
    } catch (const std::bad_alloc&) {
        fvvGoodFitValues.clear();
        fvGoodFitWeights.clear();
        return MCStatus(MCSPStatus::kLowExpectedOrException, false);
    } catch (const std::length_error&) {
        fvvGoodFitValues.clear();
        fvGoodFitWeights.clear();
        return MCStatus(MCSPStatus::kLowExpectedOrException, false);
    }
    return ComputeFitGoodness(trainData);
}

MCStatus DFCAlgorithm::StoreGoodFitValues(MultiPassRecordIter& trainData) {
    const auto capacity = static_cast<std::size_t>(fNValid);
    const bool weighted = fWeightVar >= 0;
    std::int64_t ordinal = 0;
    std::size_t j = 0;
    while (trainData.HasMore()) {
        if (fCancelInfo.WillCancel()) {
            return MCStatus(MCSPStatus::kCancelled, false);
        }
        if (fNCasesLimit >= 1 && ordinal >= fNCasesLimit) {
            break;
        }
        const MCXML_800::Record* record = trainData.NextRecord();
        if (!record) {
            return MCStatus(MCSPStatus::kNoData, false);
        }
        ++ordinal;
        // A record beyond the valid ones of the descriptive passes (the data changed between
        // passes) has no slot; it is read but not kept.
        if (!GetRecordValues(*record, false) || j >= capacity) {
            continue;
        }
        if (weighted) {
            fvGoodFitWeights.push_back(fWeight);
        }
        for (std::size_t li = 0; li < fvGoodFitCovars.size(); ++li) {
            fvvGoodFitValues[li].push_back(
                fvCovariateValues[static_cast<std::size_t>(fvGoodFitCovars[li])]);
        }
        ++j;
    }
    return MCStatus();
}

MCStatus DFCAlgorithm::ComputeFitGoodness(MultiPassRecordIter& trainData) {
    MCStatus status = StoreGoodFitValues(trainData);
    if (status.IsError()) {
        return status;
    }
    const std::vector<int>& covariates = fSettings.GetCovariates();
    const bool weighted = fWeightVar >= 0;
    std::vector<std::unique_ptr<DFCAccumStatsWeibTwo>> weibulls;
    std::vector<std::unique_ptr<DFCFitGoodnessTask>> tasks;
    MCCommon_800::LargeVector<double> sortBuffer;
    MCCommon_800::LargeVector<WeightedValue> pairs;
    MCCommon_800::LargeVector<WeightedValue> pairBuffer;
    std::vector<DFCSampleQuantiles> sampleQuantiles(fvGoodFitCovars.size());
    fvvGoodFitSortedWeights.assign(weighted ? fvGoodFitCovars.size() : 0,
                                   MCCommon_800::LargeVector<double>());
    for (std::size_t li = 0; li < fvGoodFitCovars.size(); ++li) {
        const int i = fvGoodFitCovars[li];
        const auto ui = static_cast<std::size_t>(i);
        MCCommon_800::LargeVector<double>& values = fvvGoodFitValues[li];
        // Ascending by value, equal values by record (the values are stored in record order
        // and the sort is stable): the order depends on nothing but the data.
        const MCCommon_800::LargeVector<double>* weights = nullptr;
        if (weighted) {
            SortWeightedValues(values, fvGoodFitWeights, fvvGoodFitSortedWeights[li], pairs,
                               pairBuffer);
            weights = &fvvGoodFitSortedWeights[li];
        } else {
            SortEntriesByValue(values, sortBuffer);
        }
        const DFCSortedSample sample{values.size(), values.data(),
                                     weights != nullptr ? weights->data() : nullptr, fValidWeight};
        ComputeSampleQuantiles(sample, sampleQuantiles[li].fvQuantiles,
                               sampleQuantiles[li].fvProbs);
        DFCOutputStats::DFCVarDistInfo& info = GetOutCovarVarInfo(i);
        for (DistType type : kEdfTypes) {
            DFCOutputStats::DFCVarDistElement& element =
                info.fDistElements[static_cast<std::size_t>(type)];
            if (!element.fbDistAllowed) {
                continue;
            }
            DFCAccumStatsWeibTwo* weibull = nullptr;
            if (type == kDistWeibull) {
                weibulls.push_back(std::make_unique<DFCAccumStatsWeibTwo>(
                    fSettings, element.fDistParams, std::vector<int>{covariates[ui]}, fValidWeight,
                    std::vector<double>{fvMeans[ui]}, std::vector<double>{fvVariances[ui]},
                    std::vector<double>{fvMinimums[ui]}));
                weibull = weibulls.back().get();
                weibull->SetData(&values, weights, fValidWeight, fvSumLogX[ui]);
            }
            tasks.push_back(std::make_unique<DFCFitGoodnessTask>(
                i, type, fSettings, *fpVarList, fOutputStats, info, element, values, weights,
                fValidWeight, weibull, sampleQuantiles[li], &fCancelInfo));
        }
    }

    MCCommon_800::LargeVector<double>().swap(sortBuffer);
    MCCommon_800::LargeVector<WeightedValue>().swap(pairs);
    MCCommon_800::LargeVector<WeightedValue>().swap(pairBuffer);
    MCCommon_800::LargeVector<double>().swap(fvGoodFitWeights); // each field has its sorted copy

    std::vector<MCThread_800::IMCThreadTask*> taskList;
    for (const auto& task : tasks) {
        taskList.push_back(task.get());
    }
    DFCRunTasks(fpThreadFactory, fMaxThreadNum, taskList);
    bool cancelled = fCancelInfo.WillCancel();
    for (const auto& task : tasks) {
        cancelled = cancelled || task->IsCancelled();
    }
    if (cancelled) {
        return MCStatus(MCSPStatus::kCancelled, false);
    }

    CollectGoodFitTasks(tasks, *this, fvAllowedMask, fWarnings);
    for (int i : fvGoodFitCovars) {
        ChooseEdfBestFit(i);
    }
    return MCStatus();
}

void DFCAlgorithm::ChooseEdfBestFit(int covariate) {
    const auto ui = static_cast<std::size_t>(covariate);
    DFCOutputStats::DFCVarDistInfo& info = GetOutCovarVarInfo(covariate);
    const bool byAD = fGFType == kAndersonDarling;
    const auto statOf = [byAD](const DFCOutputStats::DFCVarDistElement& e) {
        return byAD ? e.fADFit : e.fKSFit;
    };
    const auto pValueOf = [byAD](const DFCOutputStats::DFCVarDistElement& e) {
        return byAD ? e.fADPValue : e.fKSPValue;
    };

    int best = -1;
    double bestStat = kMissing;
    int bestAD = -1;
    int bestKS = -1;
    for (DistType type : kEdfTypes) {
        DFCOutputStats::DFCVarDistElement& element =
            info.fDistElements[static_cast<std::size_t>(type)];
        if (!element.fbDistAllowed) {
            continue;
        }
        const double stat = statOf(element);
        const double pValue = pValueOf(element);
        if (MCMV::IsMissing(pValue) || pValue < fPValueThreshold) {
            DropCovarDist(covariate, type,
                          MCMV::IsMissing(pValue) ? kDropNoPValue : kDropBelowThreshold);
        } else if (best < 0 || MCMV::IsMissing(bestStat) || bestStat > stat) {
            // Strictly smaller only: of equal statistics the lower type stays.
            best = type;
            bestStat = stat;
        }
        if (element.fbDistAllowed) {
            if (fbComputeAD && !MCMV::IsMissing(element.fADPValue) &&
                (bestAD < 0 ||
                 element.fADFit < info.fDistElements[static_cast<std::size_t>(bestAD)].fADFit)) {
                bestAD = type;
            }
            if (fbComputeKS && !MCMV::IsMissing(element.fKSPValue) &&
                (bestKS < 0 ||
                 element.fKSFit < info.fDistElements[static_cast<std::size_t>(bestKS)].fKSFit)) {
                bestKS = type;
            }
        }
        if (!MCMV::IsMissing(element.fADFit) || !MCMV::IsMissing(element.fKSFit)) {
            info.fReportedElements.push_back(element);
        }
    }
    SortReported(info.fReportedElements, byAD ? &DFCOutputStats::DFCVarDistElement::fADFit
                                              : &DFCOutputStats::DFCVarDistElement::fKSFit);

    SetEdfBestFit(info, best, byAD, fWarnings);
    if (fbComputeAD) {
        info.fDistBestADType = bestAD >= 0 ? static_cast<DistType>(bestAD) : kDistUnknown;
    }
    if (fbComputeKS) {
        info.fDistBestKSType = bestKS >= 0 ? static_cast<DistType>(bestKS) : kDistUnknown;
    }
    if (fvbContinuous[ui]) {
        AddContinuousEmpirical(covariate);
    }
    ClearEdfPlaceholders(info);
}

} // namespace MCMCSP_800
