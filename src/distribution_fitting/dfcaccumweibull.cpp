// The two-parameter Weibull accumulator: its likelihood sums over the sorted entries and the
// shape equation solved by a bracketed Newton search.
#include "distribution_fitting/dfcaccumstats.h"

#include "component/mcspassert.h"
#include "distribution_fitting/dfcaccumdetail.h"
#include "distribution_fitting/dfcalgorithm.h"
#include "distribution_fitting/dfcfitgoodness.h"
#include "distribution_fitting/dfcsettings.h"
#include "mccommon/display.h"
#include "mccommon/mcmv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using namespace AccumStatsDetail;
using namespace MCSPConst;

// ------------------------------------------------------------------------------------------
// DFCAccumStatsWeibTwo

DFCAccumStatsWeibTwo::DFCAccumStatsWeibTwo(const DFCSettings& settings, std::vector<double>& params,
                                           const std::vector<int>& fitVars, double totalWeight,
                                           const std::vector<double>& means,
                                           const std::vector<double>& dispersions,
                                           const std::vector<double>& minimums)
    : DFCAccumStats(settings, kDistWeibull, params, fitVars, totalWeight, means, dispersions,
                    minimums) {}

void DFCAccumStatsWeibTwo::SetSortedValues(const MCCommon_800::LargeVector<double>* values) {
    fpValues = values;
    fNEntries = values ? static_cast<int>(values->size()) : 0;
    fbCacheValid = false;
}

void DFCAccumStatsWeibTwo::SetData(const MCCommon_800::LargeVector<double>* values,
                                   const MCCommon_800::LargeVector<double>* weights,
                                   double totalWeight, double sumLogXi) {
    SetSortedValues(values);
    SetWeights(weights);
    SetAccumWeight(totalWeight);
    SetSumLogXi(sumLogXi);
}

bool DFCAccumStatsWeibTwo::GetConstrVarCoeff(int index, std::vector<double>& coeffs,
                                             double& constant) const {
    coeffs.assign(static_cast<std::size_t>(fNParameters), 0.0);
    constant = 0.0;
    if (!MCSP_ASSERT(index >= 0, "DFCAccumStats::GetConstrVarCoeff: index > 0.") ||
        !MCSP_ASSERT(index <= fNParameters - 1,
                     "DFCAccumStats::GetConstrVarCoeff: index <= fNParameters - 1.")) {
        return false;
    }
    if (fNBaseParams > 0 && index % fNBaseParams <= 1) {
        coeffs[static_cast<std::size_t>(index)] = 1.0;
        constant = -kMinShape;
    }
    return true;
}

double DFCAccumStatsWeibTwo::EntryWeight(std::size_t i) const {
    if (!fpWeights || fpWeights->empty()) {
        return 1.0;
    }
    return i < fpWeights->size() ? (*fpWeights)[i] : 0.0;
}

// Weibull with scale a and shape b (location 0), z = x/a, t = z^b, L = ln z:
//   -ln f(x) = -ln b + b·ln a - (b-1)·ln x + t,
//   ∂/∂a = (b/a)·(1 - t),  ∂/∂b = -1/b + L·(t - 1),
//   ∂²/∂a² = (b/a²)·((1+b)·t - 1),  ∂²/∂a∂b = (1 - t - b·t·L)/a,  ∂²/∂b² = 1/b² + t·L².
// The location entry is not estimated: its score and Hessian stay 0.
bool DFCAccumStatsWeibTwo::AddTerm(double weight, double x, bool derivatives) {
    const std::vector<double>& theta = *fpParameters;
    const double a = theta[0];
    const double b = theta[1];
    if (!(a > 0.0 && b > 0.0) || !AllFinite({a, b}) || !(x > 0.0)) {
        fStatus = ObjectiveFailed();
        return false;
    }
    const double logZ = std::log(x / a);
    const double t = std::exp(b * logZ);
    fNegLogLik += weight * (-std::log(b) + b * std::log(a) - (b - 1.0) * std::log(x) + t);
    if (derivatives) {
        fvScores[0] += weight * (b / a) * (1.0 - t);
        fvScores[1] += weight * (-1.0 / b + logZ * (t - 1.0));
        fHessian.AddToElem(0, 0, weight * (b / (a * a)) * ((1.0 + b) * t - 1.0));
        fHessian.AddToElem(1, 0, weight * (1.0 - t - b * t * logZ) / a);
        fHessian.AddToElem(1, 1, weight * (1.0 / (b * b) + t * logZ * logZ));
    }
    if (!std::isfinite(fNegLogLik)) {
        fStatus = ObjectiveFailed();
        return false;
    }
    return true;
}

