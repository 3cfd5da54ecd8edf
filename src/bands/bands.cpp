#include "bands.h"

#include "PEAKFOLLOWER.h"
#include "spectrum_scale.h"

void band_values(const double* spectrum, int bins_per_band, float delay, BandState& state,
                 std::int32_t* values) {
    const int band_count = kSpectrumBins / bins_per_band;

    for (int binnumber = 1; binnumber <= band_count; ++binnumber) {
        const int first = 1 + (binnumber - 1) * bins_per_band;
        float nAvg = 0.0f;
        for (int k = first; k < first + bins_per_band; ++k) {
            nAvg = nAvg + static_cast<float>(spectrum[k]);
        }
        nAvg = nAvg / static_cast<float>(bins_per_band);

        float level = nAvg;
        if (delay != 0.0f) {
            state.PLinput[binnumber] = nAvg;
            peakfollower(state.PLinput, state.peakLevel, 0, binnumber, delay);
            level = state.peakLevel[binnumber];
        }
        values[binnumber - 1] = truncate_float_to_int32(level);
    }
}

void follow_levels(const float* levels, int band_count, float delay, BandState& state,
                   std::int32_t* values) {
    for (int binnumber = 1; binnumber <= band_count; ++binnumber) {
        float level = levels[binnumber - 1];
        if (delay != 0.0f) {
            state.PLinput[binnumber] = level;
            peakfollower(state.PLinput, state.peakLevel, 0, binnumber, delay);
            level = state.peakLevel[binnumber];
        }
        values[binnumber - 1] = truncate_float_to_int32(level);
    }
}
