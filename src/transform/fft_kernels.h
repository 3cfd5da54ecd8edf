// Butterfly passes of FftPlan::forward_real, one set per instruction set. Each pass does
// exactly the butterflies of fft_double's stages it covers, each as fft_double writes it;
// two stages done in one pass only change when independent butterflies happen.
// The kernels read the plan's tables through FftTables alone. FftPlan::forward_real runs
// first_stages_* and later_stages_* of one set, AVX from n = 16 and SSE2 from n = 4, and
// forward_real_scalar otherwise; a build with KORVAL_NO_SIMD has only the plain kernel.
#pragma once

#include <cstdint>

#include "fft_tables.h"

namespace fft_kernels {

// Plain C++: the reordering, then every stage (any n >= 2).
void forward_real_scalar(const FftTables& tables, const double* in, double* re, double* im);

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
// The reordering with the stages of half-length 1 and 2 (n >= 4).
void first_stages_sse2(const FftTables& tables, const double* in, double* re, double* im);
// The stages from half-length 4 on, two at a time (n >= 8).
void later_stages_sse2(const FftTables& tables, double* re, double* im);
// The same with 256-bit AVX lanes; only where the processor and system support AVX.
// first_stages_avx needs n >= 16.
void first_stages_avx(const FftTables& tables, const double* in, double* re, double* im);
void later_stages_avx(const FftTables& tables, double* re, double* im);
bool avx_usable();
#endif

}  // namespace fft_kernels
