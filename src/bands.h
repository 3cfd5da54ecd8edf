// Folding a scaled spectrum into band levels.
#pragma once

#include <cstdint>

#include "settings.h"

constexpr int kMaxBands = 64;

// Band state kept from record line to record line; entry 0 is unused.
struct BandState {
    float PLinput[kMaxBands + 1] = {};    // new level of each band
    float peakLevel[kMaxBands + 1] = {};  // held level of each band
};

// Averages spectrum[1..512] over the settings' bands (float arithmetic), passes each average
// through the peak follower when Delay is not 0, and truncates: values[0 .. bandCount-1].
void band_values(const double* spectrum, const RunSettings& settings, BandState& state,
                 std::int32_t* values);
