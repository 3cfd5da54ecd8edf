#include "spectrum_scale_fast.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "decibel_level.h"
#include "squared_magnitudes.h"

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
#include <emmintrin.h>
#endif

namespace {

constexpr int kFirstBin = 1;
constexpr int kBins = kSpectrumBins;

// The bins' parts narrowed to float, then each bin's squared magnitude in extended precision.
// Separate passes keep the x87 loop short and let the others use SSE2 lanes.
struct Narrowed {
    float re[kBins];
    float im[kBins];
};

void narrow(const double* real, const double* imag, Narrowed& out) {
    for (int j = 0; j < kBins; ++j) {
        out.re[j] = static_cast<float>(real[kFirstBin + j]);
        out.im[j] = static_cast<float>(imag[kFirstBin + j]);
    }
}

inline long double squared_magnitude(const Narrowed& n, int j) {
    const long double re = n.re[j];
    const long double im = n.im[j];
    return re * re + im * im;
}

void magnitude_squared(const Narrowed& n, double* spectrum) {
    for (int j = 0; j < kBins; ++j) {
        const long double s = squared_magnitude(n, j);
        double v = 0.0;
        if (s < 2147483648.0L) {
            // s rounded to double lies in [floor(s), floor(s) + 1]; both are doubles.
            double d = static_cast<double>(s);
            if (d > 2147483647.0) d = 2147483647.0;
            std::int32_t t = static_cast<std::int32_t>(d);
            if (static_cast<long double>(t) > s) --t;
            v = static_cast<double>(t & 255);
        }
        spectrum[kFirstBin + j] = v;
    }
}

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)

static_assert(std::numeric_limits<long double>::digits == 64,
              "the extended sum below is the x87 80-bit format");

// The squared magnitudes of two bins, s = re^2 + im^2 of the parts narrowed to float, formed
// as the x87 unit forms them (the squares exact, the sum rounded to 64 bits) and then rounded
// to double, without the x87 unit. The squares are exact doubles too, and hi + lo = s
// exactly (Fast2Sum; both squares are at least 0). Rounding first to 64 bits differs from
// the direct rounding hi only where the 64-bit result is a midpoint between two doubles:
// when |lo| >= ulp(hi) * (1/2 - 2^-12) and hi is odd, the midpoint's tie goes to the even
// neighbour hi + ulp(hi) * sign(lo). Infinite and NaN sums stay hi.
inline __m128d squared_magnitudes2(const double* real, const double* imag) {
    const __m128d re = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_loadu_pd(real)));
    const __m128d im = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_loadu_pd(imag)));
    const __m128d a = _mm_mul_pd(re, re);
    const __m128d b = _mm_mul_pd(im, im);
    const __m128d hi = _mm_add_pd(a, b);
    const __m128d lo = _mm_sub_pd(_mm_min_pd(a, b), _mm_sub_pd(hi, _mm_max_pd(a, b)));

    const __m128i hi_bits = _mm_castpd_si128(hi);
    const __m128d power = _mm_and_pd(hi, _mm_castsi128_pd(_mm_set1_epi64x(0x7FF0000000000000LL)));
    const __m128d ulp = _mm_mul_pd(power, _mm_set1_pd(0x1p-52));
    const __m128d threshold = _mm_mul_pd(ulp, _mm_set1_pd(0.5 - 0x1p-12));
    const __m128d sign_mask = _mm_set1_pd(-0.0);
    const __m128d size = _mm_andnot_pd(sign_mask, lo);
    const __m128i one = _mm_set1_epi64x(1);
    // The low bit's test, from the low 32-bit half to the whole lane.
    const __m128i low_half_odd = _mm_cmpeq_epi32(_mm_and_si128(hi_bits, one), one);
    const __m128d odd = _mm_castsi128_pd(_mm_shuffle_epi32(low_half_odd, 0xA0));
    const __m128d tie = _mm_and_pd(odd, _mm_cmpge_pd(size, threshold));
    const __m128d step = _mm_or_pd(ulp, _mm_and_pd(sign_mask, lo));
    return _mm_add_pd(hi, _mm_and_pd(tie, step));
}

void squared_magnitudes(const double* real, const double* imag, double* out) {
    for (int j = 0; j < kBins; j += 2) {
        _mm_storeu_pd(out + j, squared_magnitudes2(real + kFirstBin + j, imag + kFirstBin + j));
    }
}

void amplitude(const double* real, const double* imag, double* spectrum) {
    const __m128d scale = _mm_set1_pd(1.0 / 1024.0);
    const __m128d limit = _mm_set1_pd(2147483648.0);
    const __m128i low8 = _mm_set1_epi32(255);
    for (int j = 0; j < kBins; j += 2) {
        const __m128d s = squared_magnitudes2(real + kFirstBin + j, imag + kFirstBin + j);
        const __m128d x = _mm_mul_pd(_mm_sqrt_pd(s), scale);
        // Lanes of 2^31 or more, or NaN, give 0.
        const __m128d in_range = _mm_cmplt_pd(x, limit);
        const __m128i t = _mm_and_si128(_mm_cvttpd_epi32(x), low8);
        const __m128d v = _mm_and_pd(_mm_cvtepi32_pd(t), in_range);
        _mm_storeu_pd(spectrum + kFirstBin + j, v);
    }
}

#else

void squared_magnitudes(const double* real, const double* imag, double* out) {
    Narrowed n;
    narrow(real, imag, n);
    for (int j = 0; j < kBins; ++j) out[j] = static_cast<double>(squared_magnitude(n, j));
}

void amplitude(const double* real, const double* imag, double* spectrum) {
    double s[kBins];
    squared_magnitudes(real, imag, s);
    for (int j = 0; j < kBins; ++j) {
        const double x = std::sqrt(s[j]) / 1024.0;
        spectrum[kFirstBin + j] =
            x < 2147483648.0 ? static_cast<double>(static_cast<std::int32_t>(x) & 255) : 0.0;
    }
}

#endif

// Both parts are 0 exactly when their squares' sum is.
void decibels(const double* real, const double* imag, double* spectrum) {
    double s[kBins];
    squared_magnitudes(real, imag, s);
    float level[kBins];
    decibel_levels(s, level, kBins);
    for (int j = 0; j < kBins; ++j) spectrum[kFirstBin + j] = level[j];
}

}  // namespace

void detail::squared_magnitudes(const double* real, const double* imag, double* out) {
    ::squared_magnitudes(real, imag, out);
}

void scale_spectrum_fast(const double* real, const double* imag, Scale mode, double* spectrum) {
    switch (mode) {
        case Scale::MagnitudeSquared: {
            Narrowed n;
            narrow(real, imag, n);
            magnitude_squared(n, spectrum);
            return;
        }
        case Scale::AmplitudeScaled: amplitude(real, imag, spectrum); return;
        case Scale::Decibels: decibels(real, imag, spectrum); return;
    }
    for (int j = 0; j < kBins; ++j) spectrum[kFirstBin + j] = 0.0;
}
