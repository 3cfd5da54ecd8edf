// Songs read through FFmpeg's libraries: FLAC, Ogg Vorbis, Opus, MP3, AAC/M4A, ALAC, WMA, AC3,
// AIFF, the sound of a video file and whatever else they read, on the 16-bit scale, mixed down
// to one channel or the channels picked by the rules of every reader (sample_rules.h). Built
// only with KORVAL_FFMPEG.
//
// Opening decodes the whole file once: the frame count is the decoded length, and a file
// that fails to decode (or a FLAC file that decodes to fewer frames than it declares) is
// refused before any record is written. The run then reads one more decoding, from the first
// sample frame on, shared by the reader and all its copies (song_feed.h): every copy gets the
// samples of one straight decoding, and the song is decoded twice in all. The records of a
// song are computed on one thread (decoded_in_order()): more only wait for the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "sample_reader.h"
#include "song_feed.h"

class SongReader : public SampleReader {
public:
    SongReader();
    ~SongReader() override;
    SongReader(const SongReader&) = delete;
    SongReader& operator=(const SongReader&) = delete;

    // Opens the file `name` from source. On failure returns false and error() holds the
    // console line, which names the file.
    bool open(std::unique_ptr<ByteSource> source, const std::string& name);

    std::uint32_t sample_rate() const override { return sample_rate_; }
    std::uint64_t sample_frames() const override { return frames_; }
    unsigned channels() const override { return channels_; }

    const ReadReport& report() const override { return report_; }

    bool seek_frame(std::uint64_t frame) override;
    bool decoded_in_order() const override { return true; }
    std::unique_ptr<SampleReader> clone() const override;

private:
    bool count_frames(ByteSource& source);
    bool verify_length(std::uint64_t declared, bool exact);
    bool fetch(std::uint64_t index);
    void take_place();
    std::size_t deliver(double* out, std::size_t count) override;
    // Refuses the file: the feed goes, the report holds the problem.
    bool refuse(ReadProblem problem);

    std::shared_ptr<SongFeed> feed_;
    static constexpr std::size_t kNoPlace = ~std::size_t(0);
    std::size_t place_ = kNoPlace;  // this reader's in the feed, from its first seek or read
    std::shared_ptr<const SongFeed::Block> block_;
    std::uint64_t block_index_ = 0;
    std::uint32_t sample_rate_ = 0;
    unsigned channels_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t position_ = 0;  // the next frame delivered
    ReadReport report_;
};
