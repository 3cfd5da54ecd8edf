// The four sine and cosine values that start each stage's twiddle recurrence.
//
// For a stage of length L, with delta = +-6.283185307179586 / L (negative for the inverse):
// S2 = sin(delta * -2), S1 = sin(-delta), C2 = cos(delta * -2), C1 = cos(delta).
// Up to L = 1024 they come from a table of the correctly rounded values, so every platform
// starts from the same numbers (some C libraries are off by millions of ulps near sin(pi));
// longer stages call the C library.
#pragma once

#include <cstdint>

struct StageSeeds {
    double S2, S1, C2, C1;
};

StageSeeds stage_seeds(std::uint64_t L, bool inverse);

// The same four values from the C library's sin and cos, for any L.
StageSeeds library_stage_seeds(std::uint64_t L, bool inverse);
