/*
 * Computes a radix-2 transform of real input from tables set up once per size. The constructor
 * fills the bit-reversal order and the cosines and sines of the stages. forward_real then reorders
 * the input and runs the stages from half-length 1 up to n / 2, each on the output of the one
 * before, with re and im as the working state. With SSE2 and at least 4 points, the reordering and
 * the first stage are one pass and later stages do two butterflies at a time.
 */
#include "fft_plan.h"

#include <cmath>

#include "FOURIER.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

FftPlan::FftPlan(std::uint32_t n) {
    if (!IsPowerOfTwo(n)) return;
    n_ = n;
    const std::uint32_t numBits = NumberOfBitsNeeded(n);
    reversed_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) reversed_[i] = ReverseBits(i, numBits);

    // fft_double's stage set-up and recurrence, run once per stage.
    cos_.resize(n - 1);
    // Half-lengths 1, 2, 4 and so on up to n / 2 add up to n - 1 entries. The part for half-length
    // h starts at h - 1: for n = 8 the parts are 0, 1 to 2 and 3 to 6.
    sin_.resize(n - 1);
    const double angle = 6.283185307179586;
    std::uint32_t h = 1;
    // 64 bits let blockSize pass n = 2^31; in 32 bits it would wrap to 0 and the loop would not
    // end.
    for (std::uint64_t blockSize = 2; blockSize <= n; blockSize <<= 1) {
        const double deltaAngle = angle / static_cast<double>(blockSize);
        // volatile makes each use a separate read, so the compiler may not merge the sine and
        // cosine on the ground of equal arguments.
        volatile double doubleAngle = deltaAngle * -2.0;
        const double sm2 = std::sin(doubleAngle);
        const double sm1 = std::sin(-deltaAngle);
        const double cm2 = std::cos(doubleAngle);
        const double cm1 = std::cos(deltaAngle);
        const double w = cm1 + cm1;

        double c1 = cm1;
        double c2 = cm2;
        double s1 = sm1;
        double s2 = sm2;
        double* const cs = cos_.data() + (h - 1);
        double* const ss = sin_.data() + (h - 1);
        for (std::uint32_t m = 0; m < h; ++m) {
            // The start values are those for steps -1 and -2, so m = 0 gives 1 and 0, and m = 1
            // the cosine and sine of deltaAngle. Calling cos and sin for each m instead would
            // change the rounding of the table.
            const double c = w * c1 - c2;
            c2 = c1;
            c1 = c;
            const double s = w * s1 - s2;
            s2 = s1;
            s1 = s;
            cs[m] = c;
            ss[m] = s;
        }
        h = static_cast<std::uint32_t>(blockSize);
    }
}

