// Radix-2 decimation-in-time FFT on doubles.
// The routine names are kept from the original interface.
//
// fft_double transforms n complex values (n a power of two, at least 2). The forward kernel is
// e^(+2*pi*i*k*m/n), unscaled; the inverse uses the conjugate kernel and divides by n.
// real_in is required; imag_in may be null (all zeros). real_out and imag_out must not overlap each
// other or the inputs. A null real_in/real_out/imag_out or an n that is not a power of two leaves
// the outputs untouched.
#pragma once

#include <cstdint>

bool IsPowerOfTwo(std::uint32_t x);
std::uint32_t NumberOfBitsNeeded(std::uint32_t power_of_two);
std::uint32_t ReverseBits(std::uint32_t index, std::uint32_t bits);

void fft_double(std::uint32_t n, bool inverse, const double* real_in, const double* imag_in,
                double* real_out, double* imag_out);
