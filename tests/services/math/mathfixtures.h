// Fixtures the math service tests share.
#pragma once

#include "mcmath/mcsymmatrix.h"

#include <Eigen/Core>

#include <vector>

namespace mctest {

//! The symmetric matrix of dimension n from its lower triangle, row by row.
inline MCMath_800::MCSymMatrix Matrix(int n, const std::vector<double>& lower) {
    MCMath_800::MCSymMatrix m(n);
    std::size_t k = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            m.SetElem(i, j, lower[k++]);
        }
    }
    return m;
}

//! The dense copy of a symmetric matrix.
inline Eigen::MatrixXd Dense(const MCMath_800::MCSymMatrix& m) {
    return Eigen::MatrixXd::NullaryExpr(
        m.GetNRows(), m.GetNRows(), [&m](Eigen::Index i, Eigen::Index j) {
            return m.GetElem(static_cast<int>(i), static_cast<int>(j));
        });
}

} // namespace mctest
