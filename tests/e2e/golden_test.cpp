// The data file stays byte for byte what the straightforward transform and scales give:
// checksums of FFTDATA.rtf for fixed recordings and settings, taken from the plain code.
// Music levels are pinned too, so that a changed window, window schedule, band rule or
// rounding fails here; their transform is checked against the plain double form in the unit
// tests (music_levels_test.cpp). KORVAL_PRINT_GOLDEN=1 prints the tables anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Integer-only synthesis, so the recordings are the same on every platform: a saw bass,
// a square lead changing pitch every half second, and noise bursts on the beat.
std::vector<std::int32_t> synth(std::size_t count, std::uint32_t rate) {
    std::vector<std::int32_t> s(count);
    std::uint32_t noise = 12345;
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint64_t beat = n * 2 / rate;
        const std::int64_t saw = std::int64_t(n % 211) * 40 - 4200;
        const std::uint64_t period = 23 + (beat % 5) * 6;
        const std::int64_t square = (n / (period / 2)) % 2 ? 3000 : -3000;
        noise = noise * 1664525u + 1013904223u;
        const std::int64_t burst =
            (n % (rate / 2)) < rate / 40 ? std::int64_t(noise >> 20) - 2048 : 0;
        std::int64_t v = saw + square * std::int64_t(1 + beat % 3) / 3 + burst * 6;
        s[n] = static_cast<std::int32_t>(v);
    }
    return s;
}

Bytes pcm16(const std::vector<std::int32_t>& s, std::uint32_t rate) {
    Bytes data;
    for (std::int32_t v : s) put16(data, static_cast<std::uint16_t>(v));
    return riff_wave({chunk("fmt ", fmt_body(1, 1, rate, 16)), chunk("data", data)});
}

struct Recording {
    const char* name;
    Bytes wave;
};

std::vector<Recording> recordings() {
    std::vector<Recording> r;
    r.push_back({"example", {}});
    {
        const std::string text = read_file(KORVAL_EXAMPLE_WAV);
        r.back().wave.assign(text.begin(), text.end());
    }
    r.push_back({"synth44k", pcm16(synth(44100 * 12, 44100), 44100)});
    // Stereo 24-bit: the right channel is the left one inverted and scaled by 3/4.
    r.push_back({"stereo48k", stereo24_wave(synth(48000 * 5, 48000), 48000, 77, 192)});
    r.push_back({"mono8k", pcm16(synth(8000 * 6, 8000), 8000)});
    return r;
}

const std::vector<std::vector<std::string>> kSettings = {
    {"0", "0", "0", "0"}, {"1", "1", "0", "3"}, {"2", "2", "1", "0"}, {"2", "3", "0", "9"},
    {"1", "3", "1", "1"}, {"0", "2", "1", "5"}, {"1", "2", "0", "0"}, {"2", "0", "0", "2"},
};

// One row per recording, one checksum per entry of kSettings.
const std::vector<std::vector<std::uint64_t>> kGolden = {
    {0xe5fc1a45368af7f8ull, 0x297990d87b3d7c0dull, 0x202edb393eaf45b1ull, 0x1c9fb4771b37cf78ull,
     0x45d0ead8380835adull, 0x60dab2409f5029c3ull, 0xf986fd2405ebf0f7ull,
     0xa71f057bb0c92f32ull},  // example
    {0x255c7c11c3bb0866ull, 0xebed4554ab505cceull, 0xd6d5b9622ef06c41ull, 0x00ca360e9e701717ull,
     0x4a51dccd70831b2eull, 0x3713d8a4bd501561ull, 0xa87864219595e32aull,
     0x5e50391f4e1f5f59ull},  // synth44k
    {0x8b25053739b6eca8ull, 0x96a5b0e2a0460bb9ull, 0x730aedf589e863abull, 0x3d161cd09791c1cdull,
     0x07d99f1ca6f6174eull, 0x452e4426a13c533cull, 0x200b3c3b60d6798dull,
     0x6e351944d5568b0eull},  // stereo48k
    {0x123c19555db501c3ull, 0x2e74bc77d173084dull, 0xb46d942dd2798055ull, 0x12b76f0745bfc97bull,
     0xfad6bde03fe0f3e8ull, 0xc923971c304d6c0eull, 0xb7bb1f73e985f8b4ull,
     0xff1945dc054b2c01ull},  // mono8k
};

