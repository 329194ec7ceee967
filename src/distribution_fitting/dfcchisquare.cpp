// The chi-square test of a discrete candidate (its bin probabilities and Cochran's pooling),
// the count log-likelihood, and the information criteria of every candidate.
#include "distribution_fitting/dfcfitgoodness.h"

#include "mccommon/mcmv.h"
#include "mcmath/mcdistfun.h"

#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCMath_800::MCMathPolicy;
using namespace MCSPConst;

namespace {

constexpr double kMissing = MCMV::Missing();
//! Expected bin counts below this make the chi-square approximation doubtful (Cochran 1954).
constexpr double kMinExpected = 5.0;

//! A number from a Boost evaluation, with anything that is not finite made missing.
double Finite(double x) {
    return std::isfinite(x) ? x : kMissing;
}


// ------------------------------------------------------------------------------------------
// Chi-square helpers

//! P(χ²_df > x) = Q(df/2, x/2), the regularised upper incomplete gamma function, evaluated
//! directly rather than as 1 - P so that small p-values keep their relative accuracy. Missing
//! when df ≤ 0 or x is not a number.
double ChiSquareUpperTail(double x, double df) {
    if (!(df > 0.0) || !std::isfinite(df) || !std::isfinite(x)) {
        return kMissing;
    }
    if (x <= 0.0) {
        return 1.0;
    }
    return Finite(boost::math::gamma_q(0.5 * df, 0.5 * x, MCMathPolicy()));
}

//! The probabilities of the chi-square bins of one discrete candidate, from its row of the
//! family table. The last bin of the NegBin and the Poisson holds their upper tail P(X ≥ c),
//! which equals 1 minus the sum of the bins before it but is evaluated directly (the
//! difference would lose every digit of a small tail, or even turn negative). Binomial bins
//! above n are impossible values (probability 0).
class DFCBinProbabilities {
public:
    DFCBinProbabilities(DistType type, const std::vector<double>& params)
        : fType(type), fParams(params), fpFamily(MCSPFindDistFamily(type)) {
        fbValid = fpFamily != nullptr && fpFamily->fbDiscrete && fpFamily->IsValid(fParams);
    }

    //! P_c of bin c; `last` marks the last bin. Missing or 0 when the parameters admit no
    //! probability.
    double operator()(std::int64_t c, bool last) const {
        const auto k = static_cast<double>(c);
        if (fType == kDistBinomial) {
            // A single trial leaves no degree of freedom for the test.
            if (!fbValid || !(fParams[0] > 1.0) || k > fParams[0]) {
                return 0.0;
            }
        } else if (fType != kDistNegbinomial && fType != kDistPoisson) {
            return 0.0;
        } else if (!fbValid) {
            return kMissing;
        } else if (last) {
            return c == 0 ? 1.0 : fpFamily->fCcdf(fParams.data(), k - 1.0);
        }
        const double lnP = fpFamily->fLogDensity(fParams.data(), k);
        return MCMV::IsMissing(lnP) ? kMissing : Finite(std::exp(lnP));
    }

private:
    DistType fType;                 //!< candidate type
    std::vector<double> fParams;    //!< the candidate's parameters
    const MCSPDistFamily* fpFamily; //!< its row of the family table
    bool fbValid = false;           //!< the parameters are inside the family's domain
};

//! Pearson's statistic over pooled bins (Cochran 1954, "Some methods for strengthening the
//! common χ² tests", Biometrics 10, 417-451): adjacent bins are merged from the lowest value
//! upwards until the group's expected count reaches kMinExpected; a last group short of it joins
//! the group before it. Bins are added in order; the last closed group is held back so that the
//! short remainder can still join it.
class DFCChiSquarePooling {
public:
    void Add(double observed, double expected) {
        fOpenO += observed;
        fOpenE += expected;
        if (fOpenE >= kMinExpected) {
            Close();
        }
    }
    //! The statistic; `nGroups` receives the number of groups.
    double Finish(int& nGroups) {
        if (fOpenE > 0.0 || fOpenO > 0.0) {
            if (fbHeld) {
                fHeldO += fOpenO;
                fHeldE += fOpenE;
            } else {
                Close();
            }
        }
        if (fbHeld) {
            fStatistic += Term(fHeldO, fHeldE);
        }
        nGroups = fNGroups;
        return fStatistic;
    }

private:
    static double Term(double o, double e) { return (o - e) * (o - e) / e; }
    void Close() {
        if (fbHeld) {
            fStatistic += Term(fHeldO, fHeldE);
        }
        fHeldO = fOpenO;
        fHeldE = fOpenE;
        fbHeld = true;
        ++fNGroups;
        fOpenO = 0.0;
        fOpenE = 0.0;
    }

