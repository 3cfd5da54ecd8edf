// Video frame arithmetic at the recording's sample rate.
#pragma once

#include <cstdint>

#include "frame_rate.h"

// The video timing; the numbers are those of the third argument.
enum class VideoTiming { Pal = 0, Ntsc = 1 };

struct FrameClock {
    std::uint32_t sample_rate = 44100;  // at least 1000 for any file the reader accepts
    VideoTiming video = VideoTiming::Pal;
    FrameRate fps;  // when given, it replaces the video timing

    // Whole video frames in the first `samples` sample frames, floor(S * M / D):
    // PAL M = 25, D = r; NTSC M = 100, D = floor(r * 10000 / 2997);
    // a frame rate num/den: M = num, D = r * den.
    // Exact for every 64-bit S (no intermediate overflows).
    std::uint64_t frames_in(std::uint64_t samples) const;

    // The frames per second this clock counts, a reduced ratio: the rate given, 25/1 for PAL,
    // 100 r / floor(r * 10000 / 2997) for NTSC (30000/1001 at 44.1 and 48 kHz).
    FrameRate rate() const;

    // M and D as above: a frame is D / M samples long.
    void ratio(std::uint64_t& mul, std::uint64_t& div) const;
};
