// The three scales that turn one FFT bin into a spectrum value.
#pragma once

#include <cstdint>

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

// Bin value on scale `mode` (0 magnitude squared mod 256, 1 amplitude / 1024 mod 256,
// 2 decibels) from the bin's real and imaginary parts, which are first narrowed to float.
double scale_bin(double re, double im, int mode);

// spectrum[k] = scale_bin(real[k], imag[k], mode) for k = 1 to 512.
void scale_spectrum(const double* real, const double* imag, int mode, double* spectrum);
