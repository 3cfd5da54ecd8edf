/*
 * Opening walks a RIFF, RF64 or BW64 file's chunks until both the sample format and the data's
 * place are known, and delivery then turns the stored frames into doubles on the 16-bit scale.
 * Each chunk header passes through one reader that settles its size, so the format, data and ds64
 * steps work on sizes already resolved. The format step picks a container width and a coding, and
 * mix() chooses the decoder from those two. Delivery reads on from wherever the source stands, so
 * the source's position and frames_delivered_ must move together: opening, seeking and cloning
 * each leave the source at a frame's first byte.
 */
#include "wave_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "sample_rules.h"

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint64_t kDs64EntriesKept = 16;
// Bytes 2 to 15 of the extensible sub-format GUIDs for PCM and float.
constexpr unsigned char kSubFormatSuffix[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to 32 unsigned bits before its shift: a top byte of 0x80 or more shifted by
// 24 as an int would run into the sign bit. Reading byte by byte also works at any alignment and
// on a host of either byte order.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
    return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32);
}

bool same_id(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

const char* tag_name(std::uint16_t tag) {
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

// `digits` is a least width filled with zeros, not a limit. The buffer has room for the 16 digits
// of the largest 64-bit value and the closing null.
std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// The number is always given and the name where tag_name() has one: 0x0055 gives "0x0055 (MPEG
// layer 3)", 0x1234 just "0x1234".
std::string describe_tag(std::uint16_t tag) {
    std::string text = "0x" + hex(tag, 4);
    if (const char* name = tag_name(tag)) text += std::string(" (") + name + ")";
    return text;
}

// The first three groups are little-endian numbers, so their bytes come out reversed; the last
// eight bytes are printed in stored order, with a hyphen after the second of them.
std::string guid_text(const unsigned char* g) {
    std::string text =
        hex(le32(g), 8) + "-" + hex(le16(g + 4), 4) + "-" + hex(le16(g + 6), 4) + "-";
    for (int i = 8; i < 16; ++i) {
        if (i == 10) text += "-";
        text += hex(g[i], 2);
    }
    return text;
}

// Bytes per sample of one channel: the block alignment's share where it holds the bits, else
// the fewest bytes that do.
unsigned container_bytes(std::uint16_t block_align, std::uint16_t channels, unsigned bits) {
    // Stereo 24-bit samples need 3 bytes: a block alignment of 8 gives 4-byte containers, while 5
    // does not divide by two channels and falls back to 3. `channels` must not be zero here;
    // take_format() refuses that before the call.
    const unsigned needed = (bits + 7) / 8;
    const unsigned per_channel = block_align / channels;
    return (block_align % channels == 0 && per_channel >= needed) ? per_channel : needed;
}

std::string containers(unsigned bits, bool is_float, unsigned container_bytes) {
    return std::to_string(bits) + "-bit " + (is_float ? "float" : "PCM") + " samples in " +
           std::to_string(container_bytes) + "-byte containers";
}

// Sample decoders: one channel's container to the 16-bit scale.
double decode_unsigned8(const unsigned char* p) { return (int(p[0]) - 128) * 256.0; }
double decode_int16(const unsigned char* p) {
    const std::int32_t v = le16(p);
    // Takes 65536 off when the sign bit is set: 0xFFFF is 65535 - 65536 = -1.
    return v - ((v & 0x8000) << 1);
}
double decode_int24(const unsigned char* p) {
    std::int32_t v = std::int32_t(p[0]) | (std::int32_t(p[1]) << 8) | (std::int32_t(p[2]) << 16);
    // Sign extension by hand, as the top byte of v is still empty: 0x800000 becomes -8388608,
    // which over 256 is -32768. The lowest byte survives as a fraction in steps of 1/256.
    if (v >= 0x800000) v -= 0x1000000;
    return v / 256.0;
}
double decode_int32(const unsigned char* p) {
    // 64 bits wide so that the 2^32 taken off negative samples fits.
    std::int64_t v = le32(p);
    if (v >= 0x80000000LL) v -= 0x100000000LL;
    return double(v) / 65536.0;
}
double decode_float32(const unsigned char* p) {
    const std::uint32_t bits = le32(p);
    float f;
    // Copying the bits reads them as a float without breaking the aliasing rules, and le32() has
    // already put them in the host's order.
    std::memcpy(&f, &bits, sizeof f);
    return clipped_float(f);
}
double decode_float64(const unsigned char* p) {
    const std::uint64_t bits = le64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return clipped_float(d);
}

// `step` is the distance between neighbouring channels' samples, which can be more than the bytes
// a decoder reads: decode_int24 on 4-byte containers leaves the fourth byte alone. The float
// branch can take any step but 4 as 8, because take_sample_coding() refuses other float
// containers.
void mix(const WaveFormat& format, const unsigned char* in, std::size_t frames, ChannelPick pick,
         double* out) {
    const unsigned ch = format.channels;
    const unsigned step = format.container_bytes;
    switch (format.coding) {
        case SampleCoding::Unsigned8:
            take_channels<unsigned char, decode_unsigned8>(in, frames, ch, step, pick, out);
            break;
        case SampleCoding::Signed24InLow:
            take_channels<unsigned char, decode_int24>(in, frames, ch, step, pick, out);
            break;
        case SampleCoding::Float:
            if (step == 4)
                take_channels<unsigned char, decode_float32>(in, frames, ch, step, pick, out);
            else
                take_channels<unsigned char, decode_float64>(in, frames, ch, step, pick, out);
            break;
        case SampleCoding::SignedInt:
            // The container's top bytes; lower bytes of a 3- or 4-byte container are the fraction.
            if (step == 2)
                take_channels<unsigned char, decode_int16>(in, frames, ch, step, pick, out);
            else if (step == 3)
                take_channels<unsigned char, decode_int24>(in, frames, ch, step, pick, out);
            else
                take_channels<unsigned char, decode_int32>(in, frames, ch, step, pick, out);
            break;
    }
}

}  // namespace

// A short read counts as failure too. A caller that must tell a cut file from a read error asks
// source_->failed() afterwards.
bool WaveReader::read_at(std::uint64_t position, void* into, std::size_t size) {
    return source_->seek(position) && source_->read(into, size) == size;
}

bool WaveReader::open(std::unique_ptr<ByteSource> source) {
    report_ = ReadReport();
    return read_header(std::move(source));
}

bool WaveReader::open(std::unique_ptr<ByteSource> source, const std::string& name) {
    report_ = ReadReport(name);
    return read_header(std::move(source));
}

// Every field of an earlier opening is reset before the first check, so one reader can open
// several files in turn and a refused file leaves no old format or ds64 sizes behind. The channel
// pick is not touched.
bool WaveReader::read_header(std::unique_ptr<ByteSource> source) {
    source_ = std::move(source);
    format_ = WaveFormat();
    data_offset_ = 0;
    data_bytes_ = 0;
    frames_delivered_ = 0;
    buffer_.clear();
    rf64_ = false;
    have_ds64_ = false;
    ds64_data_size_ = 0;
    ds64_table_.clear();
    if (!source_) return refuse(ReadFault::CannotOpen);

    unsigned char head[12] = {};
    const std::size_t got = source_->seek(0) ? source_->read(head, sizeof head) : 0;
    // Asked before the length checks, so that a read error is not reported as a file of the wrong
    // kind.
    if (source_->failed()) return refuse(ReadFault::HeaderReadError);
    if (got < 4) return refuse(ReadFault::NotRiff);
    rf64_ = same_id(head, "RF64") || same_id(head, "BW64");
    if (!rf64_ && !same_id(head, "RIFF")) return refuse(ReadFault::NotRiff);
    if (got < 12 || !same_id(head + 8, "WAVE")) return refuse(ReadFault::NotWave);

    if (!walk_chunks()) return false;

    // The buffer must hold at least one whole frame, or deliver() would work out zero frames per
    // fill and never advance. A frame can outgrow the usual 64 KiB: 9000 channels of 8-byte floats
    // take 72000 bytes.
    buffer_.resize(std::max<std::uint64_t>(kBufferBytes, format_.frame_bytes()));
    if (!source_->seek(data_offset_)) return refuse(ReadFault::DataReadError);
    return true;
}

// One chunk as the walk sees it.
struct WaveReader::Chunk {
    unsigned char id[4];
    std::uint64_t body;     // where the chunk's body starts
    std::uint64_t present;  // the file's bytes from there on
    std::uint64_t size;     // the declared size, or the ds64 chunk's for it
    bool streamed;          // data of unknown length in a RIFF file: read to the end
};

// The first format chunk and the first data chunk count; repeats and unknown chunks are stepped
// over. The two may come in either order, and the walk ends once it has both, so whatever follows
// them is not examined.
bool WaveReader::walk_chunks() {
    const std::uint64_t file_size = source_->size();
    bool have_format = false;
    bool have_data = false;
    std::uint64_t position = 12;
    while (!(have_format && have_data) && position < file_size) {
        Chunk chunk;
        if (!read_chunk_header(position, chunk)) return false;
        if (same_id(chunk.id, "fmt ") && !have_format) {
            if (!read_format_chunk(chunk)) return false;
            have_format = true;
        } else if (same_id(chunk.id, "data") && !have_data) {
            take_data_chunk(chunk);
            have_data = true;
        } else if (rf64_ && same_id(chunk.id, "ds64") && !have_ds64_) {
            if (!read_ds64(chunk)) return false;
        }
        // A chunk that reaches the end of the file has nothing after it. Stopping here also bounds
        // the sum below: a ds64 size can be near 2^64 and would wrap the position back into the
        // file.
        if (chunk.streamed || chunk.size >= chunk.present) break;
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a body at 20 of
        // size 5 puts the next header at 26. Since size is below present, the new position is at
        // most the file's size.
        position = chunk.body + chunk.size + (chunk.size & 1);
    }
    if (!have_format) return refuse(ReadFault::NoFormatChunk);
    if (!have_data) return refuse(ReadFault::NoDataChunk);
    return true;
}

bool WaveReader::read_chunk_header(std::uint64_t position, Chunk& chunk) {
    // The walk calls this with a position inside the file, so the subtraction cannot wrap. One to
    // seven stray bytes are refused while a needed chunk is still to be found.
    if (source_->size() - position < 8) return refuse(ReadFault::CutChunkHeader);
    unsigned char header[8];
    if (!read_at(position, header, sizeof header)) {
        return refuse(source_->failed() ? ReadFault::HeaderReadError : ReadFault::CutChunkHeader);
    }
    std::memcpy(chunk.id, header, 4);
    chunk.body = position + 8;
    chunk.present = source_->size() - chunk.body;
    chunk.size = le32(header + 4);
    chunk.streamed = false;
    // An ordinary 32-bit size is taken as it stands, even in an RF64 file: the ds64 sizes are
    // consulted just for the marker value.
    return chunk.size != kUnknownSize || settle_unknown_size(chunk);
}

// A size of 0xFFFFFFFF: in a RIFF file, data to the end of the file; in an RF64 file, the
// ds64 chunk's size for the chunk (for data, it must be there), else the 32-bit size stands.
bool WaveReader::settle_unknown_size(Chunk& chunk) {
    if (!rf64_) {
        // Any other chunk with this size in a RIFF file keeps it as a plain number, 4294967295
        // bytes.
        chunk.streamed = same_id(chunk.id, "data");
    } else if (same_id(chunk.id, "data")) {
        // The walk goes forward once, so the ds64 chunk has to come before the data chunk that
        // depends on it.
        if (!have_ds64_) return refuse(ReadFault::NoDs64);
        chunk.size = ds64_data_size_;
    } else {
        look_up_ds64_size(chunk.id, chunk.size);
    }
    return true;
}

bool WaveReader::read_format_chunk(const Chunk& chunk) {
    if (chunk.size < 16) return refuse(ReadFault::ShortFormatChunk);
    if (chunk.size > chunk.present) return refuse(ReadFault::CutFormatChunk);
    unsigned char fmt[40] = {};
    // 40 bytes reach the end of an extensible format; a shorter chunk leaves the rest zero. The
    // chunk's real size is passed on so that take_sample_tag() can tell zeros that were read from
    // zeros that were not.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, sizeof fmt));
    if (!read_at(chunk.body, fmt, want)) return refuse(ReadFault::HeaderReadError);
    return take_format(fmt, chunk.size);
}

// A data chunk longer than the file is read as far as the file goes, with a warning.
void WaveReader::take_data_chunk(const Chunk& chunk) {
    data_offset_ = chunk.body;
    if (chunk.streamed) {
        data_bytes_ = chunk.present;
        return;
    }
    // A chunk declaring 1000 bytes with 600 left in the file gives 600, and the warning carries
    // both numbers.
    data_bytes_ = std::min(chunk.size, chunk.present);
    if (chunk.size > chunk.present) {
        report_.warn({ReadFault::DataBeyondFile, "", chunk.size, chunk.present});
    }
}

bool WaveReader::read_ds64(const Chunk& chunk) {
    const std::uint64_t body = chunk.body;
    const std::uint64_t size = chunk.size;
    if (size < 28) return refuse(ReadFault::ShortDs64);
    if (size > chunk.present) return refuse(ReadFault::CutDs64);
    unsigned char ds64[28];
    if (!read_at(body, ds64, sizeof ds64)) return refuse(ReadFault::HeaderReadError);
    // Bytes 0-7 hold the RIFF size and 16-23 the sample count; neither is needed.
    ds64_data_size_ = le64(ds64 + 8);
    // Files carry one entry or none; more than a handful would only make every chunk's
    // look-up slower.
    const std::uint64_t entries =
        std::min<std::uint64_t>({le32(ds64 + 24), (size - 28) / 12, kDs64EntriesKept});
    // Each entry is a 4-byte id and an 8-byte size. The count is the least of the declared one,
    // what fits after the first 28 bytes, and the cap: a 64-byte chunk declaring 5 entries yields
    // (64 - 28) / 12 = 3.
    std::vector<unsigned char> table(static_cast<std::size_t>(entries * 12));
    if (!table.empty() && !read_at(body + 28, table.data(), table.size())) {
        return refuse(ReadFault::HeaderReadError);
    }
    ds64_table_.resize(static_cast<std::size_t>(entries));
    for (std::size_t i = 0; i < ds64_table_.size(); ++i) {
        std::memcpy(ds64_table_[i].id, &table[12 * i], 4);
        ds64_table_[i].size = le64(&table[12 * i + 4]);
    }
    have_ds64_ = true;
    return true;
}

// `size` goes in as the 32-bit size and is replaced on a match. With duplicate ids the first entry
// wins.
void WaveReader::look_up_ds64_size(const unsigned char id[4], std::uint64_t& size) const {
    for (const Ds64Entry& entry : ds64_table_) {
        if (std::memcmp(entry.id, id, 4) == 0) {
            size = entry.size;
            return;
        }
    }
    // No entry: the 32-bit size stands.
}

// Works on a local format and stores it once every check has passed. The order matters: the
// channel count is checked before take_sample_coding(), which divides by it. f.format_tag keeps
// the outer tag even for an extensible format, while `tag` becomes the sub-format, and the coding
// depends on both.
bool WaveReader::take_format(const unsigned char* body, std::uint64_t size) {
    WaveFormat f;
    f.format_tag = le16(body);
    f.channels = le16(body + 2);
    f.sample_rate = le32(body + 4);
    const std::uint16_t block_align = le16(body + 12);
    f.bits_per_sample = le16(body + 14);

    std::uint16_t tag = 0;
    if (!take_sample_tag(body, size, tag)) return false;
    if (f.channels == 0) return refuse(ReadFault::NoChannels);
    if (!usable_sample_rate(f.sample_rate)) {
        return refuse(ReadFault::LowSampleRate, std::to_string(f.sample_rate));
    }
    if (!take_sample_coding(tag == kTagFloat, block_align, f)) return false;
    format_ = f;
    return true;
}

// The format tag, or an extensible format's sub-format: PCM or IEEE float.
bool WaveReader::take_sample_tag(const unsigned char* body, std::uint64_t size,
                                 std::uint16_t& tag) {
    tag = le16(body);
    if (tag == kTagExtensible) {
        if (size < 40) return refuse(ReadFault::ShortExtensible);
        const unsigned char* guid = body + 24;
        // The GUID's first two bytes hold the tag and the other 14 are fixed, so the suffix must
        // match before those two bytes mean a tag.
        if (std::memcmp(guid + 2, kSubFormatSuffix, sizeof kSubFormatSuffix) != 0) {
            return refuse(ReadFault::UnknownSubFormat, guid_text(guid));
        }
        tag = le16(guid);
        if (tag != kTagPcm && tag != kTagFloat) {
            return refuse(ReadFault::UnsupportedSubFormat, describe_tag(tag));
        }
    } else if (tag != kTagPcm && tag != kTagFloat) {
        return refuse(ReadFault::UnsupportedTag, describe_tag(tag));
    }
    return true;
}

// Checks the sample size of f and sets its container (from the block alignment) and coding.
bool WaveReader::take_sample_coding(bool is_float, std::uint16_t block_align, WaveFormat& f) {
    const unsigned bits = f.bits_per_sample;
    if (is_float ? (bits != 32 && bits != 64)
                 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        return refuse(is_float ? ReadFault::FloatSampleSize : ReadFault::PcmSampleSize,
                      std::to_string(bits));
    }
    f.container_bytes = container_bytes(block_align, f.channels, bits);
    if (is_float) {
        // Floats must fill their container exactly: a mono 32-bit float with a block alignment of
        // 8 is refused.
        if (f.container_bytes != (bits + 7) / 8)
            return refuse(ReadFault::UnsupportedContainer,
                          containers(bits, is_float, f.container_bytes));
        f.coding = SampleCoding::Float;
    } else if (f.container_bytes > 4) {
        return refuse(ReadFault::UnsupportedContainer,
                      containers(bits, is_float, f.container_bytes));
    } else if (f.container_bytes == 1) {
        // One byte means 8-bit samples, since a container is at least as wide as its bits. 8-bit
        // samples in wider containers are read as signed integers instead.
        f.coding = SampleCoding::Unsigned8;
    } else if (f.format_tag == kTagPcm && bits == 24 && f.container_bytes == 4) {
        // With the plain PCM tag the 24 bits sit in the low three bytes, with the extensible tag
        // in the top three. Bytes 00 00 40 00 under the first and 00 00 00 40 under the second
        // both decode to 16384.
        f.coding = SampleCoding::Signed24InLow;
    } else {
        f.coding = SampleCoding::SignedInt;
    }
    return true;
}

// Reads up to count frames; decodes them into out unless out is null.
std::size_t WaveReader::deliver(double* out, std::size_t count) {
    // The frame size is tested because it divides below; it is no use going on without a format.
    if (!source_ || failed() || format_.frame_bytes() == 0) return 0;
    const std::uint64_t frame_bytes = format_.frame_bytes();
    const std::uint64_t left = sample_frames() - frames_delivered_;
    if (left < count) count = static_cast<std::size_t>(left);
    const std::size_t per_fill = static_cast<std::size_t>(buffer_.size() / frame_bytes);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t frames = std::min(per_fill, count - done);
        const std::size_t bytes = static_cast<std::size_t>(frames * frame_bytes);
        // Read even when `out` is null, so skipping frames moves the source and meets read errors
        // just as decoding does.
        const std::size_t got = source_->read(buffer_.data(), bytes);
        const std::size_t whole = static_cast<std::size_t>(got / frame_bytes);
        if (out) mix(format_, buffer_.data(), whole, pick_, out + done * values_per_frame());
        done += whole;
        frames_delivered_ += whole;
        // The count was limited to the frames left, and the data's length to what the file holds,
        // so a short read here is an error and not the end. The whole frames before it are still
        // delivered and counted.
        if (got < bytes) {
            report_.fail({ReadFault::DataReadError});
            break;
        }
    }
    return done;
}

