#include "distribution_fitting/dfcfitdiagnostics.h"

#include "distribution_fitting/dfcfitgoodness.h"

#include "mccommon/largebuffer.h"
#include "mccommon/mcmv.h"
#include "mcmath/mcdistfun.h"
#include "simulation_common/mcspdistfamily.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using namespace MCSPConst;

namespace {

//! Relative step of the first difference quotient; the second uses half of it.
constexpr double kRelativeStep = 1e-3;
//! Smallest relative step tried when a larger one leaves the parameter space.
constexpr double kSmallestStep = 1e-6;

//! The second derivatives of ln L in the estimated parameters `idx` at `params`, by central
//! differences with steps h_j = η·|θ_j| (η·1 at θ_j = 0):
//!   H_jj(h) = [L(θ + h_j e_j) - 2L(θ) + L(θ - h_j e_j)] / h_j²
//!   H_jk(h) = [L(θ + h_j e_j + h_k e_k) - L(θ + h_j e_j - h_k e_k)
//!              - L(θ - h_j e_j + h_k e_k) + L(θ - h_j e_j - h_k e_k)] / (4 h_j h_k)
//! both with an error c·h² + O(h⁴), removed by Richardson's extrapolation
//! H = (4·H(h/2) - H(h))/3 (Richardson 1911; Dennis and Schnabel 1983, sec. 5.6). With
//! η = 1e-3, the rounding error of a sum of n terms of size c is about c·ε/η² ≈ 1e-10·c
//! relative, the truncation error O(η⁴): far inside the 1e-3 asked of a standard error.
//! False when a perturbed vector is invalid even at the smallest step, or ln L is not finite.
bool DifferenceHessian(const std::vector<double>& params, const std::vector<std::size_t>& idx,
                       const std::function<double(const std::vector<double>&)>& logLik,
                       const std::function<bool(const std::vector<double>&)>& isValid,
                       Eigen::MatrixXd& hessian) {
    const std::size_t m = idx.size();
    double eta = kRelativeStep;
    std::vector<double> step(m);
    bool ok = false;
    while (!ok && eta >= kSmallestStep) {
        ok = true;
        for (std::size_t j = 0; j < m && ok; ++j) {
            const double theta = params[idx[j]];
            step[j] = eta * (theta != 0.0 ? std::fabs(theta) : 1.0);
            for (double sign : {-1.0, 1.0}) {
                std::vector<double> p = params;
                p[idx[j]] = theta + sign * step[j];
                ok = ok && isValid(p);
            }
        }
        if (!ok) {
            eta /= 10.0;
        }
    }
    if (!ok) {
        return false;
    }
    const double l0 = logLik(params);
    if (!std::isfinite(l0)) {
        return false;
    }
    bool finite = true;
    const auto at = [&](std::size_t j, double dj, std::size_t k, double dk) {
        std::vector<double> p = params;
        p[idx[j]] += dj;
        p[idx[k]] += dk;
        const double l = logLik(p);
        finite = finite && std::isfinite(l);
        return l;
    };
    const auto estimate = [&](double scale) {
        Eigen::MatrixXd h(m, m);
        for (std::size_t j = 0; j < m; ++j) {
            const double hj = step[j] * scale;
            h(j, j) = (at(j, hj, j, 0.0) - 2.0 * l0 + at(j, -hj, j, 0.0)) / (hj * hj);
            for (std::size_t k = 0; k < j; ++k) {
                const double hk = step[k] * scale;
                h(j, k) = (at(j, hj, k, hk) - at(j, hj, k, -hk) - at(j, -hj, k, hk) +
                           at(j, -hj, k, -hk)) /
                          (4.0 * hj * hk);
                h(k, j) = h(j, k);
            }
        }
        return h;
    };
    const Eigen::MatrixXd coarse = estimate(1.0);
    const Eigen::MatrixXd fine = estimate(0.5);
    hessian = (4.0 * fine - coarse) / 3.0;
    return finite && hessian.allFinite();
}

} // namespace

