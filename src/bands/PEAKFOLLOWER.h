// Peak hold with linear decay, one band per call.
// peakfollower, PLinput and peakLevel keep the names of the original interface.
#pragma once

// Updates peakLevel[band] from PLinput[band]: a louder (or equal) input is held at once,
// otherwise the held level falls by `delay`, and a decayed level below 0.5 becomes 0.
// Negative input counts by its magnitude. sample_rate is not used.
void peakfollower(const float* PLinput, float* peakLevel, int sample_rate, int band, float delay);

// peakfollower for bands 1 to band_count, in band order, in one call.
void peakfollower_bands(const float* PLinput, float* peakLevel, int band_count, float delay);
