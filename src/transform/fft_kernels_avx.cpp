#include "fft_kernels.h"

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
#include <immintrin.h>

#define KORVAL_AVX __attribute__((target("avx")))

namespace fft_kernels {
namespace {

KORVAL_AVX inline void butterfly(__m256d c, __m256d s, __m256d& pr, __m256d& pi, __m256d& qr,
                                 __m256d& qi) {
    const __m256d ur = _mm256_sub_pd(_mm256_mul_pd(c, qr), _mm256_mul_pd(s, qi));
    const __m256d ui = _mm256_add_pd(_mm256_mul_pd(c, qi), _mm256_mul_pd(s, qr));
    qr = _mm256_sub_pd(pr, ur);
    qi = _mm256_sub_pd(pi, ui);
    pr = _mm256_add_pd(pr, ur);
    pi = _mm256_add_pd(pi, ui);
}

// A complex vector of four consecutive entries.
struct Quad {
    __m256d r, i;
};

KORVAL_AVX inline Quad load(const double* re, const double* im) {
    return {_mm256_loadu_pd(re), _mm256_loadu_pd(im)};
}

KORVAL_AVX inline void store(const Quad& q, double* re, double* im) {
    _mm256_storeu_pd(re, q.r);
    _mm256_storeu_pd(im, q.i);
}

KORVAL_AVX inline void butterfly(__m256d c, __m256d s, Quad& p, Quad& q) {
    butterfly(c, s, p.r, p.i, q.r, q.i);
}

// Stores column t of the rows a, b, c, d (lane t of each) at out + at[t].
KORVAL_AVX inline void transpose_store(__m256d a, __m256d b, __m256d c, __m256d d, double* out,
                                       const std::uint32_t at[4]) {
    const __m256d ab02 = _mm256_unpacklo_pd(a, b);
    const __m256d ab13 = _mm256_unpackhi_pd(a, b);
    const __m256d cd02 = _mm256_unpacklo_pd(c, d);
    const __m256d cd13 = _mm256_unpackhi_pd(c, d);
    _mm256_storeu_pd(out + at[0], _mm256_permute2f128_pd(ab02, cd02, 0x20));
    _mm256_storeu_pd(out + at[1], _mm256_permute2f128_pd(ab13, cd13, 0x20));
    _mm256_storeu_pd(out + at[2], _mm256_permute2f128_pd(ab02, cd02, 0x31));
    _mm256_storeu_pd(out + at[3], _mm256_permute2f128_pd(ab13, cd13, 0x31));
}

}  // namespace

KORVAL_AVX void first_stages_avx(const FftTables& tables, const double* in, double* re,
                                 double* im) {
    // Output group g (entries 4g .. 4g+3) takes the inputs i, i + n/2, i + n/4, i + 3n/4 with
    // i = rev(4g): for i = 0 .. n/4 - 1 these are four contiguous runs. Four groups are done
    // side by side, then turned from rows into columns.
    const std::uint32_t n = tables.n;
    const std::uint32_t quarter = n / 4;
    const std::uint32_t* const rev = tables.reversed;
    const __m256d c1 = _mm256_set1_pd(tables.cosines(1)[0]);
    const __m256d s1 = _mm256_set1_pd(tables.sines(1)[0]);
    const __m256d c20 = _mm256_set1_pd(tables.cosines(2)[0]);
    const __m256d s20 = _mm256_set1_pd(tables.sines(2)[0]);
    const __m256d c21 = _mm256_set1_pd(tables.cosines(2)[1]);
    const __m256d s21 = _mm256_set1_pd(tables.sines(2)[1]);
    for (std::uint32_t i = 0; i < quarter; i += 4) {
        Quad e0{_mm256_loadu_pd(in + i), _mm256_setzero_pd()};
        Quad e1{_mm256_loadu_pd(in + i + 2 * quarter), _mm256_setzero_pd()};
        Quad e2{_mm256_loadu_pd(in + i + quarter), _mm256_setzero_pd()};
        Quad e3{_mm256_loadu_pd(in + i + 3 * quarter), _mm256_setzero_pd()};
        butterfly(c1, s1, e0, e1);
        butterfly(c1, s1, e2, e3);
        butterfly(c20, s20, e0, e2);
        butterfly(c21, s21, e1, e3);
        // Lane t of e0 .. e3 is group rev(i + t) / 4: rev(i) + {0, n/2, n/4, 3n/4}.
        const std::uint32_t base = rev[i];
        const std::uint32_t at[4] = {base, base + 2 * quarter, base + quarter, base + 3 * quarter};
        transpose_store(e0.r, e1.r, e2.r, e3.r, re, at);
        transpose_store(e0.i, e1.i, e2.i, e3.i, im, at);
    }
}

bool avx_usable() {
    // Also checks that the system saves the 256-bit registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

KORVAL_AVX void later_stages_avx(const FftTables& tables, double* re, double* im) {
    const std::uint32_t n = tables.n;
    std::uint32_t h = 4;
    // Half-lengths h and 2h in one pass over groups of 4h entries a, b, c, d (h apart).
    for (; 4 * h <= n; h *= 4) {
        const double* const ch = tables.cosines(h);
        const double* const sh = tables.sines(h);
        const double* const c2h = tables.cosines(2 * h);
        const double* const s2h = tables.sines(2 * h);
        for (std::uint32_t g = 0; g < n; g += 4 * h) {
            double* const ra = re + g;
            double* const ia = im + g;
            double* const rb = ra + h;
            double* const ib = ia + h;
            double* const rc = rb + h;
            double* const ic = ib + h;
            double* const rd = rc + h;
            double* const id = ic + h;
            for (std::uint32_t m = 0; m < h; m += 4) {
                Quad pa = load(ra + m, ia + m), pb = load(rb + m, ib + m);
                Quad pc = load(rc + m, ic + m), pd = load(rd + m, id + m);
                const __m256d cm = _mm256_loadu_pd(ch + m), sm = _mm256_loadu_pd(sh + m);
                butterfly(cm, sm, pa, pb);
                butterfly(cm, sm, pc, pd);
                butterfly(_mm256_loadu_pd(c2h + m), _mm256_loadu_pd(s2h + m), pa, pc);
                store(pa, ra + m, ia + m);
                store(pc, rc + m, ic + m);
                butterfly(_mm256_loadu_pd(c2h + m + h), _mm256_loadu_pd(s2h + m + h), pb, pd);
                store(pb, rb + m, ib + m);
                store(pd, rd + m, id + m);
            }
        }
    }
    // An odd number of stages leaves the last one.
    if (h < n) {
        const double* const ch = tables.cosines(h);
        const double* const sh = tables.sines(h);
        for (std::uint32_t m = 0; m < h; m += 4) {
            Quad p = load(re + m, im + m), q = load(re + m + h, im + m + h);
            butterfly(_mm256_loadu_pd(ch + m), _mm256_loadu_pd(sh + m), p, q);
            store(p, re + m, im + m);
            store(q, re + m + h, im + m + h);
        }
    }
}

}  // namespace fft_kernels

#endif
