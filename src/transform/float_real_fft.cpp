/*
 * Computes a windowed power spectrum in float: the constructor builds the stage list and twiddle
 * tables once, and power() hands pointers to them to one of two compiled copies of the same loops.
 * The loops write their intermediate results into the object's own buffers, so two calls on one
 * object must not run at the same time. The shape structs come before both inclusions because the
 * included loops use them.
 */
#include "float_real_fft.h"

#include <cmath>
#include <utility>

#include "fft_kernels.h"

namespace {

// What the loops need of a plan.
struct FloatFftStage {
    std::size_t length, stride;
    const float* w;  // null for the radix-2 stage
};
struct FloatFftShape {
    std::size_t half;
    const FloatFftStage* stages;
    std::size_t stage_count;
    const float* split_r;
    const float* split_i;
    float* buffers[4];
};

}  // namespace

namespace float_loops_plain {
#define KORVAL_FLOAT_LOOPS
#include "float_fft_loops.h"
#undef KORVAL_FLOAT_LOOPS
}  // namespace float_loops_plain

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
#define KORVAL_FLOAT_AVX 1
#include <immintrin.h>
namespace float_loops_avx {
// Only the functions carrying this attribute may use AVX instructions, so they must be reached
// only after avx_usable() has said yes.
#define KORVAL_FLOAT_LOOPS __attribute__((target("avx")))
#define KORVAL_FLOAT_LOOPS_LANES 1
#include "float_fft_loops.h"
#undef KORVAL_FLOAT_LOOPS_LANES
#undef KORVAL_FLOAT_LOOPS
}  // namespace float_loops_avx
#endif

namespace {

const double kPi = 3.14159265358979323846;

}  // namespace

bool FloatRealFft::avx_available() {
#ifdef KORVAL_FLOAT_AVX
    return fft_kernels::avx_usable();
#else
    return false;
#endif
}

FloatRealFft::FloatRealFft(std::uint32_t n)
    : n_(n),
      half_(n / 2),
      split_r_(n / 2),
      split_i_(n / 2),
      ar_(n / 2),
      ai_(n / 2),
      br_(n / 2),
      bi_(n / 2) {
    // Each radix-4 stage divides length by 4 and multiplies stride by 4, so their product stays n
    // / 2. For n = 16 the stages are 8 x 1 (radix 4), then 2 x 4 (radix 2).
    std::uint32_t length = half_, stride = 1;
    while (length >= 4) {
        Stage stage{length, stride, std::vector<float>(6 * (length / 4))};
        const std::uint32_t q = length / 4;
        for (std::uint32_t p = 0; p < q; ++p) {
            for (std::uint32_t m = 1; m <= 3; ++m) {
                // Each angle is computed directly in double and rounded once, so no error builds
                // up along the table.
                const double angle = -2.0 * kPi * double(m * p) / double(length);
                stage.w[(2 * m - 2) * q + p] = static_cast<float>(std::cos(angle));
                stage.w[(2 * m - 1) * q + p] = static_cast<float>(std::sin(angle));
            }
        }
        stages_.push_back(std::move(stage));
        length /= 4;
        stride *= 4;
    }
    if (length == 2) stages_.push_back(Stage{2, stride, {}});
    for (std::uint32_t k = 0; k < half_; ++k) {
        const double angle = -2.0 * kPi * double(k) / double(n);
        split_r_[k] = static_cast<float>(std::cos(angle));
        split_i_[k] = static_cast<float>(std::sin(angle));
    }
}

void FloatRealFft::power(const double* x, const float* window, std::uint32_t from, std::uint32_t to,
                         float* power) {
    this->power(x, window, from, to, power, avx_);
}

void FloatRealFft::power(const double* x, const float* window, std::uint32_t from, std::uint32_t to,
                         float* power, bool avx) {
    // Sixteen is enough for any 32-bit n: half is at most 2^31, giving 15 radix-4 stages and one
    // radix-2 stage.
    FloatFftStage stages[16];
    std::size_t count = 0;
    for (const Stage& stage : stages_) {
        // An explicit null marks the radix-2 stage, since data() of an empty vector need not be
        // null.
        stages[count++] = {stage.length, stage.stride, stage.w.empty() ? nullptr : stage.w.data()};
    }
    const FloatFftShape shape{half_,           stages,
                              count,           split_r_.data(),
                              split_i_.data(), {ar_.data(), ai_.data(), br_.data(), bi_.data()}};
#ifdef KORVAL_FLOAT_AVX
    // Asking for AVX where it is unavailable falls through to the plain loops.
    if (avx && avx_) {
        float_loops_avx::power_spectrum(shape, x, window, from, to, power);
        return;
    }
#endif
    (void)avx;
    float_loops_plain::power_spectrum(shape, x, window, from, to, power);
}