    double fOpenO = 0.0;     //!< observed weight of the open group
    double fOpenE = 0.0;     //!< its expected count
    double fHeldO = 0.0;     //!< observed weight of the last closed group
    double fHeldE = 0.0;     //!< its expected count
    bool fbHeld = false;     //!< a closed group is held back
    int fNGroups = 0;        //!< groups closed
    double fStatistic = 0.0; //!< Σ over the groups before the held one
};

} // namespace

// ------------------------------------------------------------------------------------------
// Chi-square test
//
// Pearson's statistic X² = Σ_c (O_c - E_c)²/E_c over the bins c = 0 .. B-1 with the observed
// weighted counts O_c and the expected counts E_c = P_c·W, compared with χ² on U - 1 - q
// degrees of freedom, q the number of estimated parameters (Pearson 1900; Cochran 1952,
// "The χ² test of goodness of fit", Ann. Math. Statist. 23, 315-345). The upper end U is n + 1
// for the Binomial and the largest value + 1 for NegBin and Poisson, and B = max(K, U) with K
// the number of observed categories. A bin of probability 0 with observations makes the
// statistic infinite: the candidate cannot describe the data and gets no statistic.

DFCChiSquareResult ComputeChiSquareFit(DistType type, const std::vector<double>& params,
                                       const std::vector<double>& counts, double totalWeight,
                                       double maximum) {
    DFCChiSquareResult result{kMissing, kMissing, kMissing, 0, 0, false};
    double upper = 1.0;
    int nEstimated = 0;
    switch (type) {
    case kDistBinomial:
        upper = (params.empty() ? kMissing : params[0]) + 1.0;
        nEstimated = 2;
        break;
    case kDistNegbinomial:
        upper = maximum + 1.0;
        nEstimated = 2;
        break;
    case kDistPoisson:
        upper = maximum + 1.0;
        nEstimated = 1;
        break;
    default:
        break;
    }
    // Bins beyond the largest int are out of reach of any count vector; the loop below ends
    // long before them, where the probabilities underflow to 0.
    const double upperBins =
        std::isfinite(upper) ? std::min(std::floor(upper + 0.5), 2147483647.0) : 1.0;
    const auto nBins = std::max<std::int64_t>(static_cast<std::int64_t>(counts.size()),
                                              static_cast<std::int64_t>(std::max(upperBins, 1.0)));
    const DFCBinProbabilities probability(type, params);
    double statistic = 0.0;
    DFCChiSquarePooling pooled;
    for (std::int64_t c = 0; c < nBins; ++c) {
        const double p = probability(c, c == nBins - 1);
        if (!(p > 0.0)) {
            result.fbZeroProbability = true;
            result.fNBins = static_cast<int>(c + 1);
            return result;
        }
        const double expected = p * totalWeight;
        if (expected < kMinExpected) {
            ++result.fNLowExpected;
        }
        const double observed = c < static_cast<std::int64_t>(counts.size())
                                    ? counts[static_cast<std::size_t>(c)]
                                    : 0.0;
        const double diff = observed - expected;
        statistic += diff * diff / expected;
        pooled.Add(observed, expected);
    }
    result.fNBins = static_cast<int>(nBins);
    result.fStatistic = Finite(statistic);
    result.fDegreesOfFreedom = upper - 1.0 - nEstimated;
    result.fPValue = ChiSquareUpperTail(result.fStatistic, result.fDegreesOfFreedom);
    if (!MCMV::IsMissing(result.fStatistic)) {
        result.fPooledStatistic = Finite(pooled.Finish(result.fNPooledBins));
        result.fPooledDegreesOfFreedom = result.fNPooledBins - 1.0 - nEstimated;
        result.fPooledPValue =
            ChiSquareUpperTail(result.fPooledStatistic, result.fPooledDegreesOfFreedom);
    }
    return result;
}

