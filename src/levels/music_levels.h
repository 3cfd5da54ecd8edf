// Music levels: Hann-windowed transforms of about 23 ms with bins about 43 Hz wide at every
// sample rate, bands spaced evenly in log frequency (the same in Hz at twice and four times a
// rate), each band's summed power in dB relative to a full-scale sine, mapped onto 0 .. 255
// and rounded. A frame's level of a band is the loudest of the band's levels over several
// windows spread across the frame (music_windows.h).
#pragma once

#include <cstdint>
#include <vector>

#include "bands.h"
#include "float_real_fft.h"

constexpr std::uint32_t kReferenceRate = 44100;   // the rate at which a window is 1024 samples
constexpr std::uint32_t kReferenceWindow = 1024;  // samples per window at kReferenceRate
constexpr std::uint32_t kShortestWindow = 256;
constexpr std::uint32_t kLongestWindow = 16384;
constexpr double kLowestHz = 40.0;      // lower edge of the lowest band
constexpr double kHighestHz = 16000.0;  // upper edge of the highest band, below Nyquist
constexpr double kFloorDb = -72.0;      // level 0; 0 dBFS is level 255
constexpr int kTopLevel = 255;

// Samples per window at `sample_rate`: the power of two nearest (by ratio) to
// sample_rate * 1024 / 44100, so that a window is about 23 ms and a bin about 43 Hz wide at
// every rate (1024 from 31.2 to 62.4 kHz, 2048 up to 124.7 kHz, 4096 up to 249.5 kHz ...),
// from kShortestWindow to kLongestWindow.
std::uint32_t window_length(std::uint32_t sample_rate);

// The first bin of each band and, last, one past the highest band's last bin: band i
// covers bins edges[i] .. edges[i + 1] - 1 of the window_length(sample_rate) point transform.
// band_count + 1 entries, strictly rising, from about kLowestHz to kHighestHz or up to the
// bin below Nyquist.
std::vector<int> band_edges(std::uint32_t sample_rate, int band_count);

// The level of a band's power, power over the power of a full-scale sine on 0 .. 255:
// 255 * (dB - kFloorDb) / -kFloorDb in double arithmetic, rounded to the nearest whole
// number (halves up) and clamped; no power gives 0.
int level_from_power(double power, double full_scale_power);

// The level of a frame's loudness: the mean square of its samples (over every channel of a
// mix) relative to that of full scale, 32768^2, on the levels' 0 .. 255 (level_from_power).
// A full-scale square wave reads 0 dB (255), a full-scale sine -3.01 dB (244).
int loudness_level(double sum_of_squares, std::uint64_t samples);

class MusicLevels {
public:
    MusicLevels(std::uint32_t sample_rate, int band_count);

    std::uint32_t window() const { return window_; }
    int band_count() const { return static_cast<int>(edges_.size()) - 1; }
    const std::vector<int>& edges() const { return edges_; }
    // The summed power of a full-scale sine (amplitude 32768) under the window.
    double full_scale_power() const { return full_scale_power_; }

    // The band powers of the window() samples from `samples` (Hann-windowed, float
    // transform): each band keeps the loudest since the last take_levels.
    void add_window(const double* samples);
    // The same for the mean of the band powers of the `channels` channels interleaved in
    // `frames` (window() sample frames): a channel's sound is not cancelled by another's.
    void add_mean_window(const double* frames, unsigned channels);
    // The same for channel `channel` of them.
    void add_channel_window(const double* frames, unsigned channels, unsigned channel);
    // The power spectrum of the last window, bins edges().front() .. edges().back() - 1.
    const float* power() const { return power_.data(); }
    // The loudest band powers since the last take_levels, [0 .. band_count - 1].
    const double* loudest() const { return loudest_; }
    // Their levels, whole numbers 0 .. 255, into levels[0 .. band_count - 1]; then starts
    // over with no power in any band.
    void take_levels(float* levels);

private:
    // Each band's summed power of the window() samples from `samples`.
    void band_powers(const double* samples, double* totals);
    const double* channel_of(const double* frames, unsigned channels, unsigned channel);

    std::uint32_t window_;
    std::vector<double> channel_;  // one channel of interleaved frames
    std::vector<int> edges_;
    FloatRealFft fft_;
    std::vector<float> hann_, power_;
    double loudest_[kMaxBands] = {};
    double full_scale_power_ = 0.0;
};
