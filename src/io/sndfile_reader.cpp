/*
 * Reads audio through libsndfile from a ByteSource and delivers frames mixed down to one channel
 * on the 16-bit scale. open() decodes the whole input once to learn its true length and find
 * damage, then starts the decoder again for the real reading. decoded_ is where the decoder stands
 * and position_ is where the caller stands; a ring of recently decoded frames lets position_ fall
 * behind without decoding again. read() and skip() both go through deliver(), which serves from
 * the ring first and then calls decode(). Seeks use the ring, the library's own seek for plain
 * integer and float samples, or decoding forward for other codings.
 */
#include "sndfile_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr std::uint32_t kLowestSampleRate = 1000;
constexpr std::size_t kDecodeValues = 1 << 16;  // samples of all channels per library call

// The decoded length may differ this much from a lossy file's declared length (an MP3
// without a frame count declares an estimate from its size) before a warning shows.
constexpr std::uint64_t kDeclaredLengthSlack = 100;  // one part in this many

// Codings listed here are fetched as int; the others are fetched as double and go through
// clipped_float().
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

bool float_coding(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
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
    // This test must come first: std::max(-1.0, NaN) yields -1.0, which would turn NaN into full
    // negative scale.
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
    // The library holds this object's address as its user pointer, so a Decoder must not be copied
    // or moved. It borrows the source, which has to outlive it.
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
        // position is updated after the source accepts the move, so a refused seek leaves tell()
        // reporting the old place.
        if (to < 0 || !d.source.seek(std::uint64_t(to))) return -1;
        d.position = to;
        return to;
    }
    static sf_count_t read(void* into, sf_count_t count, void* user) {
        Decoder& d = of(user);
        // A negative count would become a huge size_t in the cast below.
        if (count <= 0) return 0;
        const std::size_t got = d.source.read(into, std::size_t(count));
        d.position += sf_count_t(got);
        return sf_count_t(got);
    }
    // The callback table needs an entry here, but the handle is opened with SFM_READ, so nothing
    // is stored.
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return of(user).position; }

    bool open() {
        // The source may stand anywhere, for example at its end after the trial pass in open(), so
        // it is rewound before the library looks at the header.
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

// Dropping the decoder makes later deliver(), seek_frame() and clone() calls stop at their first
// test.
bool SndfileReader::fail(std::string line) {
    error_ = printable(std::move(line));
    warning_.clear();
    decoder_.reset();
    return false;
}

// Puts a fresh decoder at frame 0 over the same source. The old one goes first because both would
// move the one shared source position. With decoded_ and held_ at zero, the ring contents count as
// stale.
bool SndfileReader::start_decoder() {
    decoder_.reset();
    auto decoder = std::make_unique<Decoder>(*source_);
    const bool opened = decoder->open();
    position_ = 0;
    decoded_ = 0;
    held_ = 0;
    if (!opened) {
        // No handle exists after a failed open, so the library's message is fetched with a null
        // handle, which gives the last open error.
        const std::string why = source_->failed() ? "read error" : library_text(nullptr);
        return fail("Error: cannot read the input file " + name_ + ": " + why + ".");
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
    exact_seek_ = integer_samples_ || float_coding(format_);
    // A stereo file gets 65536 / 2 = 32768 frames per library call. The lower bound of 1 keeps the
    // call size usable when there are more channels than values.
    const std::size_t per_call = std::max<std::size_t>(1, kDecodeValues / std::size_t(channels_));
    if (integer_samples_) {
        int_frames_.assign(per_call * std::size_t(channels_), 0);
    } else {
        double_frames_.assign(per_call * std::size_t(channels_), 0.0);
    }
    kept_.assign(kKeptFrames, 0.0);

    // The whole file once: its decoded length, and any damage, before a record is written.
    const std::uint64_t declared = info.frames > 0 ? std::uint64_t(info.frames) : 0;
    // decode() limits itself to frames_, so the largest value lifts that limit while the true
    // length is still unknown.
    frames_ = ~std::uint64_t(0);
    std::uint64_t length = 0;
    for (std::size_t got; (got = decode(nullptr, per_call)) > 0;) length += got;
    // decode() returns 0 both at the end and on an error, so the cause has to be asked for before
    // the length is believed.
    if (read_failed()) {
        const std::string why = source_->failed() ? "read error" : library_text(decoder_->file);
        return fail("Error: the input file " + name_ + " is damaged: " + why + ".");
    }
    frames_ = length;
    if (!verify_length(declared)) return false;
    // The trial pass left the decoder at the end of the data, so reading needs a new start.
    return start_decoder();
}

// A FLAC file declares its exact length: fewer frames decoded means lost frames. Other
// formats may declare an estimate; a length far from it is a warning.
bool SndfileReader::verify_length(std::uint64_t declared) {
    // A declared length of 0 stands for none given, so there is nothing to compare.
    if (declared == 0 || declared == frames_) return true;
    const std::string counts = std::to_string(frames_) + " of the " + std::to_string(declared) +
                               " sample frames it declares";
    if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
        return fail("Error: the input file " + name_ + " is damaged: only " + counts + " decode.");
    }
    const std::uint64_t apart = declared > frames_ ? declared - frames_ : frames_ - declared;
    // With 1000000 frames declared the slack is 10000: 995000 decoded frames pass quietly, while
    // 985000 bring the warning.
    if (apart > declared / kDeclaredLengthSlack) {
        warning_ = printable("Warning: the input file " + name_ + " decodes to " + counts +
                             "; reading those.");
    }
    return true;
}

bool SndfileReader::read_failed() {
    return source_->failed() || (decoder_ && sf_error(decoder_->file) != SF_ERR_NO_ERROR);
}

// Decodes up to count frames at the decoder's position, into out unless it is null, and
// keeps them for seeks back.
std::size_t SndfileReader::decode(double* out, std::size_t count) {
    if (!decoder_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, frames_ - decoded_));
    const std::size_t channels = std::size_t(channels_);
    const std::size_t per_call =
        (integer_samples_ ? int_frames_.size() : double_frames_.size()) / channels;
    // Mixing goes in pieces of 1024 frames so that a skip has somewhere to put its values. They
    // are needed even when out is null, because the ring must be filled too.
    double mixed[1024];
    std::size_t done = 0;
    while (done < count) {
        const sf_count_t want = sf_count_t(std::min(per_call, count - done));
        const sf_count_t got = integer_samples_
                                   ? sf_readf_int(decoder_->file, int_frames_.data(), want)
                                   : sf_readf_double(decoder_->file, double_frames_.data(), want);
        if (got <= 0) break;
        for (std::size_t at = 0; at < std::size_t(got); at += 1024) {
            const std::size_t n = std::min<std::size_t>(1024, std::size_t(got) - at);
            double* into = out ? out + done + at : mixed;
            if (integer_samples_) {
                mix<int, scaled_int>(int_frames_.data() + at * channels, n, channels_, into);
            } else {
                mix<double, clipped_float>(double_frames_.data() + at * channels, n, channels_,
                                           into);
            }
            for (std::size_t i = 0; i < n; ++i) {
                // A frame's slot is its absolute number modulo the ring size, so new frames
                // overwrite the oldest and deliver() finds one by the same sum.
                kept_[std::size_t((decoded_ + i) % kKeptFrames)] = into[i];
            }
            decoded_ += n;
            held_ = std::min(kKeptFrames, held_ + n);
        }
        done += std::size_t(got);
        // The library returns fewer frames than asked for at the end of the data or on an error,
        // so another call would bring nothing.
        if (got < want) break;
    }
    return done;
}