bool WaveReader::seek_frame(std::uint64_t frame) {
    if (!source_ || failed()) return false;
    // A frame equal to the count is allowed and leaves nothing to deliver. Testing the range first
    // keeps the byte offset within the data.
    if (frame > sample_frames() || !source_->seek(data_offset_ + frame * format_.frame_bytes())) {
        report_.fail({ReadFault::DataReadError});
        return false;
    }
    frames_delivered_ = frame;
    return true;
}

std::unique_ptr<SampleReader> WaveReader::clone() const {
    if (!source_ || failed()) return nullptr;
    // The copy needs a source with a position of its own, so that two readers do not move each
    // other. A source that cannot be opened again, or whose length has changed, gives no copy.
    std::unique_ptr<ByteSource> source = source_->reopen();
    if (!source || source->size() != source_->size() || !source->seek(data_offset_)) {
        return nullptr;
    }
    // The copy starts at the first frame, wherever this reader stands. The ds64 fields stay behind
    // because the header walk alone uses them, and the buffer needs its size but not its contents,
    // as deliver() fills it before decoding.
    auto copy = std::make_unique<WaveReader>();
    copy->pick_ = pick_;
    copy->source_ = std::move(source);
    copy->format_ = format_;
    copy->data_offset_ = data_offset_;
    copy->data_bytes_ = data_bytes_;
    copy->buffer_.resize(buffer_.size());
    copy->report_ = report_;
    copy->report_.clear();
    return copy;
}
