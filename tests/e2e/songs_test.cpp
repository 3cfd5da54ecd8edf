// Whole runs on songs other than WAVE: read directly where the program has FFmpeg's libraries (not
// the Windows program), else refused with the line that says how to convert them; damaged and
// foreign files refused with their name and the data file untouched. The songs are made by
// ffmpeg; the tests are skipped without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "outcome.h"
#include "open_recording.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

const std::string kEarlier = "an earlier run\n";

bool have_ffmpeg() {
    static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return have;
}

// True when the program under test reads songs other than WAVE.
bool program_reads_songs() { return !crlf_platform() && reads_compressed_recordings(); }

// Two seconds of stereo: a gliding tone and noise bursts.
Bytes stereo_song() {
    std::vector<std::int16_t> samples;
    std::uint32_t noise = 99;
    for (int i = 0; i < 88200; ++i) {
        const double t = i / 44100.0;
        noise = noise * 1664525u + 1013904223u;
        const double burst = std::fmod(t, 0.25) < 0.05 ? double(noise >> 8) / 8388608.0 - 1 : 0;
        const double glide = std::sin(2 * M_PI * (300 + 400 * t) * t);
        samples.push_back(static_cast<std::int16_t>(std::lround(9000 * glide + 3000 * burst)));
        samples.push_back(static_cast<std::int16_t>(std::lround(7000 * glide + 1000 * burst)));
    }
    return pcm16Wave(samples, 44100, 2);
}

void convert(const fs::path& from, const std::string& options, const fs::path& to) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -i " + from.string() + " " +
                                options + " " + to.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::string> error_lines(const std::string& console) {
    std::vector<std::string> errors;
    for (const std::string& line : lines_of(console)) {
        if (line.rfind("Error: ", 0) == 0) errors.push_back(line);
    }
    return errors;
}

// The band values of a data file, row by row, after its header.
std::vector<std::vector<long>> values(const std::string& file) {
    std::vector<std::vector<long>> rows;
    const std::vector<std::string> lines = lines_of(file);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::vector<long> row;
        const std::string& line = lines[i];
        for (std::size_t at = line.find('\t') + 1; at < line.size();) {
            const std::size_t blank = line.find(' ', at);
            row.push_back(std::stol(line.substr(at, blank - at)));
            at = blank + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

class SongRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        write_file(dir_ / "song.wav", stereo_song());
    }

    RunResult run(const std::string& input, std::vector<std::string> args) {
        args.insert(args.begin(), {"--input=" + input, "--output=FFTDATA.rtf"});
        return run_korval(dir_.path(), args);
    }
    std::string data() { return read_data_file(dir_.path()); }

    TempDir dir_;
};

// FLAC gives the numbers of its WAVE exactly; an MP3 on the Blender add-on's command line
// gives those of ffmpeg's WAVE of it, to a unit. A program without FFmpeg's libraries refuses them
// with the line that says how to convert them, and leaves the data file alone.
TEST_F(SongRuns, SongsAreReadDirectly) {
    convert(dir_ / "song.wav", "", dir_ / "song.flac");
    convert(dir_ / "song.wav", "-c:a libmp3lame -b:a 160k", dir_ / "song.mp3");
    convert(dir_ / "song.mp3", "-c:a pcm_s16le", dir_ / "mp3.wav");
    const std::vector<std::vector<std::string>> settings = {
        {"1", "2", "0", "0"},
        {"2", "3", "1", "5"},
        {"--levels=music", "--fps=24", "1", "2", "0", "0"}};
    for (const auto& args : settings) {
        const RunResult wave = run("song.wav", args);
        ASSERT_EQ(wave.exit_code, 0) << wave.err;
        const std::string wave_data = data();
        const RunResult mp3_wave = run("mp3.wav", args);
        ASSERT_EQ(mp3_wave.exit_code, 0) << mp3_wave.err;
        const std::string mp3_wave_data = data();

        write_file(dir_ / "FFTDATA.rtf", kEarlier);
        const RunResult flac = run("song.flac", args);
        EXPECT_EQ(testsupport::outcome_problem(flac.err, flac.exit_code), "");
        if (!program_reads_songs()) {
            EXPECT_EQ(flac.exit_code, 1);
            EXPECT_EQ(error_lines(flac.err),
                      std::vector<std::string>{problem_line({ReadFault::WaveOnly}, "song.flac")});
            EXPECT_EQ(data(), kEarlier);
            continue;
        }
        ASSERT_EQ(flac.exit_code, 0) << flac.err;
        EXPECT_EQ(data(), wave_data) << args[0];

        const RunResult mp3 = run("song.mp3", args);
        ASSERT_EQ(mp3.exit_code, 0) << mp3.err;
        EXPECT_EQ(mp3.err.find("Warning"), std::string::npos) << mp3.err;
        const auto song = values(data());
        const auto reference = values(mp3_wave_data);
        ASSERT_EQ(song.size(), reference.size());
        ASSERT_GT(song.size(), 40u);
        long most = 0;
        std::size_t apart = 0, all = 0;  // values more than a unit apart, values in all
        for (std::size_t r = 0; r < song.size(); ++r) {
            ASSERT_EQ(song[r].size(), reference[r].size());
            for (std::size_t b = 0; b < song[r].size(); ++b) {
                const long d = std::labs(song[r][b] - reference[r][b]);
                most = std::max(most, d);
                apart += d > 1;
                ++all;
            }
        }
        // Music levels stay within a unit. Decibels do too but in the quietest bins, where
        // ffmpeg's rounding to 16 bits is much of the signal. The amplitude scale keeps each
        // bin modulo 256, so a bin at a wrap may jump.
        if (args[0] == "--levels=music") {
            EXPECT_LE(most, 1);
        } else if (args[0] == "2") {
            EXPECT_LE(most, 8);
            EXPECT_LE(apart * 100, all);
        }
    }
}

