// What every reader delivers, whatever it decodes: sample rates from the lowest one up, float
// samples clipped to full scale, and of each sample frame the channels it is asked for
// (ChannelPick) on the 16-bit scale: by default the frame mixed down to one channel.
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

// Which samples of each sample frame a reader delivers: the mean of its channels (Mix), one
// channel (One; a channel past the last reads the last, so a mono file's one channel is its
// left and its right), or every channel in order, interleaved (All).
struct ChannelPick {
    enum Kind : unsigned char { Mix, One, All };
    Kind kind = Mix;
    unsigned channel = 0;  // One: from 0

    static ChannelPick mix() { return {}; }
    static ChannelPick one(unsigned c) { return {One, c}; }
    static ChannelPick all() { return {All, 0}; }
    // Values per sample frame of a recording of `channels` channels.
    unsigned values_per_frame(unsigned channels) const { return kind == All ? channels : 1; }
};

// mix_down by `pick`: frames * pick.values_per_frame(channels) values into out.
template <typename Unit, double (*Decode)(const Unit*)>
void take_channels(const Unit* in, std::size_t frames, unsigned channels, std::size_t step,
                   ChannelPick pick, double* out) {
    switch (pick.kind) {
        case ChannelPick::Mix: mix_down<Unit, Decode>(in, frames, channels, step, out); return;
        case ChannelPick::One: {
            const unsigned c = std::min(pick.channel, channels - 1);
            mix_down<Unit, Decode>(in + c * step, frames, 1, channels * step, out);
            return;
        }
        case ChannelPick::All: mix_down<Unit, Decode>(in, frames * channels, 1, step, out); return;
    }
}
