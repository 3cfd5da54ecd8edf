// One decoding of a song shared by a reader and its copies on other threads: blocks decoded
// in order, from the first, when a reader first asks for them, and kept while some reader
// may still ask for them (from its place less kBackFrames for the steps back the analysis
// takes). Every reader thus gets the samples of one straight decoding, whatever the thread
// count, and the song is decoded once. A reader that asks for a block no longer kept gets
// null and goes on to the feed's successor: one new decoding from the first sample frame for
// all the readers that step back so far (a second pass over the song). Built only with
// KORVAL_FFMPEG, which the Windows program is not: std::mutex serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "byte_source.h"
#include "ffmpeg_decoder.h"

class SongFeed {
public:
    using Block = std::vector<double>;
    static constexpr std::uint64_t kBackFrames = 1 << 16;

    // A feed of the bytes of `source` from the first sample frame; `frames` are the frames the
    // first decoding found. null when FFmpeg cannot open the bytes again.
    // Its blocks hold the channels `pick` chooses.
    static std::shared_ptr<SongFeed> start(std::unique_ptr<ByteSource> source, std::uint64_t frames,
                                           ChannelPick pick = {});
    // The feed that follows this one: the same bytes decoded again, made once for all the
    // readers that ask; null when the bytes cannot be opened again.
    std::shared_ptr<SongFeed> successor();

    std::size_t block_frames() const { return block_frames_; }
    // Values per sample frame in a block.
    std::size_t values_per_frame() const { return values_; }

    // A reader's place in the feed: it asks only for frames from `frame` less kBackFrames on.
    std::size_t join(std::uint64_t frame);
    void move(std::size_t reader, std::uint64_t frame);
    void leave(std::size_t reader);

    // The block that starts at frame index * block_frames(); null when it is no longer kept,
    // or when decoding fails or ends before it (failed() tells which).
    std::shared_ptr<const Block> block(std::uint64_t index);
    bool failed() const;

private:
    SongFeed(std::unique_ptr<ByteSource> source, std::uint64_t frames, ChannelPick pick);
    std::shared_ptr<SongFeed> again() const;
    bool decode_next();
    void drop_unwanted();

    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<FfmpegDecoder> decoder_;
    const std::uint64_t frames_;
    const ChannelPick pick_;
    std::size_t block_frames_ = 1;
    std::size_t values_ = 1;
    mutable std::mutex mutex_;                       // a song build is never the Windows program
    std::deque<std::shared_ptr<const Block>> kept_;  // blocks first_ .. first_ + size - 1
    std::uint64_t first_ = 0;
    std::vector<std::uint64_t> places_;  // of each reader, its lowest wanted frame; ~0: gone
    bool failed_ = false;
    std::shared_ptr<SongFeed> successor_;
};