std::size_t SndfileReader::deliver(double* out, std::size_t count) {
    if (!decoder_ || failed()) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, frames_ - position_));
    std::size_t done = 0;
    // After a short seek back the caller stands behind the decoder. These frames come from the
    // ring, and the decoder stays where it is until they are used up.
    if (position_ < decoded_) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, decoded_ - position_));
        if (out) {
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = kept_[std::size_t((position_ + i) % kKeptFrames)];
            }
        }
        position_ += n;
        done = n;
    }
    if (done < count) {
        const std::size_t got = decode(out ? out + done : nullptr, count - done);
        position_ += got;
        done += got;
        // count was already cut to the length measured by open(), so running short here is a read
        // error and not the normal end.
        if (done < count) error_ = printable("Error: read error in the input file " + name_ + ".");
    }
    return done;
}

std::size_t SndfileReader::read(double* out, std::size_t count) { return deliver(out, count); }

std::size_t SndfileReader::skip(std::size_t count) { return deliver(nullptr, count); }

bool SndfileReader::seek_frame(std::uint64_t frame) {
    if (!decoder_ || failed()) return false;
    const std::string seek_error = "Error: read error in the input file " + name_ + ".";
    // frame == frames_ is allowed and places the reader at the end, where reads return 0.
    if (frame > frames_) {
        error_ = printable(seek_error);
        return false;
    }
    // The ring covers the last held_ frames. With decoded_ at 10000 and held_ at 4000, frames 6000
    // to 10000 are reached without touching the decoder.
    if (frame <= decoded_ && decoded_ - frame <= held_) {
        position_ = frame;
        return true;
    }
    if (exact_seek_) {
        if (sf_seek(decoder_->file, sf_count_t(frame), SEEK_SET) != sf_count_t(frame)) {
            error_ = printable(seek_error);
            return false;
        }
        position_ = decoded_ = frame;
        // The ring slots now belong to frames from before the jump and must not be served for the
        // new position.
        held_ = 0;
        return true;
    }
    // Lossy formats are decoded forward, from their start for a step back past the kept frames.
    if (frame < decoded_) {
        if (!start_decoder()) {
            error_ = printable(seek_error);
            return false;
        }
    }
    // The caller is moved up to the decoder so that the skips below decode new frames instead of
    // replaying the ring.
    position_ = decoded_;
    while (position_ < frame && !failed()) {
        // Steps of at most 1048576 frames fit a size_t of any usual width. A failed skip sets
        // error_, which ends the loop.
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(frame - position_, 1 << 20));
        skip(step);
    }
    return !failed();
}

// Gives an independent reader at frame 0 with its own source and decoder. The length found by
// open() is copied, which avoids a second trial pass; the size and format comparisons guard
// against a file that changed in between. A null result means no copy could be made.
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
    copy->exact_seek_ = exact_seek_;
    copy->frames_ = frames_;
    // decode() works out its frames per call from the size of the buffer in use, so the copy needs
    // the same sizes.
    copy->int_frames_.resize(int_frames_.size());
    copy->double_frames_.resize(double_frames_.size());
    copy->kept_.assign(kKeptFrames, 0.0);
    return copy;
}
