/*
 * Checks how analysis windows are laid over video frames: how many a frame gets, where they lie,
 * and which frame each sample belongs to. Clocks are built from a sample rate and a short frame
 * rate text, and a MusicWindows is made from such a clock and the window length for the same
 * sample rate. One test compares window counts with a fixed table; the other rebuilds each frame's
 * sample range from the clock alone and holds the windows against it.
 */
#include "music_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "frame_rate.h"
#include "music_levels.h"

namespace {

FrameClock clock_at(std::uint32_t rate, const char* fps) {
    FrameClock clock;
    clock.sample_rate = rate;
    // "P" leaves the clock's default video timing, "N" selects Ntsc, and other text must parse as
    // a frame rate, where an empty string means success.
    if (fps[0] == 'N') {
        clock.video = VideoTiming::Ntsc;
    } else if (fps[0] != 'P') {
        EXPECT_EQ(parse_frame_rate(fps, clock.fps), "");
    }
    return clock;
}

const char* const kRates[] = {"P", "N", "24", "23.976", "60", "1", "120", "1000", "30000/1001"};

}  // namespace

TEST(MusicWindows, AsFewPerFrameAsKeepThemHalfAWindowAnd512SamplesAt44kApartAtLeastTwo) {
    // At 44100 Hz and 24 fps a frame has 1837.5 samples; 1837.5 / 512 = 3.59, rounded up to 4
    // windows. At 1000 fps 44.1 samples would need one, but two is the least. A frame of 1025
    // samples just passes 2 * 512, so it takes 3.
    const struct {
        std::uint32_t rate;
        const char* fps;
        std::uint64_t per_frame;
    } cases[] = {
        {44100, "24", 4},         {44100, "P", 4},    {44100, "N", 3},   {44100, "60", 2},
        {44100, "1", 87},         {44100, "1000", 2}, {44100, "120", 2}, {48000, "24", 4},
        {96000, "24", 4},         {192000, "24", 4},  {88200, "24", 4},  {48000, "60", 2},
        {32000, "24", 4},         {22050, "24", 4},   {8000, "P", 4},    {44100, "86", 2},
        {44100, "44100/1024", 2},  // a frame of exactly 1024 samples
        {44100, "44100/1025", 3},
    };
    for (const auto& c : cases) {
        const FrameClock clock = clock_at(c.rate, c.fps);
        EXPECT_EQ(MusicWindows(clock, window_length(c.rate)).per_frame(), c.per_frame)
            << c.rate << " " << c.fps;
    }
}

TEST(MusicWindows, EverySampleOfAFrameIsStrictlyNearestToAWindowOfItsOwnFrame) {
    for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
        for (const char* fps : kRates) {
            const FrameClock clock = clock_at(rate, fps);
            const MusicWindows w(clock, window_length(rate));
            const std::uint64_t p = w.per_frame();
            const double hop = std::min(w.window() / 2.0, 512.0 * rate / 44100);
            // Frames 0 .. 5, and six frames an hour in.
            for (std::uint64_t base : {std::uint64_t(0), clock.frames_in(3600ull * rate)}) {
                for (std::uint64_t k = base; k < base + 6; ++k) {
                    // Sample s lies in frame frames_in(s): kD / M <= s < (k + 1) D / M.
                    std::uint64_t first = w.centre(k, 0), last = w.centre(k, p - 1);
                    while (first > 0 && clock.frames_in(first - 1) == k) --first;
                    while (clock.frames_in(last + 1) == k) ++last;
                    ASSERT_EQ(clock.frames_in(first), k);
                    ASSERT_EQ(clock.frames_in(last), k);
                    for (std::uint64_t j = 0; j < p; ++j) {
                        EXPECT_GE(w.centre(k, j), first) << rate << " " << fps << " " << k;
                        EXPECT_LE(w.centre(k, j), last) << rate << " " << fps << " " << k;
                        if (j > 0) {
                            // Centres are whole samples, so rounding may stretch a gap slightly
                            // past the hop.
                            EXPECT_LE(double(w.centre(k, j) - w.centre(k, j - 1)), hop + 1);
                        }
                        // The start is signed because the first windows of a recording begin
                        // before sample 0.
                        EXPECT_EQ(w.start(k, j), std::int64_t(w.centre(k, j)) - w.window() / 2);
                    }
                    EXPECT_EQ(w.end(k), w.start(k, p - 1) + std::int64_t(w.window()));
                    EXPECT_EQ(w.frame_start(k), first);
                    // Long frames are probed at about 3000 points: 44100 samples at 1 fps give a
                    // step of 14, while 1837 samples at 24 fps are all tried. The loop clamps to
                    // `last`, so the frame's final sample is tested too.
                    const std::uint64_t step = std::max<std::uint64_t>(1, (last - first) / 3000);
                    for (std::uint64_t s = first; s <= last;
                         s = s == last ? s + 1 : std::min(last, s + step)) {
                        auto distance = [&](std::uint64_t frame) {
                            std::int64_t d = INT64_MAX;
                            for (std::uint64_t j = 0; j < p; ++j) {
                                const std::int64_t e =
                                    std::int64_t(w.centre(frame, j)) - std::int64_t(s);
                                d = std::min(d, e < 0 ? -e : e);
                            }
                            return d;
                        };
                        const std::int64_t own = distance(k);
                        ASSERT_LE(double(own), hop / 2 + 1) << rate << " " << fps << " " << s;
                        // Frame 0 has no frame before it, and k - 1 would wrap round. The
                        // comparison is strict, so a sample equally near to two frames fails.
                        if (k > 0) {
                            ASSERT_LT(own, distance(k - 1)) << rate << " " << fps << " " << s;
                        }
                        ASSERT_LT(own, distance(k + 1)) << rate << " " << fps << " " << s;
                    }
                }
            }
        }
    }
}
