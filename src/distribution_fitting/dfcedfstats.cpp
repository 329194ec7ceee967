// The numeric kernels of the EDF tests: the fitted distribution functions of the continuous
// candidates (with F carried along sorted values), the weighted A² and D sums, and the
// significance of A² and D from Stephens' formulas and tables.
#include "distribution_fitting/dfcfitgoodness.h"

#include "mccommon/mcmv.h"
#include "mcmath/mcdistfun.h"

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCMath_800::MCDistFun;
using MCMath_800::MCMathPolicy;
using namespace MCSPConst;

#if defined(__x86_64__)
std::size_t DFCEdfLogsAvx2(const double* u, std::size_t n, double* lnU, double* ln1mU);
std::size_t DFCShiftedLogsAvx2(const double* x, std::size_t n, double shift, double* out);
std::size_t DFCScaledExpsAvx2(const double* x, std::size_t n, double scale, double* out);
std::size_t DFCWeibullCdfsAvx2(const double* x, std::size_t n, double scale, double shape,
                               double location, double* u);
std::size_t DFCExponentialCdfsAvx2(const double* x, std::size_t n, double rate, double* u);
std::size_t DFCEdfTermsAvx2(const double* u, const double* w, const double* cums, std::size_t n,
                            double cum, double invW, int ad, int ks, double* sums, double* comps,
                            double* dmax);
#endif

namespace {
//! True on processors where the AVX2 kernels may run.
bool HasAvx2() {
#if defined(__x86_64__)
    static const bool kAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return kAvx2;
#else
    return false;
#endif
}
} // namespace

namespace {

constexpr double kMissing = MCMV::Missing();
//! ln √(2π).
constexpr double kLnSqrtTwoPi = 0.91893853320467274178;

//! A number with anything that is not finite made missing.
double Finite(double x) {
    return std::isfinite(x) ? x : kMissing;
}

//! Adds `term` to the compensated sum (`sum`, `comp`). Knuth's TwoSum: the exact rounding error
//! of sum + term, without a branch on which is larger.
void TwoSum(double& sum, double& comp, double term) {
    const double t = sum + term;
    const double z = t - sum;
    comp += (sum - (t - z)) + (term - z);
    sum = t;
}

} // namespace

// ------------------------------------------------------------------------------------------
// The fitted distribution functions: the family table's F (Boost.Math), with the density and
// its slope of the carried candidates below.

DFCFittedCdf::DFCFittedCdf(DistType type, const std::vector<double>& params) : fType(type) {
    fpFamily = MCSPFindDistFamily(type);
    if (fpFamily == nullptr || fpFamily->fbDiscrete || params.size() < fpFamily->fNParams ||
        !fpFamily->fHasDensity(params.data())) {
        return;
    }
    fP0 = params[0];
    fP1 = fpFamily->fNParams > 1 ? params[1] : 0.0;
    fP2 = fpFamily->fNParams > 2 ? params[2] : 0.0;
    fbValid = true;
    if (type == kDistGamma) {
        fLogNorm = boost::math::lgamma(fP0, MCMathPolicy()) - fP0 * std::log(fP1);
    } else if (type == kDistNormal || type == kDistLognormal) {
        fLogNorm = std::log(fP1) + kLnSqrtTwoPi;
    } else if (type == kDistUniform) {
        fLogNorm = std::log(fP1 - fP0);
    } else if (type == kDistExponential) {
        fLogNorm = -std::log(fP0);
    } else if (type == kDistWeibull) {
        fLogNorm = -std::log(fP1 / fP0);
    } else if (type == kDistBeta) {
        const double beta = boost::math::beta(fP0, fP1, MCMathPolicy());
        fLogNorm = beta > 0.0 && std::isfinite(beta)
                       ? std::log(beta)
                       : std::lgamma(fP0) + std::lgamma(fP1) - std::lgamma(fP0 + fP1);
    }
}

