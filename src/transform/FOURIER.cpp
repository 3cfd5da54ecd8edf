/*
 * Copies the input into bit-reversed order in the output arrays, then merges blocks of 2, 4, 8 and
 * so on up to n entries in place there. IsPowerOfTwo guards the entry because the index reversal
 * and the block doubling both depend on it. The inverse takes the same path with other seeds and a
 * closing division.
 */
#include "FOURIER.h"

#include "stage_seeds.h"

bool IsPowerOfTwo(std::uint32_t x) {
    if (x < 2) {
        return false;
    }
    // Subtracting 1 flips the lowest set bit and those below it, so only a single-bit x gives 0: 8
    // & 7 is 0, but 6 & 5 is 4.
    return (x & (x - 1)) == 0;
}

std::uint32_t NumberOfBitsNeeded(std::uint32_t power_of_two) {
    if (power_of_two < 2) {
        return 0;
    }
    std::uint32_t i = 0;
    // This finds the lowest set bit, which is the logarithm only for a power of two: 8 gives 3,
    // but 12 gives 2.
    while ((power_of_two & (std::uint32_t{1} << i)) == 0) {
        ++i;
    }
    return i;
}

std::uint32_t ReverseBits(std::uint32_t index, std::uint32_t bits) {
    std::uint32_t rev = 0;
    // With 3 bits, index 3 (011) becomes 6 (110).
    for (std::uint32_t i = 0; i < bits; ++i) {
        rev = (rev << 1) | (index & 1);
        index >>= 1;
    }
    return rev;
}

void fft_double(std::uint32_t n, bool inverse, const double* real_in, const double* imag_in,
                double* real_out, double* imag_out) {
    if (real_in == nullptr || real_out == nullptr || imag_out == nullptr) {
        return;
    }
    if (!IsPowerOfTwo(n)) {
        return;
    }

    const std::uint32_t bits = NumberOfBitsNeeded(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = ReverseBits(i, bits);
        real_out[j] = real_in[i];
        imag_out[j] = (imag_in == nullptr) ? 0.0 : imag_in[i];
    }

    // 64-bit counters: doubling the block size must not wrap for n = 2^31.
    std::uint64_t block_end = 1;
    for (std::uint64_t block_size = 2; block_size <= n; block_size <<= 1) {
        // Seeds of the recurrence: correctly rounded values, the same on every C library.
        const StageSeeds seeds = stage_seeds(block_size, inverse);
        for (std::uint64_t start = 0; start < n; start += block_size) {
            // Each block needs the stage's factors from m = 0 again, so the recurrence restarts
            // here and advances once per m.
            TwiddleRecurrence twiddle(seeds);
            for (std::uint64_t m = 0; m < block_end; ++m) {
                double c, s;
                twiddle.next(c, s);

                const std::uint64_t p = start + m;
                const std::uint64_t q = p + block_end;
                const double ur = c * real_out[q] - s * imag_out[q];
                const double ui = c * imag_out[q] + s * real_out[q];
                // Both products are already in ur and ui, and entry q is written before p because
                // it needs p's old value.
                real_out[q] = real_out[p] - ur;
                imag_out[q] = imag_out[p] - ui;
                real_out[p] = real_out[p] + ur;
                imag_out[p] = imag_out[p] + ui;
            }
        }
        block_end = block_size;
    }

    if (inverse) {
        const double denom = static_cast<double>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            real_out[i] = real_out[i] / denom;
            imag_out[i] = imag_out[i] / denom;
        }
    }
}
