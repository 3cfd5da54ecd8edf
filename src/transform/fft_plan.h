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

#include "fft_tables.h"

// The butterfly code: plain C++, 128-bit SSE2 lanes, or 256-bit AVX lanes. A build with
// KORVAL_NO_SIMD (or for a processor without SSE2) has only the plain one.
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
    // kernel, or with `kernel`. Every kernel writes the same bits, so the choice falls back
    // silently: a kernel this build or processor lacks to the fastest available one, AVX
    // below n = 16 to SSE2, and SSE2 below n = 4 to the plain kernel.
    void forward_real(const double* in, double* re, double* im) const;
    void forward_real(const double* in, double* re, double* im, FftKernel kernel) const;

    // The tables as the kernels read them, valid while the plan lives.
    FftTables tables() const { return {n_, reversed_.data(), cos_.data(), sin_.data()}; }

private:
    std::uint32_t n_ = 0;
    FftKernel kernel_ = FftKernel::Scalar;
    std::vector<std::uint32_t> reversed_;  // reversed_[i]: where input i goes
    std::vector<double> cos_;              // stage h at offset h - 1
    std::vector<double> sin_;
};
