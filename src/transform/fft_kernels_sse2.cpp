/*
 * Runs the transform two doubles at a time, in two calls whose order matters. The first gathers
 * the real input through the reversal table and finishes half-lengths 1 and 2 in registers before
 * writing re and im; the second works in place on those arrays from half-length 4 up to n / 2.
 * Both need n to be a power of two, at least 4.
 */
#include "fft_kernels.h"

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
#include <emmintrin.h>

namespace fft_kernels {
namespace {

// The product u = (c + i s) q is complete before q is overwritten, and q takes p - u before p
// becomes p + u; updating p first would spoil q.
inline void butterfly(__m128d c, __m128d s, __m128d& pr, __m128d& pi, __m128d& qr, __m128d& qi) {
    const __m128d ur = _mm_sub_pd(_mm_mul_pd(c, qr), _mm_mul_pd(s, qi));
    const __m128d ui = _mm_add_pd(_mm_mul_pd(c, qi), _mm_mul_pd(s, qr));
    qr = _mm_sub_pd(pr, ur);
    qi = _mm_sub_pd(pi, ui);
    pr = _mm_add_pd(pr, ur);
    pi = _mm_add_pd(pi, ui);
}

// A complex vector of two consecutive entries.
struct Pair {
    __m128d r, i;
    static Pair load(const double* re, const double* im) {
        return {_mm_loadu_pd(re), _mm_loadu_pd(im)};
    }
    void store(double* re, double* im) const {
        _mm_storeu_pd(re, r);
        _mm_storeu_pd(im, i);
    }
};

inline void butterfly(__m128d c, __m128d s, Pair& p, Pair& q) {
    butterfly(c, s, p.r, p.i, q.r, q.i);
}

}  // namespace

void first_stages_sse2(const FftTables& tables, const double* in, double* re, double* im) {
    const std::uint32_t n = tables.n;
    const std::uint32_t* const rev = tables.reversed;
    const __m128d c1 = _mm_set1_pd(tables.cosines(1)[0]);
    const __m128d s1 = _mm_set1_pd(tables.sines(1)[0]);
    const __m128d c2 = _mm_loadu_pd(tables.cosines(2));
    const __m128d s2 = _mm_loadu_pd(tables.sines(2));
    for (std::uint32_t i = 0; i < n; i += 4) {
        // Half-length 1: entries (0, 1) and (2, 3) of the group, side by side.
        Pair even{_mm_set_pd(in[rev[i + 2]], in[rev[i]]), _mm_setzero_pd()};
        // _mm_set_pd takes the high lane first, so odd holds entries (1, 3) and even (0, 2). For n
        // = 8 the first group gathers in[0], in[4], in[2], in[6].
        Pair odd{_mm_set_pd(in[rev[i + 3]], in[rev[i + 1]]), _mm_setzero_pd()};
        butterfly(c1, s1, even, odd);
        // Half-length 2: entries (0, 2) and (1, 3).
        Pair low{_mm_unpacklo_pd(even.r, odd.r), _mm_unpacklo_pd(even.i, odd.i)};
        // Regrouped, low holds entries 0, 1 and high 2, 3, so lane m meets factor m and each pair
        // stores contiguously.
        Pair high{_mm_unpackhi_pd(even.r, odd.r), _mm_unpackhi_pd(even.i, odd.i)};
        butterfly(c2, s2, low, high);
        low.store(re + i, im + i);
        high.store(re + i + 2, im + i + 2);
    }
}

void later_stages_sse2(const FftTables& tables, double* re, double* im) {
    const std::uint32_t n = tables.n;
    // For n = 32 one pass covers half-lengths 4 and 8, leaving h = 16 for the final stage; for n =
    // 16 that pass finishes the transform.
    std::uint32_t h = 4;
    // Half-lengths h and 2h in one pass over groups of 4h entries a, b, c, d (h apart).
    for (; 4 * h <= n; h *= 4) {
        const double* const ch = tables.cosines(h);
        const double* const sh = tables.sines(h);
        const double* const c2h = tables.cosines(2 * h);
        const double* const s2h = tables.sines(2 * h);
        for (std::uint32_t g = 0; g < n; g += 4 * h) {
            for (std::uint32_t m = 0; m < h; m += 2) {
                const std::uint32_t a = g + m, b = a + h, c = b + h, d = c + h;
                Pair pa = Pair::load(re + a, im + a), pb = Pair::load(re + b, im + b);
                Pair pc = Pair::load(re + c, im + c), pd = Pair::load(re + d, im + d);
                const __m128d cm = _mm_loadu_pd(ch + m), sm = _mm_loadu_pd(sh + m);
                butterfly(cm, sm, pa, pb);
                butterfly(cm, sm, pc, pd);
                // These need both butterflies above done first. In a group of half-length 2h, b
                // sits h entries after a, so b and d take their factors from m + h.
                butterfly(_mm_loadu_pd(c2h + m), _mm_loadu_pd(s2h + m), pa, pc);
                butterfly(_mm_loadu_pd(c2h + m + h), _mm_loadu_pd(s2h + m + h), pb, pd);
                pa.store(re + a, im + a);
                pb.store(re + b, im + b);
                pc.store(re + c, im + c);
                pd.store(re + d, im + d);
            }
        }
    }
    // An odd number of stages leaves the last one.
    if (h < n) {
        // Here h is n / 2, so a single group spans the arrays.
        const double* const ch = tables.cosines(h);
        const double* const sh = tables.sines(h);
        for (std::uint32_t m = 0; m < h; m += 2) {
            Pair p = Pair::load(re + m, im + m), q = Pair::load(re + m + h, im + m + h);
            butterfly(_mm_loadu_pd(ch + m), _mm_loadu_pd(sh + m), p, q);
            p.store(re + m, im + m);
            q.store(re + m + h, im + m + h);
        }
    }
}

}  // namespace fft_kernels

#endif
