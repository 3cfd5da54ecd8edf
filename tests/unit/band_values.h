// The band values of one record line at a time, as the plain forms in the tests compute
// them: the band averages, through the peak follower when delay is not 0, truncated.
#pragma once

#include <cstdint>

#include "bands.h"
#include "spectrum_scale.h"

// band_averages, then follow_levels: values[0 .. 512 / bins_per_band - 1].
inline void band_values(const double* spectrum, int bins_per_band, float delay, BandState& state,
                        std::int32_t* values) {
    float averages[kMaxBands];
    band_averages(spectrum, bins_per_band, averages);
    follow_levels(averages, kSpectrumBins / bins_per_band, delay, state, values);
}
