#include "bands.h"

#include "PEAKFOLLOWER.h"
#include "spectrum_scale.h"

void band_averages(const double* spectrum, int bins_per_band, float* averages) {
    const int band_count = kSpectrumBins / bins_per_band;
    // Bin by bin across all bands: each band's sum takes its bins in ascending order (its
    // rounding depends on that order), and the bands' sums do not wait on each other.
    float nAvg[kMaxBands] = {};
    for (int k = 0; k < bins_per_band; ++k) {
        const double* bins = spectrum + 1 + k;
        for (int band = 0; band < band_count; ++band) {
            nAvg[band] = nAvg[band] + static_cast<float>(bins[band * bins_per_band]);
        }
    }
    for (int band = 0; band < band_count; ++band) {
        averages[band] = nAvg[band] / static_cast<float>(bins_per_band);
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
