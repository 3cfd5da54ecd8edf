#include "bands.h"

#include "PEAKFOLLOWER.h"
#include "spectrum_scale.h"

void band_averages(const double* spectrum, int bins_per_band, float* averages) {
    const int band_count = kSpectrumBins / bins_per_band;
    for (int band = 0; band < band_count; ++band) {
        const int first = 1 + band * bins_per_band;
        float nAvg = 0.0f;
        for (int k = first; k < first + bins_per_band; ++k) {
            nAvg = nAvg + static_cast<float>(spectrum[k]);
        }
        averages[band] = nAvg / static_cast<float>(bins_per_band);
    }
}

void follow_levels(const float* levels, int band_count, float delay, BandState& state,
                   std::int32_t* values) {
    if (delay == 0.0f) {
        for (int band = 0; band < band_count; ++band) {
            values[band] = truncate_float_to_int32(levels[band]);
        }
        return;
    }
    for (int binnumber = 1; binnumber <= band_count; ++binnumber) {
        state.PLinput[binnumber] = levels[binnumber - 1];
    }
    peakfollower_bands(state.PLinput, state.peakLevel, band_count, delay);
    for (int binnumber = 1; binnumber <= band_count; ++binnumber) {
        values[binnumber - 1] = truncate_float_to_int32(state.peakLevel[binnumber]);
    }
}

void band_values(const double* spectrum, int bins_per_band, float delay, BandState& state,
                 std::int32_t* values) {
    float averages[kMaxBands];
    band_averages(spectrum, bins_per_band, averages);
    follow_levels(averages, kSpectrumBins / bins_per_band, delay, state, values);
}
