// Builds WAVE files in memory for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace wavetest {

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void put64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A chunk: id, little-endian size (the body's unless given), body, pad byte for odd sizes.
inline Bytes chunk(const char* id, const Bytes& body, bool pad = true) {
    Bytes b;
    put_id(b, id);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && body.size() % 2) b.push_back(0);
    return b;
}

// The 16 bytes of a plain format chunk body.
inline Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t bits, std::uint16_t block_align = 0) {
    if (block_align == 0) block_align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * block_align);
    put16(b, block_align);
    put16(b, bits);
    return b;
}

// "RIFF", the size of what follows, "WAVE", then the chunks in order.
inline Bytes riff_wave(const std::vector<Bytes>& chunks, const char* riff = "RIFF") {
    Bytes body;
    put_id(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    put_id(b, riff);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes pcm16Bytes(const std::vector<std::int16_t>& samples) {
    Bytes b;
    for (std::int16_t s : samples) put16(b, static_cast<std::uint16_t>(s));
    return b;
}

// A canonical 44-byte-header file of 16-bit samples.
inline Bytes pcm16Wave(const std::vector<std::int16_t>& samples, std::uint32_t rate = 44100,
                       std::uint16_t channels = 1) {
    return riff_wave(
        {chunk("fmt ", fmt_body(1, channels, rate, 16)), chunk("data", pcm16Bytes(samples))});
}

// A 24-bit stereo file from the samples v: left v * 256 + left_offset, right -(v * right_scale).
inline Bytes stereo24_wave(const std::vector<std::int32_t>& samples, std::uint32_t rate,
                           std::int32_t left_offset, std::int32_t right_scale) {
    Bytes data;
    for (std::int32_t v : samples) {
        for (std::int32_t c : {v * 256 + left_offset, -(v * right_scale)}) {
            const std::uint32_t u = static_cast<std::uint32_t>(c);
            for (int i = 0; i < 3; ++i) data.push_back(static_cast<unsigned char>(u >> (8 * i)));
        }
    }
    return riff_wave({chunk("fmt ", fmt_body(1, 2, rate, 24)), chunk("data", data)});
}

// A chunk whose size field says `size`, whatever the body's length; no pad byte.
inline Bytes chunk_sized(const char* id, std::uint32_t size, const Bytes& body) {
    Bytes b;
    put_id(b, id);
    put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The 40 bytes of an extensible format chunk body with the standard sub-format GUID
// whose first two bytes are `sub_tag` (1 PCM, 3 float).
inline Bytes extensible_fmt_body(std::uint16_t sub_tag, std::uint16_t channels, std::uint32_t rate,
                                 std::uint16_t bits, std::uint16_t valid_bits = 0,
                                 std::uint16_t block_align = 0) {
    Bytes b = fmt_body(0xFFFE, channels, rate, bits, block_align);
    put16(b, 22);
    put16(b, valid_bits ? valid_bits : bits);
    put32(b, 0);  // channel mask
    put16(b, sub_tag);
    const unsigned char suffix[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), suffix, suffix + 14);
    return b;
}

// A ds64 chunk body: RIFF size, data size, sample count, then table entries (id, size).
struct Ds64Entry {
    const char* id;
    std::uint64_t size;
};
inline Bytes ds64Body(std::uint64_t riff_size, std::uint64_t data_size, std::uint64_t sample_count,
                      const std::vector<Ds64Entry>& table = {}) {
    Bytes b;
    put64(b, riff_size);
    put64(b, data_size);
    put64(b, sample_count);
    put32(b, static_cast<std::uint32_t>(table.size()));
    for (const Ds64Entry& e : table) {
        put_id(b, e.id);
        put64(b, e.size);
    }
    return b;
}

// "RIFF" (or another id), the given size field, "WAVE", then the chunks in order.
inline Bytes riff_wave_sized(const std::vector<Bytes>& chunks, std::uint32_t riff_size,
                             const char* riff = "RIFF") {
    Bytes b = riff_wave(chunks, riff);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(riff_size >> (8 * i));
    return b;
}

inline Bytes concat(const std::vector<Bytes>& parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

}  // namespace wavetest
