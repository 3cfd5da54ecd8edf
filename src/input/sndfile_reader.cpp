#include "sndfile_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "console_text.h"

namespace {

constexpr std::uint32_t kLowestSampleRate = 1000;
constexpr std::size_t kBlockFrames = 4096;      // sample frames per library call, at most
constexpr std::size_t kDecodeValues = 1 << 16;  // samples of all channels per call, at most

// The decoded length may differ this much from a lossy file's declared length (an MP3
// without a frame count declares an estimate from its size) before a warning shows.
constexpr std::uint64_t kDeclaredLengthSlack = 100;  // one part in this many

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

// Float samples are clipped to full scale, [-1, 1], as the WAVE reader clips them; NaN
// reads as silence.
double clipped_float(double v) {
    if (std::isnan(v)) return 0.0;
    return std::min(1.0, std::max(-1.0, v)) * 32768.0;
}
// Integers come left-justified in 32 bits: the top 16 bits are the 16-bit scale.
double scaled_int(int v) { return double(v) / 65536.0; }

// The mean of each frame's channels, summed in channel order, as the WAVE reader mixes them.
template <typename Sample, double (*Scale)(Sample)>
void mix(const Sample* in, std::size_t frames, int channels, double* out) {
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = Scale(*in++);
        if (channels > 1) {
            for (int c = 1; c < channels; ++c) sum += Scale(*in++);
            sum /= channels;
            if (!std::isfinite(sum)) sum = 0.0;
        }
        out[f] = sum;
    }
}

}  // namespace

