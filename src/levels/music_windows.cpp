#include "music_windows.h"

#include "music_levels.h"

MusicWindows::MusicWindows(const FrameClock& clock, std::uint32_t window) : window_(window) {
    clock.ratio(mul_, div_);
    // P parts of D / (M P) samples each: at most window / 2, i.e. P * M * window >= 2 * D,
    // and at most 512 * r / 44100, i.e. P * M * 512 * r >= 44100 * D.
    const std::uint64_t rate = clock.sample_rate;
    std::uint64_t p = 1;
    while (product_less(p * window, mul_, 2, div_) ||
           product_less(p * 512 * rate, mul_, kReferenceRate, div_)) {
        ++p;
    }
    per_frame_ = p;
}

std::uint64_t MusicWindows::centre(std::uint64_t k, std::uint64_t j) const {
    // ceil(x - 1/2) = floor(((2 (kP + j) + 1) D + M P - 1) / (2 M P)).
    const std::uint64_t parts = mul_ * per_frame_;
    return mul_add_div_floor(2 * (k * per_frame_ + j) + 1, div_, parts - 1, 2 * parts);
}

std::int64_t MusicWindows::start(std::uint64_t k, std::uint64_t j) const {
    return static_cast<std::int64_t>(centre(k, j)) - static_cast<std::int64_t>(window_ / 2);
}

std::int64_t MusicWindows::end(std::uint64_t k) const {
    return start(k, per_frame_ - 1) + static_cast<std::int64_t>(window_);
}
