// Peak hold with linear decay, one band per call.
#pragma once

// Updates peakLevel[band] from PLinput[band]: a louder (or equal) input is held at once,
// otherwise the held level falls by `delay`, and a decayed level below 0.5 becomes 0.
// Negative input counts by its magnitude. sampleRate is not used.
void peakfollower(const float* PLinput, float* peakLevel, int sampleRate, int band, float delay);
