/*
 * Decodes a byte source through libsndfile, which reads it by way of the callbacks in Handle. The
 * constructor opens the handle, fixes the block size and allocates one of two buffers, integer or
 * double. decode_block() fills that buffer and has take_channels write the picked channels to the
 * caller. It returns 0 at the end and on an error alike, so failed() has to tell the two apart,
 * and failure() then gives the reason.
 */
#include "sndfile_decoder.h"

#include <sndfile.h>

#include <atomic>

#include "sample_rules.h"

namespace {

constexpr std::size_t kBlockFrames = 4096;      // sample frames per library call, at most
constexpr std::size_t kDecodeValues = 1 << 16;  // samples of all channels per call, at most

std::atomic<std::uint64_t> decodings{0};

// FLAC passes as an integer coding too, since libsndfile gives it PCM sub-formats; Vorbis and
// float files take the double path.
bool integer_coding(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32: return true;
        default: return false;
    }
}

// libsndfile's message without its closing full stop.
std::string library_text(SNDFILE* file) {
    std::string text = sf_strerror(file);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

// Integers come left-justified in 32 bits: the top 16 bits are the 16-bit scale.
double scaled_int(const int* v) { return double(*v) / 65536.0; }
double float_sample(const double* v) { return clipped_float(*v); }

}  // namespace

// libsndfile's handle over a ByteSource, through its virtual I/O.
struct SndfileDecoder::Handle {
    explicit Handle(ByteSource& bytes) : source(bytes) {}
    ~Handle() {
        if (file) sf_close(file);
    }
    // libsndfile holds this object's address as its user pointer, so the handle must stay where it
    // was opened.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    static Handle& of(void* user) { return *static_cast<Handle*>(user); }
    static sf_count_t length(void* user) { return sf_count_t(of(user).source.size()); }
    // Turns each origin into an absolute offset: SEEK_END with -128 in a source of 1000 bytes
    // gives 872. The position changes only once the source has moved, so tell() keeps agreeing
    // with it after a refused seek.
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        Handle& h = of(user);
        sf_count_t to = offset;
        if (whence == SEEK_CUR) to += h.position;
        if (whence == SEEK_END) to += sf_count_t(h.source.size());
        if (to < 0 || !h.source.seek(std::uint64_t(to))) return -1;
        h.position = to;
        return to;
    }
    static sf_count_t read(void* into, sf_count_t count, void* user) {
        Handle& h = of(user);
        if (count <= 0) return 0;
        const std::size_t got = h.source.read(into, std::size_t(count));
        h.position += sf_count_t(got);
        return sf_count_t(got);
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return of(user).position; }

    bool open() {
        // The source may have been read before; the rewind makes it match the position of 0 that
        // tell() reports.
        if (!source.seek(0)) return false;
        io = {length, seek, read, write, tell};
        file = sf_open_virtual(&io, SFM_READ, &info, this);
        return file != nullptr;
    }

    // Borrowed, not owned: it has to outlive the handle, whose callbacks read through it.
    ByteSource& source;
    sf_count_t position = 0;
    SF_VIRTUAL_IO io{};
    SF_INFO info{};
    SNDFILE* file = nullptr;
};

SndfileDecoder::SndfileDecoder(ByteSource& source, ChannelPick pick)
    : source_(source), handle_(std::make_unique<Handle>(source)), pick_(pick) {
    // After a failed open the buffers stay empty, and decode_block() returns before touching them.
    if (!handle_->open()) return;
    ++decodings;
    if (handle_->info.channels < 1) return;
    integer_samples_ = integer_coding(handle_->info.format);
    const std::size_t channels = std::size_t(handle_->info.channels);
    // Halved until a block of all channels fits kDecodeValues, but not below 64 frames. Six
    // channels need 24576 values and keep 4096 frames; 32 channels would need 131072, so they get
    // 2048.
    block_frames_ = kBlockFrames;
    while (block_frames_ > 64 && block_frames_ * channels > kDecodeValues) block_frames_ /= 2;
    if (integer_samples_) {
        int_frames_.assign(block_frames_ * channels, 0);
    } else {
        double_frames_.assign(block_frames_ * channels, 0.0);
    }
}

SndfileDecoder::~SndfileDecoder() = default;

bool SndfileDecoder::opened() const { return handle_->file != nullptr; }
int SndfileDecoder::sample_rate() const { return handle_->info.samplerate; }
int SndfileDecoder::channels() const { return handle_->info.channels; }
// Without channels the answer is 1, so the pick is not asked about zero channels.
std::size_t SndfileDecoder::values_per_frame() const {
    return channels() < 1 ? 1 : pick_.values_per_frame(unsigned(channels()));
}
int SndfileDecoder::format() const { return handle_->info.format; }
bool SndfileDecoder::is_flac() const {
    return (handle_->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
}

std::uint64_t SndfileDecoder::declared_frames() const {
    const sf_count_t frames = handle_->info.frames;
    // SF_COUNT_MAX marks a stream of unknown length, so it counts as undeclared, as zero does.
    return frames > 0 && frames != SF_COUNT_MAX ? std::uint64_t(frames) : 0;
}

std::size_t SndfileDecoder::decode_block(double* out) {
    if (!opened() || channels() < 1) return 0;
    const sf_count_t want = sf_count_t(block_frames_);
    const sf_count_t got = integer_samples_
                               ? sf_readf_int(handle_->file, int_frames_.data(), want)
                               : sf_readf_double(handle_->file, double_frames_.data(), want);
    if (got <= 0) return 0;
    const std::size_t n = std::size_t(got);
    const unsigned count = unsigned(channels());
    if (integer_samples_) {
        take_channels<int, scaled_int>(int_frames_.data(), n, count, 1, pick_, out);
    } else {
        take_channels<double, float_sample>(double_frames_.data(), n, count, 1, pick_, out);
    }
    return n;
}

bool SndfileDecoder::failed() const {
    // The order matters: sf_error is asked only about an open file, as with a null one it would
    // report the library's last failed open.
    return source_.failed() || !opened() || sf_error(handle_->file) != SF_ERR_NO_ERROR;
}

std::string SndfileDecoder::failure() const {
    // The source comes first, because libsndfile sees its read error only as a short read. When
    // opening failed the file is null, and sf_strerror then gives the message of the failed open.
    return source_.failed() ? "a read error" : "libsndfile: " + library_text(handle_->file);
}

std::uint64_t sndfile_decodings() { return decodings.load(); }
