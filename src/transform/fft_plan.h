// Table-driven forward transform of real input, the same numbers as fft_double.
//
// FftPlan(n) builds, once, the bit-reversal table and each stage's twiddle sequence, produced
// by fft_double's own recurrence from the same four sin/cos values per stage (stage_seeds). Since
// that recurrence restarts at every group, one sequence per stage gives every group's factors.
// forward_real(in, re, im) then writes exactly what fft_double(n, false, in, nullptr, re, im)
// writes, bit for bit: every butterfly is the same products, sums and differences, in the
// same order, each rounded to double (SSE2 lanes where available, AVX where the processor
// has it; never a fused multiply-add). A plan is read-only once built.
//
// n must be a power of two, at least 2 (otherwise the plan is empty and forward_real writes
// nothing). re and im must hold n values and overlap neither each other nor in.
#pragma once

#include <cstdint>
#include <vector>

// The butterfly code: plain C++, 128-bit SSE2 lanes, or 256-bit AVX lanes.
enum class FftKernel { Scalar, Sse2, Avx };

class FftPlan {
public:
    explicit FftPlan(std::uint32_t n);

    std::uint32_t size() const { return n_; }

    // Whether this build and processor can run `kernel`; Scalar always can.
    static bool available(FftKernel kernel);
    // The fastest available kernel.
    static FftKernel best_kernel();

    // Forward transform of n real values (the imaginary input all zeros), with the fastest
    // kernel, or with `kernel` (which must be available).
    void forward_real(const double* in, double* re, double* im) const;
    void forward_real(const double* in, double* re, double* im, FftKernel kernel) const;

    const std::uint32_t* reversed() const { return reversed_.data(); }

    // The stage with half-length h (1, 2, 4, ... n/2): its twiddle factors for m = 0 .. h-1.
    const double* cosines(std::uint32_t h) const { return cos_.data() + (h - 1); }
    const double* sines(std::uint32_t h) const { return sin_.data() + (h - 1); }

private:
    std::uint32_t n_ = 0;
    FftKernel kernel_ = FftKernel::Scalar;
    std::vector<std::uint32_t> reversed_;  // reversed_[i]: where input i goes
    std::vector<double> cos_;              // stage h at offset h - 1
    std::vector<double> sin_;
};
