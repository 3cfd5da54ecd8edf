// Songs read through libsndfile: FLAC, Ogg Vorbis, Opus, MP3, AIFF and whatever else the
// installed library reads, mixed down to one channel on the 16-bit scale by the rules of
// every reader (sample_rules.h). Built only with KORVAL_SNDFILE.
//
// Opening decodes the whole file once: the frame count is the decoded length, and a file
// that fails to decode (or a FLAC file that decodes to fewer frames than it declares) is
// refused before any record is written. The library is asked for blocks of one size at its
// multiples, and each block read later is checked against a hash of the one the first pass
// decoded there: where libsndfile's seek led elsewhere (Ogg Vorbis; MP3 and FLAC seek
// exactly), the reader decodes forward from the start instead, so every reader of a file
// delivers the same samples whatever the seeks and the thread count. The last samples
// decoded are kept for the short steps back the analysis takes between chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "sample_reader.h"

// The formats the installed libsndfile reads, by their file extension: each major format's,
// "ogg" beside libsndfile's "oga", and "opus" and "mp3" where it decodes them.
std::vector<std::string> sndfile_formats();

class SndfileReader : public SampleReader {
public:
    SndfileReader();
    ~SndfileReader() override;
    SndfileReader(const SndfileReader&) = delete;
    SndfileReader& operator=(const SndfileReader&) = delete;

    // Opens the file `name` from source. On failure returns false and error() holds the
    // console line, which names the file.
    bool open(std::unique_ptr<ByteSource> source, const std::string& name);

    std::uint32_t sample_rate() const override { return sample_rate_; }
    std::uint64_t sample_frames() const override { return frames_; }

    const ReadReport& report() const override { return report_; }

    bool seek_frame(std::uint64_t frame) override;
    std::unique_ptr<SampleReader> clone() const override;

    // Sample frames kept for seeks back without decoding again.
    static constexpr std::size_t kKeptFrames = 1 << 16;

private:
    struct Decoder;
    bool start_decoder();
    bool verify_length(std::uint64_t declared);
    std::size_t read_block();
    std::size_t decode_block();
    std::size_t deliver(double* out, std::size_t count) override;
    // Refuses the file: the decoder goes, the report holds the problem.
    bool refuse(ReadProblem problem);
    bool read_failed();

    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<Decoder> decoder_;
    std::uint32_t sample_rate_ = 0;
    int channels_ = 0;
    int format_ = 0;                // libsndfile's SF_FORMAT_... code: container and sub-format
    bool integer_samples_ = false;  // read as integers (PCM, FLAC), else as floats
    bool trust_seek_ = false;       // false once a seek of libsndfile's led elsewhere
    std::uint64_t frames_ = 0;
    std::size_t block_frames_ = 1;  // frames per library call, a power of 2
    // Of each block's samples, from the first pass; shared with the copies.
    std::shared_ptr<const std::vector<std::uint64_t>> block_hashes_;
    std::uint64_t last_hash_ = 0;  // of the block decoded last
    std::uint64_t position_ = 0;   // the next frame delivered
    std::uint64_t decoded_ = 0;    // the decoder's position
    std::vector<double> kept_;     // frames decoded_ - held_ .. decoded_ - 1, by frame % size
    std::size_t held_ = 0;
    std::vector<int> int_frames_;
    std::vector<double> double_frames_;
    ReadReport report_;
};
