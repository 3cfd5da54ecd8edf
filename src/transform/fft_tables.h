// The tables a plan builds once, as the butterfly kernels read them.
#pragma once

#include <cstdint>

// A read-only view: it owns nothing and lives no longer than the plan that made it.
struct FftTables {
    std::uint32_t n = 0;                      // transform length
    const std::uint32_t* reversed = nullptr;  // reversed[i]: where input i goes
    const double* cos = nullptr;              // stage h's cosines at offset h - 1
    const double* sin = nullptr;              // stage h's sines at offset h - 1

    // The stage with half-length h (1, 2, 4, ... n/2): its twiddle factors for m = 0 .. h-1.
    const double* cosines(std::uint32_t h) const { return cos + (h - 1); }
    const double* sines(std::uint32_t h) const { return sin + (h - 1); }
};
