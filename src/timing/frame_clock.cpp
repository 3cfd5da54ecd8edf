#include "frame_clock.h"

namespace {

// floor(s * mul / div) without forming s * mul.
std::uint64_t scaled_floor(std::uint64_t s, std::uint64_t mul, std::uint64_t div) {
    return (s / div) * mul + ((s % div) * mul) / div;
}

}  // namespace

std::uint64_t FrameClock::frames_in(std::uint64_t samples) const {
    const std::uint64_t r = sample_rate;
    if (video == VideoTiming::Ntsc) {
        const std::uint64_t period = r * 10000 / 2997;
        if (period == 0) {
            return 0;
        }
        return scaled_floor(samples, 100, period);
    }
    if (r == 0) {
        return 0;
    }
    return scaled_floor(samples, 25, r);
}
