#include "sndfile_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "sample_rules.h"

namespace {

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

// Integers come left-justified in 32 bits: the top 16 bits are the 16-bit scale.
double scaled_int(const int* v) { return double(*v) / 65536.0; }
double float_sample(const double* v) { return clipped_float(*v); }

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

bool SndfileReader::refuse(ReadProblem problem) {
    decoder_.reset();
    return report_.refuse(std::move(problem));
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
        return refuse({ReadFault::Undecodable, why});
    }
    decoder_ = std::move(decoder);
    return true;
}

bool SndfileReader::open(std::unique_ptr<ByteSource> source, const std::string& name) {
    source_ = std::move(source);
    decoder_.reset();
    report_ = ReadReport(name);
    frames_ = 0;
    if (!source_) return refuse({ReadFault::CannotOpen});
    if (!start_decoder()) return false;

    const SF_INFO& info = decoder_->info;
    if (!usable_sample_rate(info.samplerate)) {
        return refuse({ReadFault::LowSampleRate, std::to_string(info.samplerate)});
    }
    if (info.channels < 1) return refuse({ReadFault::NoChannels});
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
        return refuse({ReadFault::Damaged, why});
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
    if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
        return refuse({ReadFault::LostFrames, "", declared, frames_});
    }
    const std::uint64_t apart = declared > frames_ ? declared - frames_ : frames_ - declared;
    if (apart > declared / kDeclaredLengthSlack) {
        report_.warn({ReadFault::LengthOffDeclared, "", declared, frames_});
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
        mix_down<int, scaled_int>(int_frames_.data(), n, unsigned(channels_), 1, into);
    } else {
        mix_down<double, float_sample>(double_frames_.data(), n, unsigned(channels_), 1, into);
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
                report_.fail({ReadFault::DataReadError});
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

bool SndfileReader::seek_frame(std::uint64_t frame) {
    if (!decoder_ || failed()) return false;
    if (frame > frames_) {
        report_.fail({ReadFault::DataReadError});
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
        report_.fail({ReadFault::DataReadError});
        return false;
    }
    while (decoded_ < frame) {
        if (decode_block() == 0) {
            report_.fail({ReadFault::DataReadError});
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
    copy->report_ = report_;
    copy->report_.clear();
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

std::vector<std::string> sndfile_formats() {
    std::vector<std::string> formats;
    const auto add = [&formats](const std::string& name) {
        if (std::find(formats.begin(), formats.end(), name) == formats.end()) {
            formats.push_back(name);
        }
    };
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int index = 0; index < count; ++index) {
        SF_FORMAT_INFO major = {};
        major.format = index;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
        if (!major.extension || (major.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) continue;
        const std::string extension = major.extension;
        add(extension == "oga" ? "ogg" : extension);
        if (extension == "oga") add(extension);
    }
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int index = 0; index < count; ++index) {
        SF_FORMAT_INFO subtype = {};
        subtype.format = index;
        sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype);
        // SF_FORMAT_OPUS and SF_FORMAT_MPEG_LAYER_III, which older headers do not name.
        const int code = subtype.format & SF_FORMAT_SUBMASK;
        if (code == 0x0064) add("opus");
        if (code == 0x0082) add("mp3");
    }
    return formats;
}
