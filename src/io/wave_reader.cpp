// Large-file positions on 32-bit POSIX systems.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "wave_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace {

// Serves both as the stream buffer of a file source and as the least size of the sample buffer.
constexpr std::size_t kBufferBytes = 64 * 1024;
// In an RF64 file this value sends the reader to the ds64 chunk for the size; on the data chunk of
// a RIFF file it means the data runs to the end of the file.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint32_t kLowestSampleRate = 1000;
// Bytes 2 to 15 of the extensible sub-format GUIDs for PCM and float.
constexpr unsigned char kSubFormatSuffix[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
// overflow a signed int. Bytes 44 AC 00 00 give 0xAC44, a rate of 44100.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
    return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32);
}

// Exactly four bytes are compared, so the blank in "fmt " counts.
bool sameId(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Names serve the error text alone. A null result leaves describeTag() with just the number.
const char* tagName(std::uint16_t tag) {
    switch (tag) {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG";
        case 0x0055: return "MPEG layer 3";
        default: return nullptr;
    }
}

// digits is a least width filled with zeros. The buffer holds the 16 digits of a full 64-bit
// value.
std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string describeTag(std::uint16_t tag) {
    std::string text = "0x" + hex(tag, 4);
    if (const char* name = tagName(tag)) text += std::string(" (") + name + ")";
    return text;
}

// The first three GUID fields are stored as little-endian numbers and are printed as such, while
// the last eight bytes are printed in stored order.
std::string guidText(const unsigned char* g) {
    std::string text = hex(le32(g), 8) + "-" + hex(le16(g + 4), 4) + "-" + hex(le16(g + 6), 4) + "-";
    for (int i = 8; i < 16; ++i) {
        if (i == 10) text += "-";
        text += hex(g[i], 2);
    }
    return text;
}

// Sample decoders: one channel's container to the 16-bit scale.
double decodeUnsigned8(const unsigned char* p) { return (int(p[0]) - 128) * 256.0; }
// Values from 0x8000 up are the negative half: 0x8000 becomes -32768 and 0xFFFF becomes -1.
double decodeInt16(const unsigned char* p) {
    std::int32_t v = le16(p);
    if (v >= 0x8000) v -= 0x10000;
    return v;
}
// Reads three bytes whatever the container, so the top byte of a 4-byte container is ignored. The
// low 8 bits become the fraction: 0x000180 is 384 / 256 = 1.5.
double decodeInt24(const unsigned char* p) {
    std::int32_t v = std::int32_t(p[0]) | (std::int32_t(p[1]) << 8) | (std::int32_t(p[2]) << 16);
    if (v >= 0x800000) v -= 0x1000000;
    return v / 256.0;
}
// The sign step needs 64 bits, since 0x100000000 does not fit in 32.
double decodeInt32(const unsigned char* p) {
    std::int64_t v = le32(p);
    if (v >= 0x80000000LL) v -= 0x100000000LL;
    return double(v) / 65536.0;
}
// One NaN or infinite sample would spoil the whole frame's sum, so it is read as silence.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }
// The bits are copied rather than the pointer cast, which avoids alignment and aliasing trouble.
// Widening to double before scaling keeps large finite floats from overflowing.
double decodeFloat32(const unsigned char* p) {
    const std::uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return finiteOrZero(double(f) * 32768.0);
}
double decodeFloat64(const unsigned char* p) {
    const std::uint64_t bits = le64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Here the scaling itself can overflow to infinity, so the check comes after the
    // multiplication.
    return finiteOrZero(d * 32768.0);
}

// Each frame becomes the sum of its channels, in channel order, over the channel count.
template <double (*Decode)(const unsigned char*)>
void mixFrames(const unsigned char* in, std::size_t frames, unsigned channels, unsigned step,
               double* out) {
    // With one channel there is nothing to add or divide, and the decoders already return finite
    // values.
    if (channels == 1) {
        for (std::size_t f = 0; f < frames; ++f, in += step) out[f] = Decode(in);
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = Decode(in);
        in += step;
        for (unsigned c = 1; c < channels; ++c, in += step) sum += Decode(in);
        // Finite 64-bit samples can still add up to infinity, so the mean is checked again.
        out[f] = finiteOrZero(sum / channels);
    }
}

// Chooses the decoder once per block, so the loops carry no format test per sample. It relies on
// takeFormat() having limited the container sizes: 4 or 8 bytes for float, 2 to 4 for SignedInt.
void mix(const WaveFormat& format, const unsigned char* in, std::size_t frames, double* out) {
    const unsigned ch = format.channels;
    const unsigned step = format.containerBytes;
    switch (format.coding) {
        case SampleCoding::Unsigned8: mixFrames<decodeUnsigned8>(in, frames, ch, step, out); break;
        case SampleCoding::Signed24InLow: mixFrames<decodeInt24>(in, frames, ch, step, out); break;
        case SampleCoding::Float:
            if (step == 4) mixFrames<decodeFloat32>(in, frames, ch, step, out);
            else mixFrames<decodeFloat64>(in, frames, ch, step, out);
            break;
        case SampleCoding::SignedInt:
            // The container's top bytes; lower bytes of a 3- or 4-byte container are the fraction.
            if (step == 2) mixFrames<decodeInt16>(in, frames, ch, step, out);
            else if (step == 3) mixFrames<decodeInt24>(in, frames, ch, step, out);
            else mixFrames<decodeInt32>(in, frames, ch, step, out);
            break;
    }
}

class FileSource : public ByteSource {
public:
    // `buffer` is the stream's buffer; it is freed after the stream is closed.
    FileSource(std::FILE* file, std::uint64_t size, std::unique_ptr<char[]> buffer)
        : file_(file), size_(size), buffer_(std::move(buffer)) {}
    // The destructor body runs before the members are destroyed, so the stream is closed while its
    // buffer still exists.
    ~FileSource() override { std::fclose(file_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t read(void* into, std::size_t size) override {
        const std::size_t got = std::fread(into, 1, size, file_);
        // A short count alone may just be the end of the file, so the stream's error flag decides.
        // Once set, failed_ stays set.
        if (got < size && std::ferror(file_)) failed_ = true;
        return got;
    }
    bool seek(std::uint64_t position) override { return seekTo(file_, position); }
    std::uint64_t size() const override { return size_; }
    bool failed() const override { return failed_; }

    static bool seekTo(std::FILE* file, std::uint64_t position) {
        // A larger position would turn negative in the signed cast.
        if (position > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
#if defined(_WIN32)
        return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
        return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
    }
    // Measures by seeking to the end, then returns to the start. An input that cannot seek, such
    // as a pipe, fails here. It is static because the size is needed before a FileSource exists.
    static bool sizeOf(std::FILE* file, std::uint64_t& size) {
#if defined(_WIN32)
        if (_fseeki64(file, 0, SEEK_END) != 0) return false;
        const __int64 end = _ftelli64(file);
#else
        if (fseeko(file, 0, SEEK_END) != 0) return false;
        const off_t end = ftello(file);
#endif
        if (end < 0) return false;
        size = static_cast<std::uint64_t>(end);
        return seekTo(file, 0);
    }

private:
    std::FILE* file_;
    std::uint64_t size_;
    std::unique_ptr<char[]> buffer_;
    bool failed_ = false;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    std::size_t read(void* into, std::size_t size) override {
        // seek() accepts positions past the end. This test turns them into an empty read and keeps
        // the subtraction below from wrapping.
        if (position_ >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - position_);
        std::memcpy(into, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    bool seek(std::uint64_t position) override {
        position_ = position;
        return true;
    }
    std::uint64_t size() const override { return bytes_.size(); }
    bool failed() const override { return false; }

private:
    std::vector<unsigned char> bytes_;
    std::uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const std::string& path) {
    std::error_code ec;
    // On some systems fopen succeeds on a directory and only the reads fail, so directories are
    // turned away first. The error_code form does not throw when the path cannot be examined.
    if (std::filesystem::is_directory(path, ec)) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    // Sample data is read a block at a time; a larger stream buffer saves system calls.
    auto buffer = std::make_unique<char[]>(kBufferBytes);
    // The buffer has to be set before the first operation on the stream, so this comes ahead of
    // sizeOf().
    std::setvbuf(file, buffer.get(), _IOFBF, kBufferBytes);
    std::uint64_t size = 0;
    if (!FileSource::sizeOf(file, size)) {
        std::fclose(file);
        return nullptr;
    }
    return std::make_unique<FileSource>(file, size, std::move(buffer));
}

std::unique_ptr<ByteSource> memory_source(std::vector<unsigned char> bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

bool WaveReader::fail(std::string line) {
    error_ = std::move(line);
    warning_.clear();  // a file that cannot be read gets its error line alone
    return false;
}

// A short read counts as failure. Callers that must tell a read error from the end of the file ask
// source_->failed() afterwards.
bool WaveReader::readAt(std::uint64_t position, void* into, std::size_t size) {
    return source_->seek(position) && source_->read(into, size) == size;
}

// Resets the state of an earlier file first, so one reader can be opened again. It then checks the
// 12-byte head, lets walkChunks() find format and data, and leaves the source at the first sample.
bool WaveReader::open(std::unique_ptr<ByteSource> source) {
    source_ = std::move(source);
    format_ = WaveFormat();
    dataOffset_ = 0;
    dataBytes_ = 0;
    framesDelivered_ = 0;
    buffer_.clear();
    warning_.clear();
    error_.clear();
    rf64_ = false;
    haveDs64_ = false;
    ds64DataSize_ = 0;
    ds64TableAt_ = 0;
    ds64TableLength_ = 0;
    if (!source_) return fail(kCantOpenFileMessage);

    unsigned char head[12] = {};
    const std::size_t got = source_->seek(0) ? source_->read(head, sizeof head) : 0;
    // Asked before the length and id tests, so that a failing device is not reported as a file of
    // the wrong kind.
    if (source_->failed()) return fail("Error: read error in the file header.");
    if (got < 4) return fail("Error: not a RIFF file.");
    rf64_ = sameId(head, "RF64") || sameId(head, "BW64");
    if (!rf64_ && !sameId(head, "RIFF")) return fail("Error: not a RIFF file.");
    if (got < 12 || !sameId(head + 8, "WAVE")) return fail("Error: RIFF file but not a wave file.");

    if (!walkChunks()) return false;

    // A frame can be larger than 64 KiB: 65535 channels of 8 bytes make 524280. The buffer must
    // hold at least one frame, or read() would ask for 0 bytes and loop without progress.
    buffer_.resize(std::max<std::uint64_t>(kBufferBytes, format_.frameBytes()));
    if (!source_->seek(dataOffset_)) return fail("Error: read error in the sample data.");
    return true;
}

// Steps through the chunks from byte 12 until both format and data are known. They may come in
// either order, since the data chunk is only noted here and not read. Returns false with the error
// line set when the file cannot be used.
bool WaveReader::walkChunks() {
    const std::uint64_t fileSize = source_->size();
    const char* const cutHeader = "Error: the file ends inside a chunk header.";
    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t position = 12;
    // Stopping once both are found means that damage after them goes unread and does not refuse
    // the file.
    while (!(haveFormat && haveData) && position < fileSize) {
        if (fileSize - position < 8) return fail(cutHeader);
        unsigned char header[8];
        if (!readAt(position, header, sizeof header)) {
            return fail(source_->failed() ? "Error: read error in the file header." : cutHeader);
        }
        const std::uint64_t body = position + 8;
        const std::uint64_t present = fileSize - body;
        const std::uint32_t size32 = le32(header + 4);
        std::uint64_t size = size32;
        bool streamed = false;
        if (size32 == kUnknownSize) {
            if (!rf64_) {
                // Open-ended length is granted to the data chunk alone. In a RIFF file any other
                // chunk keeps 0xFFFFFFFF as its literal size.
                streamed = sameId(header, "data");
            } else if (sameId(header, "data")) {
                if (!haveDs64_) return fail("Error: RF64 file without a ds64 chunk before its data.");
                size = ds64DataSize_;
            } else if (!lookUpDs64Size(header, size)) {
                return false;
            }
        }

        if (sameId(header, "fmt ") && !haveFormat) {
            if (size < 16) return fail("Error: the format chunk is shorter than 16 bytes.");
            if (size > present) return fail("Error: the format chunk is cut off by the end of the file.");
            unsigned char fmt[40] = {};
            // At most 40 bytes are fetched, enough for the extensible fields. takeFormat() gets
            // the declared size as well, to tell whether those fields were present.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof fmt));
            if (!readAt(body, fmt, want)) return fail("Error: read error in the file header.");
            if (!takeFormat(fmt, size)) return false;
            haveFormat = true;
        } else if (sameId(header, "data") && !haveData) {
            dataOffset_ = body;
            if (streamed) {
                dataBytes_ = present;
            } else {
                // A chunk that declares 1000 bytes with 600 present gives 600 usable bytes and a
                // warning, so a truncated recording can still be read.
                dataBytes_ = std::min(size, present);
                if (size > present) {
                    warning_ = "Warning: the data chunk declares " + std::to_string(size) +
                               " bytes but the file holds " + std::to_string(present) +
                               "; reading those.";
                }
            }
            haveData = true;
        } else if (rf64_ && sameId(header, "ds64") && !haveDs64_) {
            if (!readDs64(body, size)) return false;
        }

        // Nothing can follow a chunk that reaches the end of the file. Leaving here also keeps a
        // huge 64-bit size from wrapping the sum below.
        if (streamed || size >= present) break;
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a body at 20
        // with size 17 puts the next header at 38.
        position = body + size + (size & 1);
    }
    if (!haveFormat) return fail("Error: the file has no format chunk.");
    if (!haveData) return fail("Error: the file has no data chunk.");
    return true;
}

bool WaveReader::readDs64(std::uint64_t body, std::uint64_t size) {
    if (size < 28) return fail("Error: the ds64 chunk is shorter than 28 bytes.");
    // body does not exceed the file size here, so the subtraction cannot wrap.
    if (size > source_->size() - body) {
        return fail("Error: the ds64 chunk is cut off by the end of the file.");
    }
    unsigned char ds64[28];
    if (!readAt(body, ds64, sizeof ds64)) return fail("Error: read error in the file header.");
    // Bytes 0-7 hold the RIFF size and 16-23 the sample count; neither is needed.
    ds64DataSize_ = le64(ds64 + 8);
    ds64TableAt_ = body + 28;
    // The declared entry count is cut to what the chunk can hold: a 52-byte chunk has room for (52
    // - 28) / 12 = 2 entries. Just the place and length are stored, so a long table costs no
    // memory.
    ds64TableLength_ = std::min<std::uint64_t>(le32(ds64 + 24), (size - 28) / 12);
    haveDs64_ = true;
    return true;
}

// Searches the table in the file, 4 id bytes and 8 size bytes per entry, and takes the first
// match. False means a read error; a missing entry is not one. Moving the source is harmless
// because walkChunks() reads by absolute position.
bool WaveReader::lookUpDs64Size(const unsigned char id[4], std::uint64_t& size) {
    unsigned char entry[12];
    for (std::uint64_t i = 0; i < ds64TableLength_; ++i) {
        if (!readAt(ds64TableAt_ + 12 * i, entry, sizeof entry)) {
            return fail("Error: read error in the file header.");
        }
        if (std::memcmp(entry, id, 4) == 0) {
            size = le64(entry + 4);
            return true;
        }
    }
    return true;  // no entry: the 32-bit size stands
}

// Works on a local copy that reaches format_ at the very end, so a refused format leaves format_
// as open() reset it. body must hold 40 bytes when size is 40 or more.
bool WaveReader::takeFormat(const unsigned char* body, std::uint64_t size) {
    WaveFormat f;
    f.formatTag = le16(body);
    f.channels = le16(body + 2);
    f.sampleRate = le32(body + 4);
    const std::uint16_t blockAlign = le16(body + 12);
    f.bitsPerSample = le16(body + 14);

    std::uint16_t tag = f.formatTag;
    if (tag == kTagExtensible) {
        if (size < 40) return fail("Error: the extensible format chunk is shorter than 40 bytes.");
        const unsigned char* guid = body + 24;
        // The first two GUID bytes can be taken as a format tag only when the remaining fourteen
        // match, so this test precedes reading the tag.
        if (std::memcmp(guid + 2, kSubFormatSuffix, sizeof kSubFormatSuffix) != 0) {
            return fail("Error: unsupported extensible sub-format " + guidText(guid) + ".");
        }
        tag = le16(guid);
        if (tag != kTagPcm && tag != kTagFloat) {
            return fail("Error: unsupported extensible sub-format " + describeTag(tag) +
                        "; only PCM and IEEE float samples can be read.");
        }
    } else if (tag != kTagPcm && tag != kTagFloat) {
        return fail("Error: unsupported format tag " + describeTag(tag) +
                    "; only PCM and IEEE float samples can be read.");
    }
    // Must stay ahead of the container calculation, which divides by the channel count.
    if (f.channels == 0) return fail("Error: the format declares 0 channels.");
    if (f.sampleRate < kLowestSampleRate) {
        return fail("Error: unsupported sample rate of " + std::to_string(f.sampleRate) +
                    " Hz; the lowest is 1000 Hz.");
    }

    const unsigned bits = f.bitsPerSample;
    const bool isFloat = tag == kTagFloat;
    if (isFloat ? (bits != 32 && bits != 64) : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        return fail("Error: unsupported sample size of " + std::to_string(bits) + " bits for " +
                    (isFloat ? "IEEE float samples (32 or 64 are read)."
                             : "PCM samples (8, 16, 24 or 32 are read)."));
    }
    const unsigned needed = (bits + 7) / 8;
    const unsigned perChannel = blockAlign / f.channels;
    // The block size is believed when it divides evenly and has room for the sample. Two channels
    // with a block of 8 and 24 bits give 4-byte containers; a block of 0 falls back to the 3 bytes
    // needed.
    f.containerBytes = (blockAlign % f.channels == 0 && perChannel >= needed) ? perChannel : needed;

    const std::string inContainers = "-bit " + std::string(isFloat ? "float" : "PCM") +
                                     " samples in " + std::to_string(f.containerBytes) +
                                     "-byte containers are not supported.";
    if (isFloat) {
        if (f.containerBytes != needed) return fail("Error: " + std::to_string(bits) + inContainers);
        f.coding = SampleCoding::Float;
    } else if (f.containerBytes > 4) {
        return fail("Error: " + std::to_string(bits) + inContainers);
    } else if (f.containerBytes == 1) {
        // Size 1 is possible only for 8-bit samples. Those in wider containers fall through to the
        // signed coding.
        f.coding = SampleCoding::Unsigned8;
    } else if (f.formatTag == kTagPcm && bits == 24 && f.containerBytes == 4) {
        f.coding = SampleCoding::Signed24InLow;
    } else {
        f.coding = SampleCoding::SignedInt;
    }
    format_ = f;
    return true;
}

// Delivers up to count mixed frames from the source's current position and returns how many were
// written to out. Fewer than count means the end of the data or, with the error line set, a failed
// read.
std::size_t WaveReader::read(double* out, std::size_t count) {
    // The frame size is tested before sampleFrames() is called, because that divides by it.
    if (!source_ || failed() || format_.frameBytes() == 0) return 0;
    const std::uint64_t frameBytes = format_.frameBytes();
    const std::uint64_t left = sampleFrames() - framesDelivered_;
    if (left < count) count = static_cast<std::size_t>(left);
    // For 16-bit stereo this is 65536 / 4 = 16384 frames per fill.
    const std::size_t perFill = static_cast<std::size_t>(buffer_.size() / frameBytes);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t frames = std::min(perFill, count - done);
        const std::size_t bytes = static_cast<std::size_t>(frames * frameBytes);
        const std::size_t got = source_->read(buffer_.data(), bytes);
        // A short read may stop inside a frame. Only whole frames are mixed and counted.
        const std::size_t whole = static_cast<std::size_t>(got / frameBytes);
        mix(format_, buffer_.data(), whole, out + done);
        done += whole;
        framesDelivered_ += whole;
        // The data size was limited to the bytes present at opening, so a short read is an error
        // and not the end. Frames already mixed are still returned.
        if (got < bytes) {
            error_ = "Error: read error in the sample data.";
            break;
        }
    }
    return done;
}
