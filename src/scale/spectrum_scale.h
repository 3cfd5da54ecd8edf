// The three scales that turn one FFT bin into a spectrum value.
// GetFrequencyIntensity keeps the name of the original interface.
#pragma once

#include <cstdint>

// Bins 1 to 512 of a 1024-point transform make the spectrum; bin 0 and the upper half are unused.
constexpr int kSpectrumBins = 512;

// The scale of a spectrum value; the numbers are those of the first argument.
enum class Scale { MagnitudeSquared = 0, AmplitudeScaled = 1, Decibels = 2 };

// Truncates toward zero into 32 bits; 2^31 or more, below -2^31, or NaN gives -2^31.
std::int32_t truncate_to_int32(long double x);

// truncate_to_int32 of a float, without touching the x87 control word: no float lies
// between -2^31 - 1 and -2^31, so the range test reads the same on the float.
inline std::int32_t truncate_float_to_int32(float x) {
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

// sqrt(re^2 + im^2): squares and sum in extended precision, the sum rounded to double.
double GetFrequencyIntensity(double re, double im);

// Bin value on scale `mode` (magnitude squared mod 256, amplitude / 1024 mod 256, or
// decibels) from the bin's real and imaginary parts, which are first narrowed to float.
// Any other value of mode gives 0.
double scale_bin(double re, double im, Scale mode);

// spectrum[k] = scale_bin(real[k], imag[k], mode) for k = 1 to 512.
void scale_spectrum(const double* real, const double* imag, Scale mode, double* spectrum);