// libsndfile's handle over a ByteSource, through its virtual I/O.
struct SndfileReader::Decoder {
    explicit Decoder(ByteSource& bytes) : source(bytes) {}
    ~Decoder() {
        if (file) sf_close(file);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    static Decoder& of(void* user) { return *static_cast<Decoder*>(user); }
    static sf_count_t length(void* user) { return sf_count_t(of(user).source.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        Decoder& d = of(user);
        sf_count_t to = offset;
        if (whence == SEEK_CUR) to += d.position;
        if (whence == SEEK_END) to += sf_count_t(d.source.size());
        if (to < 0 || !d.source.seek(std::uint64_t(to))) return -1;
        d.position = to;
        return to;
    }
    static sf_count_t read(void* into, sf_count_t count, void* user) {
        Decoder& d = of(user);
        if (count <= 0) return 0;
        const std::size_t got = d.source.read(into, std::size_t(count));
        d.position += sf_count_t(got);
        return sf_count_t(got);
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return of(user).position; }

    bool open() {
        if (!source.seek(0)) return false;
        position = 0;
        io = {length, seek, read, write, tell};
        file = sf_open_virtual(&io, SFM_READ, &info, this);
        return file != nullptr;
    }

    ByteSource& source;
    sf_count_t position = 0;
    SF_VIRTUAL_IO io{};
    SF_INFO info{};
    SNDFILE* file = nullptr;
};

SndfileReader::SndfileReader() = default;
SndfileReader::~SndfileReader() = default;

bool SndfileReader::fail(std::string line) {
    error_ = printable(std::move(line));
    warning_.clear();
    decoder_.reset();
    return false;
}

bool SndfileReader::start_decoder() {
    decoder_.reset();
    auto decoder = std::make_unique<Decoder>(*source_);
    const bool opened = decoder->open();
    position_ = 0;
    decoded_ = 0;
    held_ = 0;
    if (!opened) {
        const std::string why =
            source_->failed() ? "a read error" : "libsndfile: " + library_text(nullptr);
        return fail("Error: cannot read the input file " + name_ + " (" + why + ").");
    }
    decoder_ = std::move(decoder);
    return true;
}

bool SndfileReader::open(std::unique_ptr<ByteSource> source, const std::string& name) {
    source_ = std::move(source);
    decoder_.reset();
    name_ = name;
    warning_.clear();
    error_.clear();
    frames_ = 0;
    if (!source_) return fail(kCantOpenFileMessage);
    if (!start_decoder()) return false;

    const SF_INFO& info = decoder_->info;
    if (info.samplerate < 0 || std::uint32_t(info.samplerate) < kLowestSampleRate) {
        return fail("Error: unsupported sample rate of " + std::to_string(info.samplerate) +
                    " Hz in the input file " + name_ + "; the lowest is 1000 Hz.");
    }
    if (info.channels < 1) return fail("Error: the input file " + name_ + " has no channels.");
    sample_rate_ = std::uint32_t(info.samplerate);
    channels_ = info.channels;
    format_ = info.format;
    integer_samples_ = integer_coding(format_);
    trust_seek_ = true;
    // Blocks of a fixed size, at multiples of it: libsndfile then decodes a damaged file the
    // same way on every pass, whatever the reads asked for.
    block_frames_ = kBlockFrames;
    while (block_frames_ > 64 && block_frames_ * std::size_t(channels_) > kDecodeValues) {
        block_frames_ /= 2;
    }
    if (integer_samples_) {
        int_frames_.assign(block_frames_ * std::size_t(channels_), 0);
    } else {
        double_frames_.assign(block_frames_ * std::size_t(channels_), 0.0);
    }
    kept_.assign(kKeptFrames, 0.0);

    // The whole file once: its decoded length, and any damage, before a record is written.
    // A stream of unknown length declares the largest count.
    const std::uint64_t declared =
        info.frames > 0 && info.frames != SF_COUNT_MAX ? std::uint64_t(info.frames) : 0;
    frames_ = ~std::uint64_t(0);
    std::uint64_t length = 0;
    block_hashes_.reset();
    std::vector<std::uint64_t> hashes;
    for (std::size_t got = block_frames_; got == block_frames_;) {
        got = decode_block();
        if (got > 0) hashes.push_back(last_hash_);
        length += got;
    }
    if (read_failed()) {
        const std::string why =
            source_->failed() ? "a read error" : "libsndfile: " + library_text(decoder_->file);
        return fail("Error: the input file " + name_ + " is damaged (" + why + ").");
    }
    frames_ = length;
    block_hashes_ = std::make_shared<const std::vector<std::uint64_t>>(std::move(hashes));
    if (!verify_length(declared)) return false;
    return start_decoder();
}

// A FLAC file declares its exact length: fewer frames decoded means lost frames. Other
// formats may declare an estimate; a length far from it is a warning.
bool SndfileReader::verify_length(std::uint64_t declared) {
    if (declared == 0 || declared == frames_) return true;
    const std::string counts =
        std::to_string(declared) + " sample frames, " + std::to_string(frames_) + " decode";
    if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
        return fail("Error: the input file " + name_ + " is damaged: it declares " + counts + ".");
    }
    const std::uint64_t apart = declared > frames_ ? declared - frames_ : frames_ - declared;
    if (apart > declared / kDeclaredLengthSlack) {
        warning_ = printable("Warning: the input file " + name_ + " declares " + counts +
                             "; reading those.");
    }
    return true;
}

bool SndfileReader::read_failed() {
    return source_->failed() || (decoder_ && sf_error(decoder_->file) != SF_ERR_NO_ERROR);
}

// Decodes the next block into the kept frames; returns the frames it adds, fewer than a
// block only at the end.
std::size_t SndfileReader::read_block() {
    if (!decoder_ || decoded_ % block_frames_ != 0) return 0;
    const sf_count_t want = sf_count_t(block_frames_);
    const sf_count_t got = integer_samples_
                               ? sf_readf_int(decoder_->file, int_frames_.data(), want)
                               : sf_readf_double(decoder_->file, double_frames_.data(), want);
    if (got <= 0) return 0;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(got), frames_ - decoded_));
    // Blocks start at multiples of their size, which divides the kept frames' size.
    double* into = kept_.data() + std::size_t(decoded_ % kKeptFrames);
    if (integer_samples_) {
        mix<int, scaled_int>(int_frames_.data(), n, channels_, into);
    } else {
        mix<double, clipped_float>(double_frames_.data(), n, channels_, into);
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the samples' bits
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, into + i, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    last_hash_ = hash;
    decoded_ += n;
    held_ = std::min(kKeptFrames, held_ + n);
    return n;
}

