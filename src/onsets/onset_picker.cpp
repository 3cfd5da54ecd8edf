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
// An attack (upper share at least kAttackShare) within kAfterLoud of an onset at least as
// strong, against its surroundings with the hops near counted as at
// most kNearLouder of its strength: above kAttackOverMean times their mean.
constexpr float kAttackShare = 0.6f;
constexpr double kAfterLoud = 0.300;
constexpr float kNearLouder = 0.5f;
constexpr double kAttackOverMean = 1.5;
// A rise with less than kBodyShare in the upper bands, at most kBodyGap after an onset and
// with the loudness below kBeatHz at most kBodyRise times what it was at that onset, is the
// onset's body (a kick swelling after its click), not a hit of its own.
constexpr float kBodyShare = 0.1f;
constexpr double kBodyGap = 0.050;
constexpr float kBodyRise = 55.0f;

// Rounded to the nearest hop but at least 1, so that a coarse hop cannot empty a span: with hops
// of 256 samples at 44.1 kHz, 0.030 s is 5.17 hops, taken as 5.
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
      body_gap_(static_cast<std::uint64_t>(hops_in(kBodyGap, hop_seconds))),
      after_loud_(static_cast<std::uint64_t>(hops_in(kAfterLoud, hop_seconds))),
      lead_(std::max({peak_after_, mean_after_, rise_span_})) {
    std::size_t size = 1;
    const int before = std::max({peak_before_, mean_before_, rise_span_ + 1});
    while (size < static_cast<std::size_t>(before + lead_ + 2)) size *= 2;
    ring_.assign(size, 0.0f);
    loudness_.assign(size, 0.0f);
    upper_.assign(size, 0.0f);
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

void OnsetPicker::add(float strength, float loudness, float upper_share) {
    loudness_[added_ & (loudness_.size() - 1)] = loudness;
    upper_[added_ & (upper_.size() - 1)] = upper_share;
    ring_[added_ & (ring_.size() - 1)] = strength;
    ++added_;
    if (added_ > static_cast<std::uint64_t>(lead_)) decide(added_ - 1 - lead_);
}

void OnsetPicker::finish() {
    if (finished_) return;
    finished_ = true;
    // add() has decided the hops up to added_ - 1 - lead_: after 100 hops with a lead of 12, hops
    // 88 to 99 remain.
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
    if (!above_surroundings(hop, value)) return;
    if (body_of_onset_before(hop)) return;
    peaks_.push_back({hop, value, rise_at(hop)});
}

float OnsetPicker::loudest_from(std::uint64_t hop) const {
    float most = 0.0f;
    for (std::uint64_t h = hop; h <= hop + static_cast<std::uint64_t>(rise_span_); ++h)
        most = std::max(most, loudness_at(h));
    return most;
}

bool OnsetPicker::body_of_onset_before(std::uint64_t hop) const {
    if (peaks_.empty() || hop - peaks_.back().hop > body_gap_) return false;
    if (!(upper_[hop & (upper_.size() - 1)] < kBodyShare)) return false;
    return !(loudest_from(hop) > kBodyRise * loudest_from(peaks_.back().hop));
}

// Whether `value`, the strength at `hop`, lies far enough above the mean of the hops around.
bool OnsetPicker::above_surroundings(std::uint64_t hop, float value) const {
    const std::uint64_t from = hop >= static_cast<std::uint64_t>(mean_before_)
                                   ? hop - static_cast<std::uint64_t>(mean_before_)
                                   : 0;
    const std::uint64_t to = hop + static_cast<std::uint64_t>(mean_after_);
    double sum = 0.0, near = 0.0;
    const float most = kNearLouder * value;
    for (std::uint64_t h = from; h <= to; ++h) {
        sum += at(h);
        near += std::min(at(h), most);
    }
    const double count = double(to - from + 1);
    if (value >= kOverMean * sum / count + kMargin) return true;
    return upper_[hop & (upper_.size() - 1)] >= kAttackShare &&
           value >= kAttackOverMean * near / count + kMargin && after_a_louder_onset(hop, value);
}

bool OnsetPicker::after_a_louder_onset(std::uint64_t hop, float value) const {
    for (auto p = peaks_.rbegin(); p != peaks_.rend() && hop - p->hop <= after_loud_; ++p) {
        if (p->strength >= value) return true;
    }
    return false;
}
