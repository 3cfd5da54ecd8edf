// Folding a scaled spectrum into band levels.
// PLinput and peakLevel keep the names of the original interface.
#pragma once

#include <cstdint>

constexpr int kMaxBands = 64;

// Band state kept from record line to record line; entry 0 is unused.
struct BandState {
    float PLinput[kMaxBands + 1] = {};    // new level of each band
    float peakLevel[kMaxBands + 1] = {};  // held level of each band
};

// The band averages of spectrum[1..512] over bands of bins_per_band bins (float arithmetic):
// averages[0 .. 512 / bins_per_band - 1]. Depends on nothing but the spectrum.
void band_averages(const double* spectrum, int bins_per_band, float* averages);

// Passes levels[0 .. band_count - 1] through the peak follower when delay is not 0 (bands
// numbered from 1, as above, in band order) and truncates: values[0 .. band_count - 1].
void follow_levels(const float* levels, int band_count, float delay, BandState& state,
                   std::int32_t* values);
