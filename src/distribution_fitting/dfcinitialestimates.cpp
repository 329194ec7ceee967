// Moment and start estimates of every candidate distribution (DFCAlgorithm::
// SetInitialDistParams), the factors' categorical distributions, and the load-time switches
// of SIMULATE_DEBUG_OPTIMIZER.
#include "distribution_fitting/dfcalgorithm.h"

#include "component/mcspassert.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace MCMCSP_800 {

using namespace MCSPConst;

namespace {

//! Read when the library is loaded, never again.
const DFCDebugOptimizerSwitches gDebugSwitches =
    ParseDebugOptimizerValue(std::getenv("SIMULATE_DEBUG_OPTIMIZER"));

//! A factor's categorical distribution: its observed proportions (categories named `names`),
//! which are also its best fit.
void SetFactorProportions(const MCMath_800::MCCatStats& stats,
                          const std::vector<std::string>& names,
                          DFCOutputStats::DFCVarDistInfo& info,
                          DFCOutputStats::DFCVarDistElement& element) {
    // Each proportion below is the category's weighted count over this sum, so the proportions add
    // up to 1. For example, counts 3 and 1 give 0.75 and 0.25.
    const double total = stats.GetSumCounts();
    const int nCategories = stats.GetNCategories(true);
    info.fCategoryCounts = stats.GetCatCounts();
    // When Categorical is not allowed, the element's parameters are left as they were and no best
    // type is reported. The category counts above are still recorded.
    if (element.fbDistAllowed) {
        element.fDistParams.clear();
        for (int c = 0; c < nCategories; ++c) {
            element.fDistParams.push_back(stats.GetCatCount(c) / total);
        }
        element.fDistParamNames = names;
        // The observed proportions serve as the start value, the final estimate and the best fit
        // at once, because nothing is optimised for a factor.
        element.fInitParams = element.fDistParams;
        info.fDistBestType = kDistCategorical;
        info.fDistBestName = element.fDistName;
        info.fDistBestParams = element.fDistParams;
        info.fDistBestParamNames = element.fDistParamNames;
    } else {
        info.fDistBestType = kDistUnknown;
    }
    // The proportions reproduce the observed data exactly, so the fit statistic is zero in both
    // branches.
    info.fBestFitStat = 0.0;
}

} // namespace

// An unset variable (null) leaves the default switches. "1" turns on the debug optimiser and the
// three-parameter Weibull, "2" turns on only the debug optimiser, and any other text turns both
// off.
DFCDebugOptimizerSwitches ParseDebugOptimizerValue(const char* value) {
    DFCDebugOptimizerSwitches switches;
    if (value) {
        const std::string text(value);
        switches.fbDebugOptimizer = text == "1" || text == "2";
        switches.fbThreeParamWeibull = text == "1";
    }
    return switches;
}

const DFCDebugOptimizerSwitches& GetDebugOptimizerSwitches() {
    return gDebugSwitches;
}

// Method-of-moments estimates, each the solution of "model moments = sample moments", are the
// family table's (mcspdistfamily.cpp, one per family with its derivation).
bool ComputeMomentEstimate(DistType type, const DFCMomentInputs& in, bool threeParamWeibull,
                           std::vector<double>& params) {
    // The output is emptied first and is assigned only on success, so a false return leaves
    // `params` empty.
    params.clear();
    const MCSPDistFamily* family = MCSPFindDistFamily(type);
    std::vector<double> p;
    // A type with no family entry, or a family whose estimator rejects the inputs, gives no
    // estimate.
    if (family == nullptr || !family->fMomentEstimate(in, threeParamWeibull, p)) {
        return false;
    }
    // A statistic that does not exist (the variance of less than two weight units, say) must
    // not become a parameter.
    for (double x : p) {
        if (!std::isfinite(x)) {
            return false;
        }
    }
    params = std::move(p);
    return true;
}

std::string DFCAlgorithm::GetCategoryText(const MCXML_800::IMCVariable* variable, int code) {
    const MCXML_800::MCCatNumEncoder* encoder = variable ? variable->GetCategorical() : nullptr;
    // A null variable, a variable without a categorical encoder, or an out-of-range code falls
    // back to the code's decimal text; for example, code 7 gives "7".
    if (encoder && code >= 0 && code < encoder->GetNCategories()) {
        return encoder->GetCategoryText(code);
    }
    return std::to_string(code);
}

