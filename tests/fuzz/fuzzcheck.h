// What the fuzz targets share: a finding stops the run (the fuzzer keeps the input that got
// there), and the checks on numbers that several targets make.
#pragma once

#include "mccommon/mcmv.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace mcfuzz {

//! Stops the run with `what` unless `ok`.
inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz finding: %s\n", what);
        std::abort();
    }
}

//! A number or the missing value, never an infinity.
inline bool NumberOrMissing(double x) {
    return MCCommon_800::MCMV::IsMissing(x) || std::isfinite(x);
}

//! Missing, or one of the codes 0 .. k-1.
inline bool CodeOrMissing(double x, std::size_t k) {
    return MCCommon_800::MCMV::IsMissing(x) ||
           (x >= 0.0 && x == std::floor(x) && x < static_cast<double>(k));
}

//! Equal, or both missing.
inline bool Same(double a, double b) {
    return a == b || (MCCommon_800::MCMV::IsMissing(a) && MCCommon_800::MCMV::IsMissing(b));
}

} // namespace mcfuzz