// The closed forms below are the fast forms of the family table's F for the candidates that
// are evaluated at every value (no carry): the table's Boost distributions check their
// parameters at every call, which the fit, with parameters checked once, need not pay for.
// Gamma and Beta go to the table. LogNormal (a = geometric mean, b = sd of ln x): Φ(ln(x/a)/b)
// for x > 0. Normal: Φ((x-μ)/σ). Triangular (min a, max b, mode c): (x-a)²/((b-a)(c-a)) on
// [a, c), 1 - (b-x)²/((b-a)(b-c)) on [c, b]. Uniform: (x-a)/(b-a). Weibull (scale a, shape b,
// location c): 1 - exp(-((x-c)/a)^b) for x > c. Exponential (rate λ): 1 - exp(-λx). Each is 0
// below and 1 above its support; 1 - exp(-t) is evaluated as -expm1(-t), exact for small t.
double DFCFittedCdf::operator()(double x) const {
    if (!fbValid || MCMV::IsMissing(x)) {
        return kMissing;
    }
    switch (fType) {
    case kDistLognormal:
        return x > 0.0 ? MCDistFun::CdfStdNorm(std::log(x / fP0) / fP1) : 0.0;
    case kDistNormal:
        return MCDistFun::CdfNorm(x, fP0, fP1);
    case kDistTriangular: {
        const double a = fP0;
        const double b = fP1;
        const double c = fP2;
        if (x <= a) {
            return 0.0;
        }
        if (x >= b) {
            return 1.0;
        }
        return x < c ? (x - a) * (x - a) / ((b - a) * (c - a))
                     : 1.0 - (b - x) * (b - x) / ((b - a) * (b - c));
    }
    case kDistUniform:
        return x < fP0 ? 0.0 : (x > fP1 ? 1.0 : (x - fP0) / (fP1 - fP0));
    case kDistWeibull:
        return x > fP2 ? -std::expm1(-std::pow((x - fP2) / fP0, fP1)) : 0.0;
    case kDistExponential:
        return x >= 0.0 ? -std::expm1(-x * fP0) : 0.0;
    default: {
        const double p[3] = {fP0, fP1, fP2};
        return fpFamily->fCdf(p, x);
    }
    }
}

double DFCFittedCdf::LogDensity(double x) const {
    if (!fbValid || MCMV::IsMissing(x)) {
        return kMissing;
    }
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The family table's formulas (mcspdistfamily.cpp) with fLogNorm taken out of the loop;
    // (a - 1)·ln x is 0 for a = 1, also at x = 0.
    const auto xLogY = [](double a, double y) { return a == 0.0 ? 0.0 : a * std::log(y); };
    switch (fType) {
    case kDistGamma:
        return x >= 0.0 ? xLogY(fP0 - 1.0, x) - fP1 * x - fLogNorm : -kInf;
    case kDistBeta:
        return x >= 0.0 && x <= 1.0
                   ? xLogY(fP0 - 1.0, x) + (fP1 == 1.0 ? 0.0 : (fP1 - 1.0) * std::log1p(-x)) -
                         fLogNorm
                   : -kInf;
    case kDistNormal: {
        const double t = (x - fP0) / fP1;
        return -0.5 * t * t - fLogNorm;
    }
    case kDistLognormal: {
        if (!(x > 0.0)) {
            return -kInf;
        }
        const double t = std::log(x / fP0) / fP1;
        return -0.5 * t * t - std::log(x) - fLogNorm;
    }
    case kDistUniform:
        return x >= fP0 && x <= fP1 ? -fLogNorm : -kInf;
    case kDistExponential:
        return x >= 0.0 ? -fLogNorm - fP0 * x : -kInf;
    case kDistWeibull: {
        // ln(b/a) + (b - 1)·ln w - w^b with w = (x - c)/a; the ends through the table.
        const double w = (x - fP2) / fP0;
        if (!(w > 0.0) || !std::isfinite(w)) {
            break;
        }
        const double lnW = std::log(w);
        return -fLogNorm + (fP1 - 1.0) * lnW - std::exp(fP1 * lnW);
    }
    default:
        break;
    }
    const double p[3] = {fP0, fP1, fP2};
    return fpFamily->fLogDensity(p, x);
}

// ------------------------------------------------------------------------------------------
// F over sorted values
//
// The distribution functions (Boost's incomplete gamma and beta, 100 to 400 ns a value; the
// normal integral, 20 to 30 ns with the LogNormal's logarithm) dominate the EDF tests of a
// large field, yet neighbouring sorted values are close. So F is computed exactly only at every
// kStretch-th value and carried in between by integrating the density f from one value to the next
// with the corrected trapezoid rule
//   ∫_x0^x1 f = h/2·(f0 + f1) + h²/12·(f0' - f1') - h⁵/720·f⁽⁴⁾(ξ),   h = x1 - x0,
// (the integral of the cubic Hermite interpolant; Davis and Rabinowitz, "Methods of Numerical
// Integration", 2nd ed., 1984, section 2.9), with f' = f·(d ln f/dx), one exp and one or two
// logarithms a value. Below the median F is carried upwards from the stretch's lower end;
// above it 1 - F is carried downwards from the upper end, so that each tail keeps its
// relative accuracy. A stretch is accepted only when every step is short against the
// density's own scale (h·|d ln f/dx| ≤ kMaxStepSlope, where the rule's error is below 1e-8 of
// the step's own increment) and the carried value meets the exact one at the stretch's far
// end within kCarryTolerance relative; otherwise (a stretch that crosses the median, an
// outlier's long gap, a density that cannot be evaluated, a pole at 0) every value of the
// stretch is evaluated exactly.

