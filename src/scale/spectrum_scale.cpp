/*
 * Converts FFT bins to spectrum values on one of three scales. scale_spectrum passes each bin to
 * scale_bin, which narrows both parts to float and then either truncates and reduces modulo 256 or
 * takes a logarithm. Arrays are indexed by bin number, so they need 513 elements, and spectrum[0]
 * is left unwritten.
 */
#include "spectrum_scale.h"

#include <cmath>
#include <limits>

// The lower bound lies one below the smallest result because -2147483648.5 still truncates to
// -2147483648.
std::int32_t truncate_to_int32(long double x) {
    // Only values whose truncation fits are cast; NaN fails both tests.
    if (!(x > -2147483649.0L && x < 2147483648.0L)) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(x);
}

double GetFrequencyIntensity(double re, double im) {
    const long double re2 = static_cast<long double>(re) * static_cast<long double>(re);
    const long double im2 = static_cast<long double>(im) * static_cast<long double>(im);
    const double sum = static_cast<double>(re2 + im2);
    return std::sqrt(sum);
}

namespace {

// t - 256 * trunc(t / 256): the sign of t, 0 for -2^31.
double remainder256(std::int32_t t) { return static_cast<double>(t % 256); }

long double squared_magnitude(float re, float im) {
    const long double re2 = static_cast<long double>(re) * static_cast<long double>(re);
    const long double im2 = static_cast<long double>(im) * static_cast<long double>(im);
    return re2 + im2;
}

}  // namespace

double scale_bin(double re, double im, Scale mode) {
    const float fre = static_cast<float>(re);
    const float fim = static_cast<float>(im);

    switch (mode) {
        case Scale::MagnitudeSquared:
            // Parts 30 and -20 give 1300, which leaves 20. A sum of 2^31 or more truncates to
            // -2^31 and so reads 0.
            return remainder256(truncate_to_int32(squared_magnitude(fre, fim)));
        case Scale::AmplitudeScaled: {
            const double a =
                GetFrequencyIntensity(static_cast<double>(fre), static_cast<double>(fim));
            const long double x = static_cast<long double>(a) / 1024.0L;
            // The fraction is dropped before the remainder: 300000 / 1024 = 292.97 becomes 292,
            // then 36.
            return remainder256(truncate_to_int32(x));
        }
        case Scale::Decibels: {
            // Tested after narrowing, so parts too small for a float also count as zero and never
            // reach log10.
            if (fre == 0.0f && fim == 0.0f) {
                return 0.0;
            }
            const double s = static_cast<double>(squared_magnitude(fre, fim));
            // Stored, so a C library that returns log10 in an x87 register with extra bits
            // (32-bit Windows) still yields a double.
            const volatile double level = std::log10(s);
            return static_cast<double>(10.0L * static_cast<long double>(level));
        }
    }
    return 0.0;
}

void scale_spectrum(const double* real, const double* imag, Scale mode, double* spectrum) {
    for (int k = 1; k <= kSpectrumBins; ++k) {
        spectrum[k] = scale_bin(real[k], imag[k], mode);
    }
}