namespace {

// One butterfly, written as fft_double writes it.
inline void butterfly(double c, double s, double& pr, double& pi, double& qr, double& qi) {
    // Both products are needed before qr and qi are overwritten, and q is formed before p changes.
    const double ur = c * qr - s * qi;
    const double ui = c * qi + s * qr;
    qr = pr - ur;
    qi = pi - ui;
    pr = pr + ur;
    pi = pi + ui;
}

// Stages from half-length `from` on, in place.
void stages_scalar(const FftPlan& plan, std::uint32_t from, double* re, double* im) {
    const std::uint32_t n = plan.size();
    for (std::uint32_t h = from; h < n; h <<= 1) {
        const double* const cs = plan.cosines(h);
        const double* const ss = plan.sines(h);
        for (std::uint32_t g = 0; g < n; g += 2 * h) {
            for (std::uint32_t m = 0; m < h; ++m) {
                butterfly(cs[m], ss[m], re[g + m], im[g + m], re[g + m + h], im[g + m + h]);
            }
        }
    }
}

#if defined(__SSE2__)

inline void butterfly(__m128d c, __m128d s, __m128d& pr, __m128d& pi, __m128d& qr,
                      __m128d& qi) {
    const __m128d ur = _mm_sub_pd(_mm_mul_pd(c, qr), _mm_mul_pd(s, qi));
    const __m128d ui = _mm_add_pd(_mm_mul_pd(c, qi), _mm_mul_pd(s, qr));
    qr = _mm_sub_pd(pr, ur);
    qi = _mm_sub_pd(pi, ui);
    pr = _mm_add_pd(pr, ur);
    pi = _mm_add_pd(pi, ui);
}

// The reordering and the first stage together, two groups at a time (n >= 4).
void first_stage_sse2(const FftPlan& plan, const std::uint32_t* rev, const double* in,
                      double* re, double* im) {
    const std::uint32_t n = plan.size();
    const __m128d c = _mm_set1_pd(plan.cosines(1)[0]);
    const __m128d s = _mm_set1_pd(plan.sines(1)[0]);
    for (std::uint32_t i = 0; i < n; i += 4) {
        // For n = 8 the order is 0 4 2 6 1 5 3 7, so the first pass pairs in[0] with in[4] in the
        // low lanes and in[2] with in[6] in the high ones. Reading through rev matches the scalar
        // path's writing through it, since reversing the bits twice gives the index back.
        __m128d pr = _mm_set_pd(in[rev[i + 2]], in[rev[i]]);
        __m128d qr = _mm_set_pd(in[rev[i + 3]], in[rev[i + 1]]);
        __m128d pi = _mm_setzero_pd();
        __m128d qi = _mm_setzero_pd();
        butterfly(c, s, pr, pi, qr, qi);
        _mm_storeu_pd(re + i, _mm_unpacklo_pd(pr, qr));
        _mm_storeu_pd(re + i + 2, _mm_unpackhi_pd(pr, qr));
        _mm_storeu_pd(im + i, _mm_unpacklo_pd(pi, qi));
        _mm_storeu_pd(im + i + 2, _mm_unpackhi_pd(pi, qi));
    }
}

// Stages from half-length `from` (at least 2) on, two butterflies at a time.
void stages_sse2(const FftPlan& plan, std::uint32_t from, double* re, double* im) {
    const std::uint32_t n = plan.size();
    for (std::uint32_t h = from; h < n; h <<= 1) {
        const double* const cs = plan.cosines(h);
        const double* const ss = plan.sines(h);
        for (std::uint32_t g = 0; g < n; g += 2 * h) {
            double* const pr = re + g;
            double* const pi = im + g;
            double* const qr = pr + h;
            double* const qi = pi + h;
            // h is even from 2 on, so steps of two end exactly at h.
            for (std::uint32_t m = 0; m < h; m += 2) {
                const __m128d c = _mm_loadu_pd(cs + m);
                const __m128d s = _mm_loadu_pd(ss + m);
                __m128d vpr = _mm_loadu_pd(pr + m);
                __m128d vpi = _mm_loadu_pd(pi + m);
                __m128d vqr = _mm_loadu_pd(qr + m);
                __m128d vqi = _mm_loadu_pd(qi + m);
                butterfly(c, s, vpr, vpi, vqr, vqi);
                _mm_storeu_pd(pr + m, vpr);
                _mm_storeu_pd(pi + m, vpi);
                _mm_storeu_pd(qr + m, vqr);
                _mm_storeu_pd(qi + m, vqi);
            }
        }
    }
}

#endif

}  // namespace

// in must not overlap re or im, which are written while it is still being read.
void FftPlan::forward_real(const double* in, double* re, double* im) const {
    if (n_ == 0) return;
#if defined(__SSE2__)
    // first_stage_sse2 takes four values per pass, so smaller sizes go to the scalar path.
    if (n_ >= 4) {
        first_stage_sse2(*this, reversed_.data(), in, re, im);
        stages_sse2(*this, 2, re, im);
        return;
    }
#endif
    for (std::uint32_t i = 0; i < n_; ++i) {
        re[reversed_[i]] = in[i];
        im[reversed_[i]] = 0.0;
    }
    stages_scalar(*this, 1, re, im);
}
