// What every reader delivers, whatever it decodes: sample rates from the lowest one up, float
// samples clipped to full scale, and each sample frame mixed down to one channel on the
// 16-bit scale.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kLowestSampleRate = 1000;

inline bool usable_sample_rate(std::int64_t rate) {
    return rate >= std::int64_t(kLowestSampleRate);
}

// A float sample (full scale [-1, 1]) on the 16-bit scale, clipped as a conversion to 16-bit
// PCM clips it; NaN reads as silence.
inline double clipped_float(double v) {
    if (std::isnan(v)) return 0.0;
    return std::min(1.0, std::max(-1.0, v)) * 32768.0;
}

inline double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Each of `frames` frames of `channels` samples, `step` units apart, becomes the sum of its
// samples (Decode puts one on the 16-bit scale), in channel order, over the channel count: a
// sum that overflows reads as silence.
template <typename Unit, double (*Decode)(const Unit*)>
void mix_down(const Unit* in, std::size_t frames, unsigned channels, std::size_t step,
              double* out) {
    if (channels == 1) {
        // The common steps as constants: those loops run in vector lanes.
        if (step == 1) {
            for (std::size_t f = 0; f < frames; ++f) out[f] = Decode(in + f);
        } else if (step == 2) {
            for (std::size_t f = 0; f < frames; ++f) out[f] = Decode(in + 2 * f);
        } else {
            for (std::size_t f = 0; f < frames; ++f, in += step) out[f] = Decode(in);
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = Decode(in);
        in += step;
        for (unsigned c = 1; c < channels; ++c, in += step) sum += Decode(in);
        out[f] = finite_or_zero(sum / channels);
    }
}
