// Every format the song reader takes, each made by ffmpeg in the test from one synthesised
// stereo WAVE file, against ffmpeg's own decoding of it (`ffmpeg -i SONG -f f32le -`, each
// frame's channels on the 16-bit scale, then their mean): the same length, the same first
// sample and the same samples, sample for sample, and no warning. Skipped without ffmpeg or in a
// build that reads WAVE only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "interruption.h"
#include "open_recording.h"
#include "sample_rules.h"
#include "temp_dir.h"
#include "wave_builder.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = 3 * kRate + 1234;

bool have_ffmpeg() {
    static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return have;
}

// Two channels of tones and noise bursts, unlike each other.
wavetest::Bytes stereo_wave() {
    wavetest::Bytes data;
    std::uint32_t noise = 99;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double burst = std::fmod(t, 0.4) < 0.05 ? double(noise >> 9) / 4194304.0 - 1.0 : 0;
        const double left = 0.5 * std::sin(2 * M_PI * (300 + 90 * t) * t) + 0.2 * burst;
        const double right = 0.3 * std::sin(2 * M_PI * 2500 * t) - 0.3 * burst;
        for (double v : {left, right}) {
            const auto s = static_cast<std::uint16_t>(std::int16_t(std::lround(v * 32767)));
            data.push_back(static_cast<unsigned char>(s & 0xff));
            data.push_back(static_cast<unsigned char>(s >> 8));
        }
    }
    return wavetest::riff_wave({wavetest::chunk("fmt ", wavetest::fmt_body(1, 2, kRate, 16)),
                                wavetest::chunk("data", data)});
}

bool ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments).c_str()) ==
           0;
}

// ffmpeg's decoding of `path`, every channel interleaved on the 16-bit scale.
std::vector<double> ffmpeg_channels(const std::string& path) {
    const std::string floats = path + ".f32";
    if (!ffmpeg("-i '" + path + "' -f f32le '" + floats + "'")) return {};
    const std::string bytes = read_file(floats);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    std::vector<double> scaled(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) scaled[i] = clipped_float(values[i]);
    return scaled;
}

// ffmpeg's decoding of `path`, mixed down by the rule of every reader.
std::vector<double> ffmpeg_samples(const std::string& path, unsigned channels) {
    const std::string floats = path + ".f32";
    if (!ffmpeg("-i '" + path + "' -f f32le '" + floats + "'")) return {};
    const std::string bytes = read_file(floats);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    std::vector<double> mixed(values.size() / channels);
    for (std::size_t f = 0; f < mixed.size(); ++f) {
        double sum = 0;
        for (unsigned c = 0; c < channels; ++c) sum += clipped_float(values[f * channels + c]);
        mixed[f] = sum / channels;
    }
    return mixed;
}

std::vector<double> reader_samples(const std::string& path, std::string& error,
                                   ChannelPick pick = {}) {
    const std::unique_ptr<SampleReader> reader =
        open_recording(open_file_source(path), path, Inputs::Recordings, pick);
    error = reader->error() + reader->warning();
    const std::size_t values = reader->values_per_frame();
    std::vector<double> samples((reader->sample_frames() + 1) * values);
    samples.resize(reader->read(samples.data(), reader->sample_frames() + 1) * values);
    error += reader->error();
    return samples;
}

// The song as ffmpeg encodes it: the encoder's options and the file it writes (the video
// files with a small picture of their own beside the sound).
struct Format {
    const char* file;
    const char* options;
    bool video;
};

const Format kFormats[] = {
    {"song.flac", "", false},
    {"song24.flac", "-sample_fmt s32 -c:a flac", false},
    {"song.mp3", "-c:a libmp3lame -b:a 160k", false},
    {"untagged.mp3", "-c:a libmp3lame -b:a 160k -write_xing 0", false},
    {"song.ogg", "-c:a libvorbis -q:a 4", false},
    {"song.opus", "-c:a libopus -b:a 96k", false},
    {"song.m4a", "-c:a aac -b:a 160k", false},
    {"song.aac", "-c:a aac -b:a 128k -f adts", false},
    {"alac.m4a", "-c:a alac", false},
    {"song.wma", "-c:a wmav2 -b:a 128k", false},
    {"song.ac3", "-c:a ac3 -b:a 192k", false},
    {"song.aiff", "", false},
    {"video.mp4", "-c:v mpeg4 -c:a aac -shortest", true},
    {"video.mov", "-c:v mjpeg -c:a alac -shortest", true},
    {"video.mkv", "-c:v mpeg4 -c:a libvorbis -shortest", true},
    {"video.webm", "-c:v libvpx -deadline realtime -c:a libopus -shortest", true},
};

