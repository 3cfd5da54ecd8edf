#include "music_levels.h"

#include <algorithm>
#include <cmath>

namespace {

const double kPi = 3.14159265358979323846;
const double kSqrt2 = 1.41421356237309504880;

}  // namespace

std::uint32_t window_length(std::uint32_t sample_rate) {
    // Up while the rate's ideal length lies beyond the geometric middle of n and 2n. The
    // middles are irrational, so no rate lies on one; the nearest rate is 0.27 away.
    const double ideal = double(sample_rate) * kReferenceWindow / kReferenceRate;
    std::uint32_t n = kShortestWindow;
    while (n < kLongestWindow && ideal >= n * kSqrt2) n *= 2;
    return n;
}

std::vector<int> band_edges(std::uint32_t sample_rate, int band_count) {
    const int n = static_cast<int>(window_length(sample_rate));
    const int top_bin = n / 2;                                  // the Nyquist bin, in no band
    const double width = static_cast<double>(sample_rate) / n;  // Hz per bin
    // The bin whose lower boundary ((bin - 0.5) * width) lies nearest to f.
    auto bin_at = [width](double f) { return static_cast<int>(std::lround(f / width + 0.5)); };
    auto lower_hz = [width](int bin) { return (bin - 0.5) * width; };

    std::vector<int> e(static_cast<std::size_t>(band_count) + 1);
    e[0] = std::max(1, bin_at(kLowestHz));
    // At very high sample rates the top edge moves up until every band has a bin.
    e[band_count] = std::min(top_bin, std::max(bin_at(kHighestHz), e[0] + band_count));
    const double top = std::min(kHighestHz, lower_hz(e[band_count]));
    // Each edge splits what is left evenly in log frequency. A band narrower than one bin
    // takes one bin, and the bands above share the rest.
    double from = kLowestHz;
    for (int i = 1; i < band_count; ++i) {
        const double f = from * std::pow(top / from, 1.0 / (band_count - i + 1));
        e[i] = bin_at(f);
        from = f;
        if (e[i] <= e[i - 1]) {
            e[i] = e[i - 1] + 1;
            from = lower_hz(e[i]);
        }
    }
    for (int i = band_count - 1; i >= 1; --i) e[i] = std::min(e[i], e[i + 1] - 1);
    return e;
}

int level_from_power(double power, double full_scale_power) {
    if (!(power > 0.0)) return 0;
    const double db = 10.0 * std::log10(power / full_scale_power);
    const double level = (db - kFloorDb) * (kTopLevel / -kFloorDb);
    if (!(level > 0.0)) return 0;
    if (level >= kTopLevel) return kTopLevel;
    // level - floor(level) is exact, so the half is decided on the level itself.
    const double whole = std::floor(level);
    return static_cast<int>(whole) + (level - whole >= 0.5 ? 1 : 0);
}

MusicLevels::MusicLevels(std::uint32_t sample_rate, int band_count)
    : window_(window_length(sample_rate)),
      edges_(band_edges(sample_rate, band_count)),
      fft_(window_),
      hann_(window_),
      power_(window_ / 2) {
    // Periodic Hann window: 0.5 - 0.5 cos(2 pi n / N).
    double squares = 0.0;
    for (std::uint32_t n = 0; n < window_; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * n / window_);
        hann_[n] = static_cast<float>(w);
        squares += w * w;
    }
    // A sine of amplitude A puts A^2 * N * sum(w^2) / 4 into the bins below Nyquist.
    const double full_scale = 32768.0;
    full_scale_power_ = full_scale * full_scale * window_ * squares / 4.0;
}

int loudness_level(double sum_of_squares, std::uint64_t samples) {
    if (samples == 0) return 0;
    return level_from_power(sum_of_squares / static_cast<double>(samples), 32768.0 * 32768.0);
}

void MusicLevels::add_window(const double* samples) {
    double totals[kMaxBands];
    band_powers(samples, totals);
    for (int band = 0; band < band_count(); ++band)
        loudest_[band] = std::max(loudest_[band], totals[band]);
}

const double* MusicLevels::channel_of(const double* frames, unsigned channels, unsigned channel) {
    channel_.resize(window_);
    for (std::uint32_t n = 0; n < window_; ++n)
        channel_[n] = frames[std::size_t(n) * channels + channel];
    return channel_.data();
}

void MusicLevels::add_mean_window(const double* frames, unsigned channels) {
    if (channels == 1) {
        add_window(frames);
        return;
    }
    double sums[kMaxBands] = {};
    for (unsigned c = 0; c < channels; ++c) {
        double totals[kMaxBands];
        band_powers(channel_of(frames, channels, c), totals);
        for (int band = 0; band < band_count(); ++band) sums[band] += totals[band];
    }
    for (int band = 0; band < band_count(); ++band)
        loudest_[band] = std::max(loudest_[band], sums[band] / channels);
}

void MusicLevels::add_channel_window(const double* frames, unsigned channels, unsigned channel) {
    add_window(channels == 1 ? frames : channel_of(frames, channels, channel));
}

void MusicLevels::band_powers(const double* samples, double* totals) {
    const int bands = band_count();
    fft_.power(samples, hann_.data(), static_cast<std::uint32_t>(edges_[0]),
               static_cast<std::uint32_t>(edges_[bands]), power_.data());
    for (int band = 0; band < bands; ++band) {
        // Four sums side by side, bin k into sum (k - first) mod 4, then added in pairs.
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        const int first = edges_[band], end = edges_[band + 1];
        int k = first;
        for (; k + 4 <= end; k += 4) {
            sum[0] += power_[k];
            sum[1] += power_[k + 1];
            sum[2] += power_[k + 2];
            sum[3] += power_[k + 3];
        }
        for (int j = 0; k < end; ++k, ++j) sum[j] += power_[k];
        totals[band] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
}

void MusicLevels::take_levels(float* levels) {
    for (int band = 0; band < band_count(); ++band) {
        levels[band] = static_cast<float>(level_from_power(loudest_[band], full_scale_power_));
        loudest_[band] = 0.0;
    }
}