namespace {
//! Values between two exact evaluations.
constexpr std::size_t kStretch = 64;
//! Shorter stretches are evaluated exactly.
constexpr std::size_t kMinStretch = 8;
//! Largest h·|f'/f| of a carried step.
constexpr double kMaxStepSlope = 0.02;
//! Largest relative gap between the carried and the exact value at a stretch's far end.
constexpr double kCarryTolerance = 1e-13;
} // namespace

double DFCFittedCdf::ExactTail(double x, bool upper) const {
    const double p[3] = {fP0, fP1, fP2};
    return upper ? fpFamily->fCcdf(p, x) : fpFamily->fCdf(p, x);
}

// The logarithms and exponentials of a stretch go through the vectorised DFCShiftedLogs,
// DFCEdfLogs and DFCScaledExps, a stretch at a time.
bool DFCFittedCdf::Densities(const double* x, std::size_t n, double* f, double* slope,
                             double* scratch) const {
    constexpr double kInvRootTwoPi = 0.398942280401432677939946059934;
    double* a = scratch;     // a logarithm per value
    double* b = scratch + n; // a second one, then the exponent of f
    switch (fType) {
    case kDistGamma:
        // Shape α, rate β: ln f = (α-1)·ln x - βx - (ln Γ(α) - α·ln β).
        for (std::size_t j = 0; j < n; ++j) {
            if (!(x[j] > 0.0)) {
                return false;
            }
        }
        DFCShiftedLogs(x, n, 0.0, a);
        for (std::size_t j = 0; j < n; ++j) {
            b[j] = (fP0 - 1.0) * a[j] - fP1 * x[j] - fLogNorm;
            slope[j] = (fP0 - 1.0) / x[j] - fP1;
        }
        DFCScaledExps(b, n, 1.0, f);
        break;
    case kDistBeta:
        // ln f = (a-1)·ln x + (b-1)·ln(1-x) - ln B(a, b).
        for (std::size_t j = 0; j < n; ++j) {
            if (!(x[j] > 0.0 && x[j] < 1.0)) {
                return false;
            }
        }
        DFCEdfLogs(x, n, a, b);
        for (std::size_t j = 0; j < n; ++j) {
            b[j] = (fP0 - 1.0) * a[j] + (fP1 - 1.0) * b[j] - fLogNorm;
            slope[j] = (fP0 - 1.0) / x[j] - (fP1 - 1.0) / (1.0 - x[j]);
        }
        DFCScaledExps(b, n, 1.0, f);
        break;
    case kDistNormal:
        // z = (x - μ)/σ: f = φ(z)/σ, d ln f/dx = -z/σ.
        for (std::size_t j = 0; j < n; ++j) {
            const double z = (x[j] - fP0) / fP1;
            a[j] = z * z;
            slope[j] = -z / fP1;
        }
        DFCScaledExps(a, n, -0.5, f);
        for (std::size_t j = 0; j < n; ++j) {
            f[j] = kInvRootTwoPi * f[j] / fP1;
        }
        break;
    case kDistLognormal:
        // z = ln(x/a)/b: f = φ(z)/(x·b), d ln f/dx = -(z/b + 1)/x.
        for (std::size_t j = 0; j < n; ++j) {
            if (!(x[j] > 0.0)) {
                return false;
            }
            b[j] = x[j] / fP0;
        }
        DFCShiftedLogs(b, n, 0.0, a);
        for (std::size_t j = 0; j < n; ++j) {
            const double z = a[j] / fP1;
            b[j] = z * z;
            slope[j] = -(z / fP1 + 1.0) / x[j];
        }
        DFCScaledExps(b, n, -0.5, f);
        for (std::size_t j = 0; j < n; ++j) {
            f[j] = kInvRootTwoPi * f[j] / (x[j] * fP1);
        }
        break;
    default:
        return false;
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (!(std::isfinite(f[j]) && f[j] > 0.0 && std::isfinite(slope[j]))) {
            return false;
        }
    }
    return true;
}

// The exact ends decide the direction: both below the median carry F up, both above carry
// 1 - F down.
bool DFCFittedCdf::StretchEnds(double xBegin, double xEnd, bool& up, double& from,
                               double& to) const {
    const double lowBegin = ExactTail(xBegin, false);
    if (MCMV::IsMissing(lowBegin)) {
        return false;
    }
    up = lowBegin <= 0.5;
    from = lowBegin;
    to = 0.0;
    if (up) {
        to = ExactTail(xEnd, false);
        if (MCMV::IsMissing(to) || to > 0.5) {
            return false;
        }
    } else {
        from = ExactTail(xEnd, true);
        to = ExactTail(xBegin, true);
        if (MCMV::IsMissing(from) || MCMV::IsMissing(to)) {
            return false;
        }
    }
    return from > 0.0 && to > 0.0;
}