// Music levels: 24 fps and 16 bands (Blender's default), PAL with 8 bands, NTSC with 64 bands
// and feedback; on the example and on the 48 kHz stereo 24-bit recording.
const std::vector<std::vector<std::string>> kMusicSettings = {
    {"--levels=music", "--fps=24", "1", "1", "0", "0"},
    {"--levels=music", "1", "0", "0", "0"},
    {"--levels=music", "2", "3", "1", "4"},
};
const char* const kMusicRecordings[] = {"example", "stereo48k"};
const std::vector<std::vector<std::uint64_t>> kMusicGolden = {
    {0xdaef11b48ddffeecull, 0xc595dfe6ae45149bull, 0xe78b8a07c5a4f83eull},  // example
    {0xa0f4f3024220de7aull, 0x05020c68f5b1ac55ull, 0x55b570c86dc92ca0ull},  // stereo48k
};

// Saves a data file that differs from its checksum, for a look at the difference; returns the
// path (in the folder the test runs in, which is the build's under ctest).
std::string keep_file(const std::string& name, const std::string& data) {
    const fs::path folder = fs::current_path() / "golden-differences";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path path = folder / (name + ".rtf");
    write_file(path, data);
    return path.string();
}

}  // namespace

TEST(Golden, DataFilesMatchTheirChecksums) {
    const bool print = std::getenv("KORVAL_PRINT_GOLDEN") != nullptr;
    const std::vector<Recording> recs = recordings();
    if (!print) {
        ASSERT_EQ(kGolden.size(), recs.size());
    }
    for (std::size_t r = 0; r < recs.size(); ++r) {
        TempDir dir;
        write_file(dir / "audio.wav", recs[r].wave);
        if (print) std::printf("    {");
        for (std::size_t s = 0; s < kSettings.size(); ++s) {
            RunResult result = run_korval(dir.path(), kSettings[s]);
            ASSERT_EQ(result.exit_code, 0) << recs[r].name << result.out;
            const std::string data = read_data_file(dir.path());
            const std::uint64_t sum = fnv1a(data);
            if (print) {
                std::printf("0x%016llxull,%s", static_cast<unsigned long long>(sum),
                            s + 1 < kSettings.size() ? " " : "");
                continue;
            }
            if (sum == kGolden[r][s]) continue;
            const std::string name = std::string(recs[r].name) + "-" + kSettings[s][0] + "-" +
                                     kSettings[s][1] + "-" + kSettings[s][2] + "-" +
                                     kSettings[s][3];
            ADD_FAILURE() << name << ": checksum differs; the data file is kept as "
                          << keep_file(name, data);
        }
        if (print) std::printf("},  // %s\n", recs[r].name);
    }
}

TEST(Golden, MusicLevelsMatchTheirChecksums) {
    const bool print = std::getenv("KORVAL_PRINT_GOLDEN") != nullptr;
    const std::vector<Recording> recs = recordings();
    std::size_t row = 0;
    for (const char* name : kMusicRecordings) {
        const auto rec = std::find_if(recs.begin(), recs.end(), [name](const Recording& r) {
            return r.name == std::string(name);
        });
        ASSERT_NE(rec, recs.end());
        if (!print) {
            ASSERT_LT(row, kMusicGolden.size());
        }
        TempDir dir;
        write_file(dir / "audio.wav", rec->wave);
        if (print) std::printf("    {");
        for (std::size_t s = 0; s < kMusicSettings.size(); ++s) {
            RunResult result = run_korval(dir.path(), kMusicSettings[s]);
            ASSERT_EQ(result.exit_code, 0) << name << result.out;
            const std::string data = read_data_file(dir.path());
            const std::uint64_t sum = fnv1a(data);
            if (print) {
                std::printf("0x%016llxull,%s", static_cast<unsigned long long>(sum),
                            s + 1 < kMusicSettings.size() ? " " : "");
                continue;
            }
            if (sum == kMusicGolden[row][s]) continue;
            std::string file = std::string(name) + "-music";
            for (std::size_t a = 1; a < kMusicSettings[s].size(); ++a) {
                file += "-" + kMusicSettings[s][a].substr(kMusicSettings[s][a].rfind('=') + 1);
            }
            ADD_FAILURE() << file << ": checksum differs; the data file is kept as "
                          << keep_file(file, data);
        }
        if (print) std::printf("},  // %s\n", name);
        ++row;
    }
}