TEST_F(SongRuns, DamagedAndForeignFilesLeaveTheDataFileUntouched) {
    convert(dir_ / "song.wav", "", dir_ / "song.flac");
    convert(dir_ / "song.wav", "-c:a libmp3lame", dir_ / "song.mp3");
    const std::string flac = read_file(dir_ / "song.flac");
    const std::string mp3 = read_file(dir_ / "song.mp3");
    std::string garbled_flac = flac;
    std::string garbled_mp3 = mp3;
    for (std::size_t i = 0; i < 3000; ++i) {
        garbled_flac[flac.size() / 3 + i] = static_cast<char>(i * 7919 >> 3);
        garbled_mp3[mp3.size() / 3 + i] = static_cast<char>(i * 7919 >> 3);
    }
    // A video without a sound track, and a chained Ogg file whose second link is mono.
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                           "testsrc=size=32x24:rate=5:duration=1 -c:v mpeg4 " +
                           (dir_ / "silent.mp4").string())
                              .c_str()),
              0);
    convert(dir_ / "song.wav", "-c:a libvorbis", dir_ / "song.ogg");
    convert(dir_ / "song.wav", "-ac 1 -c:a libvorbis", dir_ / "mono.ogg");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"silent.mp4", read_file(dir_ / "silent.mp4")},
        {"chained.ogg", read_file(dir_ / "song.ogg") + read_file(dir_ / "mono.ogg")},
        {"cut.flac", flac.substr(0, flac.size() / 2)},
        {"garbled.flac", garbled_flac},
        {"garbled.mp3", garbled_mp3},
        {"text.mp3", "a text file, named as a song\n"},
        {"empty.mp3", ""},
    };
    for (const auto& [name, bytes] : cases) {
        write_file(dir_ / name, bytes);
        write_file(dir_ / "FFTDATA.rtf", kEarlier);
        const RunResult r = run(name, {"--levels=music", "1", "2", "0", "0"});
        EXPECT_EQ(r.exit_code, 1) << name << "\n" << r.err;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << name;
        const std::vector<std::string> errors = error_lines(r.err);
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_NE(errors[0].find(name), std::string::npos) << errors[0];
        EXPECT_EQ(data(), kEarlier) << name;
    }
}