int DFCAccumStatsWeibTwo::UpdateForRow(const std::vector<double>& values, int derivFlag) {
    const double x = GetRowValue(values);
    const double w = GetRowWeight(values);
    if (!(x > 0.0) || !std::isfinite(x) || w <= 0.0) {
        return RejectRow();
    }
    if (fNParameters < 2 || !AddTerm(w, x, derivFlag == 1)) {
        return RejectRow();
    }
    ++fNValidRows;
    fAccumWeight += w;
    return 0;
}

bool DFCAccumStatsWeibTwo::FinishComputations(int flag) {
    if (fNValidRows > 0) {
        return std::isfinite(fNegLogLik);
    }
    if (fNParameters < 2 || !fpValues) {
        fStatus = ObjectiveFailed();
        return false;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(fNEntries); ++i) {
        const double w = EntryWeight(i);
        if (w > 0.0 && !AddTerm(w, (*fpValues)[i], flag == 1)) {
            return false;
        }
    }
    return true;
}

void DFCAccumStatsWeibTwo::ReleaseLogCache() {
    MCCommon_800::LargeVector<double>().swap(fvLogValues);
    MCCommon_800::LargeVector<double>().swap(fvLogWeights);
    fbCacheValid = false;
}

bool DFCAccumStatsWeibTwo::BuildLogCache() {
    if (fbCacheValid) {
        return fbCacheUsable;
    }
    fbCacheValid = true;
    fbCacheUsable = false;
    fvLogValues.clear();
    fvLogWeights.clear();
    if (!fpValues) {
        return false;
    }
    // Unweighted data keep no weights (every one is 1.0): the cache is 8 bytes per value.
    const bool weighted = fpWeights != nullptr && !fpWeights->empty();
    fvLogValues.reserve(static_cast<std::size_t>(fNEntries));
    if (weighted) {
        fvLogWeights.reserve(static_cast<std::size_t>(fNEntries));
    }
    fMaxLogValue = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < static_cast<std::size_t>(fNEntries); ++i) {
        const double v = (*fpValues)[i];
        const double w = EntryWeight(i);
        // A record without a weight of its own cannot take part.
        if (!(w > 0.0) || !std::isfinite(w)) {
            return false;
        }
        // v = 0 adds nothing to either sum: v^b·ln v → 0 as v → 0 for b > 0. (It does make
        // S = -∞, so the equation has no root: the two-parameter Weibull likelihood is
        // unbounded when an observation sits at the location.)
        if (!(v > 0.0) || !std::isfinite(v)) {
            continue;
        }
        fvLogValues.push_back(v);
        if (weighted) {
            fvLogWeights.push_back(w);
        }
    }
    // The logarithms all at once (vectorised), in place.
    DFCShiftedLogs(fvLogValues.data(), fvLogValues.size(), 0.0, fvLogValues.data());
    for (const double logV : fvLogValues) {
        fMaxLogValue = std::max(fMaxLogValue, logV);
    }
    fbCacheUsable = !fvLogValues.empty();
    return fbCacheUsable;
}

// Likelihood equation of the Weibull shape (Cohen 1965, "Maximum likelihood estimation in the
// Weibull distribution based on complete and on censored samples", Technometrics 7, eq. 4;
// Johnson, Kotz and Balakrishnan, vol. 1, 1994, eq. 21.80): with the scale profiled out,
//   F(b) = S/W + 1/b - Σ w_i·v_i^b·ln v_i / Σ w_i·v_i^b = 0,  a = (Σ w_i·v_i^b / W)^(1/b).
// v_i^b is evaluated as exp(b·(ln v_i - ln v_max)): the common factor v_max^b cancels in the
// ratio, and no term overflows for large b or large values. F falls monotonically from +∞
// (b → 0) to S/W - ln v_max < 0 (b → ∞) unless all values are equal, so the root is unique.
// Its slope is F'(b) = -1/b² - Var_b(ln v), the variance of ln v under the weights w_i·v_i^b,
// taken about ln v_max (a shift leaves a variance unchanged and keeps the terms small).
bool DFCAccumStatsWeibTwo::EvaluateEquation(double b, double& f, double& slope, double& sumPow) {
    const double w = GetEquationWeight();
    if (!(b > 0.0) || !(w > 0.0) || !BuildLogCache()) {
        return false;
    }
    const bool weighted = !fvLogWeights.empty();
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    // The exponentials a block at a time (vectorised), the sums in order.
    constexpr std::size_t kBlock = 256;
    std::array<double, kBlock> d;
    std::array<double, kBlock> e;
    for (std::size_t start = 0; start < fvLogValues.size(); start += kBlock) {
        const std::size_t m = std::min(kBlock, fvLogValues.size() - start);
        for (std::size_t k = 0; k < m; ++k) {
            d[k] = fvLogValues[start + k] - fMaxLogValue;
        }
        DFCScaledExps(d.data(), m, b, e.data());
        for (std::size_t k = 0; k < m; ++k) {
            const double term = (weighted ? fvLogWeights[start + k] : 1.0) * e[k];
            s0 += term;
            s1 += term * d[k];
            s2 += term * d[k] * d[k];
        }
    }
    const double meanD = s1 / s0;
    f = fSumLogXi / w + 1.0 / b - (fMaxLogValue + meanD);
    slope = -1.0 / (b * b) - std::max(0.0, s2 / s0 - meanD * meanD);
    sumPow = s0;
    return std::isfinite(f) && std::isfinite(slope) && s0 > 0.0;
}

