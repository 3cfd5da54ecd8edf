/*
 * Turns a ByteSource into blocks of sample values that the caller pulls through decode_block. When
 * pending_ runs dry, next_frame asks the codec for a frame, feeding it packets until one comes
 * out, and take_frame refills pending_ from it. The demuxer gets its bytes through the Handle's
 * read and seek callbacks, and read also passes them to the Ogg link scanner. The rate and channel
 * count found at opening hold for the whole decoding: a change ends it once the frames before it
 * are out. The first failure recorded is the one kept, and it stops the decoding.
 */
#include "ffmpeg_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ffmpeg_library.h"
#include "ogg_links.h"
#include "sample_rules.h"

namespace {

constexpr int kIoBytes = 1 << 16;

// Counts successful openings only; atomic, so decoders on several threads can add to it.
std::atomic<std::uint64_t> decodings{0};

// FFmpeg's message for `code`.
std::string library_text(const FfmpegLibrary& av, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.av_strerror(code, text, sizeof text);
    return std::string("FFmpeg: ") + text;
}

// Unsigned bytes are centred on 128: 128 gives 0, 0 gives -32768 and 255 gives 32512.
double u8_sample(const std::uint8_t* v) { return (double(*v) - 128.0) * 256.0; }
double s16_sample(const std::int16_t* v) { return double(*v); }
// 32-bit integers are left-justified: the top 16 bits are the 16-bit scale.
double s32_sample(const std::int32_t* v) { return double(*v) / 65536.0; }
// The divisor is 2^48, which leaves the top 16 bits as the whole part: -2^63 becomes -32768.
double s64_sample(const std::int64_t* v) { return double(*v) / 281474976710656.0; }
double float_sample(const float* v) { return clipped_float(double(*v)); }
double double_sample(const double* v) { return clipped_float(*v); }

// The frame's samples, as `pick` takes them, into out; planar samples are interleaved first.
template <typename Unit, double (*Decode)(const Unit*)>
void mix_frame(const AVFrame& frame, bool planar, ChannelPick pick,
               std::vector<unsigned char>& packed, double* out) {
    const unsigned channels = unsigned(frame.ch_layout.nb_channels);
    const std::size_t frames = std::size_t(frame.nb_samples);
    const Unit* in = reinterpret_cast<const Unit*>(frame.extended_data[0]);
    // A planar frame keeps each channel in its own plane, while take_channels is handed one
    // interleaved run. With 2 channels, sample 3 of channel 1 goes to index 3 * 2 + 1 = 7. A
    // single plane is already in that layout and needs no copy. The packed buffer belongs to the
    // caller, so its memory is reused from frame to frame.
    if (planar && channels > 1) {
        packed.resize(frames * channels * sizeof(Unit));
        Unit* to = reinterpret_cast<Unit*>(packed.data());
        for (unsigned c = 0; c < channels; ++c) {
            const Unit* plane = reinterpret_cast<const Unit*>(frame.extended_data[c]);
            for (std::size_t f = 0; f < frames; ++f) to[f * channels + c] = plane[f];
        }
        in = to;
    }
    take_channels<Unit, Decode>(in, frames, channels, 1, pick, out);
}

// False for a sample format the program does not know.
bool mix_any(const FfmpegLibrary& av, const AVFrame& frame, ChannelPick pick,
             std::vector<unsigned char>& packed, double* out) {
    const AVSampleFormat format = AVSampleFormat(frame.format);
    const bool planar = av.av_sample_fmt_is_planar(format) != 0;
    // Switching on the packed equivalent lets one case serve both layouts; `planar` carries the
    // difference to mix_frame.
    switch (av.av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            mix_frame<std::uint8_t, u8_sample>(frame, planar, pick, packed, out);
            break;
        case AV_SAMPLE_FMT_S16:
            mix_frame<std::int16_t, s16_sample>(frame, planar, pick, packed, out);
            break;
        case AV_SAMPLE_FMT_S32:
            mix_frame<std::int32_t, s32_sample>(frame, planar, pick, packed, out);
            break;
        case AV_SAMPLE_FMT_S64:
            mix_frame<std::int64_t, s64_sample>(frame, planar, pick, packed, out);
            break;
        case AV_SAMPLE_FMT_FLT:
            mix_frame<float, float_sample>(frame, planar, pick, packed, out);
            break;
        case AV_SAMPLE_FMT_DBL:
            mix_frame<double, double_sample>(frame, planar, pick, packed, out);
            break;
        default: return false;
    }
    return true;
}

// True for a sample format mix_any knows.
bool mix_known(const FfmpegLibrary& av, const AVFrame& frame) {
    // These cases must match those of mix_any, or counting would accept a song that decoding
    // refuses, or the reverse.
    switch (av.av_get_packed_sample_fmt(AVSampleFormat(frame.format))) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_DBL: return true;
        default: return false;
    }
}

}  // namespace

