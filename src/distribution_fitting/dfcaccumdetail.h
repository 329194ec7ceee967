// Constants and checks shared by the maximum-likelihood accumulators (dfcaccumstats.cpp and
// dfcaccumweibull.cpp).
#pragma once

#include "mccommon/mcstatus.h"
#include "mcmath/mcoptimizer.h"

#include <cmath>
#include <initializer_list>

namespace MCMCSP_800 {
namespace AccumStatsDetail {

//! Lower bound of a positive shape in the constraint rows: θ - 1e-5 ≥ 0.
constexpr double kMinShape = 1e-5;
//! Doubling and halving steps of the bracket search.
constexpr int kBracketSteps = 10;

//! The status of an objective that cannot be completed (a parameter outside its domain).
inline MCCommon_800::MCStatus ObjectiveFailed() {
    return MCCommon_800::MCStatus(MCMath_800::kOptStatusFailed, false);
}

inline bool AllFinite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

} // namespace AccumStatsDetail
} // namespace MCMCSP_800
