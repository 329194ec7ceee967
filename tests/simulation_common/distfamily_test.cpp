// The family table, row by row: the quantile inverts the distribution function (and its
// complement the upper tail) and the density integrates to the distribution function. Integrals
// by Boost's Gauss-Kronrod rule, which owes nothing to the table's own formulas.
#include "simulation_common/mcspdistfamily.h"

#include "mccommon/mcmv.h"
#include "mctolerance.h"

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

using namespace MCMCSP_800;
using namespace MCSPConst;
using MCCommon_800::MCMV;

namespace {

// One row of the suite: fName names the generated test and is what operator<< prints on failure,
// fType selects the table row, and fParams is the parameter array handed to each function of that
// row.
struct FamilyCase {
    const char* fName;
    DistType fType;
    std::vector<double> fParams;
    friend std::ostream& operator<<(std::ostream& os, const FamilyCase& c) { return os << c.fName; }
};

class FamilyRow : public ::testing::TestWithParam<FamilyCase> {
protected:
    // Dereferences the lookup unchecked, so each instantiated fType must have a table row; the
    // FamilyTable test shows which types return null.
    const MCSPDistFamily& Family() const { return *MCSPFindDistFamily(GetParam().fType); }
    const double* P() const { return GetParam().fParams.data(); }
};

TEST_P(FamilyRow, QuantileInvertsTheDistributionFunctionInBothTails) {
    const MCSPDistFamily& f = Family();
    ASSERT_TRUE(f.IsValid(GetParam().fParams));
    // 1e-10 reaches deep into the lower tail; the same u serves as the upper-tail probability for
    // the complement quantile.
    for (const double u : {1e-10, 0.01, 0.3, 0.5, 0.7, 0.99}) {
        const double x = f.fQuantile(P(), u);
        const double xc = f.fQuantileComplement(P(), u); // the upper u-quantile
        if (f.fbDiscrete) {
            // The smallest k with F(k) ≥ u; and with 1 − F(k) ≤ q for the complement.
            EXPECT_GE(f.fCdf(P(), x), u) << u;
            EXPECT_LT(f.fCdf(P(), x - 1.0), u) << u;
            EXPECT_LE(f.fCcdf(P(), xc), u) << u;
            EXPECT_GT(f.fCcdf(P(), xc - 1.0), u) << u;
        } else {
            // x holds u only to its own rounding: a + u·(b − a) keeps 1e-16·|a| of it.
            EXPECT_NEAR_TOL(f.fCdf(P(), x), u, 1e-9, 1e-15) << u;
            EXPECT_NEAR_TOL(f.fCcdf(P(), xc), u, 1e-9, 1e-15) << u;
        }
        // At every quantile the lower and upper tails must sum to one within a tight tolerance.
        EXPECT_NEAR_TOL(f.fCdf(P(), x) + f.fCcdf(P(), x), 1.0, 1e-14, 0.0);
    }
}

TEST_P(FamilyRow, DensityIntegratesToTheDistributionFunction) {
    const MCSPDistFamily& f = Family();
    const double lo = f.fQuantile(P(), 0.05);
    const double hi = f.fQuantile(P(), 0.95);
    double mass = 0.0;
    if (f.fbDiscrete) {
        // Sums the point masses from the 5% to the 95% quantile; this must equal F(hi) − F(lo −
        // 1), the mass of the same integers.
        for (double k = lo; k <= hi; k += 1.0) {
            mass += std::exp(f.fLogDensity(P(), k));
        }
        EXPECT_NEAR_REL(mass, f.fCdf(P(), hi) - f.fCdf(P(), lo - 1.0), 1e-12);
    } else {
        // The 61-point rule with at most 15 bisections and tolerance 1e-13; between the 5% and 95%
        // quantiles a continuous density holds 0.95 − 0.05 = 0.9.
        mass = boost::math::quadrature::gauss_kronrod<double, 61>::integrate(
            [&](double x) { return std::exp(f.fLogDensity(P(), x)); }, lo, hi, 15, 1e-13);
        EXPECT_NEAR_REL(mass, 0.9, 1e-9);
    }
    double lower = 0.0;
    double upper = 0.0;
    // A side that comes back missing is unbounded, and its checks are skipped.
    f.fSupport(P(), lower, upper);
    if (!MCMV::IsMissing(lower)) {
        // Below the lower bound the density is zero, so its log is −∞, and F has gathered nothing.
        EXPECT_EQ(f.fLogDensity(P(), lower - 1.0), -HUGE_VAL);
        EXPECT_EQ(f.fCdf(P(), lower - 1.0), 0.0);
    }
    if (!MCMV::IsMissing(upper)) {
        EXPECT_EQ(f.fLogDensity(P(), upper + 1.0), -HUGE_VAL);
        // Nothing lies above the upper bound, so the upper tail there is exactly zero.
        EXPECT_EQ(f.fCcdf(P(), upper), 0.0);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EveryFamily, FamilyRow, ::testing::Values(
    FamilyCase{"Binomial", kDistBinomial, {25.0, 0.96}},
    FamilyCase{"NegBinFailures", kDistNegbinomial, {3.0, 0.1, 0.0}},
    FamilyCase{"NegBinTrials", kDistNegbinomial, {2.5, 0.3, 1.0}},
    FamilyCase{"Poisson", kDistPoisson, {33.0}},
    FamilyCase{"Bernoulli", kDistBernoulli, {0.3}},
    FamilyCase{"LogNormal", kDistLognormal, {2.0, 0.5}},
    FamilyCase{"Normal", kDistNormal, {-3.0, 2.0}},
    FamilyCase{"Triangular", kDistTriangular, {0.0, 1.0, 0.2}},
    FamilyCase{"Uniform", kDistUniform, {-2.0, 3.0}},
    FamilyCase{"WeibullLocated", kDistWeibull, {2.0, 1.5, 1.0}},
    FamilyCase{"Gamma", kDistGamma, {2.0, 0.5}},
    FamilyCase{"Beta", kDistBeta, {2.0, 5.0}},
    FamilyCase{"Exponential", kDistExponential, {0.5}}),
    [](const auto& row) { return std::string(row.param.fName); });
// clang-format on

TEST(FamilyTable, TablesOfProbabilitiesHaveNoRow) {
    // Categorical, empirical and user-range types have no family row, and neither has the unknown
    // type.
    for (const DistType t : {kDistCategorical, kDistEmpirical, kDistUserRanges, kDistUnknown}) {
        EXPECT_EQ(MCSPFindDistFamily(t), nullptr) << t;
    }
    EXPECT_EQ(MCSPFindDistFamily(static_cast<DistType>(-1)), nullptr);
}

} // namespace
