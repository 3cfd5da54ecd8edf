// libsndfile's decoding of the bytes of a song, from the first sample frame on, in blocks of
// one size on the 16-bit scale, mixed down to one channel or the channels picked
// (sample_rules.h). Blocks of a fixed
// size make libsndfile decode a damaged file the same way on every pass. Built only with
// KORVAL_SNDFILE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "sample_rules.h"

class SndfileDecoder {
public:
    // Opens libsndfile on `source` from its first byte; opened() tells whether it could.
    explicit SndfileDecoder(ByteSource& source, ChannelPick pick = {});
    ~SndfileDecoder();
    SndfileDecoder(const SndfileDecoder&) = delete;
    SndfileDecoder& operator=(const SndfileDecoder&) = delete;

    bool opened() const;
    int sample_rate() const;
    int channels() const;
    int format() const;  // libsndfile's SF_FORMAT_... code: container and sub-format
    bool is_flac() const;
    // The frame count the file declares; 0 when it declares none.
    std::uint64_t declared_frames() const;

    // Sample frames per block: at most 4096, fewer for many channels; a power of 2.
    std::size_t block_frames() const { return block_frames_; }
    // Values per decoded sample frame (ChannelPick::values_per_frame).
    std::size_t values_per_frame() const;
    // Decodes the next block into out (block_frames() frames of values_per_frame() values);
    // returns the frames decoded,
    // fewer than a block only at the end or on a failure.
    std::size_t decode_block(double* out);
    // A read error of the source or an error of libsndfile's.
    bool failed() const;
    // Why the decoder failed or could not open: "a read error" or "libsndfile: ...".
    std::string failure() const;

private:
    struct Handle;
    ByteSource& source_;
    std::unique_ptr<Handle> handle_;
    ChannelPick pick_;
    bool integer_samples_ = false;  // read as integers (PCM, FLAC), else as floats
    std::size_t block_frames_ = 1;
    std::vector<int> int_frames_;
    std::vector<double> double_frames_;
};

// The decodings started in this process (each opening of a decoder), for tests and benchmarks.
std::uint64_t sndfile_decodings();
