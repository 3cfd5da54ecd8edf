/*
 * Counts video frames in a stretch of samples by exact integer arithmetic; frames_in and rate both
 * take their ratio from ratio(), so they agree.
 */
#include "frame_clock.h"

#include <numeric>

void FrameClock::ratio(std::uint64_t& mul, std::uint64_t& div) const {
    const std::uint64_t r = sample_rate;
    if (fps.given()) {
        mul = fps.num;
        div = r * fps.den;  // r < 2^32, den <= 10^9
    } else if (video == VideoTiming::Ntsc) {
        mul = 100;
        // At 44100 Hz this is 147147, and 4410000 / 147147 reduces to 30000/1001.
        div = r * 10000 / 2997;
    } else {
        mul = 25;
        div = r;
    }
}

std::uint64_t FrameClock::frames_in(std::uint64_t samples) const {
    std::uint64_t mul, div;
    ratio(mul, div);
    // A sample rate of 0 would otherwise divide by zero.
    if (div == 0) return 0;
    return mul_div_floor(samples, mul, div);
}

FrameRate FrameClock::rate() const {
    if (fps.given()) return fps;
    std::uint64_t mul, div;
    ratio(mul, div);
    if (div == 0) return {};
    // mul is 25 or 100 here, so mul * r fits 64 bits.
    const std::uint64_t num = mul * sample_rate;
    const std::uint64_t common = std::gcd(num, div);
    return {num / common, div / common};
}
