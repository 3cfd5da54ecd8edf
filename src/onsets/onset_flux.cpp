#include "onset_flux.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The knee: this far below the loudest window within kBack before and kAhead after.
constexpr double kKneeBelowDb = 65.0;
constexpr double kBack = 2.0;   // seconds
constexpr double kAhead = 0.5;  // seconds
// No strength where the loudest window near is below this, against a full-scale sine.
constexpr double kSilentDb = -80.0;
// The windows a window is measured against: the two before.
constexpr std::uint64_t kWindowsBefore = 2;
// A neighbouring band's power counts this much against a band's.
constexpr float kNeighbour = 0.5f;
// The upper bands: the last kUpperShare of them (from about 500 Hz at 44.1 kHz).
constexpr double kUpperShare = 14.0 / 24.0;
// Hops whose rows are held after their strength is known, for the parts.
constexpr std::uint64_t kHeldAfter = 512;

// ln(v) for v >= 1 to about 1e-4, from the exponent and a quartic on the mantissa: plain
// float arithmetic, the same bits everywhere, and much faster than the C library's log.
float fast_log(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int exponent = static_cast<int>((bits >> 23) & 0xFFu) - 127;
    bits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m;  // 1 <= m < 2
    std::memcpy(&m, &bits, sizeof m);
    const float log2m =
        -1.7417939f + (2.8212026f + (-1.4699568f + (0.44717955f - 0.056570851f * m) * m) * m) * m;
    return 0.69314718f * (static_cast<float>(exponent) + log2m);
}

std::uint64_t hops_in(double seconds, double hop_seconds) {
    return static_cast<std::uint64_t>(std::max(1L, std::lround(seconds / hop_seconds)));
}

}  // namespace

OnsetFlux::OnsetFlux(const OnsetBands& bands, double hop_seconds)
    : bands_(bands),
      ahead_(hops_in(kAhead, hop_seconds)),
      back_(hops_in(kBack, hop_seconds)),
      width_(bands.width() + kHopParts),
      most_(bands.count(), 0.0f),
      upper_from_(bands.count() -
                  static_cast<std::size_t>(std::lround(kUpperShare * double(bands.count())))) {
    while (ring_hops_ < ahead_ + kHeldAfter + 4) ring_hops_ *= 2;
    ring_.assign(ring_hops_ * width_, 0.0f);
}

const float* OnsetFlux::held(std::uint64_t hop) const {
    return ring_.data() + (hop & (ring_hops_ - 1)) * width_;
}

float OnsetFlux::part(std::uint64_t hop, unsigned p) const {
    if (hop >= added_ || hop + ring_hops_ - 4 < added_ || p >= kHopParts) return 0.0f;
    return held(hop)[bands_.width() + p];
}

bool OnsetFlux::add(const float* row) {
    const std::uint64_t hop = added_++;
    std::copy(row, row + width_,
              ring_.begin() + static_cast<std::ptrdiff_t>((hop & (ring_hops_ - 1)) * width_));
    float total = 0.0f;
    for (std::size_t b = 0; b < bands_.count(); ++b) total += row[b];
    while (!loudest_.empty() && loudest_.back().second <= total) loudest_.pop_back();
    loudest_.emplace_back(hop, total);
    if (hop < ahead_) return false;
    decide();
    return true;
}

void OnsetFlux::finish() {
    const std::uint64_t real = added_;
    const std::vector<float> silent(width_, 0.0f);
    while (ready() < real) {
        const std::uint64_t hop = added_++;
        std::copy(silent.begin(), silent.end(),
                  ring_.begin() + static_cast<std::ptrdiff_t>((hop & (ring_hops_ - 1)) * width_));
        decide();
    }
}

// The strength of hop ready(): its rows and the two before against the level around it.
void OnsetFlux::decide() {
    const std::uint64_t hop = ready();
    while (!loudest_.empty() && loudest_.front().first + back_ < hop) loudest_.pop_front();
    const double level = loudest_.empty() ? 0.0 : loudest_.front().second;
    const double full_scale = bands_.full_scale();
    const float* const now = held(hop);
    loudness_.push_back(std::sqrt(std::max(0.0f, now[bands_.count()]) / float(full_scale)));
    if (!(level >= full_scale * std::pow(10.0, kSilentDb / 10.0))) {
        strengths_.push_back(0.0f);
        upper_share_.push_back(0.0f);
        return;
    }
    const float scale = static_cast<float>(std::pow(10.0, kKneeBelowDb / 10.0) / level);
    // Each band against the most it had in the windows before (before the recording all is
    // silent), and against its neighbours': a buzz whose period is longer than a window, or
    // a partial that glides across a band's edge, is no rise.
    const std::size_t count = bands_.count();
    float* const most = most_.data();
    std::fill(most_.begin(), most_.end(), 0.0f);
    for (std::uint64_t k = 1; k <= kWindowsBefore && k <= hop; ++k) {
        const float* const before = held(hop - k);
        for (std::size_t b = 0; b < count; ++b) most[b] = std::max(most[b], before[b]);
    }
    const std::vector<float>& weights = bands_.weights();
    float rise = 0.0f, lower = 0.0f;
    for (std::size_t b = 0; b < count; ++b) {
        if (b == upper_from_) lower = rise;
        float least = most[b];
        if (b > 0) least = std::max(least, kNeighbour * most[b - 1]);
        if (b + 1 < count) least = std::max(least, kNeighbour * most[b + 1]);
        if (!(now[b] > least)) continue;
        rise += weights[b] * (fast_log(1.0f + now[b] * scale) - fast_log(1.0f + least * scale));
    }
    strengths_.push_back(rise);
    // The bands below upper_from_ gave `lower` of the rise.
    if (upper_from_ >= count) lower = rise;
    upper_share_.push_back(rise > 0.0f ? std::max(0.0f, (rise - lower) / rise) : 0.0f);
}