std::vector<bool> RegularMLParams(DistType type, const std::vector<double>& params,
                                  std::string& reason) {
    reason.clear();
    std::vector<bool> estimated(params.size(), false);
    const auto mark = [&](std::initializer_list<std::size_t> which) {
        for (std::size_t i : which) {
            if (i < estimated.size()) {
                estimated[i] = true;
            }
        }
    };
    switch (type) {
    case kDistNormal:
    case kDistLognormal:
    case kDistGamma:
    case kDistBeta:
        mark({0, 1});
        break;
    case kDistExponential:
    case kDistPoisson:
        mark({0});
        break;
    case kDistWeibull:
        mark({0, 1});
        if (params.size() > 2 && params[2] != 0.0) {
            reason = "the location is set below the sample minimum, not estimated by maximum "
                     "likelihood; the errors of scale and shape are conditional on it";
        }
        break;
    case kDistBinomial:
        mark({1});
        reason = "n is a moment estimate held fixed; the error of p is conditional on it";
        break;
    case kDistNegbinomial:
        mark({1});
        reason = "the threshold is a whole number held fixed; the error of p is conditional on "
                 "it";
        break;
    case kDistUniform:
        reason = "the endpoints are the sample extremes, not a regular maximum-likelihood "
                 "estimate";
        break;
    case kDistTriangular:
        reason = "the endpoints are the sample extremes and the mode a moment estimate, not a "
                 "regular maximum-likelihood estimate";
        break;
    default:
        reason = "no parametric family";
        break;
    }
    return estimated;
}

DFCStdErrors ComputeStdErrors(const std::vector<double>& params, const std::vector<bool>& estimated,
                              const std::function<double(const std::vector<double>&)>& logLik,
                              const std::function<bool(const std::vector<double>&)>& isValid) {
    const std::size_t k = params.size();
    DFCStdErrors out;
    out.fvStdErrors.assign(k, MCMV::Missing());
    out.fvCorrelations.assign(k * k, MCMV::Missing());
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < k && i < estimated.size(); ++i) {
        if (estimated[i]) {
            idx.push_back(i);
        }
    }
    if (idx.empty()) {
        return out;
    }
    Eigen::MatrixXd hessian;
    if (!DifferenceHessian(params, idx, logLik, isValid, hessian)) {
        out.fReason = "the log-likelihood is not finite near the estimate";
        return out;
    }
    const Eigen::MatrixXd information = -hessian;
    const Eigen::LLT<Eigen::MatrixXd> llt(information);
    if (llt.info() != Eigen::Success) {
        out.fReason = "the observed information is not positive definite: the estimate is not "
                      "an interior maximum";
        return out;
    }
    const Eigen::MatrixXd cov =
        llt.solve(Eigen::MatrixXd::Identity(information.rows(), information.cols()));
    for (std::size_t a = 0; a < idx.size(); ++a) {
        out.fvStdErrors[idx[a]] = std::sqrt(cov(a, a));
    }
    for (std::size_t a = 0; a < idx.size(); ++a) {
        for (std::size_t b = 0; b < idx.size(); ++b) {
            out.fvCorrelations[idx[a] * k + idx[b]] =
                a == b ? 1.0 : cov(a, b) / std::sqrt(cov(a, a) * cov(b, b));
        }
    }
    return out;
}

void ComputeSampleQuantiles(const DFCSortedSample& sample, std::vector<double>& quantiles,
                            std::vector<double>& probs) {
    quantiles.assign(kDFCPlotPoints, MCMV::Missing());
    probs.assign(kDFCPlotPoints, MCMV::Missing());
    const double total = sample.fTotalWeight;
    if (sample.fN == 0 || !(total > 0.0)) {
        return;
    }
    // Runs of equal values: every position whose target p_i·W the run's cumulative weight
    // reaches takes the run's value, and the EDF there is that cumulative weight over W. A
    // relative slack of 1e-12 keeps a target that equals a sum of weights from rounding past it.
    // Each value is read once and each target computed once: this runs for every candidate.
    const auto targetOf = [total](int k) { return (k + 1.0) / (kDFCPlotPoints + 1.0) * total; };
    int next = 0;
    double target = targetOf(next);
    double cum = 0.0;
    std::size_t i = 0;
    double value = sample.Value(0);
    while (i < sample.fN && next < kDFCPlotPoints) {
        double following = value;
        do {
            cum += sample.Weight(i);
            ++i;
            following = i < sample.fN ? sample.Value(i) : value;
        } while (i < sample.fN && following == value);
        const bool last = i == sample.fN;
        while (next < kDFCPlotPoints && (last || target <= cum * (1.0 + 1e-12))) {
            quantiles[static_cast<std::size_t>(next)] = value;
            probs[static_cast<std::size_t>(next)] = std::min(cum / total, 1.0);
            ++next;
            target = targetOf(next);
        }
        value = following;
    }
}

