// The short-time spectrum the onsets are found on: Hann windows of about 23 ms, one every
// 10 ms, whatever the run's levels and frame rate (a window holds two periods of a low
// buzz, so the buzz is steady in it); each window's power summed into bands
// spaced evenly in log frequency (the onset strength from them: onset_flux.h).
#pragma once

#include <cstdint>
#include <vector>

#include "float_real_fft.h"

// Samples per window at `sample_rate` (the music levels' window, 1024 at 44.1 and 48 kHz),
// and per hop (10 ms).
std::uint32_t onset_window(std::uint32_t sample_rate);
std::uint32_t onset_hop(std::uint32_t sample_rate);
// Its hops in a recording of `samples` sample frames: one window centred on each of the
// samples 0, hop, 2 hop ... up to the last sample; none for an empty recording.
std::uint64_t onset_hops(std::uint64_t samples, std::uint32_t sample_rate);

constexpr double kBeatHz = 250.0;
// Parts of a hop whose sharpness (the energy of the sample differences) each window's row
// carries after its bands, to place an onset finer than a hop.
constexpr unsigned kHopParts = 8;
// The first sample of part p of a hop of `hop` samples, from the hop's first.
inline std::uint32_t hop_part(std::uint32_t hop, unsigned p) {
    return static_cast<std::uint32_t>(std::uint64_t(hop) * p / kHopParts);
}

// The energy of the differences samples[n] - samples[n - 1] for n in [from, end) (from > 0
// or samples before it readable): four sums side by side, n - from mod 4 into each, added in
// pairs; in AVX lanes with avx where the build and processor have them, else SSE2 lanes or
// plain loops: the same bits either way.
float difference_energy(const double* samples, std::uint32_t from, std::uint32_t end, bool avx);

// The bands of the power spectra of Hann windows of `window` samples: the power summed into
// bands spaced evenly in log frequency, and the power below kBeatHz. The decisions on them
// (onset_flux.h) are made relative to the recording's level, so a band's power is kept as
// it is here.
class OnsetBands {
public:
    // The bands cover bins first_bin .. end_bin - 1 (0 < first_bin < end_bin <= window / 2)
    // of a window at `sample_rate`.
    OnsetBands(std::uint32_t sample_rate, std::uint32_t window, int first_bin, int end_bin);

    std::size_t count() const { return edges_.size() - 1; }
    // Values per window: the bands' powers, then the power below kBeatHz.
    std::size_t width() const { return count() + 1; }
    // The power of a full-scale sine in a window.
    double full_scale() const { return full_scale_; }
    // The weight of each band in the onset strength, summing to 1.
    const std::vector<float>& weights() const { return weights_; }

    // Puts width() values into `row` from the power spectrum power[first_bin .. end_bin - 1].
    void sum(const float* power, float* row) const;

private:
    std::vector<int> edges_;      // first bin of each band, then one past the last
    int beat_end_ = 1;            // one past the last bin below kBeatHz
    std::vector<float> weights_;  // per band, summing to 1
    double full_scale_ = 1.0;
};

// The windows transformed, then summed into OnsetBands.
class OnsetNovelty {
public:
    explicit OnsetNovelty(std::uint32_t sample_rate);

    std::uint32_t window() const { return window_; }
    std::uint32_t hop() const { return hop_; }

    const OnsetBands& bands() const { return bands_; }
    // Values per window: the bands' (bands().width()), then the sharpness of each of the
    // kHopParts parts of the hop that starts at the window's centre.
    std::size_t width() const { return bands_.width() + kHopParts; }
    // The row of the window() samples from `samples`.
    void next(const double* samples, float* row);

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