double DFCAccumStatsWeibTwo::EvaluateRootFunction(double x) {
    double f = 0.0;
    double slope = 0.0;
    double sumPow = 0.0;
    return EvaluateEquation(x, f, slope, sumPow) ? f : MCMV::Missing();
}

// The root by Newton's method kept inside a bracket (Press et al., "Numerical Recipes", 3rd
// ed., 2007, section 9.4, rtsafe): F is decreasing, so every evaluation moves one end of the
// bracket (0, ∞) of the root; a Newton step that would leave the bracket is replaced by
// bisection, or by doubling or halving while an end is still open. Newton converges in a few
// steps from the moment estimate where bisection needs about twenty passes over the data.
// It stops when |F| ≤ kRootTolerance, as the generic search does, or when the bracket can no
// longer be split, and fails where the generic search finds no bracket: beyond 2^10 times or
// below 2^-10 times the start (all values equal, where F = 1/b has no root, for one).
bool DFCAccumStatsWeibTwo::SolveParameters() {
    std::vector<double>& theta = *fpParameters;
    if (theta.size() < 2 || !(theta[1] > 0.0) || !std::isfinite(theta[1])) {
        return FailRootSearch();
    }
    constexpr int kMaxSteps = 200;
    const double reachLo = std::ldexp(theta[1], -kBracketSteps);
    const double reachHi = std::ldexp(theta[1], kBracketSteps);
    double lo = 0.0;
    double hi = std::numeric_limits<double>::infinity();
    double b = theta[1];
    double sumPow = 0.0;
    bool solved = false;
    for (int step = 0; step < kMaxSteps; ++step) {
        double f = 0.0;
        double slope = 0.0;
        if (!EvaluateEquation(b, f, slope, sumPow)) {
            break;
        }
        if (std::fabs(f) <= kRootTolerance) {
            solved = true;
            break;
        }
        (f > 0.0 ? lo : hi) = b;
        double next = b - f / slope;
        if (!(slope < 0.0) || !(next > lo && next < hi)) {
            next = std::isfinite(hi) ? (lo > 0.0 ? 0.5 * (lo + hi) : 0.5 * hi) : 2.0 * lo;
        }
        if (!(next >= reachLo && next <= reachHi)) {
            break;
        }
        if (!(next > lo && next < hi) || next == b) {
            // The bracket cannot be split any further: b is the root to the last bit.
            solved = EvaluateEquation(b, f, slope, sumPow);
            break;
        }
        b = next;
    }
    if (!solved) {
        ReleaseLogCache();
        return FailRootSearch();
    }
    // The cache is as large as the field; the goodness-of-fit tasks of every field hold their
    // Weibull at once, so each gives its memory back once solved.
    ReleaseLogCache();
    const double scale = std::exp(fMaxLogValue + std::log(sumPow / GetEquationWeight()) / b);
    if (!std::isfinite(scale) || !(scale > 0.0)) {
        return FailRootSearch();
    }
    theta[0] = scale;
    theta[1] = b;
    fStatus = MCStatus();
    return true;
}

void DFCAccumStatsWeibTwo::Display(bool full) const {
    DFCAccumStats::Display(full);
    MCDisplay_800::DisplayFrame frame("DFCAccumStatsWeibull display start",
                                      "DFCAccumStatsWeibull display end");
    MCDisplay_800::DisplayIV("Fitted Variable indices", fvFitVarIndices);
    MCDisplay_800::DisplayD("fSumLogXi", fSumLogXi);
}

} // namespace MCMCSP_800
