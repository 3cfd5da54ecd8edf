// WAVE file reader: walks the RIFF chunks, checks the format and delivers the sample data
// block by block on the 16-bit scale, mixed down to one channel or the channels picked.
//
// Accepted: RIFF, RF64 and BW64 files; format tag 1 (PCM, 8-bit unsigned, 16, 24, 32 bits),
// 3 (IEEE float, 32 or 64 bits) and 0xFFFE (extensible, PCM or float sub-format); any
// channel count from 1; sample rates from 1000 Hz. Chunks other than "fmt " and "data"
// are skipped; sizes are checked against the bytes actually present. Everything else is
// refused with one "Error: ..." line. Memory use does not depend on the file's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "byte_source.h"
#include "sample_reader.h"

enum class SampleCoding {
    Unsigned8,      // 1-byte container, offset binary
    SignedInt,      // 2- to 4-byte container, the container's full scale
    Signed24InLow,  // tag 1, 24 bits in 4-byte containers: the low 24 bits, sign-extended
    Float,          // IEEE float, 4 or 8 bytes
};

struct WaveFormat {
    std::uint16_t format_tag = 0;  // as in the header (0xFFFE for extensible)
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;  // as in the header
    unsigned container_bytes = 0;       // bytes per sample of one channel
    SampleCoding coding = SampleCoding::SignedInt;

    std::uint64_t frame_bytes() const { return std::uint64_t(channels) * container_bytes; }
};

class WaveReader : public SampleReader {
public:
    // Reads the header. On failure returns false and error() holds the console line: the
    // fixed texts, or, given the file's name, a line that names it.
    bool open(std::unique_ptr<ByteSource> source);
    bool open(std::unique_ptr<ByteSource> source, const std::string& name);

    const WaveFormat& format() const { return format_; }
    std::uint32_t sample_rate() const override { return format_.sample_rate; }
    unsigned channels() const override { return format_.channels; }
    // Usable bytes of sample data: the lesser of the declared size and the bytes present.
    std::uint64_t data_bytes() const { return data_bytes_; }
    // Whole sample frames in the data.
    std::uint64_t sample_frames() const override { return data_bytes_ / format_.frame_bytes(); }
    std::uint64_t frames_begun() const override {
        const std::uint64_t frame = format_.frame_bytes();
        return frame == 0 ? 0 : data_bytes_ / frame + (data_bytes_ % frame != 0 ? 1 : 0);
    }

    const ReadReport& report() const override { return report_; }

    bool seek_frame(std::uint64_t frame) override;

    std::unique_ptr<SampleReader> clone() const override;

private:
    // Passes over frames without decoding them when out is null.
    std::size_t deliver(double* out, std::size_t count) override;
    bool read_header(std::unique_ptr<ByteSource> source);
    bool refuse(ReadFault fault, std::string detail = "") {
        return report_.refuse({fault, std::move(detail)});
    }
    struct Chunk;
    bool walk_chunks();
    bool read_chunk_header(std::uint64_t position, Chunk& chunk);
    bool settle_unknown_size(Chunk& chunk);
    bool read_format_chunk(const Chunk& chunk);
    void take_data_chunk(const Chunk& chunk);
    bool read_ds64(const Chunk& chunk);
    bool take_format(const unsigned char* body, std::uint64_t size);
    bool take_sample_tag(const unsigned char* body, std::uint64_t size, std::uint16_t& tag);
    bool take_sample_coding(bool is_float, std::uint16_t block_align, WaveFormat& f);
    void look_up_ds64_size(const unsigned char id[4], std::uint64_t& size) const;
    bool read_at(std::uint64_t position, void* into, std::size_t size);

    std::unique_ptr<ByteSource> source_;
    WaveFormat format_;
    std::uint64_t data_offset_ = 0;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t frames_delivered_ = 0;
    std::vector<unsigned char> buffer_;
    // RF64/BW64: sizes from the ds64 chunk; its table is read once, and only its first
    // entries are kept.
    struct Ds64Entry {
        unsigned char id[4];
        std::uint64_t size;
    };
    bool rf64_ = false;
    bool have_ds64_ = false;
    std::uint64_t ds64_data_size_ = 0;
    std::vector<Ds64Entry> ds64_table_;
    ReadReport report_;
};