bool DFCFittedCdf::CarryStretch(const double* x, std::size_t begin, std::size_t end, double* u,
                                double* work) const {
    bool up = true;
    double from = 0.0;
    double to = 0.0;
    if (!StretchEnds(x[begin], x[end], up, from, to)) {
        return false;
    }
    constexpr std::size_t kMost = kStretch + kMinStretch + 1;
    double* f = work;
    double* slope = work + kMost;
    if (!Densities(x + begin, end - begin + 1, f, slope, work + 2 * kMost)) {
        return false;
    }
    // The increment between entries j and j + 1.
    const auto step = [&](std::size_t j, double& increment) {
        const std::size_t k = j - begin;
        const double h = x[j + 1] - x[j];
        if (h * std::max(std::fabs(slope[k]), std::fabs(slope[k + 1])) > kMaxStepSlope) {
            return false;
        }
        increment = 0.5 * h * (f[k] + f[k + 1]) +
                    h * h / 12.0 * (f[k] * slope[k] - f[k + 1] * slope[k + 1]);
        return true;
    };
    double carried = from;
    double increment = 0.0;
    if (up) {
        u[begin] = from;
        for (std::size_t j = begin; j < end; ++j) {
            if (!step(j, increment)) {
                return false;
            }
            carried += increment;
            u[j + 1] = carried;
        }
        u[end] = to;
    } else {
        u[end] = 1.0 - from;
        for (std::size_t j = end; j > begin; --j) {
            if (!step(j - 1, increment)) {
                return false;
            }
            carried += increment;
            u[j - 1] = 1.0 - carried;
        }
        u[begin] = 1.0 - to;
    }
    return std::fabs(carried - to) <= kCarryTolerance * to;
}

// The Weibull's and the Exponential's F need a power and an exponential (or one exponential)
// per value and are not carried: on processors with AVX2 they go four at a time through SLEEF's
// pow and expm1 (within 1 ulp), elsewhere, and for values that are not all numbers, one by one.
std::size_t DFCFittedCdf::EvaluateVectorised(const double* x, std::size_t n, double* u) const {
    if (!fbValid || !HasAvx2() || (fType != kDistWeibull && fType != kDistExponential) ||
        std::any_of(x, x + n, [](double v) { return std::isnan(v); })) {
        return 0;
    }
#if defined(__x86_64__)
    return fType == kDistWeibull ? DFCWeibullCdfsAvx2(x, n, fP0, fP1, fP2, u)
                                 : DFCExponentialCdfsAvx2(x, n, fP0, u);
#else
    return 0;
#endif
}

void DFCFittedCdf::EvaluateSorted(const double* x, std::size_t n, double* u) const {
    // What the vectorised path left (all of it for the carried types) goes through the
    // stretches; the Weibull and the Exponential are never carried, so their rest is exact.
    std::size_t begin = EvaluateVectorised(x, n, u);
    const bool carry = fbValid && (fType == kDistGamma || fType == kDistBeta ||
                                   fType == kDistNormal || fType == kDistLognormal);
    std::array<double, 4 * (kStretch + kMinStretch + 1)> work{};
    while (begin < n) {
        std::size_t end = std::min(begin + kStretch, n - 1);
        if (n - 1 - end < kMinStretch) {
            end = n - 1; // a short remainder joins this stretch
        }
        const bool carried =
            carry && end - begin >= kMinStretch && CarryStretch(x, begin, end, u, work.data());
        if (!carried) {
            for (std::size_t j = begin; j <= end; ++j) {
                u[j] = (*this)(x[j]);
            }
        }
        begin = end + 1;
    }
    // Tied values share F(x), whichever way each was reached.
    for (std::size_t j = 1; j < n; ++j) {
        if (x[j] == x[j - 1]) {
            u[j] = u[j - 1];
        }
    }
}

// ------------------------------------------------------------------------------------------
// A² and D with frequency weights
//
// Over the values sorted ascending, x_1 ≤ ... ≤ x_N with weights w_i, W = Σ w_i, the running
// weight C_i = w_1 + ... + w_i and u_i = F(x_i), the weighted EDF is F_N(x) = C_i/W on
// [x_i, x_(i+1)). Integrating the Anderson-Darling quadratic W·∫(F_N - F)²/(F(1-F)) dF piece
// by piece gives
//   A² = -W + Σ_i w_i·[((2·C_(i-1) + w_i)/W)·(ln(1-u_i) - ln u_i) - 2·ln(1-u_i)],
// which for unit weights is Stephens' form -n - (1/n)·Σ (2i-1)·[ln u_i + ln(1 - u_(n+1-i))]
// (Stephens 1974, "EDF statistics for goodness of fit and some comparisons", JASA 69,
// 730-737). Since w_i·(2·C_(i-1) + w_i) = C_i² - C_(i-1)², tied values merge exactly into one
// value of their summed weight, so integer weights equal repeated rows. An entry with u_i at 0
// or 1 (the fitted support ends there) would add an infinite term; it only advances C.
// The terms are added with a compensated sum (Neumaier 1974; each rounding error taken exactly
// by Knuth's TwoSum): A² is a difference of two numbers of size W, and compensation keeps its
// absolute error near eps·W instead of N·eps·W.
//
// Kolmogorov-Smirnov: D = max_i max(|u_i - C_i/W|, |u_i - C_(i-1)/W|), the largest distance
// between F and the EDF just after and just before each jump. (C_i - 1)/W in place of
// C_(i-1)/W, seen in some unweighted code, is right only for unit weights.

