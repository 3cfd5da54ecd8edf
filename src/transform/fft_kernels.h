// Butterfly passes of FftPlan::forward_real, one set per instruction set. Each pass does
// exactly the butterflies of fft_double's stages it covers, each as fft_double writes it;
// two stages done in one pass only change when independent butterflies happen.
#pragma once

#include <cstdint>

#include "fft_plan.h"

namespace fft_kernels {

// Plain C++: the reordering, then every stage (any n >= 2).
void forward_real_scalar(const FftPlan& plan, const double* in, double* re, double* im);

#if defined(__SSE2__)
// The reordering with the stages of half-length 1 and 2 (n >= 4).
void first_stages_sse2(const FftPlan& plan, const double* in, double* re, double* im);
// The stages from half-length 4 on, two at a time (n >= 8).
void later_stages_sse2(const FftPlan& plan, double* re, double* im);
// The same with 256-bit AVX lanes; only where the processor and system support AVX.
// first_stages_avx needs n >= 16.
void first_stages_avx(const FftPlan& plan, const double* in, double* re, double* im);
void later_stages_avx(const FftPlan& plan, double* re, double* im);
bool avx_usable();
#endif

}  // namespace fft_kernels
