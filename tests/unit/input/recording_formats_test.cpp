// The formats --version lists as read by this build, against what the readers open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "open_recording.h"
#include "temp_dir.h"
#include "wave_builder.h"

namespace {

using testsupport::TempDir;

// Asks for the list afresh and matches the whole name, case included, so "WAV" would not count as
// "wav".
bool listed(const std::string& format) {
    const std::vector<std::string> formats = recording_formats();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

TEST(RecordingFormats, WaveFirstEachOnceAsAPlainWord) {
    const std::vector<std::string> formats = recording_formats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats[0], "wav");
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const std::string& name = formats[i];
        EXPECT_FALSE(name.empty());
        // The unsigned char matters: std::islower and std::isdigit are undefined for negative
        // values, which a plain char may hold.
        for (const unsigned char c : name) EXPECT_TRUE(std::islower(c) || std::isdigit(c)) << name;
        EXPECT_EQ(std::count(formats.begin(), formats.end(), name), 1) << name;
    }
    // Header-less samples are nothing a song can be read as.
    EXPECT_FALSE(listed("raw"));
    // Without the compressed readers the list must be exactly this one name, not merely begin with
    // it.
    if (!reads_compressed_recordings()) {
        EXPECT_EQ(formats, std::vector<std::string>{"wav"});
    }
}

// A second of a tone as 16-bit mono WAVE.
wavetest::Bytes tone_wave() {
    wavetest::Bytes data;
    // One second at 44100 Hz. The step of 0.05 radians a sample gives a tone of about 351 Hz, and
    // the peak of 8000 stays well inside 16 bits.
    for (int i = 0; i < 44100; ++i) {
        const int v = int(std::lround(8000 * std::sin(i * 0.05)));
        wavetest::put16(data, static_cast<std::uint16_t>(v));
    }
    return wavetest::riff_wave({wavetest::chunk("fmt ", wavetest::fmt_body(1, 1, 44100, 16)),
                                wavetest::chunk("data", data)});
}

TEST(RecordingFormats, ASongOpensWhereItsFormatIsListed) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    TempDir dir;
    const std::string wave = (dir.path() / "tone.wav").string();
    const wavetest::Bytes bytes = tone_wave();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before ffmpeg reads it.
    std::ofstream(wave, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const struct {
        const char* format;
        const char* codec;
    } cases[] = {
        {"flac", "flac"}, {"ogg", "libvorbis"}, {"mp3", "libmp3lame"}, {"opus", "libopus"}};
    for (const auto& c : cases) {
        const std::string song = (dir.path() / (std::string("tone.") + c.format)).string();
        const std::string command = "ffmpeg -hide_banner -loglevel error -y -i " + wave + " -c:a " +
                                    c.codec + " " + song + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) continue;  // this ffmpeg has no such encoder
        const std::unique_ptr<SampleReader> reader =
            open_recording(open_file_source(song), song, Inputs::Recordings);
        // Checks both directions: a listed format has to open, and one that is not listed has to
        // be refused. The reader's error is printed when the two disagree.
        EXPECT_EQ(!reader->failed(), listed(c.format)) << c.format << ": " << reader->error();
    }
}

}  // namespace