void DFCShiftedLogs(const double* x, std::size_t n, double shift, double* out) {
    std::size_t done = 0;
#if defined(__x86_64__)
    if (HasAvx2()) {
        done = DFCShiftedLogsAvx2(x, n, shift, out);
    }
#endif
    for (std::size_t i = done; i < n; ++i) {
        out[i] = std::log(x[i] - shift);
    }
}

void DFCScaledExps(const double* x, std::size_t n, double scale, double* out) {
    std::size_t done = 0;
#if defined(__x86_64__)
    if (HasAvx2()) {
        done = DFCScaledExpsAvx2(x, n, scale, out);
    }
#endif
    for (std::size_t i = done; i < n; ++i) {
        out[i] = std::exp(scale * x[i]);
    }
}

void DFCEdfLogs(const double* u, std::size_t n, double* lnU, double* ln1mU) {
    std::size_t done = 0;
#if defined(__x86_64__)
    if (HasAvx2()) {
        done = DFCEdfLogsAvx2(u, n, lnU, ln1mU);
    }
#endif
    for (std::size_t i = done; i < n; ++i) {
        lnU[i] = std::log(u[i]);
        ln1mU[i] = std::log1p(-u[i]);
    }
}

void AccumulateEdfTerms(const double* u, const double* w, std::size_t n, double totalWeight,
                        bool computeAD, bool computeKS, DFCEdfState& state) {
    double cum = state.fCumWeight;
    double sum = state.fADSum;
    double comp = state.fADComp;
    double dmax = state.fKSMax;
    const double invW = 1.0 / totalWeight;
    // With AVX2 the first 4·⌊m/4⌋ values of a chunk go four at a time, each term into the
    // compensated sum of its lane; the lanes join the sum at the end. Otherwise the
    // logarithms of a chunk come first, all at once (0.5 stands in for a u at 0 or 1, whose
    // term is skipped), then the terms and the compensated sum in order.
    constexpr std::size_t kChunk = 256;
    std::array<double, kChunk> arg{};
    std::array<double, kChunk> lnU{};
    std::array<double, kChunk> ln1mU{};
    std::array<double, kChunk + 1> cums{};
    std::array<double, 4> laneSums{};
    std::array<double, 4> laneComps{};
    std::array<double, 4> laneMax{};
    const bool lanes = HasAvx2() && (computeAD || computeKS);
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        std::size_t done = 0;
#if defined(__x86_64__)
        if (lanes) {
            // The cumulative weights in order, as the loop below adds them.
            if (w) {
                cums[0] = cum;
                for (std::size_t j = 0; j < m; ++j) {
                    cums[j + 1] = cums[j] + w[start + j];
                }
            }
            done = DFCEdfTermsAvx2(u + start, w ? w + start : nullptr, cums.data(), m, cum, invW,
                                   computeAD ? 1 : 0, computeKS ? 1 : 0, laneSums.data(),
                                   laneComps.data(), laneMax.data());
            cum = w ? cums[done] : cum + static_cast<double>(done);
        }
#endif
        if (computeAD) {
            for (std::size_t j = done; j < m; ++j) {
                const double uj = u[start + j];
                arg[j] = uj > 0.0 && uj < 1.0 ? uj : 0.5;
            }
            DFCEdfLogs(arg.data() + done, m - done, lnU.data() + done, ln1mU.data() + done);
        }
        for (std::size_t j = done; j < m; ++j) {
            const std::size_t i = start + j;
            const double wi = w ? w[i] : 1.0;
            const double ui = u[i];
            const double next = cum + wi;
            if (computeAD && ui > 0.0 && ui < 1.0) {
                const double log1mu = ln1mU[j];
                const double term = wi * (((cum + next) * invW) * (log1mu - lnU[j]) - 2.0 * log1mu);
                TwoSum(sum, comp, term);
            }
            if (computeKS) {
                dmax = std::max({dmax, std::fabs(ui - next * invW), std::fabs(ui - cum * invW)});
            }
            cum = next;
        }
    }
    if (lanes) {
        for (std::size_t k = 0; k < 4; ++k) {
            TwoSum(sum, comp, laneSums[k]);
            comp += laneComps[k];
            dmax = std::max(dmax, laneMax[k]);
        }
    }
    state.fCumWeight = cum;
    state.fADSum = sum;
    state.fADComp = comp;
    state.fKSMax = dmax;
}