// FFmpeg's demuxer and decoder over a ByteSource, through a custom I/O context.
struct FfmpegDecoder::Handle {
    Handle(const FfmpegLibrary& functions, ByteSource& bytes) : av(functions), source(bytes) {}
    // Also runs after an opening that stopped halfway, so any of these pointers may still be null.
    // The format goes before the I/O context it reads through; since it is flagged as custom I/O,
    // closing it leaves that context to us. The buffer is freed through io because FFmpeg may have
    // replaced the one open() allocated, and avio_context_free does not free it.
    ~Handle() {
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&codec);
        av.avformat_close_input(&format);
        if (io) av.av_freep(&io->buffer);
        av.avio_context_free(&io);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    static Handle& of(void* user) { return *static_cast<Handle*>(user); }
    // Scans the bytes before moving `position`, so the scanner gets the file offset of the first
    // of them: 1000 bytes read at 65536 are scanned as starting there, and then position is 66536.
    static int read(void* user, std::uint8_t* into, int size) {
        Handle& h = of(user);
        const std::size_t got = size > 0 ? h.source.read(into, std::size_t(size)) : 0;
        h.links.scan(std::uint64_t(h.position), into, got);
        h.position += std::int64_t(got);
        // FFmpeg wants an error code, not 0, when nothing is left; a failed source must not pass
        // for a normal end.
        if (got == 0) return h.source.failed() ? AVERROR(EIO) : AVERROR_EOF;
        return int(got);
    }
    // Moves the source for FFmpeg, or just reports the size when asked with AVSEEK_SIZE. The force
    // flag is cleared first, as it would spoil the comparisons with SEEK_CUR and SEEK_END. In 1000
    // bytes, offset -100 from the end gives 900; a target before the start is refused.
    static std::int64_t seek(void* user, std::int64_t offset, int whence) {
        Handle& h = of(user);
        const std::int64_t size = std::int64_t(h.source.size());
        if (whence & AVSEEK_SIZE) return size;
        std::int64_t to = offset;
        whence &= ~AVSEEK_FORCE;
        if (whence == SEEK_CUR) to += h.position;
        if (whence == SEEK_END) to += size;
        if (to < 0 || !h.source.seek(std::uint64_t(to))) return -1;
        h.position = to;
        return to;
    }

    const FfmpegLibrary& av;
    ByteSource& source;
    std::int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool draining = false;
    std::string changed;  // the change of rate or channels the demuxer met, else empty
    OggLinks links;
};

FfmpegDecoder::FfmpegDecoder(ByteSource& source, ChannelPick pick) : source_(source), pick_(pick) {
    const FfmpegLibrary* library = ffmpeg_library();
    if (!library) {
        // refuse, not fail: there is no handle_ yet, and fail takes FFmpeg's message through it.
        refuse(ffmpeg_library_problem());
        return;
    }
    handle_ = std::make_unique<Handle>(*library, source);
    opened_ = open();
    if (opened_) ++decodings;
}

FfmpegDecoder::~FfmpegDecoder() = default;

// A read error reaches FFmpeg's callers under various codes, so the source is asked first and its
// failure outranks `code` and `cause`. Returns false so that callers can return the call itself.
bool FfmpegDecoder::fail(int code, Cause cause) {
    if (source_.failed()) return refuse("a read error", Cause::ReadError);
    return refuse(library_text(handle_->av, code), cause);
}

bool FfmpegDecoder::refuse(const std::string& why, Cause cause) {
    // Later failures are often consequences of the first, so they don't replace it.
    if (failure_.empty()) {
        failure_ = why;
        cause_ = cause;
    }
    return false;
}

