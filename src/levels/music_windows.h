// Where the music windows of each video frame lie.
//
// A frame of D / M samples (FrameClock::ratio) has P windows, P the fewest that keep them at
// most half a window and at most 512 / 44100 s apart: P = ceil(D / (M * H)) with
// H = min(window / 2, 512 * r / 44100). They split the frame into P equal parts and sit on
// the middles of the parts: window j (0 <= j < P) of frame k (k from 0) is centred on the
// sample nearest to x = (2 (k P + j) + 1) * D / (2 * M * P), the lower one at a tie
// (ceil(x - 1/2)). So a sound anywhere in the frame lies at most a quarter window from the
// centre of one of the frame's windows, and no nearer to one of the frame before or after:
// between the last centre a of a frame and the first centre b of the next, whose first sample
// is q, 2q - 2 <= a + b <= 2q.
#pragma once

#include <cstdint>

#include "frame_clock.h"

class MusicWindows {
public:
    MusicWindows(const FrameClock& clock, std::uint32_t window);

    std::uint32_t window() const { return window_; }
    std::uint64_t per_frame() const { return per_frame_; }
    // The sample window j of frame k is centred on.
    std::uint64_t centre(std::uint64_t k, std::uint64_t j) const;
    // The first sample of window j of frame k (negative before the recording).
    std::int64_t start(std::uint64_t k, std::uint64_t j) const;
    // One past the last sample of frame k's last window.
    std::int64_t end(std::uint64_t k) const;

private:
    std::uint64_t mul_ = 1, div_ = 1;
    std::uint32_t window_;
    std::uint64_t per_frame_ = 1;
};