void write_bytes(const std::string& path, const wavetest::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

wavetest::Bytes bytes_of(const std::string& path) {
    const std::string text = read_file(path);
    return wavetest::Bytes(text.begin(), text.end());
}

class SongFormats : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        if (!reads_compressed_recordings()) GTEST_SKIP() << "this build reads WAVE files only";
        write_bytes(wave_, stereo_wave());
    }
    // `file` encoded by ffmpeg from the song with `options`.
    std::string encoded(const std::string& file, const std::string& options) {
        const std::string path = (dir_ / file).string();
        EXPECT_TRUE(ffmpeg("-i '" + wave_ + "' " + options + " '" + path + "'")) << file;
        return path;
    }
    // Expects the reader's samples of `path` to be ffmpeg's, sample for sample; returns the
    // reader's lines.
    std::string expect_ffmpegs_samples(const std::string& path) {
        std::string lines;
        const std::vector<double> samples = reader_samples(path, lines);
        const std::vector<double> expected = ffmpeg_samples(path, 2);
        EXPECT_FALSE(expected.empty()) << path;
        EXPECT_EQ(samples.size(), expected.size()) << path;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < std::min(samples.size(), expected.size()); ++i) {
            if (samples[i] != expected[i]) ++differ;
        }
        EXPECT_EQ(differ, 0u) << path;
        return lines;
    }

    TempDir dir_;
    const std::string wave_ = (dir_ / "song.wav").string();
};

TEST_F(SongFormats, EachIsFfmpegsDecodingSampleForSample) {
    ASSERT_EQ(ffmpeg_samples(wave_, 2).size(), kFrames);
    for (const Format& format : kFormats) {
        const std::string picture =
            format.video ? "-f lavfi -i testsrc=size=32x24:rate=5 " : std::string();
        const std::string path = encoded(format.file, format.options);
        if (format.video) {
            ASSERT_TRUE(
                ffmpeg(picture + "-i '" + wave_ + "' " + format.options + " '" + path + "'"));
        }
        EXPECT_EQ(expect_ffmpegs_samples(path), "") << format.file;
    }
}

// The channels picked (one, or all of them interleaved) are ffmpeg's channels, sample for
// sample, whatever the decoder's sample layout (planar floats, planar or packed integers).
TEST_F(SongFormats, ThePickedChannelsAreFfmpegsChannels) {
    for (const char* file : {"song.flac", "song24.flac", "song.ogg", "song.m4a", "alac.m4a"}) {
        const Format& format =
            *std::find_if(std::begin(kFormats), std::end(kFormats),
                          [&](const Format& f) { return file == std::string(f.file); });
        const std::string path = encoded(file, format.options);
        const std::vector<double> expected = ffmpeg_channels(path);
        std::string lines;
        EXPECT_TRUE(reader_samples(path, lines, ChannelPick::all()) == expected) << file;
        std::vector<double> right;
        for (std::size_t i = 1; i < expected.size(); i += 2) right.push_back(expected[i]);
        EXPECT_TRUE(reader_samples(path, lines, ChannelPick::one(1)) == right) << file;
        EXPECT_EQ(lines, "") << file;
    }
}

// The CRC of an Ogg page (polynomial 0x04c11db7, most significant bit first), its own field
// taken as 0.
std::uint32_t ogg_crc(const wavetest::Bytes& page) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        crc ^= std::uint32_t(i >= 22 && i < 26 ? 0 : page[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The last page of an Ogg file says its granule is `granule`, with the CRC mended.
void set_last_granule(wavetest::Bytes& ogg, std::uint64_t granule) {
    std::size_t last = 0;
    for (std::size_t at = 0; at + 27 <= ogg.size(); ++at) {
        if (std::memcmp(&ogg[at], "OggS", 4) == 0) last = at;
    }
    for (int i = 0; i < 8; ++i) ogg[last + 6 + i] = static_cast<unsigned char>(granule >> 8 * i);
    const wavetest::Bytes page(ogg.begin() + std::ptrdiff_t(last), ogg.end());
    const std::uint32_t crc = ogg_crc(page);
    for (int i = 0; i < 4; ++i) ogg[last + 22 + i] = static_cast<unsigned char>(crc >> 8 * i);
}

// Where each page of an Ogg file ends, walking the pages from the first byte.
std::vector<std::size_t> ogg_page_ends(const wavetest::Bytes& ogg) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at + 27 <= ogg.size() && std::memcmp(&ogg[at], "OggS", 4) == 0;) {
        std::size_t end = at + 27 + ogg[at + 26];
        for (std::size_t i = 0; i < ogg[at + 26] && at + 27 + i < ogg.size(); ++i) {
            end += ogg[at + 27 + i];
        }
        ends.push_back(end);
        at = end;
    }
    return ends;
}

