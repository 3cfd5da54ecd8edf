// The band values of one record line at a time, as the plain forms in the tests compute
// them: the levels, through the peak follower when delay is not 0, truncated.
#pragma once

#include <cstdint>

#include "bands.h"
#include "music_levels.h"
#include "spectrum_scale.h"

// band_averages, then follow_levels: values[0 .. 512 / bins_per_band - 1].
inline void band_values(const double* spectrum, int bins_per_band, float delay, BandState& state,
                        std::int32_t* values) {
    float averages[kMaxBands];
    band_averages(spectrum, bins_per_band, averages);
    follow_levels(averages, kSpectrumBins / bins_per_band, delay, state, values);
}

// The music levels of kMusicWindow samples, then follow_levels: values[0 .. band_count - 1].
inline void band_values(MusicLevels& music, const double* samples, float delay, BandState& state,
                        std::int32_t* values) {
    float levels[kMaxBands];
    music.levels(samples, levels);
    follow_levels(levels, music.band_count(), delay, state, values);
}
