// Radix-2 decimation-in-time FFT on doubles.
// The routine and parameter names are kept from the original interface.
//
// fft_double transforms n complex values (n a power of two, at least 2). The forward kernel is
// e^(+2*pi*i*k*m/n), unscaled; the inverse uses the conjugate kernel and divides by n.
// realIn is required; imagIn may be null (all zeros). realOut and imagOut must not overlap each
// other or the inputs. A null realIn/realOut/imagOut or an n that is not a power of two leaves
// the outputs untouched.
#pragma once

#include <cstdint>

bool IsPowerOfTwo(std::uint32_t x);
std::uint32_t NumberOfBitsNeeded(std::uint32_t powerOfTwo);
std::uint32_t ReverseBits(std::uint32_t index, std::uint32_t numBits);

void fft_double(std::uint32_t n, bool inverse, const double* realIn, const double* imagIn,
                double* realOut, double* imagOut);
