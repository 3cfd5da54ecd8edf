// The onset strength of a recording, one value per window of a short-time spectrum: the
// window's power summed into bands spaced evenly in log frequency, each band's power
// compressed by a logarithm; the strength is the weighted sum of the bands' rises over the
// lesser of the two windows before, the upper bands weighted more, so that a soft hi-hat
// stands out of a held chord as a kick does.
//
// Music levels take it from their own windows (several per frame); every other run from a
// pass of its own: Hann windows of about 11.6 ms, one every 5.8 ms.
#pragma once

#include <cstdint>
#include <vector>

#include "float_real_fft.h"

// The pass of its own: samples per window at `sample_rate` (half the music levels' window,
// 512 at 44.1 and 48 kHz), and per hop (half a window).
std::uint32_t onset_window(std::uint32_t sample_rate);
std::uint32_t onset_hop(std::uint32_t sample_rate);
// Its hops in a recording of `samples` sample frames: one window centred on each of the
// samples 0, hop, 2 hop ... up to the last sample; none for an empty recording.
std::uint64_t onset_hops(std::uint64_t samples, std::uint32_t sample_rate);

constexpr double kBeatHz = 250.0;
// The windows a window's strength is measured against: the two before it.
constexpr unsigned kWindowsBefore = 2;

// The strength from the power spectra of Hann windows of `window` samples.
class OnsetBands {
public:
    // The bands cover bins first_bin .. end_bin - 1 (0 < first_bin < end_bin <= window / 2)
    // of a window at `sample_rate`.
    OnsetBands(std::uint32_t sample_rate, std::uint32_t window, int first_bin, int end_bin);

    // The strength of the window whose power spectrum is power[first_bin .. end_bin - 1]
    // against the two windows before (the one before alone for the second window after
    // reset, 0 for the first).
    float next(const float* power);
    // The loudness of the last window below kBeatHz: the square root of that power over a
    // full-scale sine's. Kicks, snares and the bass sound there, hi-hats do not, so a hit's
    // rise in it tells the beat from the eighths between.
    float loudness() const { return loudness_; }
    // Forgets the window before.
    void reset() { have_previous_ = have_before_ = false; }

private:
    std::vector<int> edges_;      // first bin of each band, then one past the last
    int beat_end_ = 1;            // one past the last bin below kBeatHz
    std::vector<float> weights_;  // per band, summing to 1
    std::vector<float> levels_, previous_, before_previous_;
    float scale_ = 1.0f;  // onto the compression's knee
    float full_scale_ = 1.0f;
    float loudness_ = 0.0f;
    bool have_previous_ = false;
    bool have_before_ = false;
};

// The pass of its own: its windows transformed, then OnsetBands.
class OnsetNovelty {
public:
    explicit OnsetNovelty(std::uint32_t sample_rate);

    std::uint32_t window() const { return window_; }
    std::uint32_t hop() const { return hop_; }

    // The strength of the window() samples from `samples`.
    float next(const double* samples);
    float loudness() const { return bands_.loudness(); }
    void reset() { bands_.reset(); }

private:
    std::uint32_t window_, hop_;
    int end_bin_;
    FloatRealFft fft_;
    std::vector<float> hann_, power_;
    OnsetBands bands_;
};

// The Hann window's full-scale power: the summed power of a sine of amplitude 32768 below
// Nyquist under a periodic Hann window of `window` samples.
double hann_full_scale_power(std::uint32_t window);