// ------------------------------------------------------------------------------------------
// ln L from sums
//
// The observed information evaluates ln L = Σ w·ln f(x; θ) at 17 parameter vectors near the
// estimate of a two-parameter candidate (two Richardson levels of the central differences).
// For the exponential families ln L depends on the sample only through a few sums:
//   Normal(μ, σ):      -Q(μ)/(2σ²) - W·(ln σ + ln √(2π)),     Q(θ) = Σ w·(x - θ)²
//   LogNormal(a, b):   -Q(ln a)/(2b²) - Σ w·ln x - W·(ln b + ln √(2π)),  with ln x for x in Q
//   Gamma(k, β):       W·(k·ln β - ln Γ(k)) + (k - 1)·Σ w·ln x - β·Σ w·x
//   Beta(a, b):        (a - 1)·Σ w·ln x + (b - 1)·Σ w·ln(1 - x) - W·ln B(a, b)
//   Exponential(λ):    W·ln λ - λ·Σ w·x
// Q(θ) = Σ w·(t - m)² + 2(m - θ)·Σ w·(t - m) + (m - θ)²·W about a middle value m, which keeps
// the digits that Σ w·t² - 2θ·Σ w·t + θ²·W would cancel. The Weibull (scale a, shape b,
// location c held) is W·ln(b/a) + (b - 1)·(Σ w·ln(x - c) - W·ln a) - Σ w·((x - c)/a)^b, whose
// last sum is exp(b·(r - ln a))·Σ w·exp(b·v) with v = ln(x - c) - r, r the estimate's ln a:
// one pass of exponentials per distinct shape, of which the differences use five.

