// FFmpeg's decoding (libavformat, libavcodec) of the bytes of a song, from the first sample
// frame on, gapless as the ffmpeg command decodes it (the encoder's delay and padding dropped),
// in blocks of one size on the 16-bit scale, mixed down to one channel or the channels picked
// (sample_rules.h). The
// sound is the stream ffmpeg picks (the first sound track of a video file); a chained Ogg file
// is read through every link. Built only with KORVAL_FFMPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "sample_rules.h"

class FfmpegDecoder {
public:
    // Opens FFmpeg on `source` from its first byte; opened() tells whether it could.
    explicit FfmpegDecoder(ByteSource& source, ChannelPick pick = {});
    ~FfmpegDecoder();
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    bool opened() const { return opened_; }
    int sample_rate() const { return rate_; }
    int channels() const { return channels_; }
    // True when the declared length is exact (FLAC), false for estimates.
    bool declares_exactly() const { return exact_; }
    // The frame count the file declares; 0 when it declares none, and for a chained Ogg
    // file (whose end gives the length of its last link alone) once a later link is read.
    std::uint64_t declared_frames() const;

    // Sample frames per block: 4096.
    std::size_t block_frames() const { return kBlockFrames; }
    // Values per decoded sample frame (ChannelPick::values_per_frame).
    std::size_t values_per_frame() const;
    // Decodes the next block into out (block_frames() frames of values_per_frame() values), or
    // only counts its frames when
    // out is null; returns the frames decoded, fewer than a block only at the end or on a
    // failure.
    std::size_t decode_block(double* out);
    // A read error of the source, an error of FFmpeg's, or a part of the song at another rate
    // or channel count.
    bool failed() const { return !failure_.empty(); }
    // Why the decoder failed or could not open: "a read error", "FFmpeg: ..." or the change.
    const std::string& failure() const { return failure_; }
    // The cause of the failure, in plain terms.
    enum class Cause {
        None,
        ReadError,     // the source could not be read
        NotSong,       // no container format FFmpeg knows
        NoSoundTrack,  // a container without a sound stream
        NoDecoder,     // a sound stream no decoder here decodes
        Undecodable,   // the container or its sound cannot be decoded (cut short, damaged)
        Other,         // another error of FFmpeg's, or a change of rate or channels
    };
    Cause cause() const { return cause_; }
    // "44100 Hz and 2 channels to 22050 Hz and 2 channels" when a part of the song (a link of
    // a chained Ogg file) changes the rate or channel count, else empty.
    const std::string& change() const { return change_; }

private:
    static constexpr std::size_t kBlockFrames = 4096;
    struct Handle;
    bool open();
    bool next_frame();
    bool take_frame();
    int send_packet();
    std::string change_text(int rate, int channels) const;
    bool fail(int code, Cause cause = Cause::Other);                  // false
    bool refuse(const std::string& why, Cause cause = Cause::Other);  // false

    ByteSource& source_;
    const ChannelPick pick_;
    std::unique_ptr<Handle> handle_;
    bool opened_ = false;
    int rate_ = 0;
    int channels_ = 0;
    bool exact_ = false;
    std::uint64_t declared_ = 0;
    std::string failure_;
    Cause cause_ = Cause::None;
    std::string change_;
    bool ended_ = false;
    bool counting_ = false;        // the frame in pending_ is counted, not mixed
    std::vector<double> pending_;  // the values of frames decoded and not yet delivered
    std::size_t pending_at_ = 0;
    std::vector<unsigned char> packed_;  // one frame's samples interleaved
};

// The decodings started in this process (each opening of a decoder), for tests and benchmarks.
std::uint64_t ffmpeg_decodings();

// The formats read through FFmpeg, by their file extension.
std::vector<std::string> ffmpeg_formats();
