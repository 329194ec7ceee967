// The goodness-of-fit task of one continuous candidate: F(x) over the covariate's sorted
// values block by block, A², D and their significance, ln L and the fit diagnostics.
#include "distribution_fitting/dfcfitgoodness.h"

#include "distribution_fitting/dfcaccumstats.h"
#include "distribution_fitting/dfcalgorithm.h"
#include "distribution_fitting/dfcfitdiagnostics.h"
#include "mccommon/mcmv.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using namespace MCSPConst;

namespace {

constexpr double kMissing = MCMV::Missing();
//! Weight of the values strictly inside the fitted support below which A² and D are not
//! computed: with less there is no EDF to compare.
constexpr double kMinEdfWeight = 2.0;
//! Entries whose F(x) is evaluated between two looks at the cancel request, and the length
//! of the task's u and weight buffers.
constexpr std::size_t kEdfBlock = 512;

//! A number with anything that is not finite made missing.
double Finite(double x) {
    return std::isfinite(x) ? x : kMissing;
}

//! Σ w·ln f, Neumaier-compensated as A² is; the first ln f that is not finite stands for the
//! whole sum.
struct LogLikSum {
    double fSum = 0.0;     //!< the compensated sum
    double fComp = 0.0;    //!< its compensation
    double fSpecial = 0.0; //!< the first ln f that is not finite, 0 while there is none

    void Add(double weight, double lnF) {
        if (!std::isfinite(lnF)) {
            fSpecial = fSpecial == 0.0 ? lnF : fSpecial;
            return;
        }
        const double term = weight * lnF;
        const double t = fSum + term;
        fComp += std::fabs(fSum) >= std::fabs(term) ? (fSum - t) + term : (term - t) + fSum;
        fSum = t;
    }
    double Total() const { return fSpecial == 0.0 ? fSum + fComp : fSpecial; }
};

} // namespace

// ------------------------------------------------------------------------------------------
// The task

DFCFitGoodnessTask::DFCFitGoodnessTask(int covariate, DistType type, const DFCSettings& settings,
                                       const MCXML_800::MCVarList& variables,
                                       DFCOutputStats& outputStats,
                                       DFCOutputStats::DFCVarDistInfo& info,
                                       DFCOutputStats::DFCVarDistElement& element,
                                       const MCCommon_800::LargeVector<double>& values,
                                       const MCCommon_800::LargeVector<double>* weights,
                                       double totalWeight, DFCAccumStatsWeibTwo* weibull,
                                       const DFCSampleQuantiles& sampleQuantiles,
                                       const MCMath_800::MCCancelInfo* runCancel)
    : fCovariate(covariate), fDistType(type), fpSettings(&settings), fpVarList(&variables),
      fpOutputStats(&outputStats), fGFType(settings.GetGFType()),
      fbInteractiveMode(settings.GetInteractiveMode()),
      fbComputeAD(fGFType == kAndersonDarling || fbInteractiveMode),
      fbComputeKS(fGFType == kKolmogorovSmirnov || fbInteractiveMode), fpInfo(&info),
      fpElement(&element), fNEntries(values.size()), fTotalWeight(totalWeight), fpWeibull(weibull),
      fpValues(&values), fpWeights(weights && !weights->empty() ? weights : nullptr),
      fpSampleQuantiles(&sampleQuantiles), fADFit(kMissing), fADZStar(kMissing),
      fADPValue(kMissing), fKSFit(kMissing), fKSDStat(kMissing), fKSPValue(kMissing),
      fCancelInfo(settings.GetCancelPointer()), fpRunCancel(runCancel) {}

bool DFCFitGoodnessTask::PollCancel() {
    const bool cancel = fCancelInfo.WillCancel() || (fpRunCancel && fpRunCancel->IsCancel());
    fbCancelled = fbCancelled || cancel;
    return cancel;
}

void DFCFitGoodnessTask::RunTask() {
    fStatus = MCStatus();
    if (fDistType == kDistWeibull) {
        const bool solved = fpWeibull && fpWeibull->SolveParameters();
        fStatus = fpWeibull ? fpWeibull->GetStatus() : MCStatus();
        if (!solved || fStatus.IsError()) {
            fpElement->fbDistAllowed = false;
            fpElement->fDropReason = kDropFailedSearch;
            fStatus = MCStatus(MCSPStatus::kDistDropped, true);
            fWarnings.AddWarning(fStatus, 0);
            return;
        }
    }
    fStatus = ComputeEdfStatistics();
    fLogLikFromSums = nullptr; // also after a drop or a cancel before the standard errors
}

