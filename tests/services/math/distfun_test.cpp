// The distribution and special functions wrap Boost.Math: the 60-digit references pin the
// wrapping (argument order, the rate convention, missing values) and the prepared quantiles,
// the edges the guards.
#include "mcmath/mcdistfun.h"
#include "mcmath/mcmathfun.h"
#include "mcmath/mcquantile.h"

#include "mccommon/mcmv.h"
#include "mctolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using MCCommon_800::MCMV;
using MCMath_800::MCBetaQuantile;
using MCMath_800::MCDistFun;
using MCMath_800::MCGammaQuantile;
using MCMath_800::MCMathFun;
using MCMath_800::MCNormalQuantile;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
//! Agreement with the 60-digit references: the goal of 1e-12 relative leaves room for the
//! condition numbers of the hardest rows (a Gamma quantile at shape 0.01 amplifies the error
//! of P by 100).
constexpr double kRefRel = 1e-12;

//! A row of the 60-digit references: the function by name, its arguments (unused ones 0) and
//! the double nearest to the exact value.
struct DistFunRow {
    const char* fFunction;
    double fA, fB, fC;
    double fExpected;
};

const DistFunRow kDistFunRows[] = {
#include "reference/distfun_reference.inc"
};

//! The function of each reference row, by its name in the table.
double Evaluate(const DistFunRow& r) {
    using F = std::function<double(double, double, double)>;
    static const std::map<std::string, F> functions = {
        {"CdfStdNorm", [](double a, double, double) { return MCDistFun::CdfStdNorm(a); }},
        {"CdfNorm", MCDistFun::CdfNorm},
        {"CdfGam", MCDistFun::CdfGam},
        {"CdfBeta", MCDistFun::CdfBeta},
        {"CdfChi", [](double a, double b, double) { return MCDistFun::CdfChi(a, b); }},
        {"CdfBin", [](double k, double n, double p) { return MCDistFun::CdfBin(k, n, p); }},
        {"IdfNorm", MCDistFun::IdfNorm},
        {"IdfGam", MCDistFun::IdfGam},
        {"IdfBeta", MCDistFun::IdfBeta},
        {"LnGamma", [](double a, double, double) { return MCDistFun::norvanednlgam(a); }},
    };
    const auto it = functions.find(r.fFunction);
    return it == functions.end() ? kNaN : it->second(r.fA, r.fB, r.fC);
}

// The quantile rows also check the prepared quantiles of the normal score, and for p ≥ 0.5
// (where 1 − p is exact) their complements, the quantile given the upper tail 1 − p.
TEST(DistFunReference, AgreesWithHighPrecisionValues) {
    for (const DistFunRow& row : kDistFunRows) {
        SCOPED_TRACE(::testing::Message()
                     << row.fFunction << "(" << row.fA << ", " << row.fB << ", " << row.fC << ")");
        EXPECT_NEAR_REL(Evaluate(row), row.fExpected, kRefRel);
        const std::string f = row.fFunction;
        const double prepared = f == "IdfGam"    ? MCGammaQuantile(row.fB, row.fC)(row.fA)
                                : f == "IdfBeta" ? MCBetaQuantile(row.fB, row.fC)(row.fA)
                                : f == "IdfNorm" ? MCNormalQuantile(row.fB, row.fC)(row.fA)
                                                 : row.fExpected;
        EXPECT_NEAR_REL(prepared, row.fExpected, kRefRel) << "prepared quantile";
        const double q = 1.0 - row.fA;
        const double upper = row.fA < 0.5     ? row.fExpected
                             : f == "IdfGam"  ? MCGammaQuantile(row.fB, row.fC).Complement(q)
                             : f == "IdfBeta" ? MCBetaQuantile(row.fB, row.fC).Complement(q)
                                              : row.fExpected;
        EXPECT_NEAR_REL(upper, row.fExpected, kRefRel) << "prepared complement";
    }
}

// Bad input gives missing (NaN below); the ends of the supports give their limits. A tiny shape
// puts the Gamma median below the smallest double: its rounded value is 0. The rate (not scale)
// convention of the Gamma functions is pinned by the reference rows with rate != 1.
using D = MCDistFun;
#define MC_CASE(expr, expected) std::make_tuple(#expr, (expr), double(expected))

