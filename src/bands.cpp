/*
 * Folds one scaled spectrum into whole band values. With a nonzero Delay each average passes
 * through state, which carries over between calls, so spectra must come in record order.
 */
#include "bands.h"

#include "PEAKFOLLOWER.h"
#include "spectrum_scale.h"

void band_values(const double* spectrum, const RunSettings& settings, BandState& state,
                 std::int32_t* values) {
    const int bins = settings.bins;
    const int bandCount = settings.bandCount();

    for (int binnumber = 1; binnumber <= bandCount; ++binnumber) {
        // Entry 0 of the spectrum is left out: with 4 bins per band, band 2 averages entries 5 to
        // 8.
        const int first = 1 + (binnumber - 1) * bins;
        float nAvg = 0.0f;
        for (int k = first; k < first + bins; ++k) {
            nAvg = nAvg + static_cast<float>(spectrum[k]);
        }
        nAvg = nAvg / static_cast<float>(bins);

        float level = nAvg;
        if (settings.Delay != 0.0f) {
            state.PLinput[binnumber] = nAvg;
            const float delay = settings.Delay;
            peakfollower(state.PLinput, state.peakLevel, 0, binnumber, delay);
            level = state.peakLevel[binnumber];
        }
        values[binnumber - 1] = truncate_float_to_int32(level);
    }
}
