#include "mcmath/mceigen.h"
#include "mcmath/mcsymmatrix.h"

#include "mathfixtures.h"
#include "mctolerance.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>

using MCMath_800::MCEigenValues;
using MCMath_800::MCSymMatrix;

namespace {

using mctest::Dense;
using mctest::Matrix;

TEST(MCEigenValues, HighamsExampleReachesThePublishedNearestCorrelationMatrix) {
    // Higham (2002), section 4: the nearest correlation matrix to [[1, 1, 0], [1, 1, 1],
    // [0, 1, 1]] has off-diagonal entries 0.7607, 0.1573, 0.7607 (four digits published).
    MCEigenValues eigen(Matrix(3, {1, 1, 1, 0, 1, 1}), 1e-12, 200);
    MCSymMatrix out;
    bool adjusted = false;
    ASSERT_TRUE(eigen.GetPDHMatrix(1e-6, out, adjusted));
    EXPECT_TRUE(adjusted);
    for (const auto& [i, j, expected] :
         {std::tuple{1, 0, 0.7607}, {2, 0, 0.1573}, {2, 1, 0.7607}}) {
        EXPECT_NEAR(out.GetElem(i, j), expected, 5e-5);
    }
    EXPECT_LT(eigen.GetIterations(), 200);
}

// Incompatible signs of pairwise estimates; slightly indefinite, as copula estimates usually
// are; semi-definite (two identical variables); positive definite but numerically singular
// (smallest eigenvalue 1e-9 < eps); six variables with a block of contradicting correlations.
TEST(MCEigenValues, RepairOfIndefiniteGivesANearbyPositiveDefiniteCorrelationMatrix) {
    // clang-format off
    const MCSymMatrix matrices[] = {
        Matrix(3, {1, 0.9, 1, 0.9, -0.9, 1}), Matrix(3, {1, 0.95, 1, 0.7, 0.95, 1}),
        Matrix(2, {1, 1, 1}), Matrix(2, {1, 1.0 - 1e-9, 1}),
        Matrix(6, {1, 0.8, 1, 0.8, -0.7, 1, 0.1, 0.2, 0.3, 1, 0.5, 0.5, 0.5, -0.6, 1, 0.9, 0.9, 0.9,
                   0.1, 0.2, 1})};
    // clang-format on
    for (std::size_t k = 0; k < std::size(matrices); ++k) {
        SCOPED_TRACE(k);
        const MCSymMatrix& q = matrices[k];
        const double eps = 1e-6;
        // The simulation's settings: tolerance 1e-12, at most 30 projections.
        MCEigenValues eigen(q, 1e-12, 30);
        MCSymMatrix out;
        bool adjusted = false;
        ASSERT_TRUE(eigen.GetPDHMatrix(eps, out, adjusted));
        EXPECT_TRUE(adjusted);
        ASSERT_EQ(out.GetNRows(), q.GetNRows());
        for (int i = 0; i < q.GetNRows(); ++i) {
            EXPECT_EQ(out.GetElem(i, i), 1.0);
            for (int j = 0; j < i; ++j) {
                EXPECT_LE(std::fabs(out.GetElem(i, j)), 1.0);
            }
        }
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> spectrum(Dense(out));
        EXPECT_GT(spectrum.eigenvalues().minCoeff(), 0.5 * eps);
        EXPECT_EQ(Eigen::LLT<Eigen::MatrixXd>(Dense(out)).info(), Eigen::Success);
        // A positive definite matrix, such as the repaired one, is returned untouched.
        MCEigenValues again(out, 1e-12, 30);
        MCSymMatrix twice;
        ASSERT_TRUE(again.GetPDHMatrix(0.5 * eps, twice, adjusted));
        EXPECT_FALSE(adjusted);
        EXPECT_TRUE(twice == out);
        EXPECT_EQ(again.GetIterations(), 0);
    }
}

TEST(MCEigenValues, NoRepairForUnusableInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MCSymMatrix out = Matrix(1, {7.0});
    bool adjusted = true;
    EXPECT_FALSE(MCEigenValues(Matrix(2, {1, nan, 1}), 1e-12, 30).IsValid());
    EXPECT_FALSE(MCEigenValues(MCSymMatrix(), 1e-12, 30).GetPDHMatrix(1e-6, out, adjusted));
    MCEigenValues fine(Matrix(2, {1, 0.5, 1}), 1e-12, 30);
    for (const double eps : {0.0, 1.0, nan}) { // outside (0, 1)
        EXPECT_FALSE(fine.GetPDHMatrix(eps, out, adjusted)) << eps;
    }
    // Failures leave the caller's values alone.
    EXPECT_TRUE(out.GetNRows() == 1 && out.GetElem(0, 0) == 7.0 && adjusted);
}

} // namespace
