#include "onset_novelty.h"

#include <algorithm>
#include <cmath>

#include "music_levels.h"

namespace {

const double kPi = 3.14159265358979323846;
constexpr int kBands = 24;
constexpr double kTopHz = 16000.0;
// Band powers from this far below a full-scale sine on count as rises; quieter changes are
// compressed away (log(1 + x) is about x there).
constexpr double kKneeDb = -66.0;
// The weight of the highest band against the lowest.
constexpr double kTopWeight = 3.0;

}  // namespace

std::uint32_t onset_window(std::uint32_t sample_rate) { return window_length(sample_rate) / 2; }

std::uint32_t onset_hop(std::uint32_t sample_rate) { return onset_window(sample_rate) / 2; }

std::uint64_t onset_hops(std::uint64_t samples, std::uint32_t sample_rate) {
    if (samples == 0) return 0;
    return (samples - 1) / onset_hop(sample_rate) + 1;
}

OnsetNovelty::OnsetNovelty(std::uint32_t sample_rate)
    : window_(onset_window(sample_rate)),
      hop_(window_ / 2),
      fft_(window_),
      hann_(window_),
      power_(window_ / 2) {
    double squares = 0.0;
    for (std::uint32_t n = 0; n < window_; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * n / window_);
        hann_[n] = static_cast<float>(w);
        squares += w * w;
    }
    const double full_scale = 32768.0 * 32768.0 * window_ * squares / 4.0;
    scale_ = static_cast<float>(std::pow(10.0, -kKneeDb / 10.0) / full_scale);
    full_scale_ = static_cast<float>(full_scale);

    // Bands from bin 1 to the bin at kTopHz (or below Nyquist), evenly in log frequency, each
    // at least one bin wide.
    const int top_bin = static_cast<int>(window_ / 2);
    const double width = double(sample_rate) / window_;
    const int last = std::max(2, std::min(top_bin, static_cast<int>(kTopHz / width)));
    const int bands = std::min(kBands, last - 1);
    edges_.push_back(1);
    double from = 1.0;
    for (int i = 1; i < bands; ++i) {
        const double edge = from * std::pow(double(last) / from, 1.0 / (bands - i + 1));
        int bin = static_cast<int>(std::lround(edge));
        if (bin <= edges_.back()) bin = edges_.back() + 1;
        bin = std::min(bin, last - (bands - i));
        edges_.push_back(bin);
        from = bin;
    }
    edges_.push_back(last);
    double sum = 0.0;
    for (int i = 0; i < bands; ++i) {
        const double w = 1.0 + (kTopWeight - 1.0) * i / std::max(1, bands - 1);
        weights_.push_back(static_cast<float>(w));
        sum += w;
    }
    for (float& w : weights_) w = static_cast<float>(w / sum);
    levels_.assign(static_cast<std::size_t>(bands), 0.0f);
    previous_ = levels_;
}

float OnsetNovelty::next(const double* samples) {
    fft_.power(samples, hann_.data(), 1, window_ / 2, power_.data());
    const std::size_t bands = levels_.size();
    float total = 0.0f;
    for (std::size_t b = 0; b < bands; ++b) {
        float sum = 0.0f;
        for (int k = edges_[b]; k < edges_[b + 1]; ++k) sum += power_[static_cast<std::size_t>(k)];
        levels_[b] = std::log1p(sum * scale_);
        total += sum;
    }
    loudness_ = std::sqrt(total / full_scale_);
    float rise = 0.0f;
    if (have_previous_) {
        for (std::size_t b = 0; b < bands; ++b)
            rise += weights_[b] * std::max(0.0f, levels_[b] - previous_[b]);
    }
    previous_.swap(levels_);
    have_previous_ = true;
    return rise;
}
