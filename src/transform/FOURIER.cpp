#include "FOURIER.h"

#include "stage_seeds.h"

bool IsPowerOfTwo(std::uint32_t x) {
    if (x < 2) {
        return false;
    }
    return (x & (x - 1)) == 0;
}

std::uint32_t NumberOfBitsNeeded(std::uint32_t powerOfTwo) {
    if (powerOfTwo < 2) {
        return 0;
    }
    std::uint32_t i = 0;
    while ((powerOfTwo & (std::uint32_t{1} << i)) == 0) {
        ++i;
    }
    return i;
}

std::uint32_t ReverseBits(std::uint32_t index, std::uint32_t numBits) {
    std::uint32_t rev = 0;
    for (std::uint32_t i = 0; i < numBits; ++i) {
        rev = (rev << 1) | (index & 1);
        index >>= 1;
    }
    return rev;
}

void fft_double(std::uint32_t n, bool inverse, const double* realIn, const double* imagIn,
                double* realOut, double* imagOut) {
    if (realIn == nullptr || realOut == nullptr || imagOut == nullptr) {
        return;
    }
    if (!IsPowerOfTwo(n)) {
        return;
    }

    const std::uint32_t numBits = NumberOfBitsNeeded(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = ReverseBits(i, numBits);
        realOut[j] = realIn[i];
        imagOut[j] = (imagIn == nullptr) ? 0.0 : imagIn[i];
    }

    // 64-bit counters: doubling the block size must not wrap for n = 2^31.
    std::uint64_t block_end = 1;
    for (std::uint64_t block_size = 2; block_size <= n; block_size <<= 1) {
        // Seeds of the recurrence: correctly rounded values, the same on every C library.
        const StageSeeds seeds = stage_seeds(block_size, inverse);
        for (std::uint64_t start = 0; start < n; start += block_size) {
            TwiddleRecurrence twiddle(seeds);
            for (std::uint64_t m = 0; m < block_end; ++m) {
                double c, s;
                twiddle.next(c, s);

                const std::uint64_t p = start + m;
                const std::uint64_t q = p + block_end;
                const double ur = c * realOut[q] - s * imagOut[q];
                const double ui = c * imagOut[q] + s * realOut[q];
                realOut[q] = realOut[p] - ur;
                imagOut[q] = imagOut[p] - ui;
                realOut[p] = realOut[p] + ur;
                imagOut[p] = imagOut[p] + ui;
            }
        }
        block_end = block_size;
    }

    if (inverse) {
        const double denom = static_cast<double>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            realOut[i] = realOut[i] / denom;
            imagOut[i] = imagOut[i] / denom;
        }
    }
}