double ComputeCountLogLikelihood(DistType type, const std::vector<double>& params,
                                 const std::vector<double>& counts) {
    const MCSPDistFamily* family = MCSPFindDistFamily(type);
    if (family == nullptr || !family->fbDiscrete || !family->HasDensity(params)) {
        return kMissing;
    }
    double sum = 0.0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        if (counts[c] > 0.0) {
            const double lnP = family->fLogDensity(params.data(), static_cast<double>(c));
            if (MCMV::IsMissing(lnP)) {
                return kMissing;
            }
            sum += counts[c] * lnP;
        }
    }
    return sum;
}

// ------------------------------------------------------------------------------------------
// Likelihood and information criteria
//
// ln L = Σ w_i·ln f(x_i) with frequency weights (integer weights equal repeated rows), n = W;
// AIC = 2k - 2·ln L (Akaike 1974), BIC = k·ln n - 2·ln L (Schwarz 1978), AICc = AIC +
// 2k(k + 1)/(n - k - 1) (Hurvich and Tsai 1989), k the number of parameters estimated from the
// data. These are the definitions of fitdistrplus's gofstat and logLik as well.

DFCInfoCriteria ComputeInfoCriteria(double logLik, int k, double n) {
    DFCInfoCriteria out{kMissing, kMissing, kMissing};
    if (MCMV::IsMissing(logLik) || !std::isfinite(logLik) || !(n > 0.0)) {
        return out;
    }
    const double kd = static_cast<double>(k);
    out.fAIC = 2.0 * kd - 2.0 * logLik;
    out.fBIC = kd * std::log(n) - 2.0 * logLik;
    if (n - kd - 1.0 > 0.0) {
        out.fAICc = out.fAIC + 2.0 * kd * (kd + 1.0) / (n - kd - 1.0);
    }
    return out;
}

int CountEstimatedParams(DistType type, const std::vector<double>& params) {
    switch (type) {
    case kDistPoisson:
    case kDistExponential:
    case kDistBernoulli:
        return 1;
    case kDistTriangular:
        return 3;
    case kDistWeibull:
        return params.size() > 2 && params[2] != 0.0 ? 3 : 2;
    default:
        return 2;
    }
}

void SetLikelihoodResults(DFCOutputStats::DFCVarDistElement& element, double logLik, double n) {
    element.fNEstimatedParams = CountEstimatedParams(element.fDistType, element.fDistParams);
    element.fLogLikelihood = kMissing;
    element.fLogLikReason.clear();
    if (MCMV::IsMissing(logLik)) {
        element.fLogLikReason = "the density could not be evaluated";
    } else if (logLik == -std::numeric_limits<double>::infinity()) {
        element.fLogLikReason = "the density is 0 at a sample value";
    } else if (!std::isfinite(logLik)) {
        element.fLogLikReason = "the density is unbounded at a sample value";
    } else {
        element.fLogLikelihood = logLik;
    }
    const DFCInfoCriteria ic =
        ComputeInfoCriteria(element.fLogLikelihood, element.fNEstimatedParams, n);
    element.fAIC = ic.fAIC;
    element.fBIC = ic.fBIC;
    element.fAICc = ic.fAICc;
}

} // namespace MCMCSP_800
