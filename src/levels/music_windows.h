// Where the music windows of each video frame lie.
//
// A frame of D / M samples (FrameClock::ratio) has P windows, P the fewest, and at least 2,
// that keep them at most half a window and at most 512 / 44100 s apart:
// P = max(2, ceil(D / (M * H))) with H = min(window / 2, 512 * r / 44100). Frame k (from 0)
// holds the samples q_k = ceil(k D / M) to q_(k+1) - 1. Its first window is centred d samples
// after its first sample, its last d samples before its last sample, the others evenly
// between them (rounded down), with d = floor((floor(D / M) - P) / (2 P)) (0 when that is
// negative): the windows split the frame into about equal parts, and the last centre a of a
// frame and the first centre b of the next, which starts at sample q, always have
// a + b = 2q - 1. So a sound anywhere in the frame lies at most about a quarter window from
// the centre of one of the frame's windows, and strictly nearer to it than to any window of
// the frame before or after.
#pragma once

#include <cstdint>

#include "frame_clock.h"

class MusicWindows {
public:
    MusicWindows(const FrameClock& clock, std::uint32_t window);

    std::uint32_t window() const { return window_; }
    std::uint64_t per_frame() const { return per_frame_; }
    // The first sample of frame k.
    std::uint64_t frame_start(std::uint64_t k) const;
    // The sample window j of frame k is centred on.
    std::uint64_t centre(std::uint64_t k, std::uint64_t j) const;
    // The first sample of window j of frame k (negative before the recording).
    std::int64_t start(std::uint64_t k, std::uint64_t j) const;
    // One past the last sample of frame k's last window.
    std::int64_t end(std::uint64_t k) const;

private:
    std::uint64_t mul_ = 1, div_ = 1;
    std::uint32_t window_;
    std::uint64_t per_frame_ = 2;
    std::uint64_t inset_ = 0;  // d
};
