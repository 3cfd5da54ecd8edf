#include "music_windows.h"

#include "music_levels.h"

MusicWindows::MusicWindows(const FrameClock& clock, std::uint32_t window) : window_(window) {
    clock.ratio(mul_, div_);
    // P parts of D / (M P) samples each: at most window / 2, i.e. P * M * window >= 2 * D,
    // and at most 512 * r / 44100, i.e. P * M * 512 * r >= 44100 * D.
    const std::uint64_t rate = clock.sample_rate;
    std::uint64_t p = 2;
    while (product_less(p * window, mul_, 2, div_) ||
           product_less(p * 512 * rate, mul_, kReferenceRate, div_)) {
        ++p;
    }
    per_frame_ = p;
    const std::uint64_t shortest = div_ / mul_;  // whole samples of the shortest frame
    inset_ = shortest > p ? (shortest - p) / (2 * p) : 0;
}

std::uint64_t MusicWindows::frame_start(std::uint64_t k) const {
    return mul_add_div_floor(k, div_, mul_ - 1, mul_);
}

std::uint64_t MusicWindows::centre(std::uint64_t k, std::uint64_t j) const {
    const std::uint64_t first = frame_start(k) + inset_;
    const std::uint64_t last = frame_start(k + 1) - 1 - inset_;
    return first + (last - first) * j / (per_frame_ - 1);
}

std::int64_t MusicWindows::start(std::uint64_t k, std::uint64_t j) const {
    return static_cast<std::int64_t>(centre(k, j)) - static_cast<std::int64_t>(window_ / 2);
}

std::int64_t MusicWindows::end(std::uint64_t k) const {
    return start(k, per_frame_ - 1) + static_cast<std::int64_t>(window_);
}
