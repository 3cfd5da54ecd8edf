/*
 * Lays a wrapped reader on a shifted timeline: a read takes any zeros first and the wrapped
 * samples after them. The constructor splits the signed shift into two counts, at most one of them
 * above zero, which deliver() and seek_frame() work from. Both move position_ in step with the
 * wrapped reader.
 */
#include "shifted_reader.h"

#include <algorithm>
#include <limits>
#include <utility>

ShiftedReader::ShiftedReader(std::unique_ptr<SampleReader> inner, std::int64_t shift)
    : inner_(std::move(inner)),
      shift_(shift),
      dropped_(shift > 0 ? static_cast<std::uint64_t>(shift) : 0),
      silence_(shift < 0 ? 0 - static_cast<std::uint64_t>(shift) : 0) {
    pick_ = inner_->pick();
    // Capped, so a shift beyond the recording asks for its end, not for a frame past it.
    if (dropped_ > 0) inner_->seek_frame(std::min(dropped_, inner_->sample_frames()));
}

std::size_t ShiftedReader::deliver(double* out, std::size_t count) {
    if (failed()) return 0;
    std::size_t done = 0;
    if (position_ < silence_) {
        done = static_cast<std::size_t>(std::min<std::uint64_t>(count, silence_ - position_));
        if (out) std::fill(out, out + done * values_per_frame(), 0.0);
        position_ += done;
    }
    if (done < count) {
        const std::size_t got = out ? inner_->read(out + done * values_per_frame(), count - done)
                                    : inner_->skip(count - done);
        done += got;
        position_ += got;
    }
    return done;
}

bool ShiftedReader::seek_frame(std::uint64_t frame) {
    // A frame past the end maps past the wrapped reader's end, which refuses it as its own.
    std::uint64_t target = std::numeric_limits<std::uint64_t>::max();
    if (frame <= sample_frames()) {
        // With shift 100, frame 5 maps to 105; with shift -100, frame 130 maps to 30 and frame 40
        // to 0.
        target = frame > silence_ ? frame - silence_ + dropped_ : dropped_;
        target = std::min(target, inner_->sample_frames());
    }
    if (!inner_->seek_frame(target)) return false;
    position_ = frame;
    return true;
}

std::unique_ptr<SampleReader> ShiftedReader::clone() const {
    std::unique_ptr<SampleReader> copy = inner_->clone();
    if (!copy) return nullptr;
    // The constructor applies the shift afresh, so the clone starts at frame 0 whatever position_
    // is here.
    auto shifted = std::make_unique<ShiftedReader>(std::move(copy), shift_);
    if (shifted->failed()) return nullptr;
    return shifted;
}