double FinishAndersonDarling(const DFCEdfState& state, double totalWeight) {
    // One more compensated step: add -W.
    const double sum = state.fADSum;
    const double t = sum - totalWeight;
    const double comp = state.fADComp + (std::fabs(sum) >= totalWeight ? (sum - t) - totalWeight
                                                                       : (-totalWeight - t) + sum);
    return Finite(t + comp);
}

double ComputeAndersonDarling(const double* u, const double* w, std::size_t n, double totalWeight) {
    DFCEdfState state;
    AccumulateEdfTerms(u, w, n, totalWeight, true, false, state);
    return FinishAndersonDarling(state, totalWeight);
}

double ComputeKolmogorovSmirnov(const double* u, const double* w, std::size_t n,
                                double totalWeight) {
    DFCEdfState state;
    AccumulateEdfTerms(u, w, n, totalWeight, false, true, state);
    return Finite(state.fKSMax);
}

// ------------------------------------------------------------------------------------------
// Significance of A² and D
//
// With parameters estimated from the data the null distributions of A² and D depend on the
// family (and for the Gamma on the shape), not on the parameter values. The modified
// statistics Z* and D* make the upper-tail points nearly independent of n; the p-values come
// from the formulas and critical-value tables of D'Agostino and Stephens (eds.),
// "Goodness-of-Fit Techniques" (1986), chapter 4 (Stephens): Normal and LogNormal (case 3,
// Z* = A²·(1 + 0.75/n + 2.25/n²), D* = D·(√n - 0.01 + 0.85/√n)); Exponential (Z* = A²·(1 +
// 0.6/n), D* = (D - 0.2/n)·(√n + 0.26 + 0.5/√n)); Weibull (Z* = (1 + 0.2/√n)·A², D* = √n·D);
// Gamma (A² by the shape's table, D* = (√n + 0.3/√n)·D). The Uniform has nothing estimated
// beyond its extremes and is referred to the limiting distributions of A² (Marsaglia and
// Marsaglia 2004) and of √n·D (Kolmogorov 1933). Triangular and Beta have no table: their
// p-value 1.0 is a placeholder that keeps them among the candidates. n is the total weight W.

double LookUpSignificance(double value, const std::vector<double>& criticals,
                          const std::vector<double>& levels) {
    if (criticals.size() != levels.size() || criticals.empty() || MCMV::IsMissing(value)) {
        return kMissing;
    }
    if (value <= criticals.front()) {
        return levels.front();
    }
    if (value >= criticals.back()) {
        return levels.back();
    }
    for (std::size_t j = 1; j < criticals.size(); ++j) {
        if (value == criticals[j]) {
            return levels[j];
        }
        if (value < criticals[j]) {
            const double t = (value - criticals[j - 1]) / (criticals[j] - criticals[j - 1]);
            return levels[j - 1] + t * (levels[j] - levels[j - 1]);
        }
    }
    return levels.back();
}

// A table gives the significance only at its levels: a statistic between two critical values
// has a p-value between their levels, one beyond the table's ends a p-value beyond the first
// or last level. LookUpSignificance's interpolated value keeps its role in the best-fit
// choice; these bounds are what the table actually says.
void LookUpSignificanceBounds(double value, const std::vector<double>& criticals,
                              const std::vector<double>& levels, double& lower, double& upper) {
    lower = kMissing;
    upper = kMissing;
    if (criticals.size() != levels.size() || criticals.empty() || MCMV::IsMissing(value)) {
        return;
    }
    if (value <= criticals.front()) {
        lower = levels.front();
        return;
    }
    if (value >= criticals.back()) {
        upper = levels.back();
        return;
    }
    for (std::size_t j = 1; j < criticals.size(); ++j) {
        if (value == criticals[j]) {
            lower = upper = levels[j];
            return;
        }
        if (value < criticals[j]) {
            lower = std::min(levels[j - 1], levels[j]);
            upper = std::max(levels[j - 1], levels[j]);
            return;
        }
    }
}

// D'Agostino and Stephens (1986), table 4.9: the p-value of Z* for the Normal with mean and
// variance estimated, four exponential-quadratic pieces in Z*.
double AndersonDarlingNormalPValue(double z) {
    if (MCMV::IsMissing(z)) {
        return kMissing;
    }
    if (z <= 0.2) {
        return 1.0 - std::exp(-13.436 + 101.14 * z - 223.73 * z * z);
    }
    if (z <= 0.34) {
        return 1.0 - std::exp(-8.318 + 42.796 * z - 59.938 * z * z);
    }
    if (z <= 0.6) {
        return std::exp(0.9177 - 4.279 * z - 1.38 * z * z);
    }
    if (z <= 153.467) {
        return std::exp(1.2937 - 5.709 * z + 0.0186 * z * z);
    }
    return 0.0;
}

