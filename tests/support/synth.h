// Recordings for tests from integer-only synthesis, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave_builder.h"

namespace wavetest {

// A saw, a square changing pitch, and noise.
inline std::vector<std::int32_t> synth(std::size_t count, std::uint32_t rate) {
    std::vector<std::int32_t> s(count);
    std::uint32_t noise = 777;
    for (std::size_t n = 0; n < count; ++n) {
        noise = noise * 1664525u + 1013904223u;
        const std::int64_t saw = std::int64_t(n % 97) * 120 - 5800;
        const std::int64_t square = (n / (17 + (n * 3 / rate) % 7)) % 2 ? 4000 : -4000;
        s[n] = static_cast<std::int32_t>(saw + square + (std::int64_t(noise >> 18) - 8192));
    }
    return s;
}

// A mono 16-bit file of `samples` samples of synth at `rate`.
inline Bytes synth_mono16(std::size_t samples, std::uint32_t rate) {
    Bytes data;
    for (std::int32_t v : synth(samples, rate)) put16(data, static_cast<std::uint16_t>(v));
    return riff_wave({chunk("fmt ", fmt_body(1, 1, rate, 16)), chunk("data", data)});
}

}  // namespace wavetest