// A FLAC file's STREAMINFO says it holds `frames` sample frames.
void set_flac_frames(wavetest::Bytes& flac, std::uint64_t frames) {
    // The 36 bits after rate, channels and bits per sample, from byte 21's low nibble.
    flac[21] = static_cast<unsigned char>((flac[21] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i) flac[22 + i] = static_cast<unsigned char>(frames >> (24 - 8 * i));
}

// An MP3's Xing (or Info) header says it holds `count` frames of 1152 samples.
void set_xing_frames(wavetest::Bytes& mp3, std::uint32_t count) {
    for (std::size_t at = 0; at + 12 <= mp3.size(); ++at) {
        if (std::memcmp(&mp3[at], "Xing", 4) == 0 || std::memcmp(&mp3[at], "Info", 4) == 0) {
            for (int i = 0; i < 4; ++i)
                mp3[at + 8 + i] = static_cast<unsigned char>(count >> (24 - 8 * i));
            return;
        }
    }
    ADD_FAILURE() << "no Xing header";
}

// Songs whose header under-states their length are read to their real end, as ffmpeg reads
// them, with a warning that names both lengths. An MP3 whose Xing header says 0 frames has
// no length from it (FFmpeg's libraries pass over such a header): no warning.
TEST_F(SongFormats, ALyingHeaderGivesAWarningAndTheWholeSong) {
    const wavetest::Bytes flac = bytes_of(encoded("song.flac", ""));
    const wavetest::Bytes ogg = bytes_of(encoded("song.ogg", "-c:a libvorbis"));
    const wavetest::Bytes opus = bytes_of(encoded("song.opus", "-c:a libopus"));
    const wavetest::Bytes mp3 = bytes_of(encoded("song.mp3", "-c:a libmp3lame"));
    struct Case {
        const char* file;
        wavetest::Bytes bytes;
        bool warns = true;
    };
    std::vector<Case> cases = {{"half.flac", flac},
                               {"two.ogg", ogg},
                               {"two.opus", opus},
                               {"xing1.mp3", mp3},
                               {"xing0.mp3", mp3, false}};
    set_flac_frames(cases[0].bytes, kFrames / 2);
    set_last_granule(cases[1].bytes, 2);
    set_last_granule(cases[2].bytes, 2);
    set_xing_frames(cases[3].bytes, 1);
    set_xing_frames(cases[4].bytes, 0);
    for (const Case& c : cases) {
        const std::string path = (dir_ / c.file).string();
        write_bytes(path, c.bytes);
        const std::string lines = expect_ffmpegs_samples(path);
        const std::size_t frames = ffmpeg_samples(path, 2).size();
        EXPECT_GT(frames, kFrames * 9 / 10) << c.file;
        if (!c.warns) {
            EXPECT_EQ(lines, "") << c.file;
            continue;
        }
        const std::string start = "Warning: the input file " + path + " declares ";
        EXPECT_EQ(lines.rfind(start, 0), 0u) << c.file << ": " << lines;
        EXPECT_NE(
            lines.find(" sample frames, " + std::to_string(frames) + " decode; reading those."),
            std::string::npos)
            << lines;
    }
}

// A chained Ogg file is read through every link; a link at another rate or channel count
// ends in one error line that says where: after every frame of the links before it.
TEST_F(SongFormats, AChainedOggIsReadThroughEveryLink) {
    const std::string vorbis = encoded("a.ogg", "-c:a libvorbis");
    const std::string opus = encoded("a.opus", "-c:a libopus");
    const struct {
        const char* file;
        const char* second_options;
        const std::string& first;
        const char* change;  // empty: read whole
    } cases[] = {
        {"chained.ogg", "-t 1.5 -c:a libvorbis -q:a 2", vorbis, ""},
        {"chained.opus", "-t 1.5 -c:a libopus -b:a 64k", opus, ""},
        {"rate.ogg", "-t 1 -ar 22050 -c:a libvorbis", vorbis,
         "44100 Hz and 2 channels to 22050 Hz and 2 channels"},
        {"mono.ogg", "-t 1 -ac 1 -c:a libvorbis", vorbis,
         "44100 Hz and 2 channels to 44100 Hz and 1 channels"},
        {"mono.opus", "-t 1 -ac 1 -c:a libopus", opus,
         "48000 Hz and 2 channels to 48000 Hz and 1 channels"},
    };
    for (const auto& c : cases) {
        wavetest::Bytes bytes = bytes_of(c.first);
        const wavetest::Bytes second =
            bytes_of(encoded(std::string("second-") + c.file, c.second_options));
        bytes.insert(bytes.end(), second.begin(), second.end());
        const std::string path = (dir_ / c.file).string();
        write_bytes(path, bytes);
        if (*c.change == '\0') {
            EXPECT_EQ(expect_ffmpegs_samples(path), "") << c.file;
            EXPECT_GT(ffmpeg_samples(path, 2).size(), kFrames + kRate) << c.file;
            continue;
        }
        std::string lines;
        reader_samples(path, lines);
        const std::string at = std::to_string(ffmpeg_samples(c.first, 2).size());
        EXPECT_EQ(lines.rfind("Error: the input file " + path + " changes from " + c.change +
                                  " at sample frame " + at + "; ",
                              0),
                  0u)
            << lines;
        EXPECT_EQ(lines.find('\n'), std::string::npos) << lines;
    }
}

// An Ogg Vorbis or Opus file cut short (a download interrupted) declares no length: a cut
// inside a page, or after a page without the end-of-stream mark, gives the "ends early"
// warning with the sample frames that decode, and those frames are ffmpeg's. A whole file
// gives no warning.
TEST_F(SongFormats, AnOggCutShortGivesAWarningAndWhatDecodes) {
    const char* const inside = "it ends inside a page";
    const char* const no_mark = "its last page has no end-of-stream mark";
    const struct {
        const char* file;
        const char* options;
    } songs[] = {{"song.ogg", "-c:a libvorbis"}, {"song.opus", "-c:a libopus"}};
    for (const auto& song : songs) {
        const std::string file = song.file;
        const wavetest::Bytes whole = bytes_of(encoded(file, song.options));
        const std::vector<std::size_t> ends = ogg_page_ends(whole);
        ASSERT_GT(ends.size(), 4u) << file;
        ASSERT_EQ(ends.back(), whole.size()) << file;
        const std::size_t middle = ends[ends.size() / 2];
        const struct {
            const char* name;
            std::size_t size;
            const char* detail;  // null: no warning
        } cases[] = {
            {"whole", whole.size(), nullptr},
            {"in-page", middle + 100, inside},
            {"in-header", middle + 10, inside},
            {"at-page", middle, no_mark},
            {"last-page-cut", whole.size() - 1, inside},
        };
        for (const auto& c : cases) {
            const std::string path = (dir_ / (c.name + ("-" + file))).string();
            write_bytes(path,
                        wavetest::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.size)));
            const std::string lines = expect_ffmpegs_samples(path);
            if (!c.detail) {
                EXPECT_EQ(lines, "") << path;
                continue;
            }
            const std::size_t frames = ffmpeg_samples(path, 2).size();
            EXPECT_EQ(lines, "Warning: the input file " + path + " ends early (" + c.detail +
                                 "); reading the " + std::to_string(frames) +
                                 " sample frames that arrived.")
                << path;
        }
    }
}

// A signal while the song is decoded at its opening ends the decoding at the next block: the
// song is refused with the signal's line, before anything is written.
TEST_F(SongFormats, ASignalEndsTheDecodingAtTheOpening) {
    const std::string path = encoded("song.flac", "");
    note_interruption(SIGTERM);
    const std::unique_ptr<SampleReader> reader =
        open_recording(open_file_source(path), path, Inputs::Recordings);
    note_interruption(0);
    EXPECT_TRUE(reader->failed());
    EXPECT_EQ(reader->error(),
              "Error: interrupted by SIGTERM while the input file " + path + " was decoded.");
    EXPECT_EQ(reader->sample_frames(), 0u);
}

}  // namespace