TEST(DistFunEdges, BadInputAndEndsOfTheSupport) {
    // clang-format off
    const std::tuple<const char*, double, double> cases[] = {
        MC_CASE(D::CdfStdNorm(kNaN), kNaN), MC_CASE(D::CdfNorm(1, 0, 0), kNaN),
        MC_CASE(D::CdfNorm(1, kInf, 1), kNaN), MC_CASE(D::CdfGam(1, 0, 1), kNaN),
        MC_CASE(D::CdfGam(1, 2, -1), kNaN), MC_CASE(D::CdfGam(kNaN, 2, 1), kNaN),
        MC_CASE(D::CdfBeta(0.5, 0, 1), kNaN), MC_CASE(D::CdfChi(3, 0), kNaN),
        MC_CASE(D::CdfBin(1, -1, 0.5), kNaN), MC_CASE(D::CdfBin(1, 5, 1.5), kNaN),
        MC_CASE(D::CdfBin(kNaN, 10, 0.2), kNaN), MC_CASE(D::IdfNorm(0, 0, 1), kNaN),
        MC_CASE(D::IdfNorm(1, 0, 1), kNaN), MC_CASE(D::IdfGam(1, 2, 1), kNaN),
        MC_CASE(D::IdfGam(-0.1, 2, 1), kNaN), MC_CASE(D::IdfGam(0.5, 2, 1e-320), kNaN),
        MC_CASE(D::IdfBeta(1.0000001, 2, 3), kNaN), MC_CASE(D::norvanednlgam(0), kNaN),
        MC_CASE(D::norvanednlgam(-0.5), kNaN), MC_CASE(D::norvanednlgam(kInf), kNaN),
        MC_CASE(MCMathFun::Digamma(-3), kNaN), MC_CASE(MCMathFun::Trigamma(0), kNaN),
        MC_CASE(D::CdfStdNorm(-kInf), 0), MC_CASE(D::CdfStdNorm(kInf), 1),
        MC_CASE(D::CdfGam(0, 0.3, 2), 0), MC_CASE(D::CdfGam(kInf, 0.3, 2), 1),
        MC_CASE(D::CdfGam(1e300, 2, 1e300), 1),
        MC_CASE(D::CdfBeta(0, 0.5, 0.5), 0), MC_CASE(D::CdfBeta(1, 0.5, 0.5), 1),
        MC_CASE(D::CdfBeta(7, 2, 2), 1), MC_CASE(D::CdfChi(0, 3), 0),
        MC_CASE(D::CdfBin(-1, 10, 0.3), 0), MC_CASE(D::CdfBin(10, 10, 0.3), 1),
        MC_CASE(D::CdfBin(3, 10, 0), 1), MC_CASE(D::CdfBin(3, 10, 1), 0),
        MC_CASE(D::IdfGam(0, 0.01, 2), 0), MC_CASE(D::IdfBeta(0, 0.3, 4), 0),
        MC_CASE(D::IdfBeta(1, 0.3, 4), 1), MC_CASE(D::IdfGam(0.5, 1e-4, 1), 0)};
    // clang-format on
    for (const auto& [call, value, expected] : cases) {
        EXPECT_TRUE(mctest::Near(value, expected, 0.0)) << call;
    }
}

TEST(DistFunEdges, BinomialErrorCodeAndFractionalK) {
    int err = -1;
    EXPECT_NEAR_REL(MCDistFun::CdfBin(0.0, 1.0, 0.3, err), 0.7, 1e-15); // Bernoulli: 1 − p
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(MCMV::IsMissing(MCDistFun::CdfBin(3.0, 10.0, -0.2, err)));
    EXPECT_EQ(err, 1);
    // A fractional k counts as its integer part: P(X ≤ 3.7) = P(X ≤ 3).
    EXPECT_EQ(MCDistFun::CdfBin(3.7, 10.0, 0.3), MCDistFun::CdfBin(3.0, 10.0, 0.3));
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
    // Invalid parameters (and the default objects) give missing for every p, the ends too.
    const std::pair<double, double> invalid[] = {
        {0.0, 1.0}, {-1.0, 1.0}, {1.0, 0.0}, {kNaN, 1.0}, {1.0, kInf}};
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

// BinSearch: "result − 1 is the cell of u". Cells [t_i, t_(i+1)) unless right-closed; one row
// per boundary rule: zero-width and empty end cells skipped, clamping at both ends, a total just
// short of 1, sub-ranges and the inputs that have no cell.
TEST(BinSearch, FindsTheCell) {
    const std::vector<double> t = {0.0, 0.2, 0.2, 0.5, 1.0}; // cell 1 has zero width
    const std::vector<double> zeroEnds = {0.0, 0.0, 0.4, 1.0, 1.0};
    const std::vector<double> shortTotal = {0.0, 0.3, 0.6, 0.9999999};
    const std::vector<double> allZero = {0.0, 0.0, 0.0};
    struct Case {
        const std::vector<double>* fTable;
        int fLo, fHi;
        double fU;
        bool fbRightClosed;
        int fCell; //!< expected result − 1
    };
    // clang-format off
    const Case cases[] = {
        {&t, 0, 4, 0.0, false, 0}, {&t, 0, 4, 0.2, false, 2},
        {&t, 0, 4, std::nextafter(0.5, 0.0), false, 2}, {&t, 0, 4, 1.0, false, 3},
        {&t, 0, 4, -0.3, false, 0}, {&t, 0, 4, 0.2, true, 0}, {&t, 0, 4, 0.0, true, 0},
        {&t, 0, 4, 1.0, true, 3}, {&zeroEnds, 0, 4, 0.0, false, 1},
        {&zeroEnds, 0, 4, 1.0, false, 2}, {&zeroEnds, 0, 4, 1.0, true, 2},
        {&shortTotal, 0, 3, 0.99999995, false, 2}, {&t, 2, 4, 0.1, false, 2},
        {&t, 0, 4, kNaN, false, -1}, {&t, 0, 5, 0.3, false, -1}, {&t, 3, 3, 0.3, false, 2},
        {&allZero, 0, 2, 0.5, false, 0}};
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(MCMathFun::BinSearch(*c.fTable, c.fLo, c.fHi, c.fU, c.fbRightClosed) - 1, c.fCell)
            << "u " << c.fU << " in [" << c.fLo << ", " << c.fHi << "]"
            << (c.fbRightClosed ? " right-closed" : "");
    }
}

} // namespace
