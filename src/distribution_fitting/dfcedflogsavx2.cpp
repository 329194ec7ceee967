// ln u and ln(1 - u), ln(x - c) and exp(b·x) four at a time with SLEEF's AVX2 functions
// (Shibata and Petrogalli, "SLEEF: A Portable Vectorized Library of C Standard Mathematical
// Functions", IEEE TPDS 31, 2020): ln, log1p and exp within 1 ulp. This file alone is built with
// -mavx2 -mfma and includes only C headers, so that no inline function compiled for AVX2 can stand
// in for the baseline one elsewhere; DFCEdfLogs calls it only on processors that have AVX2 and FMA.
#include <stddef.h>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#include <sleef.h>

namespace MCMCSP_800 {

//! Both logarithms of u[0 .. n - 4·⌊n/4⌋); returns how many values it did.
size_t DFCEdfLogsAvx2(const double* u, size_t n, double* lnU, double* ln1mU) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(u + i);
        _mm256_storeu_pd(lnU + i, Sleef_logd4_u10avx2(x));
        _mm256_storeu_pd(ln1mU + i, Sleef_log1pd4_u10avx2(_mm256_sub_pd(_mm256_setzero_pd(), x)));
    }
    return i;
}

//! ln(x[i] - shift) of x[0 .. n - 4·⌊n/4⌋); returns how many values it did.
size_t DFCShiftedLogsAvx2(const double* x, size_t n, double shift, double* out) {
    const __m256d c = _mm256_set1_pd(shift);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm256_storeu_pd(out + i, Sleef_logd4_u10avx2(_mm256_sub_pd(_mm256_loadu_pd(x + i), c)));
    }
    return i;
}

//! exp(scale·x[i]) of x[0 .. n - 4·⌊n/4⌋); returns how many values it did.
size_t DFCScaledExpsAvx2(const double* x, size_t n, double scale, double* out) {
    const __m256d b = _mm256_set1_pd(scale);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm256_storeu_pd(out + i, Sleef_expd4_u10avx2(_mm256_mul_pd(b, _mm256_loadu_pd(x + i))));
    }
    return i;
}

} // namespace MCMCSP_800
#endif
