#pragma once

// The squared magnitudes behind the fast amplitude and decibel scales, exposed for the tests.
namespace detail {

// out[j] = re^2 + im^2 for the parts real[1 + j], imag[1 + j] narrowed to float, j = 0 to 511:
// the sum formed in extended precision (64-bit significand) and then rounded to double.
void squared_magnitudes(const double* real, const double* imag, double* out);

}  // namespace detail