// The container, its sound stream and the stream's decoder.
bool FfmpegDecoder::open() {
    Handle& h = *handle_;
    const FfmpegLibrary& av = h.av;
    av.av_log_set_level(AV_LOG_QUIET);  // the run words its own lines
    auto* buffer = static_cast<unsigned char*>(av.av_malloc(kIoBytes));
    if (!buffer || !source_.seek(0)) return fail(AVERROR(ENOMEM));
    // FFmpeg keeps &h for its callbacks; the Handle lives on the heap and can't be copied, so the
    // address holds until the destructor. The 0 and the null callback make the context read-only.
    h.io = av.avio_alloc_context(buffer, kIoBytes, 0, &h, Handle::read, nullptr, Handle::seek);
    h.format = av.avformat_alloc_context();
    h.packet = av.av_packet_alloc();
    h.frame = av.av_frame_alloc();
    if (!h.io || !h.format || !h.packet || !h.frame) return fail(AVERROR(ENOMEM));
    h.format->pb = h.io;
    h.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure this frees the format context and sets h.format to null, which the destructor
    // copes with.
    int code = av.avformat_open_input(&h.format, "", nullptr, nullptr);
    // No format probes as the bytes' own; a format that does but ends early is cut short.
    if (code == AVERROR_INVALIDDATA) return fail(code, Cause::NotSong);
    if (code < 0) return fail(code, Cause::Undecodable);
    code = av.avformat_find_stream_info(h.format, nullptr);
    if (code < 0) return fail(code, Cause::Undecodable);
    const AVCodec* codec = nullptr;
    code = av.av_find_best_stream(h.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (code == AVERROR_STREAM_NOT_FOUND) return refuse("it holds no sound", Cause::NoSoundTrack);
    if (code == AVERROR_DECODER_NOT_FOUND) return fail(code, Cause::NoDecoder);
    if (code < 0) return fail(code);
    h.stream = code;
    const AVStream& stream = *h.format->streams[h.stream];
    for (unsigned i = 0; i < h.format->nb_streams; ++i) {
        // Lets the demuxer drop the packets of other streams, such as a cover picture or video;
        // next_frame still checks the index of those it gets.
        if (int(i) != h.stream) h.format->streams[i]->discard = AVDISCARD_ALL;
    }
    h.codec = av.avcodec_alloc_context3(codec);
    if (!h.codec) return fail(AVERROR(ENOMEM));
    // The result is checked only below, where a failure here keeps the codec from being opened.
    code = av.avcodec_parameters_to_context(h.codec, stream.codecpar);
    h.codec->pkt_timebase = stream.time_base;
    h.codec->thread_count = 1;
    h.codec->err_recognition |= AV_EF_CRCCHECK;  // a damaged frame fails, as a cut one does
    if (code >= 0) code = av.avcodec_open2(h.codec, codec, nullptr);
    if (code < 0) return fail(code);
    // Read after avcodec_open2, since the decoder may correct what the container said. send_packet
    // and take_frame compare with these values.
    rate_ = h.codec->sample_rate;
    channels_ = h.codec->ch_layout.nb_channels;
    exact_ = stream.codecpar->codec_id == AV_CODEC_ID_FLAC;
    const bool estimate = h.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    // A length guessed from the bit rate is not taken as declared. Otherwise ticks become sample
    // frames: 90000 ticks of 1/1000 s at 44100 Hz are 3969000.
    if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE && rate_ > 0 && !estimate) {
        declared_ = std::uint64_t(av.av_rescale_q(stream.duration, stream.time_base, {1, rate_}));
    }
    return true;
}

// The next frame of the sound stream mixed down into pending_; false at the end or on a
// failure.
bool FfmpegDecoder::next_frame() {
    Handle& h = *handle_;
    const FfmpegLibrary& av = h.av;
    for (;;) {
        // Frames are taken out before more is put in: a packet is sent only after EAGAIN, when the
        // decoder is ready for input.
        int code = av.avcodec_receive_frame(h.codec, h.frame);
        if (code >= 0) return take_frame();
        if (code == AVERROR_EOF || (code == AVERROR(EAGAIN) && h.draining)) {
            // Every frame before a change is delivered first.
            if (h.changed.empty()) return false;
            change_ = h.changed;
            return refuse("it changes from " + change_);
        }
        if (code != AVERROR(EAGAIN)) return fail(code, Cause::Undecodable);
        code = av.av_read_frame(h.format, h.packet);
        if (code == AVERROR_EOF) {
            if (source_.failed()) return fail(code, Cause::Undecodable);
            // The null packet tells the decoder that no more input comes; it then gives up the
            // frames it still holds, and after them AVERROR_EOF.
            h.draining = true;
            av.avcodec_send_packet(h.codec, nullptr);
            continue;
        }
        if (code < 0) return fail(code, Cause::Undecodable);
        if (h.packet->stream_index == h.stream) code = send_packet();
        // Released before `code` is looked at, so a failed send frees the packet too.
        av.av_packet_unref(h.packet);
        if (code < 0) return fail(code, Cause::Undecodable);
    }
}