// Values at an end of the fitted support (the Uniform's and the Triangular's extremes, which
// are the sample's; a 0 of an Exponential or a two-parameter Weibull) have F = 0 or 1 and an
// infinite A² term. Skipping only their terms while counting their weight in W left A² biased
// low, negative even (a Uniform on 8 values: -0.6; three values repeated hundreds of times
// under a Triangular: -999.6). Instead A² and D are computed over the values strictly inside
// the support, with W their weight. For the Uniform this is the textbook treatment: given the
// sample extremes the n - 2 interior values are independent and uniform between them
// (D'Agostino and Stephens 1986, section 4.4), so they are tested as a fully specified
// Uniform. For the others it is a conditional test of the same kind. The sorted values put
// those values at the two ends, found by bisection; the log-likelihood, which needs every
// value, is summed in the same pass as F.

void DFCFitGoodnessTask::FindInterior(std::size_t& first, std::size_t& last, double& weight) const {
    const auto& values = *fpValues;
    const std::vector<double>& params = fpElement->fDistParams;
    first = 0;
    last = fNEntries;
    weight = fTotalWeight;
    const MCSPDistFamily* family = MCSPFindDistFamily(fDistType);
    if (family == nullptr || !family->IsValid(params)) {
        return;
    }
    double lo = kMissing;
    double hi = kMissing;
    family->fSupport(params.data(), lo, hi);
    const auto begin = values.begin();
    if (!MCMV::IsMissing(lo)) {
        first = static_cast<std::size_t>(
            std::partition_point(begin, values.end(), [lo](double x) { return x <= lo; }) - begin);
    }
    if (!MCMV::IsMissing(hi)) {
        last = static_cast<std::size_t>(
            std::partition_point(begin + static_cast<std::ptrdiff_t>(first), values.end(),
                                 [hi](double x) { return x < hi; }) -
            begin);
    }
    if (first == 0 && last == fNEntries) {
        return;
    }
    double excluded = 0.0;
    if (fpWeights) {
        for (std::size_t k = 0; k < first; ++k) {
            excluded += WeightAt(k);
        }
        for (std::size_t k = last; k < fNEntries; ++k) {
            excluded += WeightAt(k);
        }
    }
    weight = fpWeights ? fTotalWeight - excluded : static_cast<double>(last - first);
}

MCStatus DFCFitGoodnessTask::ComputeEdfStatistics() {
    const DFCFittedCdf cdf(fDistType, fpElement->fDistParams);
    const auto& values = *fpValues;
    std::size_t first = 0;
    std::size_t last = 0;
    double edfWeight = 0.0;
    FindInterior(first, last, edfWeight);
    // ln L at the estimate from sums where the family allows, else summed per value below.
    fLogLikFromSums =
        MakeSampleLogLik(fDistType, fpElement->fDistParams,
                         DFCSortedSample{fNEntries, values.data(),
                                         fpWeights ? fpWeights->data() : nullptr, fTotalWeight});
    const bool perValue = !fLogLikFromSums;
    std::array<double, kEdfBlock> u{};
    std::array<double, kEdfBlock> ones;
    ones.fill(1.0);
    DFCEdfState state;
    double lastX = kMissing;
    double lastU = kMissing;
    double lastLnF = kMissing;
    LogLikSum logLikSum;
    for (std::size_t start = 0; start < fNEntries; start += kEdfBlock) {
        if (PollCancel()) {
            return MCStatus(MCSPStatus::kCancelled, false);
        }
        const std::size_t m = std::min(kEdfBlock, fNEntries - start);
        const double* x = values.data() + start;
        const double* w = fpWeights ? fpWeights->data() + start : ones.data();
        cdf.EvaluateSorted(x, m, u.data());
        // Tied values share F(x) and ln f(x), across blocks too (EvaluateSorted shares F
        // within the block). The first value of each run of ties inside the interior must
        // have an F.
        bool noF = false;
        if (perValue) {
            for (std::size_t j = 0; j < m; ++j) {
                if (x[j] == lastX) {
                    u[j] = lastU;
                } else {
                    if (MCMV::IsMissing(u[j]) && start + j >= first && start + j < last) {
                        noF = true;
                        break;
                    }
                    lastLnF = cdf.LogDensity(x[j]);
                }
                lastX = x[j];
                lastU = u[j];
                logLikSum.Add(w[j], lastLnF);
            }
        } else {
            std::size_t j = 0;
            for (; j < m && x[j] == lastX; ++j) {
                u[j] = lastU;
            }
            for (; j < m; ++j) {
                if (MCMV::IsMissing(u[j]) && (j == 0 || x[j] != x[j - 1]) && start + j >= first &&
                    start + j < last) {
                    noF = true;
                    break;
                }
            }
            lastX = x[m - 1];
            lastU = u[m - 1];
        }
        if (noF) {
            fpElement->fbDistAllowed = false;
            fpElement->fDropReason = kDropNoDistributionFunction;
            return MCStatus(MCSPStatus::kDistDropped, true);
        }
        const std::size_t b = std::max(start, first);
        const std::size_t e = std::min(start + m, last);
        if (b < e) {
            AccumulateEdfTerms(u.data() + (b - start), fpWeights ? w + (b - start) : nullptr, e - b,
                               edfWeight, fbComputeAD, fbComputeKS, state);
        }
    }
    const double logLik = perValue ? logLikSum.Total() : fLogLikFromSums(fpElement->fDistParams);
    SetLikelihoodResults(*fpElement, logLik, fTotalWeight);
    fpElement->fEdfWeight = edfWeight;
    return StoreEdfResults(state, edfWeight);
}