// The same form for the Exponential with its scale estimated (Stephens, in D'Agostino and
// Stephens 1986, section 4.9).
double AndersonDarlingExponentialPValue(double z) {
    if (MCMV::IsMissing(z)) {
        return kMissing;
    }
    if (z <= 0.26) {
        return 1.0 - std::exp(-12.2204 + 67.459 * z - 110.3 * z * z);
    }
    if (z <= 0.51) {
        return 1.0 - std::exp(-6.1327 + 20.218 * z - 18.663 * z * z);
    }
    if (z <= 0.95) {
        return std::exp(0.9209 - 3.353 * z + 0.3 * z * z);
    }
    if (z <= 10.03) {
        return std::exp(0.731 - 3.009 * z + 0.15 * z * z);
    }
    return 0.0;
}

// Marsaglia and Marsaglia (2004), "Evaluating the Anderson-Darling distribution", J. Stat.
// Software 9(2), function adinf: the limiting distribution function of A², within 2e-5 of the
// series of Anderson and Darling (1954) (measured at 40 digits for 0.3 ≤ z ≤ 6). G(z) = 0 for
// z ≤ 0: A² is not negative in the limit, so a non-positive A² is the best possible fit.
double AndersonDarlingAsymptoticCdf(double z) {
    if (MCMV::IsMissing(z)) {
        return kMissing;
    }
    if (z <= 0.0) {
        return 0.0;
    }
    if (z < 2.0) {
        return std::exp(-1.2337141 / z) / std::sqrt(z) *
               (2.00012 +
                (0.247105 - (0.0649821 - (0.0347962 - (0.011672 - 0.00168691 * z) * z) * z) * z) *
                    z);
    }
    return std::exp(-std::exp(
        1.0776 - (2.30695 - (0.43424 - (0.082433 - (0.008056 - 0.0003146 * z) * z) * z) * z) * z));
}

// Kolmogorov (1933): K(x) = Σ_(k=-∞..∞) (-1)^k·exp(-2k²x²), so 1 - K(x) = 2·Σ_(k≥1)
// (-1)^(k-1)·exp(-2k²x²), summed directly (no cancellation against 1). That series needs
// about 1/x terms; below x = 1 the Jacobi theta transformation
// K(x) = (√(2π)/x)·Σ_(k≥1) exp(-(2k-1)²π²/(8x²)) converges in a few terms instead. Both
// are summed until the terms no longer change the sum.
double KolmogorovPValue(double x) {
    if (MCMV::IsMissing(x)) {
        return kMissing;
    }
    if (x <= 0.0) {
        return 1.0;
    }
    constexpr double kPi = 3.14159265358979323846;
    if (x < 1.0) {
        const double f = -kPi * kPi / (8.0 * x * x);
        double sum = 0.0;
        for (int k = 1; k < 100; ++k) {
            const double odd = 2.0 * k - 1.0;
            const double term = std::exp(f * odd * odd);
            sum += term;
            if (term <= 1e-17 * sum) {
                break;
            }
        }
        return 1.0 - std::sqrt(2.0 * kPi) / x * sum;
    }
    double sum = 0.0;
    double sign = 1.0;
    for (int k = 1; k < 100; ++k) {
        const double term = std::exp(-2.0 * k * k * x * x);
        sum += sign * term;
        if (term <= 1e-17 * sum) {
            break;
        }
        sign = -sign;
    }
    return std::min(1.0, 2.0 * sum);
}

