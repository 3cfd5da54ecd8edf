#include "onset_picker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPeakSpan = 0.030;    // seconds either side
constexpr double kMeanBefore = 0.100;  // seconds
constexpr double kMeanAfter = 0.070;
constexpr double kShortestGap = 0.040;
constexpr double kRiseSpan = 0.020;
// Above this many times the mean and this margin (log-power units).
constexpr double kOverMean = 2.0;
constexpr float kMargin = 0.15f;

int hops_in(double seconds, double hop_seconds) {
    return std::max(1, static_cast<int>(std::lround(seconds / hop_seconds)));
}

}  // namespace

OnsetPicker::OnsetPicker(double hop_seconds)
    : peak_before_(hops_in(kPeakSpan, hop_seconds)),
      peak_after_(peak_before_),
      mean_before_(hops_in(kMeanBefore, hop_seconds)),
      mean_after_(hops_in(kMeanAfter, hop_seconds)),
      gap_(static_cast<std::uint64_t>(hops_in(kShortestGap, hop_seconds))),
      rise_span_(hops_in(kRiseSpan, hop_seconds)),
      lead_(std::max({peak_after_, mean_after_, rise_span_})) {
    std::size_t size = 1;
    const int before = std::max({peak_before_, mean_before_, rise_span_ + 1});
    while (size < static_cast<std::size_t>(before + lead_ + 2)) size *= 2;
    ring_.assign(size, 0.0f);
    loudness_.assign(size, 0.0f);
}

float OnsetPicker::at(std::uint64_t hop) const {
    if (hop >= added_) return 0.0f;
    return ring_[hop & (ring_.size() - 1)];
}

float OnsetPicker::loudness_at(std::uint64_t hop) const {
    if (hop >= added_) return 0.0f;
    return loudness_[hop & (loudness_.size() - 1)];
}

float OnsetPicker::rise_at(std::uint64_t hop) const {
    const std::uint64_t span = static_cast<std::uint64_t>(rise_span_);
    float before = loudness_at(hop >= 1 ? hop - 1 : 0);
    for (std::uint64_t h = hop >= span + 1 ? hop - span - 1 : 0; h < hop; ++h)
        before = std::min(before, loudness_at(h));
    float after = loudness_at(hop);
    for (std::uint64_t h = hop; h <= hop + span; ++h) after = std::max(after, loudness_at(h));
    if (!(after > before) || !(before > 0.0f)) return after > before ? 1.0f : 0.0f;
    return std::log(after / before);
}

void OnsetPicker::add(float strength, float loudness) {
    loudness_[added_ & (loudness_.size() - 1)] = loudness;
    ring_[added_ & (ring_.size() - 1)] = strength;
    ++added_;
    if (added_ > static_cast<std::uint64_t>(lead_)) decide(added_ - 1 - lead_);
}

void OnsetPicker::finish() {
    if (finished_) return;
    finished_ = true;
    const std::uint64_t first =
        added_ > static_cast<std::uint64_t>(lead_) ? added_ - static_cast<std::uint64_t>(lead_) : 0;
    for (std::uint64_t hop = first; hop < added_; ++hop) decide(hop);
}

void OnsetPicker::decide(std::uint64_t hop) {
    const float value = at(hop);
    if (!(value > kMargin)) return;
    if (!peaks_.empty() && hop - peaks_.back().hop < gap_) return;
    // The largest within the span, the first of equal values.
    for (std::uint64_t h = hop + 1; h <= hop + static_cast<std::uint64_t>(peak_after_); ++h) {
        if (at(h) > value) return;
    }
    const std::uint64_t low = hop >= static_cast<std::uint64_t>(peak_before_)
                                  ? hop - static_cast<std::uint64_t>(peak_before_)
                                  : 0;
    for (std::uint64_t h = low; h < hop; ++h) {
        if (at(h) >= value) return;
    }
    double sum = 0.0;
    int count = 0;
    const std::uint64_t from = hop >= static_cast<std::uint64_t>(mean_before_)
                                   ? hop - static_cast<std::uint64_t>(mean_before_)
                                   : 0;
    for (std::uint64_t h = from; h <= hop + static_cast<std::uint64_t>(mean_after_); ++h) {
        sum += at(h);
        ++count;
    }
    if (value < kOverMean * sum / count + kMargin) return;
    peaks_.push_back({hop, value, rise_at(hop)});
}
