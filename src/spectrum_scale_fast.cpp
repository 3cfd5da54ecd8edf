/*
 * Scales bins 1 to 512 of a complex spectrum into one of three forms picked by mode.
 * scale_spectrum_fast first narrows both parts to float in a stack buffer, then hands that buffer
 * to one scaling function, which forms re^2 + im^2 in long double and writes the result. Buffer
 * entry j stands for bin j + 1; index 0 of the inputs is not read and spectrum[0] is not written.
 */
#include "spectrum_scale_fast.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kFirstBin = 1;
constexpr int kBins = 512;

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
    // Widening comes before the multiplication so that the square of a 24-bit float significand,
    // up to 48 bits, is not rounded.
    const long double re = n.re[j];
    const long double im = n.im[j];
    return re * re + im * im;
}

// The squared magnitudes rounded to double.
void squared_magnitudes(const Narrowed& n, double* out) {
    for (int j = 0; j < kBins; ++j) out[j] = static_cast<double>(squared_magnitude(n, j));
}

void magnitude_squared(const Narrowed& n, double* spectrum) {
    for (int j = 0; j < kBins; ++j) {
        const long double s = squared_magnitude(n, j);
        double v = 0.0;
        if (s < 2147483648.0L) {
            // s rounded to double lies in [floor(s), floor(s) + 1]; both are doubles.
            double d = static_cast<double>(s);
            // An s just below 2^31 can round up to 2147483648.0, which does not fit an int32; the
            // cap keeps the cast defined.
            if (d > 2147483647.0) d = 2147483647.0;
            std::int32_t t = static_cast<std::int32_t>(d);
            // Rounding can also cross a smaller integer: an s just under 3 may become 3.0, so t is
            // 3 and steps back to 2.
            if (static_cast<long double>(t) > s) --t;
            // Only the low byte is kept, so values wrap instead of saturating: 300 is stored as
            // 44.
            v = static_cast<double>(t & 255);
        }
        spectrum[kFirstBin + j] = v;
    }
}

void amplitude(const Narrowed& n, double* spectrum) {
    double s[kBins];
    squared_magnitudes(n, s);
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd(1.0 / 1024.0);
    const __m128d limit = _mm_set1_pd(2147483648.0);
    const __m128i low8 = _mm_set1_epi32(255);
    // kBins is even, so pairs cover the bins with no remainder. The store must be the unaligned
    // form because the output starts one double into spectrum.
    for (int j = 0; j < kBins; j += 2) {
        const __m128d x = _mm_mul_pd(_mm_sqrt_pd(_mm_loadu_pd(s + j)), scale);
        // Lanes of 2^31 or more, or NaN, give 0.
        const __m128d inRange = _mm_cmplt_pd(x, limit);
        const __m128i t = _mm_and_si128(_mm_cvttpd_epi32(x), low8);
        const __m128d v = _mm_and_pd(_mm_cvtepi32_pd(t), inRange);
        _mm_storeu_pd(spectrum + kFirstBin + j, v);
    }
#else
    for (int j = 0; j < kBins; ++j) {
        const double x = std::sqrt(s[j]) / 1024.0;
        spectrum[kFirstBin + j] =
            x < 2147483648.0 ? static_cast<double>(static_cast<std::int32_t>(x) & 255) : 0.0;
    }
#endif
}

void decibels(const Narrowed& n, double* spectrum) {
    double s[kBins];
    squared_magnitudes(n, s);
    for (int j = 0; j < kBins; ++j) {
        // The logarithm of 0 would be minus infinity, so an all-zero bin is written as 0.0, the
        // same value a sum of 1 gives.
        const bool silent = n.re[j] == 0.0f && n.im[j] == 0.0f;
        spectrum[kFirstBin + j] = silent ? 0.0 : 10.0 * std::log10(s[j]);
    }
}

}  // namespace

void scale_spectrum_fast(const double* real, const double* imag, int mode, double* spectrum) {
    Narrowed n;
    narrow(real, imag, n);
    switch (mode) {
        case 0: magnitude_squared(n, spectrum); break;
        case 1: amplitude(n, spectrum); break;
        case 2: decibels(n, spectrum); break;
        default:
            // An unlisted mode still overwrites the 512 bins, so no earlier values remain in them.
            for (int j = 0; j < kBins; ++j) spectrum[kFirstBin + j] = 0.0;
            break;
    }
}