MCStatus DFCFitGoodnessTask::StoreEdfResults(const DFCEdfState& state, double edfWeight) {
    if (!(edfWeight >= kMinEdfWeight)) {
        fpElement->fbDistAllowed = false;
        fpElement->fDropReason = kDropTooFewValues;
        return MCStatus(MCSPStatus::kDistDropped, true);
    }
    if (fbComputeAD) {
        fADFit = FinishAndersonDarling(state, edfWeight);
    }
    if (fbComputeKS) {
        fKSFit = Finite(state.fKSMax);
    }
    const std::vector<double>& params = fpElement->fDistParams;
    const DFCEdfSignificance sig = ComputeEdfSignificance(fDistType, edfWeight, fADFit, fKSFit,
                                                          params.empty() ? kMissing : params[0]);
    fADZStar = sig.fADZStar;
    fADPValue = sig.fADPValue;
    fKSDStat = sig.fKSDStat;
    fKSPValue = sig.fKSPValue;
    fpElement->fADFit = fADFit;
    fpElement->fADZStar = fADZStar;
    fpElement->fADPValue = fADPValue;
    fpElement->fKSFit = fKSFit;
    fpElement->fKSDStat = fKSDStat;
    fpElement->fKSPValue = fKSPValue;
    fpElement->fADPValueLower = sig.fADPLower;
    fpElement->fADPValueUpper = sig.fADPUpper;
    fpElement->fKSPValueLower = sig.fKSPLower;
    fpElement->fKSPValueUpper = sig.fKSPUpper;
    return AddDiagnostics();
}

MCStatus DFCFitGoodnessTask::AddDiagnostics() {
    const auto& values = *fpValues;
    const MCSPDistFamily* family = MCSPFindDistFamily(fDistType);
    // Σ w·ln f(x) at other parameters, for the observed information; a cancel request ends
    // the sum with a missing value.
    const auto logLik = [&](const std::vector<double>& p) {
        if (!family || PollCancel()) {
            return kMissing;
        }
        long double sum = 0.0L;
        double lastX = kMissing;
        double lnF = 0.0;
        for (std::size_t i = 0; i < fNEntries; ++i) {
            const double x = values[i];
            if (i == 0 || x != lastX) {
                lnF = family->fLogDensity(p.data(), x);
                lastX = x;
            }
            sum += static_cast<long double>(WeightAt(i)) * lnF;
        }
        return static_cast<double>(sum);
    };
    // From the EDF pass's sums where the family allows, else a pass per evaluation.
    if (fLogLikFromSums) {
        SetFitDiagnostics(*fpElement, *fpSampleQuantiles, [&](const std::vector<double>& p) {
            return PollCancel() ? kMissing : fLogLikFromSums(p);
        });
        fLogLikFromSums = nullptr;
    } else {
        SetFitDiagnostics(*fpElement, *fpSampleQuantiles, logLik);
    }
    if (fbCancelled) {
        return MCStatus(MCSPStatus::kCancelled, false);
    }
    return MCStatus();
}

} // namespace MCMCSP_800