// The packet in hand to the decoder or, when the stream's rate or channel count changed
// with it (the header of a later link of a chained Ogg file), the end of the decoding.
int FfmpegDecoder::send_packet() {
    Handle& h = *handle_;
    const AVCodecParameters& now = *h.format->streams[h.stream]->codecpar;
    if (now.sample_rate != rate_ || now.ch_layout.nb_channels != channels_) {
        h.changed = change_text(now.sample_rate, now.ch_layout.nb_channels);
        // The packet of the new part is never decoded. Draining brings out the old part's frames,
        // and next_frame reports `changed` after the last of them.
        h.draining = true;
        return h.av.avcodec_send_packet(h.codec, nullptr);
    }
    return h.av.avcodec_send_packet(h.codec, h.packet);
}

std::string FfmpegDecoder::change_text(int rate, int channels) const {
    return std::to_string(rate_) + " Hz and " + std::to_string(channels_) + " channels to " +
           std::to_string(rate) + " Hz and " + std::to_string(channels) + " channels";
}

bool FfmpegDecoder::take_frame() {
    const FfmpegLibrary& av = handle_->av;
    AVFrame& frame = *handle_->frame;
    const int rate = frame.sample_rate;
    const int channels = frame.ch_layout.nb_channels;
    // Catches a change that shows only in the decoded frame and not in the stream's parameters;
    // this frame is dropped.
    if (rate != rate_ || channels != channels_) {
        av.av_frame_unref(&frame);
        change_ = change_text(rate, channels);
        return refuse("it changes from " + change_);
    }
    // Overwrites nothing undelivered, as decode_block asks for a frame only when pending_ is used
    // up. It is sized when counting too, so both modes share the same arithmetic.
    pending_.resize(std::size_t(frame.nb_samples) * values_per_frame());
    pending_at_ = 0;
    // Counted frames need no samples; the format is checked all the same.
    const bool known =
        counting_ ? mix_known(av, frame) : mix_any(av, frame, pick_, packed_, pending_.data());
    av.av_frame_unref(&frame);
    return known || refuse("FFmpeg: an unknown sample format");
}

std::size_t FfmpegDecoder::decode_block(double* out) {
    if (!opened_) return 0;
    counting_ = out == nullptr;
    std::size_t done = 0;
    // Frames and blocks needn't line up. With frames of 1152, a block takes three whole ones
    // (3456) and 640 of the fourth, leaving 512 for the next call. After a refill the conditions
    // are tested again, so an empty frame just leads to another.
    while (done < kBlockFrames && !ended_ && failure_.empty()) {
        if (pending_at_ == pending_.size()) {
            if (!next_frame()) ended_ = true;
            continue;
        }
        const std::size_t values = values_per_frame();
        const std::size_t n =
            std::min(kBlockFrames - done, (pending_.size() - pending_at_) / values);
        if (out) std::copy_n(pending_.data() + pending_at_, n * values, out + done * values);
        pending_at_ += n * values;
        done += n;
    }
    return done;
}

std::size_t FfmpegDecoder::values_per_frame() const {
    // One when no channel count is known, as before a successful opening.
    return channels_ < 1 ? 1 : pick_.values_per_frame(unsigned(channels_));
}

std::uint64_t FfmpegDecoder::declared_frames() const {
    // handle_ is null when the libraries could not be loaded.
    return handle_ && handle_->links.chained() ? 0 : declared_;
}

std::uint64_t ffmpeg_decodings() { return decodings.load(); }

std::vector<std::string> ffmpeg_formats() {
    return {"flac", "ogg", "oga", "opus", "mp3", "m4a", "aac", "alac", "wma", "ac3",
            "aiff", "aif", "au",  "caf",  "mka", "mp4", "mov", "mkv",  "webm"};
}
