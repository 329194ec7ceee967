// ln u and ln(1 - u), ln(x - c), exp(b·x) and the Weibull's and the Exponential's F four at a
// time with SLEEF's AVX2 functions (Shibata and Petrogalli, "SLEEF: A Portable Vectorized
// Library of C Standard Mathematical Functions", IEEE TPDS 31, 2020): ln, log1p, exp, expm1 and
// pow within 1 ulp. This file alone is built with -mavx2 -mfma and includes only C headers, so
// that no inline function compiled for AVX2 can stand in for the baseline one elsewhere; its
// callers use it only on processors that have AVX2 and FMA.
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

//! The Weibull's F = −expm1(−((x − c)/a)^b) for x > c, 0 below, of x[0 .. n - 4·⌊n/4⌋);
//! returns how many values it did.
size_t DFCWeibullCdfsAvx2(const double* x, size_t n, double scale, double shape, double location,
                          double* u) {
    const __m256d a = _mm256_set1_pd(scale);
    const __m256d b = _mm256_set1_pd(shape);
    const __m256d c = _mm256_set1_pd(location);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256d inside = _mm256_cmp_pd(v, c, _CMP_GT_OQ);
        const __m256d y = _mm256_blendv_pd(one, _mm256_div_pd(_mm256_sub_pd(v, c), a), inside);
        const __m256d t = Sleef_powd4_u10avx2(y, b);
        const __m256d f = _mm256_sub_pd(zero, Sleef_expm1d4_u10avx2(_mm256_sub_pd(zero, t)));
        _mm256_storeu_pd(u + i, _mm256_and_pd(f, inside));
    }
    return i;
}

//! The Exponential's F = −expm1(−λx) for x ≥ 0, 0 below, of x[0 .. n - 4·⌊n/4⌋); returns how
//! many values it did.
size_t DFCExponentialCdfsAvx2(const double* x, size_t n, double rate, double* u) {
    const __m256d r = _mm256_set1_pd(rate);
    const __m256d zero = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256d inside = _mm256_cmp_pd(v, zero, _CMP_GE_OQ);
        const __m256d t = _mm256_mul_pd(v, r);
        const __m256d f = _mm256_sub_pd(zero, Sleef_expm1d4_u10avx2(_mm256_sub_pd(zero, t)));
        _mm256_storeu_pd(u + i, _mm256_and_pd(f, inside));
    }
    return i;
}

} // namespace MCMCSP_800
#endif
