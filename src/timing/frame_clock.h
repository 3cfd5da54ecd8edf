// Video frame arithmetic at the recording's sample rate.
#pragma once

#include <cstdint>

// The video timing; the numbers are those of the third argument.
enum class VideoTiming { Pal = 0, Ntsc = 1 };

struct FrameClock {
    std::uint32_t sample_rate = 44100;  // at least 1000 for any file the reader accepts
    VideoTiming video = VideoTiming::Pal;

    // Whole video frames in the first `samples` sample frames:
    // PAL floor(S * 25 / r); NTSC floor(S * 100 / P) with P = floor(r * 10000 / 2997).
    // Exact for every 64-bit S (no intermediate overflows).
    std::uint64_t frames_in(std::uint64_t samples) const;
};
