// ln u and ln(1 - u) with the A² and D terms, ln(x - c), exp(b·x) and the Weibull's and the
// Exponential's F four at a time with SLEEF's AVX2 functions (Shibata and Petrogalli, "SLEEF: A
// Portable Vectorized Library of C Standard Mathematical Functions", IEEE TPDS 31, 2020): ln,
// log1p, exp, expm1 and pow within 1 ulp. This file alone is built with -mavx2 -mfma and
// includes only C headers, so that no inline function compiled for AVX2 can stand in for the
// baseline one elsewhere; its callers use it only on processors that have AVX2 and FMA. It is
// built without contracting a product and a sum into one FMA, so that a term is rounded as the
// scalar code rounds it.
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

//! The Anderson-Darling terms and Kolmogorov-Smirnov distances of u[0 .. n - 4·⌊n/4⌋), as
//! AccumulateEdfTerms takes them one by one: with `ad`, each term joins the compensated sum of
//! lane i mod 4 (`sums`, `comps`); with `ks`, each distance the largest of its lane (`dmax`). The
//! cumulative weight before value i is cum + i with unit weights (`w` null), cums[i] otherwise
//! (cums[i + 1] after it). Returns how many values it did.
size_t DFCEdfTermsAvx2(const double* u, const double* w, const double* cums, size_t n, double cum,
                       double invW, int ad, int ks, double* sums, double* comps, double* dmax) {
    const __m256d iw = _mm256_set1_pd(invW);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d ramp = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d noSign = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    __m256d sum = _mm256_loadu_pd(sums);
    __m256d comp = _mm256_loadu_pd(comps);
    __m256d dm = _mm256_loadu_pd(dmax);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(u + i);
        __m256d prev;
        __m256d next;
        __m256d wi = one;
        if (w) {
            prev = _mm256_loadu_pd(cums + i);
            next = _mm256_loadu_pd(cums + i + 1);
            wi = _mm256_loadu_pd(w + i);
        } else {
            // Whole numbers: exactly what adding 1.0 value by value gives.
            prev = _mm256_add_pd(_mm256_set1_pd(cum + (double)i), ramp);
            next = _mm256_add_pd(prev, one);
        }
        if (ad) {
            const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GT_OQ),
                                                 _mm256_cmp_pd(x, one, _CMP_LT_OQ));
            const __m256d arg = _mm256_blendv_pd(half, x, inside);
            const __m256d lnU = Sleef_logd4_u10avx2(arg);
            const __m256d ln1mU = Sleef_log1pd4_u10avx2(_mm256_sub_pd(zero, arg));
            const __m256d rank = _mm256_mul_pd(_mm256_add_pd(prev, next), iw);
            __m256d term = _mm256_sub_pd(_mm256_mul_pd(rank, _mm256_sub_pd(ln1mU, lnU)),
                                         _mm256_mul_pd(two, ln1mU));
            term = _mm256_and_pd(_mm256_mul_pd(wi, term), inside);
            // Knuth's TwoSum, lane by lane.
            const __m256d t = _mm256_add_pd(sum, term);
            const __m256d z = _mm256_sub_pd(t, sum);
            comp = _mm256_add_pd(comp, _mm256_add_pd(_mm256_sub_pd(sum, _mm256_sub_pd(t, z)),
                                                     _mm256_sub_pd(term, z)));
            sum = t;
        }
        if (ks) {
            // maxpd keeps its second operand where the first is NaN, as std::max keeps the
            // distance so far.
            const __m256d after = _mm256_and_pd(_mm256_sub_pd(x, _mm256_mul_pd(next, iw)), noSign);
            const __m256d before = _mm256_and_pd(_mm256_sub_pd(x, _mm256_mul_pd(prev, iw)), noSign);
            dm = _mm256_max_pd(after, dm);
            dm = _mm256_max_pd(before, dm);
        }
    }
    _mm256_storeu_pd(sums, sum);
    _mm256_storeu_pd(comps, comp);
    _mm256_storeu_pd(dmax, dm);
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
