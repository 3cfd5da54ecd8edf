/*
 * Prepares the tables for one transform length and runs the transform with a chosen kernel. The
 * constructor fills the reversal and twiddle tables and settles the default kernel; forward_real
 * then hands the chosen kernel a view of those tables. The vector kernels split the work into
 * first and later stages, while the scalar loop does all of it and also serves lengths too short
 * for vectors.
 */
#include "fft_plan.h"

#include "FOURIER.h"
#include "fft_kernels.h"
#include "stage_seeds.h"

FftPlan::FftPlan(std::uint32_t n) {
    // Leaves n_ at 0, which forward_real checks before touching any array.
    if (!IsPowerOfTwo(n)) return;
    n_ = n;
    const std::uint32_t bits = NumberOfBitsNeeded(n);
    reversed_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) reversed_[i] = ReverseBits(i, bits);

    // fft_double's recurrence, run once per stage: it restarts at every group.
    cos_.resize(n - 1);
    sin_.resize(n - 1);
    std::uint32_t h = 1;
    // 64 bits wide, so that doubling past n = 2^31 ends the loop instead of wrapping to 0.
    for (std::uint64_t block_size = 2; block_size <= n; block_size <<= 1) {
        const StageSeeds seeds = stage_seeds(block_size, false);
        // The recurrence yields factors in order from m = 0. For block size 2, cm1 = -1 and cm2 =
        // 1 give w = -2 and a first cosine of (-2)(-1) - 1 = 1.
        TwiddleRecurrence twiddle(seeds);
        // Stages lie end to end: for n = 8, half-lengths 1, 2 and 4 start at offsets 0, 1 and 3
        // and fill n - 1 = 7 entries.
        double* const cs = cos_.data() + (h - 1);
        double* const ss = sin_.data() + (h - 1);
        for (std::uint32_t m = 0; m < h; ++m) twiddle.next(cs[m], ss[m]);
        h = static_cast<std::uint32_t>(block_size);
    }
    kernel_ = best_kernel();
}

bool FftPlan::available(FftKernel kernel) {
    switch (kernel) {
        case FftKernel::Scalar: return true;
#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
        case FftKernel::Sse2: return true;
        case FftKernel::Avx: return fft_kernels::avx_usable();
#endif
        default: return false;
    }
}

FftKernel FftPlan::best_kernel() {
    if (available(FftKernel::Avx)) return FftKernel::Avx;
    if (available(FftKernel::Sse2)) return FftKernel::Sse2;
    return FftKernel::Scalar;
}

void FftPlan::forward_real(const double* in, double* re, double* im) const {
    forward_real(in, re, im, kernel_);
}

void FftPlan::forward_real(const double* in, double* re, double* im, FftKernel kernel) const {
    if (n_ == 0) return;
    // kernel_ came from best_kernel, so it needs no second check.
    if (kernel != kernel_ && !available(kernel)) kernel = kernel_;
#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
    if (kernel != FftKernel::Scalar && n_ >= 4) {
        if (kernel == FftKernel::Avx && n_ >= 16) {
            fft_kernels::first_stages_avx(tables(), in, re, im);
            fft_kernels::later_stages_avx(tables(), re, im);
        } else {
            fft_kernels::first_stages_sse2(tables(), in, re, im);
            fft_kernels::later_stages_sse2(tables(), re, im);
        }
        return;
    }
#endif
    fft_kernels::forward_real_scalar(tables(), in, re, im);
}

namespace fft_kernels {

void forward_real_scalar(const FftTables& tables, const double* in, double* re, double* im) {
    const std::uint32_t n = tables.n;
    const std::uint32_t* const rev = tables.reversed;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Scatters where the SSE2 code gathers; bit reversal is its own inverse, so both give the
        // same order.
        re[rev[i]] = in[i];
        im[rev[i]] = 0.0;
    }
    for (std::uint32_t h = 1; h < n; h <<= 1) {
        const double* const cs = tables.cosines(h);
        const double* const ss = tables.sines(h);
        for (std::uint32_t g = 0; g < n; g += 2 * h) {
            for (std::uint32_t m = 0; m < h; ++m) {
                const std::uint32_t p = g + m, q = p + h;
                // Both parts of the product are taken before re[q] and im[q] change. With n = 2
                // and input 3, 1, re becomes 4, 2.
                const double ur = cs[m] * re[q] - ss[m] * im[q];
                const double ui = cs[m] * im[q] + ss[m] * re[q];
                re[q] = re[p] - ur;
                im[q] = im[p] - ui;
                re[p] = re[p] + ur;
                im[p] = im[p] + ui;
            }
        }
    }
}

}  // namespace fft_kernels
