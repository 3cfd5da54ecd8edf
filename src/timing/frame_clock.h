// Video frame arithmetic at the recording's sample rate.
#pragma once

#include <cstdint>

struct FrameClock {
    std::uint32_t sampleRate = 44100;  // at least 1000 for any file the reader accepts
    int video = 0;                     // 0 PAL, 1 NTSC

    // Whole video frames in the first `samples` sample frames:
    // PAL floor(S * 25 / r); NTSC floor(S * 100 / P) with P = floor(r * 10000 / 2997).
    // Exact for every 64-bit S (no intermediate overflows).
    std::uint64_t framesIn(std::uint64_t samples) const;
};
