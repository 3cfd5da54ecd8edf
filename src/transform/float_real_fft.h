// The power spectrum of n real values through a float transform of n / 2 complex points.
//
// The n values are taken as n / 2 complex ones (even samples real, odd samples imaginary),
// transformed by Stockham radix-4 stages (one radix-2 stage when log2(n / 2) is odd), and
// split into the spectrum of the real input. Every output is the same sequence of float
// operations whatever the vector width (plain loops that the compiler vectorises for SSE2,
// or the same loops compiled for AVX; no fused multiply-add, no reordered sums), so results
// do not depend on the processor.
#pragma once

#include <cstdint>
#include <vector>

class FloatRealFft {
public:
    // n a power of two, at least 16.
    explicit FloatRealFft(std::uint32_t n);

    std::uint32_t size() const { return n_; }

    // |X[k]|^2 into power[k] for from <= k < to (0 < from, to <= n / 2), X[k] the sum over
    // j < n of float(x[j]) * window[j] * e^(-2 pi i j k / n).
    void power(const double* x, const float* window, std::uint32_t from, std::uint32_t to,
               float* power);
    // The same with the plain loops (avx false) or, where the processor has it, with the
    // loops compiled for AVX (avx true; the default when available). Both give the same bits.
    void power(const double* x, const float* window, std::uint32_t from, std::uint32_t to,
               float* power, bool avx);
    // Whether this build and processor run the AVX loops.
    static bool avx_available();

private:
    struct Stage {
        std::uint32_t length;  // points per butterfly group at this stage
        std::uint32_t stride;  // groups side by side
        std::vector<float> w;  // radix 4: w1r w1i w2r w2i w3r w3i per position, split arrays
    };

    std::uint32_t n_;
    std::uint32_t half_;
    std::vector<Stage> stages_;
    std::vector<float> split_r_, split_i_;  // e^(-2 pi i k / n), k < n / 2
    std::vector<float> ar_, ai_, br_, bi_;  // the two buffers of the Stockham stages
    bool avx_ = avx_available();            // the loops power() runs unless told
};
