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

std::vector<double> reader_samples(const std::string& path, std::string& error) {
    const std::unique_ptr<SampleReader> reader =
        open_recording(open_file_source(path), path, Inputs::Recordings);
    error = reader->error() + reader->warning();
    std::vector<double> samples(reader->sample_frames() + 1);
    samples.resize(reader->read(samples.data(), samples.size()));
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

TEST(SongFormats, EachIsFfmpegsDecodingSampleForSample) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (!reads_compressed_recordings()) GTEST_SKIP() << "this build reads WAVE files only";
    TempDir dir;
    const std::string wave = (dir / "song.wav").string();
    {
        const wavetest::Bytes bytes = stereo_wave();
        std::ofstream(wave, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ASSERT_EQ(ffmpeg_samples(wave, 2).size(), kFrames);
    for (const Format& format : kFormats) {
        const std::string path = (dir / format.file).string();
        const std::string picture =
            format.video ? "-f lavfi -i testsrc=size=32x24:rate=5 " : std::string();
        ASSERT_TRUE(ffmpeg(picture + "-i '" + wave + "' " + format.options + " '" + path + "'"))
            << format.file;
        std::string error;
        const std::vector<double> samples = reader_samples(path, error);
        const std::vector<double> expected = ffmpeg_samples(path, 2);
        EXPECT_EQ(error, "") << format.file;
        ASSERT_FALSE(expected.empty()) << format.file;
        EXPECT_EQ(samples.size(), expected.size()) << format.file;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < std::min(samples.size(), expected.size()); ++i) {
            if (samples[i] != expected[i]) ++differ;
        }
        EXPECT_EQ(differ, 0u) << format.file;
    }
}

}  // namespace
