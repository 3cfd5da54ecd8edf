// Music levels in plain double arithmetic, to check the program's float transform against:
// the Hann window, the plain transform (fft_double's numbers) and each band's summed power.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fft_plan.h"
#include "music_levels.h"

namespace plainmusic {

// The band powers of the window_length(rate) samples from `samples`.
inline std::vector<double> band_powers(const double* samples, std::uint32_t rate, int bands) {
    const std::uint32_t n = window_length(rate);
    const std::vector<int> edges = band_edges(rate, bands);
    std::vector<double> x(n), re(n), im(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        x[i] = samples[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    }
    FftPlan(n).forward_real(x.data(), re.data(), im.data());
    std::vector<double> power(static_cast<std::size_t>(bands), 0.0);
    for (int b = 0; b < bands; ++b) {
        for (int k = edges[b]; k < edges[b + 1]; ++k) power[b] += re[k] * re[k] + im[k] * im[k];
    }
    return power;
}

// The power of a full-scale sine under the window: 3 A^2 N^2 / 32 for Hann, A = 32768.
inline double full_scale_power(std::uint32_t rate) {
    const double n = window_length(rate);
    return 3.0 * 32768.0 * 32768.0 * n * n / 32.0;
}

}  // namespace plainmusic