namespace {

//! ln √(2π).
constexpr long double kLnSqrtTwoPiL = 0.918938533204672741780329736406L;

//! The sums ln L is a function of; ln L is evaluated from them in long double so that its
//! differences at steps of 1e-3 keep their digits.
struct LogLikSums {
    long double fW = 0.0L;      //!< Σ w
    long double fX = 0.0L;      //!< Σ w·x
    long double fLn = 0.0L;     //!< Σ w·ln x (the Weibull's ln(x - c))
    long double fLn1m = 0.0L;   //!< Σ w·ln(1 - x)
    long double fCentre = 0.0L; //!< m, a middle value of t (x for the Normal, else ln x)
    long double fD = 0.0L;      //!< Σ w·(t - m)
    long double fDD = 0.0L;     //!< Σ w·(t - m)²
    //! Σ w·(t - θ)².
    long double Squares(long double theta) const {
        const long double d = fCentre - theta;
        return fDD + 2.0L * d * fD + d * d * fW;
    }
};

//! Values whose logarithms or exponentials are taken at once.
constexpr std::size_t kLogLikBlock = 256;

//! Σ w·exp(b·v) of the Weibull, kept per shape b.
struct WeibullPowers {
    MCCommon_800::LargeVector<double> fV;                    //!< ln(x - c) - r
    MCCommon_800::LargeVector<double> fW;                    //!< the weights, empty: all 1
    double fRef = 0.0;                                       //!< r
    mutable std::vector<std::pair<double, long double>> fBy; //!< (b, Σ w·exp(b·v))
    long double Sum(double b) const {
        for (const auto& e : fBy) {
            if (e.first == b) {
                return e.second;
            }
        }
        // The exponentials a block at a time (vectorised), summed in order.
        long double sum = 0.0L;
        std::array<double, kLogLikBlock> e;
        for (std::size_t start = 0; start < fV.size(); start += kLogLikBlock) {
            const std::size_t m = std::min(kLogLikBlock, fV.size() - start);
            DFCScaledExps(fV.data() + start, m, b, e.data());
            for (std::size_t j = 0; j < m; ++j) {
                sum += static_cast<long double>(fW.empty() ? 1.0 : fW[start + j]) * e[j];
            }
        }
        fBy.emplace_back(b, sum);
        return sum;
    }
};

//! True when x lies inside the open support of `type` (the Weibull's above `location`).
bool InsideSupport(DistType type, double x, double location) {
    switch (type) {
    case kDistNormal:
        return std::isfinite(x);
    case kDistExponential:
        return x >= 0.0 && std::isfinite(x);
    case kDistBeta:
        return x > 0.0 && x < 1.0;
    case kDistWeibull:
        return x > location && std::isfinite(x);
    default:
        return x > 0.0 && std::isfinite(x);
    }
}

long double LnGammaL(double x) {
    return boost::math::lgamma(x, MCMath_800::MCMathPolicy());
}

//! ln L at `p` (a vector with a density) from the sums.
long double SumLogDensity(DistType type, const LogLikSums& s, const WeibullPowers* weibull,
                          const std::vector<double>& p) {
    const long double p0 = p[0];
    const long double p1 = p.size() > 1 ? p[1] : 0.0L;
    switch (type) {
    case kDistNormal:
        return -0.5L * s.Squares(p0) / (p1 * p1) - s.fW * (std::log(p1) + kLnSqrtTwoPiL);
    case kDistLognormal:
        return -0.5L * s.Squares(std::log(p0)) / (p1 * p1) - s.fLn -
               s.fW * (std::log(p1) + kLnSqrtTwoPiL);
    case kDistGamma:
        return s.fW * (p0 * std::log(p1) - LnGammaL(p[0])) + (p0 - 1.0L) * s.fLn - p1 * s.fX;
    case kDistBeta:
        return (p0 - 1.0L) * s.fLn + (p1 - 1.0L) * s.fLn1m -
               s.fW * (LnGammaL(p[0]) + LnGammaL(p[1]) - LnGammaL(p[0] + p[1]));
    case kDistExponential:
        return s.fW * std::log(p0) - p0 * s.fX;
    case kDistWeibull: {
        const long double lnA = std::log(p0);
        return s.fW * (std::log(p1) - lnA) + (p1 - 1.0L) * (s.fLn - s.fW * lnA) -
               std::exp(p1 * (weibull->fRef - lnA)) * weibull->Sum(p[1]);
    }
    default:
        break;
    }
    return MCMV::Missing();
}

//! The sums of ln L's closed forms over `sample`, t measured from `centre`, and the Weibull's
//! powers when `weibull` is given; false when a value lies outside the support.
bool SumSample(DistType type, const DFCSortedSample& sample, double location, double centre,
               LogLikSums& s, WeibullPowers* weibull) {
    // Plain double sums: an error in a sum is a constant of ln L's formula, smooth in the
    // parameters, so it does not enter the differences beyond its own relative size.
    const bool logs = type != kDistNormal && type != kDistExponential;
    double sw = 0.0;
    double sx = 0.0;
    double sLn = 0.0;
    double sLn1m = 0.0;
    double sd = 0.0;
    double sdd = 0.0;
    // The logarithms a block at a time (vectorised), the sums in order.
    std::array<double, kLogLikBlock> xs;
    std::array<double, kLogLikBlock> lns{};
    for (std::size_t i = 0; i < sample.fN; ++i) {
        const std::size_t j = i % kLogLikBlock;
        if (j == 0) {
            const std::size_t m = std::min(kLogLikBlock, sample.fN - i);
            for (std::size_t k = 0; k < m; ++k) {
                xs[k] = sample.Value(i + k);
                if (!InsideSupport(type, xs[k], location)) {
                    return false;
                }
            }
            if (logs) {
                DFCShiftedLogs(xs.data(), m, location, lns.data());
            }
        }
        const double x = xs[j];
        const double w = sample.Weight(i);
        const double lnX = lns[j];
        const double d = (type == kDistNormal ? x : lnX) - centre;
        sw += w;
        sx += w * x;
        sLn += w * lnX;
        sd += w * d;
        sdd += w * d * d;
        if (type == kDistBeta) {
            sLn1m += w * std::log1p(-x);
        }
        if (weibull) {
            weibull->fV.push_back(lnX - weibull->fRef);
            if (w != 1.0 && weibull->fW.empty()) {
                weibull->fW.assign(i, 1.0); // the weights are kept from the first that is not 1
            }
            if (!weibull->fW.empty()) {
                weibull->fW.push_back(w);
            }
        }
    }
    s.fW = sw;
    s.fX = sx;
    s.fLn = sLn;
    s.fLn1m = sLn1m;
    s.fCentre = centre;
    s.fD = sd;
    s.fDD = sdd;
    return true;
}

} // namespace