namespace {

// Z*, D* and their significance for one family, into `out`; a statistic that is missing is
// left out.

void NormalSignificance(DFCEdfSignificance& out, double n, double a2, double d) {
    const double rootN = std::sqrt(n);
    static const std::vector<double> kCrit = {0.775, 0.819, 0.895, 0.995, 1.035};
    static const std::vector<double> kLevels = {0.15, 0.10, 0.05, 0.025, 0.01};
    if (!MCMV::IsMissing(a2)) {
        out.fADZStar = a2 * (1.0 + 0.75 / n + 2.25 / (n * n));
        out.fADPValue = AndersonDarlingNormalPValue(out.fADZStar);
    }
    if (!MCMV::IsMissing(d)) {
        out.fKSDStat = d * (rootN - 0.01 + 0.85 / rootN);
        out.fKSPValue = LookUpSignificance(out.fKSDStat, kCrit, kLevels);
        LookUpSignificanceBounds(out.fKSDStat, kCrit, kLevels, out.fKSPLower, out.fKSPUpper);
    }
}

void WeibullSignificance(DFCEdfSignificance& out, double rootN, double a2, double d) {
    static const std::vector<double> kADCrit = {0.474, 0.637, 0.757, 0.877, 1.038};
    static const std::vector<double> kADLevels = {0.25, 0.10, 0.05, 0.025, 0.01};
    static const std::vector<double> kKSCrit = {1.372, 1.477, 1.557, 1.671};
    static const std::vector<double> kKSLevels = {0.10, 0.05, 0.025, 0.01};
    if (!MCMV::IsMissing(a2)) {
        out.fADZStar = (1.0 + 0.2 / rootN) * a2;
        out.fADPValue = LookUpSignificance(out.fADZStar, kADCrit, kADLevels);
        LookUpSignificanceBounds(out.fADZStar, kADCrit, kADLevels, out.fADPLower, out.fADPUpper);
    }
    if (!MCMV::IsMissing(d)) {
        out.fKSDStat = rootN * d;
        out.fKSPValue = LookUpSignificance(out.fKSDStat, kKSCrit, kKSLevels);
        LookUpSignificanceBounds(out.fKSDStat, kKSCrit, kKSLevels, out.fKSPLower, out.fKSPUpper);
    }
}

//! The A² table is chosen by the Gamma's shape.
void GammaSignificance(DFCEdfSignificance& out, double rootN, double a2, double d, double shape) {
    static const std::vector<double> kADLevels = {0.25, 0.10, 0.05, 0.025, 0.01, 0.005};
    static const std::vector<double> kADCritSmall = {0.486, 0.657, 0.786, 0.917, 1.092, 1.227};
    static const std::vector<double> kADCritMid = {0.473, 0.637, 0.759, 0.883, 1.048, 1.173};
    static const std::vector<double> kADCritLarge = {0.470, 0.631, 0.752, 0.873, 1.035, 1.159};
    static const std::vector<double> kKSCrit = {0.74, 0.78, 0.80, 0.858, 0.928, 0.99, 1.069, 1.13};
    static const std::vector<double> kKSLevels = {0.25, 0.20, 0.15, 0.10, 0.05, 0.025, 0.01, 0.005};
    if (!MCMV::IsMissing(a2) && !MCMV::IsMissing(shape)) {
        const std::vector<double>& crit =
            shape <= 1.0 ? kADCritSmall : (shape <= 8.0 ? kADCritMid : kADCritLarge);
        out.fADPValue = LookUpSignificance(a2, crit, kADLevels);
        LookUpSignificanceBounds(a2, crit, kADLevels, out.fADPLower, out.fADPUpper);
    }
    if (!MCMV::IsMissing(d)) {
        out.fKSDStat = (rootN + 0.3 / rootN) * d;
        out.fKSPValue = LookUpSignificance(out.fKSDStat, kKSCrit, kKSLevels);
        LookUpSignificanceBounds(out.fKSDStat, kKSCrit, kKSLevels, out.fKSPLower, out.fKSPUpper);
    }
}

} // namespace

DFCEdfSignificance ComputeEdfSignificance(DistType type, double n, double a2, double d,
                                          double shape) {
    DFCEdfSignificance out;
    out.fADZStar = out.fADPValue = out.fKSDStat = out.fKSPValue = kMissing;
    const bool hasAD = !MCMV::IsMissing(a2);
    const bool hasKS = !MCMV::IsMissing(d);
    const double rootN = std::sqrt(n);
    switch (type) {
    case kDistLognormal:
    case kDistNormal:
        NormalSignificance(out, n, a2, d);
        break;
    case kDistTriangular:
    case kDistBeta:
        if (hasAD) {
            out.fADPValue = 1.0;
        }
        if (hasKS) {
            out.fKSPValue = 1.0;
        }
        break;
    case kDistUniform:
        if (hasAD) {
            out.fADZStar = a2;
            out.fADPValue = 1.0 - AndersonDarlingAsymptoticCdf(a2);
        }
        if (hasKS) {
            out.fKSDStat = rootN * d;
            out.fKSPValue = KolmogorovPValue(out.fKSDStat);
        }
        break;
    case kDistWeibull:
        WeibullSignificance(out, rootN, a2, d);
        break;
    case kDistGamma:
        GammaSignificance(out, rootN, a2, d, shape);
        break;
    case kDistExponential: {
        static const std::vector<double> kCrit = {0.926, 0.995, 1.094, 1.184, 1.298};
        static const std::vector<double> kLevels = {0.15, 0.10, 0.05, 0.025, 0.01};
        if (hasAD) {
            out.fADZStar = a2 * (1.0 + 0.6 / n);
            out.fADPValue = AndersonDarlingExponentialPValue(out.fADZStar);
        }
        if (hasKS) {
            out.fKSDStat = (d - 0.2 / n) * (rootN + 0.26 + 0.5 / rootN);
            out.fKSPValue = LookUpSignificance(out.fKSDStat, kCrit, kLevels);
            LookUpSignificanceBounds(out.fKSDStat, kCrit, kLevels, out.fKSPLower, out.fKSPUpper);
        }
        break;
    }
    default:
        break;
    }
    out.fADZStar = Finite(out.fADZStar);
    out.fADPValue = Finite(out.fADPValue);
    out.fKSDStat = Finite(out.fKSDStat);
    out.fKSPValue = Finite(out.fKSPValue);
    return out;
}

} // namespace MCMCSP_800