// The next block, checked against the one the first pass decoded there: where the library's
// seek led elsewhere (lossy formats, a damaged header), the block is decoded again forward
// from the start, and so are all the blocks this reader decodes from then on.
std::size_t SndfileReader::decode_block() {
    const std::uint64_t at = decoded_;
    const std::size_t n = read_block();
    const std::size_t index = static_cast<std::size_t>(at / block_frames_);
    if (n == 0 || !block_hashes_ || index >= block_hashes_->size() ||
        (*block_hashes_)[index] == last_hash_) {
        return n;
    }
    if (!trust_seek_) return 0;  // the file decodes otherwise than it did at the start
    trust_seek_ = false;
    const std::uint64_t position = position_;
    if (!start_decoder()) return 0;
    while (decoded_ < at) {
        if (decode_block() == 0) return 0;
    }
    const std::size_t again = decode_block();
    position_ = position;
    return again;
}

std::size_t SndfileReader::deliver(double* out, std::size_t count) {
    if (!decoder_ || failed()) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, frames_ - position_));
    std::size_t done = 0;
    while (done < count) {
        if (position_ == decoded_) {
            if (decode_block() == 0) {
                error_ = printable("Error: read error in the input file " + name_ + ".");
                break;
            }
            continue;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - done, decoded_ - position_));
        if (out) {
            for (std::size_t i = 0; i < n; ++i) {
                out[done + i] = kept_[std::size_t((position_ + i) % kKeptFrames)];
            }
        }
        position_ += n;
        done += n;
    }
    return done;
}

std::size_t SndfileReader::read(double* out, std::size_t count) { return deliver(out, count); }

std::size_t SndfileReader::skip(std::size_t count) { return deliver(nullptr, count); }

bool SndfileReader::seek_frame(std::uint64_t frame) {
    if (!decoder_ || failed()) return false;
    const std::string seek_error = "Error: read error in the input file " + name_ + ".";
    if (frame > frames_) {
        error_ = printable(seek_error);
        return false;
    }
    if (frame <= decoded_ && decoded_ - frame <= held_) {
        position_ = frame;
        return true;
    }
    // To the start of the block that holds the frame unless it is the next one (decode_block
    // checks where the seek led); without the seek, decoding forward, from the start for a
    // step back past the kept frames.
    const std::uint64_t block = frame - frame % block_frames_;
    bool restart = frame < decoded_;
    if (trust_seek_ && (restart || block > decoded_)) {
        restart = sf_seek(decoder_->file, sf_count_t(block), SEEK_SET) != sf_count_t(block);
        if (restart) {
            trust_seek_ = false;
        } else {
            position_ = decoded_ = block;
            held_ = 0;
        }
    }
    if (restart && !start_decoder()) {
        error_ = printable(seek_error);
        return false;
    }
    while (decoded_ < frame) {
        if (decode_block() == 0) {
            error_ = printable(seek_error);
            return false;
        }
    }
    position_ = frame;
    return true;
}

std::unique_ptr<SampleReader> SndfileReader::clone() const {
    if (!source_ || !decoder_ || failed()) return nullptr;
    std::unique_ptr<ByteSource> source = source_->reopen();
    if (!source || source->size() != source_->size()) return nullptr;
    auto copy = std::make_unique<SndfileReader>();
    copy->source_ = std::move(source);
    copy->name_ = name_;
    if (!copy->start_decoder()) return nullptr;
    const SF_INFO& info = copy->decoder_->info;
    if (info.samplerate != int(sample_rate_) || info.channels != channels_ ||
        info.format != format_) {
        return nullptr;
    }
    copy->sample_rate_ = sample_rate_;
    copy->channels_ = channels_;
    copy->format_ = format_;
    copy->integer_samples_ = integer_samples_;
    copy->frames_ = frames_;
    copy->block_frames_ = block_frames_;
    copy->block_hashes_ = block_hashes_;
    copy->int_frames_.resize(int_frames_.size());
    copy->double_frames_.resize(double_frames_.size());
    copy->kept_.assign(kKeptFrames, 0.0);
    return copy;
}