std::function<double(const std::vector<double>&)>
MakeSampleLogLik(DistType type, const std::vector<double>& params, const DFCSortedSample& sample) {
    const MCSPDistFamily* family = MCSPFindDistFamily(type);
    const bool closed = type == kDistNormal || type == kDistLognormal || type == kDistGamma ||
                        type == kDistBeta || type == kDistExponential || type == kDistWeibull;
    if (!closed || family == nullptr || !family->HasDensity(params) || sample.fN == 0) {
        return {};
    }
    const double location = type == kDistWeibull ? params[2] : 0.0;
    std::shared_ptr<WeibullPowers> weibull;
    if (type == kDistWeibull) {
        weibull = std::make_shared<WeibullPowers>();
        weibull->fRef = std::log(params[0]);
        weibull->fV.reserve(sample.fN);
    }
    const double middle = sample.Value(sample.fN / 2);
    const double centre =
        type == kDistNormal ? middle : (middle > location ? std::log(middle) : 0.0);
    LogLikSums s;
    if (!SumSample(type, sample, location, centre, s, weibull.get())) {
        return {};
    }
    const auto sums = std::make_shared<const LogLikSums>(s);
    return [type, family, location, sums, weibull](const std::vector<double>& p) {
        if (!family->HasDensity(p) || (type == kDistWeibull && p[2] != location)) {
            return MCMV::Missing();
        }
        return static_cast<double>(SumLogDensity(type, *sums, weibull.get(), p));
    };
}

void SetFitDiagnostics(DFCOutputStats::DFCVarDistElement& element, const DFCSortedSample& sample,
                       const std::function<double(const std::vector<double>&)>& logLik) {
    DFCSampleQuantiles sampleQuantiles;
    ComputeSampleQuantiles(sample, sampleQuantiles.fvQuantiles, sampleQuantiles.fvProbs);
    SetFitDiagnostics(element, sampleQuantiles, logLik);
}

void SetFitDiagnostics(DFCOutputStats::DFCVarDistElement& element,
                       const DFCSampleQuantiles& sampleQuantiles,
                       const std::function<double(const std::vector<double>&)>& logLik) {
    const MCSPDistFamily* family = MCSPFindDistFamily(element.fDistType);
    const std::vector<double>& params = element.fDistParams;
    if (!family || !family->HasDensity(params)) {
        return;
    }
    std::string reason;
    const std::vector<bool> estimated = RegularMLParams(element.fDistType, params, reason);
    const DFCStdErrors se =
        ComputeStdErrors(params, estimated, logLik,
                         [family](const std::vector<double>& p) { return family->HasDensity(p); });
    element.fvStdErrors = se.fvStdErrors;
    element.fvParamCorrelations = se.fvCorrelations;
    element.fStdErrorReason = se.fReason.empty() ? reason : se.fReason;

    element.fvPlotSampleQuantiles = sampleQuantiles.fvQuantiles;
    element.fvPlotSampleProbs = sampleQuantiles.fvProbs;
    element.fvPlotFittedQuantiles.assign(kDFCPlotPoints, MCMV::Missing());
    element.fvPlotFittedProbs.assign(kDFCPlotPoints, MCMV::Missing());
    for (int i = 0; i < kDFCPlotPoints; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        element.fvPlotFittedQuantiles[ui] =
            family->fQuantile(params.data(), (i + 1.0) / (kDFCPlotPoints + 1.0));
        const double x = element.fvPlotSampleQuantiles[ui];
        if (!MCMV::IsMissing(x)) {
            element.fvPlotFittedProbs[ui] = family->fCdf(params.data(), x);
        }
    }
}

} // namespace MCMCSP_800