MCStatus DFCAlgorithm::SetInitialDistParams() {
    for (int i = 0; i < fNCovariates; ++i) {
        SetCovariateEstimates(i);
    }

    const std::vector<int>& factors = fSettings.GetFactors();
    for (int f = 0; f < fNFactors; ++f) {
        const auto uf = static_cast<std::size_t>(f);
        const MCMath_800::MCCatStats& stats = *fvpCatStatsFactors[uf];
        DFCOutputStats::DFCVarDistElement& element = GetOutFactorDistInfo(f, kDistCategorical);
        std::vector<std::string> names;
        // Category names are built only for an allowed Categorical; otherwise the factor gets an
        // empty name list and no best type.
        if (element.fbDistAllowed) {
            const MCXML_800::IMCVariable* variable = fpVarList->GetVarAt(factors[uf]);
            for (int c = 0; c < stats.GetNCategories(true); ++c) {
                names.push_back(GetCategoryText(variable, c));
            }
        }
        SetFactorProportions(stats, names, GetOutFactorVarInfo(f), element);
    }
    // Returns success; the failures of single candidates appear as drop reasons rather than as an
    // error status.
    return MCStatus();
}

void DFCAlgorithm::SetCovariateEstimates(int i) {
    const auto ui = static_cast<std::size_t>(i);
    DFCOutputStats::DFCVarDistInfo& info = GetOutCovarVarInfo(i);
    // Only a covariate that has category statistics records category counts.
    if (fvpCatStatsCovars[ui]) {
        info.fCategoryCounts = fvpCatStatsCovars[ui]->GetCatCounts();
    }
    const std::vector<int>& covariates = fSettings.GetCovariates();
    const DFCMomentInputs moments = GetCovariateMoments(i);
    for (int k = 0; k < kNFitDistTypes; ++k) {
        const auto type = static_cast<DistType>(k);
        DFCOutputStats::DFCVarDistElement& element =
            info.fDistElements[static_cast<std::size_t>(k)];
        if (!element.fbDistAllowed) {
            continue;
        }
        // A constant field has no distribution to fit.
        if (moments.fMinimum == moments.fMaximum) {
            element.fbDistAllowed = false;
            element.fDropReason = kDropNoVariance;
            fvAllowedMask[ui] &= static_cast<std::uint16_t>(~(1u << k));
            continue;
        }
        element.fDistParams.clear();
        if (type == kDistCategorical) {
            // A covariate has no categorical estimate; the chi-square step drops it.
            static_cast<void>(MCSP_ASSERT(false, "DFCAlgorithm::DFCAlgorithm: false"));
            element.fInitParams = element.fDistParams;
            continue;
        }
        if (!ComputeMomentEstimate(type, moments, fbThreeParamWeibull, element.fDistParams)) {
            // A failed moment estimate is recorded as no estimate when the variance is positive,
            // and as no variance otherwise.
            DropCovarDist(i, type, moments.fVariance > 0.0 ? kDropNoEstimate : kDropNoVariance);
            continue;
        }
        element.fInitParams = element.fDistParams;
        // NegBin and Weibull candidates are also listed for the later stages. NegBin appends its
        // first two parameters; the Weibull appends its whole estimate only in three-parameter
        // mode.
        if (type == kDistNegbinomial) {
            fvNegBinCovars.push_back(i);
            fvNegBinVarIndices.push_back(covariates[ui]);
            fvNegBinParams.push_back(element.fDistParams[0]);
            fvNegBinParams.push_back(element.fDistParams[1]);
        } else if (type == kDistWeibull) {
            fvWeibullCovars.push_back(i);
            fvWeibullVarIndices.push_back(covariates[ui]);
            if (fbThreeParamWeibull) {
                fvWeibullParams.insert(fvWeibullParams.end(), element.fDistParams.begin(),
                                       element.fDistParams.end());
            }
        }
    }
}

} // namespace MCMCSP_800
