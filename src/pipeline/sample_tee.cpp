/*
 * Passes samples from a wrapped reader to the caller and, in frame order, to a consumer. Two
 * positions steer it: at_ follows the wrapped reader, handed_ marks how far the consumer has got.
 * Each block read goes through hand(), which forwards just the part beyond handed_, so frames read
 * again after a seek back are not handed twice.
 */
#include "sample_tee.h"

#include <algorithm>
#include <utility>

#include "sample_rules.h"

namespace {

constexpr std::size_t kScratch = 4096;  // sample frames per read of frames passed over

double value(const double* p) { return *p; }

}  // namespace

SampleTee::SampleTee(SampleReader& reader, Consumer consumer)
    : reader_(reader),
      consumer_(std::move(consumer)),
      values_(std::max(1u, reader.values_per_frame())),
      scratch_(kScratch * values_) {
    pick_channels(reader.pick());
}

bool SampleTee::seek_frame(std::uint64_t frame) {
    if (!reader_.seek_frame(frame)) return false;
    // Only the position moves here; a gap this opens is read by the next deliver().
    at_ = frame;
    return true;
}

std::size_t SampleTee::deliver(double* out, std::size_t count) {
    if (at_ > handed_) {
        // A seek passed frames over: they are read first, then the reader comes back.
        const std::uint64_t resume = at_;
        if (!reader_.seek_frame(handed_)) return 0;
        at_ = handed_;
        if (!hand_up_to(resume) || !reader_.seek_frame(resume)) return 0;
        at_ = resume;
    }
    // Without an output buffer the frames are still read, into scratch_, because the consumer
    // needs their samples.
    if (out != nullptr) {
        const std::size_t got = reader_.read(out, count);
        hand(out, got);
        return got;
    }
    std::size_t done = 0;
    while (done < count) {
        const std::size_t want = std::min(count - done, kScratch);
        const std::size_t got = reader_.read(scratch_.data(), want);
        hand(scratch_.data(), got);
        done += got;
        if (got < want) break;
    }
    return done;
}

bool SampleTee::finish() {
    if (reader_.failed()) return false;
    if (handed_ >= reader_.sample_frames()) return true;
    if (!reader_.seek_frame(handed_)) return false;
    at_ = handed_;
    return hand_up_to(reader_.sample_frames());
}

void SampleTee::hand(const double* samples, std::size_t count) {
    const std::uint64_t end = at_ + count;
    // With handed_ 100, a block of 100 frames from at_ 60 ends at 160: its first 40 are known, the
    // other 60 go to the consumer, and handed_ becomes 160.
    if (end > handed_ && at_ <= handed_) {
        const std::size_t known = static_cast<std::size_t>(handed_ - at_);
        const double* const fresh = samples + known * values_;
        if (values_ == 1) {
            consumer_(fresh, count - known);
        } else {
            mixed_.resize(count - known);
            mix_down<double, value>(fresh, count - known, values_, 1, mixed_.data());
            consumer_(mixed_.data(), count - known);
        }
        handed_ = end;
    }
    at_ = end;
}

bool SampleTee::hand_up_to(std::uint64_t end) {
    while (at_ < end) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - at_, kScratch));
        const std::size_t got = reader_.read(scratch_.data(), want);
        hand(scratch_.data(), got);
        // A short read before `end` counts as failure, and what did arrive has already been handed
        // on.
        if (got < want) return false;
    }
    return true;
}
