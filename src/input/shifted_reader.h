// A recording read from another start: a player's encoder delay or pre-skip dropped, or
// silence put before the first sample. Wraps any reader; its sample frame 0 is the wrapped
// reader's frame `shift` (shift > 0), or the first of -shift frames of zeros (shift < 0). It
// delivers the channels the wrapped reader picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"
#include "sample_reader.h"

// The largest shift either way: far beyond any recording, and small enough that frame counts
// and positions with it stay far from the 64-bit limits.
constexpr std::int64_t kMaxShiftFrames = std::int64_t(1) << 40;

class ShiftedReader : public SampleReader {
public:
    // `inner` at its first sample frame; |shift| at most kMaxShiftFrames. The wrapped reader
    // moves to its frame `shift` at once; when that fails, error() says so.
    ShiftedReader(std::unique_ptr<SampleReader> inner, std::int64_t shift);

    std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
    unsigned channels() const override { return inner_->channels(); }
    // The wrapped reader's frames from `shift` on (none when it has no more), or all of them
    // after the silence.
    std::uint64_t sample_frames() const override { return shifted(inner_->sample_frames()); }
    std::uint64_t frames_begun() const override { return shifted(inner_->frames_begun()); }

    const ReadReport& report() const override { return inner_->report(); }

    bool seek_frame(std::uint64_t frame) override;

    bool decoded_in_order() const override { return inner_->decoded_in_order(); }
    std::unique_ptr<SampleReader> clone() const override;

private:
    std::uint64_t shifted(std::uint64_t frames) const {
        return frames > dropped_ ? frames - dropped_ + silence_ : silence_;
    }
    std::size_t deliver(double* out, std::size_t count) override;

    std::unique_ptr<SampleReader> inner_;
    std::int64_t shift_;
    std::uint64_t dropped_;  // the wrapped reader's frames before frame 0
    std::uint64_t silence_;  // frames of zeros before the wrapped reader's first
    // The next frame delivered; the wrapped reader stands at the frame it maps to.
    std::uint64_t position_ = 0;
};
