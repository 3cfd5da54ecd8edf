// Music levels: a Hann-windowed transform, bands spaced evenly in log frequency, and each
// band's summed power in dB relative to a full-scale sine, mapped onto 0 .. 255.
#pragma once

#include <cstdint>
#include <vector>

#include "bands.h"
#include "fft_plan.h"

constexpr int kMusicWindow = 1024;         // samples per transform
constexpr double kLowestHz = 40.0;         // lower edge of the lowest band
constexpr double kHighestHz = 16000.0;     // upper edge of the highest band, below Nyquist
constexpr double kFloorDb = -72.0;         // level 0; 0 dBFS is level 255
constexpr int kTopBin = kMusicWindow / 2;  // the Nyquist bin, in no band

// The first bin of each band and, last, one past the highest band's last bin: band i
// covers bins edges[i] .. edges[i + 1] - 1. band_count + 1 entries, strictly rising,
// from about kLowestHz to kHighestHz or up to bin 511.
std::vector<int> band_edges(std::uint32_t sample_rate, int band_count);

// Power over the power of a full-scale sine, on 0 .. 255: linear in dB from kFloorDb (0) to
// 0 dB (255), clamped; no power gives 0.
float level_from_power(double power, double full_scale_power);

class MusicLevels {
public:
    MusicLevels(std::uint32_t sample_rate, int band_count);

    int band_count() const { return static_cast<int>(edges_.size()) - 1; }
    const std::vector<int>& edges() const { return edges_; }
    // The summed power of a full-scale sine (amplitude 32768) under the window.
    double full_scale_power() const { return full_scale_power_; }

    // The levels of kMusicWindow samples into levels[0 .. band_count - 1].
    void levels(const double* samples, float* levels);
    // The same levels through the peak follower (when delay is not 0), truncated:
    // values[0 .. band_count - 1].
    void band_values(const double* samples, float delay, BandState& state, std::int32_t* values);

private:
    FftPlan plan_;
    std::vector<int> edges_;
    std::vector<double> window_, windowed_, re_, im_;
    float levels_[kMaxBands] = {};
    double full_scale_power_ = 0.0;
};
