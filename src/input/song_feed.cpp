/*
 * Decodes a song once, front to back, and shares the blocks among several readers. Readers report
 * their places through join(), move() and leave(); block() decodes forward to the index asked for
 * and drops blocks that lie below the lowest place. A dropped block cannot come back from this
 * feed, but successor() offers one that starts over. The mutex guards the places, the kept blocks
 * and the decoder's progress.
 */
#include "song_feed.h"

#include <algorithm>
#include <utility>

namespace {

// The largest value, so a reader that left never holds back the lowest place.
constexpr std::uint64_t kGone = ~std::uint64_t(0);

std::uint64_t wanted_from(std::uint64_t frame) {
    return frame > SongFeed::kBackFrames ? frame - SongFeed::kBackFrames : 0;
}

}  // namespace

SongFeed::SongFeed(std::unique_ptr<ByteSource> source, std::uint64_t frames, ChannelPick pick)
    : source_(std::move(source)), frames_(frames), pick_(pick) {}

std::shared_ptr<SongFeed> SongFeed::start(std::unique_ptr<ByteSource> source, std::uint64_t frames,
                                          ChannelPick pick) {
    if (!source) return nullptr;
    std::shared_ptr<SongFeed> feed(new SongFeed(std::move(source), frames, pick));
    feed->decoder_ = std::make_unique<FfmpegDecoder>(*feed->source_, pick);
    if (!feed->decoder_->opened()) return nullptr;
    feed->block_frames_ = feed->decoder_->block_frames();
    feed->values_ = feed->decoder_->values_per_frame();
    return feed;
}

std::shared_ptr<SongFeed> SongFeed::again() const {
    std::unique_ptr<ByteSource> source = source_->reopen();
    if (!source || source->size() != source_->size()) return nullptr;
    std::shared_ptr<SongFeed> feed = start(std::move(source), frames_, pick_);
    // A block index must mean the same frames in both feeds.
    if (feed && (feed->block_frames_ != block_frames_ || feed->values_ != values_)) return nullptr;
    return feed;
}

std::shared_ptr<SongFeed> SongFeed::successor() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Made once under the lock, so all callers share one successor; after a failure the next call
    // tries again.
    if (!successor_) successor_ = again();
    return successor_;
}

std::size_t SongFeed::join(std::uint64_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    places_.push_back(wanted_from(frame));
    // The index stays valid because leave() marks a place and erases none.
    return places_.size() - 1;
}

void SongFeed::move(std::size_t reader, std::uint64_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    places_[reader] = wanted_from(frame);
}

void SongFeed::leave(std::size_t reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    places_[reader] = kGone;
}

bool SongFeed::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

// Called with the mutex held: the next block onto the kept ones.
bool SongFeed::decode_next() {
    const std::uint64_t at = (first_ + kept_.size()) * block_frames_;
    if (failed_ || at >= frames_) return false;
    auto block = std::make_shared<Block>(block_frames_ * values_);
    // The last block may be short: with 10000 frames in blocks of 4096, the third wants 1808.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(block_frames_, frames_ - at));
    const std::size_t got = decoder_->decode_block(block->data());
    if (got < want) {
        failed_ = true;  // the bytes decode otherwise than they did at the start
        return false;
    }
    block->resize(want * values_);
    kept_.push_back(std::move(block));
    return true;
}

// Called with the mutex held: lets go of the blocks below every reader's place.
void SongFeed::drop_unwanted() {
    // Needs at least one place, which block() checks before calling.
    const std::uint64_t lowest = *std::min_element(places_.begin(), places_.end());
    // A block goes only when its end is at or below the lowest place: with blocks of 4096, the
    // first goes at 4096 but stays at 4095.
    while (!kept_.empty() && (first_ + 1) * block_frames_ <= lowest) {
        kept_.pop_front();
        ++first_;
    }
}

std::shared_ptr<const SongFeed::Block> SongFeed::block(std::uint64_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!places_.empty()) drop_unwanted();
    if (index < first_) return nullptr;
    while (index >= first_ + kept_.size()) {
        if (!decode_next()) return nullptr;
        // Dropping during the loop keeps a long run forward from piling up blocks. It can also
        // pass the index itself when every place lies beyond it, hence the check that follows.
        if (!places_.empty()) drop_unwanted();
        if (index < first_) return nullptr;
    }
    // The caller shares ownership, so the block outlives its removal from the kept ones.
    return kept_[std::size_t(index - first_)];
}