// `--input=-` reads what ffmpeg writes to a pipe: a WAVE file of unknown sizes and a FLAC file
// of unknown length give the numbers of the WAVE file; an Ogg song those of the same bytes in
// a file; a stream cut short a warning and the records of what arrived; nothing an error
// that leaves the data file alone. The WAVE stream and the empty one in every build.
TEST_F(SongRuns, StandardInputReadsAPipeFromFfmpeg) {
    if (crlf_platform()) GTEST_SKIP() << "standard input is read on Linux";
    const std::string args = " --levels=music --fps=24 1 2 0 0";
    run_korval(dir_.path(), {"--input=song.wav", "--output=wave.rtf", "--levels=music", "--fps=24",
                             "1", "2", "0", "0"});
    const std::string wave = read_file(dir_ / "wave.rtf");
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -i song.wav ";
    // The Ogg file, and the cut FLAC stream, as a file: the bytes the pipe carries.
    ASSERT_EQ(std::system(("cd " + dir_.path().string() + " && " + ffmpeg +
                           "-c:a libvorbis -f ogg - | cat > song.ogg && " + ffmpeg +
                           "-f flac - | head -c 60000 > cut.flac")
                              .c_str()),
              0);
    run_korval(dir_.path(), {"--input=song.ogg", "--output=ogg.rtf", "--levels=music", "--fps=24",
                             "1", "2", "0", "0"});
    const std::string ogg = read_file(dir_ / "ogg.rtf");
    const struct {
        std::string feed;      // the command whose output goes to standard input
        std::string expected;  // the data file; empty: fewer records than the whole song's
        std::string console;   // a line the console shows
        int status;
        bool song;  // read only by a program with FFmpeg's libraries
    } cases[] = {
        {ffmpeg + "-f wav -", wave, " Frames = 48 ", 0, false},
        {ffmpeg + "-f flac -", wave, " Frames = 48 ", 0, true},
        {"cat song.ogg", ogg, " Frames = 48 ", 0, true},
        {"cat cut.flac", "",
         "Warning: the input file - ends early (FFmpeg: Invalid data found when processing "
         "input); reading the ",
         0, true},
        {"true", kEarlier, "Error: the input file - is empty.", 1, false},
    };
    for (const auto& c : cases) {
        if (c.song && !program_reads_songs()) continue;
        write_file(dir_ / "FFTDATA.rtf", kEarlier);
        const std::string command = "cd " + dir_.path().string() + " && " + c.feed + " | " +
                                    KORVAL_BINARY + " --input=- --output=FFTDATA.rtf" + args +
                                    " > out.txt 2> console.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << command;
        // A run with options prints its messages on standard error.
        EXPECT_EQ(read_file(dir_ / "out.txt"), "") << c.feed;
        const std::string console = read_file(dir_ / "console.txt");
        EXPECT_NE(console.find(c.console), std::string::npos) << c.feed << "\n" << console;
        EXPECT_EQ(testsupport::outcome_problem(console, c.status), "") << c.feed;
        if (!c.expected.empty()) {
            EXPECT_EQ(data(), c.expected) << c.feed;
        } else {
            EXPECT_GT(lines_of(data()).size(), 10u) << c.feed;
            EXPECT_LT(lines_of(data()).size(), lines_of(wave).size()) << c.feed;
        }
    }
    // A whole pipe: ffmpeg into the program, its CSV on to the next program.
    run_korval(dir_.path(), {"--input=song.wav", "--format=csv", "--output=song.csv", "--fps=24"});
    const std::string pipe = "cd " + dir_.path().string() + " && " + ffmpeg + "-f wav - | " +
                             KORVAL_BINARY +
                             " --input=- --format=csv --fps=24 --output=- 2>console.txt | cat >"
                             " piped.csv";
    ASSERT_EQ(std::system(pipe.c_str()), 0) << pipe;
    EXPECT_EQ(read_file(dir_ / "piped.csv"), read_file(dir_ / "song.csv"));
    EXPECT_NE(read_file(dir_ / "console.txt").find("Wrote standard output: 48 frames at 24 fps"),
              std::string::npos)
        << read_file(dir_ / "console.txt");
}

// The four numbers alone read audio.wav as a WAVE file, whatever the build: a FLAC file of
// that name is refused as any other file that is not RIFF.
TEST_F(SongRuns, TheFourNumbersReadWaveOnly) {
    convert(dir_ / "song.wav", "-f flac", dir_ / "audio.wav");
    const RunResult flac = run_korval(dir_.path(), {"1", "2", "0", "0"});
    const std::string flac_data = read_data_file(dir_.path());
    write_file(dir_ / "audio.wav", std::string("fLaC and then text"));
    const RunResult text = run_korval(dir_.path(), {"1", "2", "0", "0"});
    EXPECT_EQ(flac.exit_code, 1);
    EXPECT_NE(flac.out.find("Error: not a RIFF file.\n"), std::string::npos) << flac.out;
    EXPECT_EQ(flac.out, text.out);
    EXPECT_EQ(flac_data, read_data_file(dir_.path()));
}

}  // namespace
