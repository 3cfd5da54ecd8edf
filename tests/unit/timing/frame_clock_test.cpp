/*
 * Checks that FrameClock converts a sample count into completed video frames, at 25 frames per
 * second or at the NTSC rate, always rounding down. Known values and fixed divisors cover ordinary
 * counts, and a 128-bit reference covers counts near the 64-bit limit. The last test ties rate()
 * to frames_in(): the fraction it returns must lead to the same frame counts.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "frame_clock.h"

namespace {

// Here video 0 is 25 frames per second and 1 is NTSC. fps keeps its default, so the timing decides
// the rate.
std::uint64_t frames(std::uint32_t rate, int video, std::uint64_t samples) {
    FrameClock clock;
    clock.sample_rate = rate;
    clock.video = static_cast<VideoTiming>(video);
    return clock.frames_in(samples);
}

// __extension__ keeps pedantic builds from complaining about the non-standard 128-bit type.
__extension__ typedef unsigned __int128 uint128;

// Reference in 128 bits (test host only).
std::uint64_t reference(std::uint32_t rate, int video, std::uint64_t samples) {
    // Widening must come before the multiplication, because 100 times a large 64-bit count no
    // longer fits in 64 bits.
    const uint128 s = samples;
    if (video == 1) {
        // The period is the number of samples in 100 frames, rounded down before it is used:
        // 441000000 / 2997 gives 147147 at 44100 Hz. Dividing in one step without this rounding
        // would give different counts.
        const uint128 period = static_cast<uint128>(rate) * 10000 / 2997;
        return static_cast<std::uint64_t>(s * 100 / period);
    }
    return static_cast<std::uint64_t>(s * 25 / rate);
}

}  // namespace

TEST(FrameClock, KnownValues) {
    // The rows sit on both sides of a step. At 44100 Hz a 25 fps frame takes 1764 samples; for
    // NTSC, 1471 * 100 is still below 147147 and 1472 * 100 is above it.
    const struct {
        std::uint32_t rate;
        int video;
        std::uint64_t samples;
        std::uint64_t expected;
    } cases[] = {
        {44100, 0, 0, 0},
        {44100, 0, 1763, 0},
        {44100, 0, 1764, 1},
        {44100, 0, 44100, 25},
        {44100, 0, 2646000, 1500},
        {44100, 1, 1471, 0},
        {44100, 1, 1472, 1},
        {44100, 1, 44100, 29},
        {44100, 1, 2646000, 1798},
        {44100, 1, 147147, 100},
        {44100, 1, 147146, 99},
        {48000, 0, 1919, 0},
        {48000, 0, 1920, 1},
        {48000, 0, 48000, 25},
        {48000, 1, 48000, 29},
        // 48 kHz NTSC: P = floor(480000000 / 2997) = 160160.
        {48000, 1, 1601, 0},
        {48000, 1, 1602, 1},
        {48000, 1, 160160, 100},
        {48000, 1, 160159, 99},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frames(c.rate, c.video, c.samples), c.expected)
            << c.rate << " " << c.video << " " << c.samples;
    }
}

TEST(FrameClock, At44100MatchesFixedDivisors) {
    // 7 divides both 1764 and 147147, so the walk lands exactly on the multiples where a frame
    // completes.
    for (std::uint64_t s = 0; s < 400000; s += 7) {
        ASSERT_EQ(frames(44100, 0, s), s / 1764) << s;
        ASSERT_EQ(frames(44100, 1, s), s * 100 / 147147) << s;
    }
}

TEST(FrameClock, HugeSampleCountsAreExact) {
    const std::uint64_t max = UINT64_MAX;
    for (std::uint32_t rate :
         {1000u, 8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u, 4294967295u}) {
        // max / 25 + 1 is the first count whose product with 25 overflows 64 bits; the others go
        // far beyond that point.
        for (std::uint64_t s : {max, max - 1, max - 1763, max / 25 + 1, max / 100 * 3 + 17,
                                (std::uint64_t{1} << 63) + 12345}) {
            for (int video : {0, 1}) {
                EXPECT_EQ(frames(rate, video, s), reference(rate, video, s))
                    << rate << " " << video << " " << s;
            }
        }
    }
}

TEST(FrameClock, RateIsTheReducedRatioThatCountsTheFrames) {
    for (std::uint32_t r : {1000u, 8000u, 22050u, 44100u, 48000u, 96000u, 192000u, 4294967295u}) {
        for (int video : {0, 1}) {
            FrameClock clock;
            clock.sample_rate = r;
            clock.video = static_cast<VideoTiming>(video);
            const FrameRate rate = clock.rate();
            ASSERT_GT(rate.num, 0u);
            // Frames in S samples are floor(S * num / (r * den)).
            for (std::uint64_t s :
                 {0ull, 1ull, 1471ull, 1472ull, 44100ull, 2646000ull, 123456789012ull}) {
                // Both products are formed in 128 bits and divided once, so the only rounding is
                // the final floor.
                const uint128 expected =
                    static_cast<uint128>(s) * rate.num / (uint128(r) * rate.den);
                EXPECT_EQ(clock.frames_in(s), static_cast<std::uint64_t>(expected))
                    << r << " " << s;
            }
            if (video == 0) {
                EXPECT_EQ(rate.num, 25u);
                EXPECT_EQ(rate.den, 1u);
            }
        }
    }
    // At these two rates the rounded period still reduces to exact NTSC: 44100 * 100 / 147147 =
    // 30000 / 1001. This does not hold everywhere; at 22050 Hz the period becomes 73573 and the
    // ratio differs slightly.
    for (std::uint32_t r : {44100u, 48000u}) {
        FrameClock ntsc;
        ntsc.sample_rate = r;
        ntsc.video = VideoTiming::Ntsc;
        EXPECT_EQ(ntsc.rate().num, 30000u) << r;
        EXPECT_EQ(ntsc.rate().den, 1001u) << r;
    }
    FrameClock given;
    // An fps that is set takes precedence over the video timing. 2997 and 125 share no factor, so
    // the fraction comes back unchanged.
    given.fps = FrameRate{2997, 125};
    EXPECT_EQ(given.rate().num, 2997u);
    EXPECT_EQ(given.rate().den, 125u);
}
