// The onset strength of a recording: at every hop (about 5.8 ms) a Hann-windowed power
// spectrum of about 11.6 ms, summed into bands spaced evenly in log frequency, each band's
// power compressed by a logarithm; the strength is the weighted sum of the bands' rises
// since the hop before, the upper bands weighted more, so that a soft hi-hat stands out of a
// held chord as a kick does.
#pragma once

#include <cstdint>
#include <vector>

#include "float_real_fft.h"

// Samples per window at `sample_rate`: half the music levels' window (512 at 44.1 and 48 kHz).
std::uint32_t onset_window(std::uint32_t sample_rate);
// Samples per hop: half a window.
std::uint32_t onset_hop(std::uint32_t sample_rate);
// Hops of a recording of `samples` sample frames: one window centred on each of the samples
// 0, hop, 2 hop ... up to the last sample; none for an empty recording.
std::uint64_t onset_hops(std::uint64_t samples, std::uint32_t sample_rate);

class OnsetNovelty {
public:
    explicit OnsetNovelty(std::uint32_t sample_rate);

    std::uint32_t window() const { return window_; }
    std::uint32_t hop() const { return hop_; }

    // The strength of the window() samples from `samples` against the window before (0 for
    // the first window after reset).
    float next(const double* samples);
    // The loudness of the last window: the square root of its power below kTopHz over a
    // full-scale sine's, so a hit's rise in it tells a loud kick from a soft hi-hat.
    float loudness() const { return loudness_; }
    // Forgets the window before.
    void reset() { have_previous_ = false; }

private:
    std::uint32_t window_, hop_;
    FloatRealFft fft_;
    std::vector<float> hann_, power_;
    std::vector<int> edges_;      // first bin of each band, then one past the last
    std::vector<float> weights_;  // per band, summing to 1
    std::vector<float> levels_, previous_;
    float scale_ = 1.0f;  // onto the compression's knee
    float full_scale_ = 1.0f;
    float loudness_ = 0.0f;
    bool have_previous_ = false;
};
