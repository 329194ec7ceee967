#include "mcmath/mcdistfun.h"
#include "mcmath/mcquantile.h"

#include "mccommon/mcmv.h"
#include "mctolerance.h"

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/gamma.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using MCCommon_800::MCMV;
using MCMath_800::MCBetaQuantile;
using MCMath_800::MCGammaQuantile;
using MCMath_800::MCMathPolicy;
using MCMath_800::MCNormalQuantile;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
//! The stated accuracy of the prepared quantiles against Boost's inverse.
constexpr double kRel = 1e-12;

//! Probabilities from 1e-12 to 1 − 1e-12, evenly in s = ln(p/(1 − p)) and off the table's
//! nodes, so the interpolation, the fallback beyond |s| = 23 and both halves are all met; and
//! far tails. Each p is also the upper-tail q of Complement(q), the quantile at 1 − q computed
//! from q itself (Boost's quantile of the complement, with q's relative accuracy kept).
std::vector<double> Probabilities() {
    std::vector<double> ps{1e-200, 1e-100, 1e-40};
    for (double s = -27.6; s <= 27.6; s += 0.0917) {
        ps.push_back(1.0 / (1.0 + std::exp(-s)));
    }
    for (const double p : {1e-300, 0.5, std::nextafter(0.5, 1.0), std::nextafter(1.0, 0.0)}) {
        ps.push_back(p);
    }
    return ps;
}

// Shapes below, at and above 1 up to 1e4; the rate only divides the unit-rate quantile, so two
// rates show it.
TEST(PreparedQuantiles, GammaAgreesWithBoostAcrossProbabilities) {
    for (const double shape : {0.01, 0.05, 0.3, 0.9, 1.0, 2.0, 2.5, 17.0, 300.0, 1e4}) {
        for (const double rate : {0.25, 7.5}) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << " rate " << rate);
            const MCGammaQuantile q(shape, rate);
            const boost::math::gamma_distribution<double, MCMathPolicy> dist(shape, 1.0 / rate);
            for (const double p : Probabilities()) {
                const double lower = boost::math::quantile(dist, p);
                const double upper = boost::math::quantile(boost::math::complement(dist, p));
                if (std::isfinite(lower)) {
                    EXPECT_NEAR_TOL(q(p), lower, kRel, 1e-300) << "p " << p;
                }
                if (std::isfinite(upper)) {
                    EXPECT_NEAR_TOL(q.Complement(p), upper, kRel, 1e-300) << "complement, q " << p;
                }
            }
        }
    }
}

// Both shapes below 1, either below 1, both large, far apart; a = 1 and a = b = 1/2 take the
// closed form.
TEST(PreparedQuantiles, BetaAgreesWithBoostAcrossProbabilities) {
    // clang-format off
    const std::pair<double, double> shapes[] = {
        {0.05, 0.05}, {0.1, 3.0}, {0.5, 0.7}, {2.0, 5.0}, {3.0, 0.2}, {50.0, 80.0}, {1e3, 1e4},
        {0.01, 100.0}, {1.0, 3.0}, {0.5, 0.5}, {0.5, 0.4}};
    // clang-format on
    for (const auto& [a, b] : shapes) {
        SCOPED_TRACE(::testing::Message() << "a " << a << " b " << b);
        const MCBetaQuantile q(a, b);
        const boost::math::beta_distribution<double, MCMathPolicy> dist(a, b);
        for (const double p : Probabilities()) {
            const double x = boost::math::quantile(dist, p);
            // Relative to the nearer end of the support; a few ulp where 1 − x is that small.
            const double tol = kRel * std::fmin(x, 1.0 - x) + 4.0 * mctest::kEps * x;
            EXPECT_NEAR_TOL(q(p), x, 0.0, tol) << "p " << p;
            if (p >= 1e-150) { // below, Boost's own inverse throws (see the edges)
                EXPECT_NEAR_TOL(q.Complement(p),
                                boost::math::quantile(boost::math::complement(dist, p)), kRel,
                                4.0 * mctest::kEps)
                    << "complement, q " << p;
            }
        }
    }
}

TEST(PreparedQuantiles, EdgesAndInvalidParameters) {
    const auto missing = [](double x) { return MCMV::IsMissing(x); };
    const MCGammaQuantile gamma(2.0, 3.0);
    const MCBetaQuantile beta(2.0, 3.0);
    const MCNormalQuantile normal(1.0, 2.0);
    EXPECT_TRUE(gamma.Complement(1.0) == 0.0 && beta.Complement(1.0) == 0.0);
    EXPECT_TRUE(missing(gamma.Complement(0.0))); // the upper end is infinite
    EXPECT_EQ(beta.Complement(0.0), 1.0);
    // Boost 1.74's ibetac_inv(2, 5, 1e-300) throws an evaluation error whatever the policy.
    double x = 0.0;
    EXPECT_NO_THROW(x = MCBetaQuantile(2.0, 5.0).Complement(1e-300));
    EXPECT_TRUE(missing(x) || (x >= 0.0 && x <= 1.0)) << x;
    EXPECT_TRUE(gamma(0.0) == 0.0 && beta(0.0) == 0.0 && beta(1.0) == 1.0 && normal(0.5) == 1.0);
    EXPECT_TRUE(missing(gamma(1.0)) && missing(normal(0.0)) && missing(normal(1.0)));
    for (const double bad : {kNaN, -0.25, 1.5}) {
        EXPECT_TRUE(missing(gamma(bad)) && missing(beta(bad)) && missing(normal(bad)) &&
                    missing(gamma.Complement(bad)) && missing(beta.Complement(bad)))
            << bad;
    }
    // Invalid parameters (and the default objects) give missing for every p.
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> invalid[] = {
        {0.0, 1.0}, {-1.0, 1.0}, {1.0, 0.0}, {kNaN, 1.0}, {1.0, inf}};
    for (const auto& [first, second] : invalid) {
        const MCGammaQuantile g(first, second);
        const MCBetaQuantile b(first, second);
        EXPECT_FALSE(g.IsValid() || b.IsValid());
        for (const double p : {0.0, 0.3, 1.0}) {
            EXPECT_TRUE(missing(g(p)) && missing(b(p)));
        }
    }
    EXPECT_FALSE(MCNormalQuantile(0.0, 0.0).IsValid());
    EXPECT_TRUE(missing(MCGammaQuantile()(0.5)) && missing(MCBetaQuantile()(0.5)) &&
                missing(MCNormalQuantile()(0.5)) && missing(MCGammaQuantile().Complement(0.5)) &&
                missing(MCBetaQuantile().Complement(0.5)));
}

} // namespace
