// Runs interrupted by SIGINT, SIGTERM and SIGHUP at random moments, in the decoding of a
// song on opening, in the records, in the onset pass, before and during the renames of the
// staged files: each ends with one error
// line naming the signal and the status 128 + its number, its data file cut at a whole line
// and no staged file moved; or, when the signal came after the last rename, as a completed
// run (status 0, every file whole, all written before the signal came); or, when it came
// before the program set its handlers, killed before any file was touched. The counts per
// phase are printed and kept as properties of the test; no run is torn.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "interruption.h"
#include "open_recording.h"
#include "outcome.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// 1100 seconds at 8000 Hz: 33 000 record lines, written in many batches.
Bytes long_recording() {
    std::vector<std::int16_t> samples(8000 * 1100);
    for (std::size_t n = 0; n < samples.size(); ++n)
        samples[n] = static_cast<std::int16_t>(7000.0 * std::sin(0.03 * static_cast<double>(n)));
    return pcm16Wave(samples, 8000);
}

// The name of a FLAC copy of the first 150 s of audio.wav in `dir`, made by ffmpeg; "" when
// ffmpeg or the program's song reading is missing.
std::string flac_song(const fs::path& dir) {
    if (!reads_compressed_recordings()) return "";
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i " +
                                (dir / "audio.wav").string() + " -t 150 " +
                                (dir / "song.flac").string() + " 2>/dev/null";
    return std::system(command.c_str()) == 0 ? "song.flac" : "";
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The files of a run after it, and where the run was when the signal came.
struct Outputs {
    std::string data, onsets;
};

// One setting of the loop: its arguments, the data file, and the files staged by the run
// (made "old" before each run, so that a moved one shows).
struct Setting {
    std::vector<std::string> args;
    std::string data_name;
    bool data_staged;
    bool onsets;
    std::string song = "";  // a song decoded on opening, else ""
};

Outputs outputs_of(const fs::path& dir, const Setting& s) {
    Outputs o;
    o.data = read_file(dir / s.data_name);
    if (s.onsets) o.onsets = read_file(dir / "on.txt");
    return o;
}

// Whether a file of the run was written after `sent` (file times lag the clock, never lead).
bool written_after(const fs::path& dir, const Setting& s, fs::file_time_type sent) {
    if (fs::last_write_time(dir / s.data_name) > sent) return true;
    return s.onsets && fs::last_write_time(dir / "on.txt") > sent;
}

void make_old(const fs::path& dir, const Setting& s) {
    if (s.data_staged) write_file(dir / s.data_name, std::string("old\n"));
    if (s.onsets) write_file(dir / "on.txt", std::string("old\n"));
}

// The phase an interrupted run ended in, told by its files: before the first record (the
// head alone: the onset pass's hops), the records (the data file cut at a whole line), after
// the last record (the beats, the rest of the recording, the moves: the data file whole,
// nothing moved), or, for a staged data file, before the moves; a reason starting with "torn"
// for anything else.
std::string phase_of(const Setting& s, const Outputs& got, const Outputs& expected) {
    if (s.onsets && got.onsets != "old\n") return "torn: the onset file moved";
    if (s.data_staged) return got.data == "old\n" ? "before the moves" : "torn: the data moved";
    if (!got.data.empty() && got.data.back() != '\n') return "torn: a torn last line";
    if (expected.data.compare(0, got.data.size(), got.data) != 0) return "torn: other lines";
    if (got.data == expected.data) return "after the last record";
    // The head alone: with every core to take, the records wait for the onset pass's hops.
    const std::size_t head = expected.data.find('\n', expected.data.find('\n') + 1);
    if (head != std::string::npos && got.data == expected.data.substr(0, head + 1))
        return "before the first record";
    return "records";
}

TEST(Interruption, InterruptedRunsEndOnAWholeLineWithTheSignalsStatus) {
    if (runs_under_emulator()) GTEST_SKIP() << "the signals would reach the emulator";
    TempDir dir;
    write_file(dir / "audio.wav", long_recording());
    std::vector<Setting> settings = {
        {{"0", "3", "0", "0"}, "FFTDATA.rtf", false, false},
        {{"--levels=music", "2", "3", "1", "9"}, "FFTDATA.rtf", false, false},
        {{"--onsets=on.txt", "0", "3", "0", "0"}, "FFTDATA.rtf", false, true},
        {{"--format=json", "--onsets=on.txt", "0", "3", "0", "0"}, "FFTDATA.json", true, true},
    };
    if (const std::string song = flac_song(dir.path()); !song.empty()) {
        settings.push_back({{"--input=" + song, "--onsets=on.txt", "0", "3", "0", "0"},
                            "FFTDATA.rtf",
                            false,
                            true,
                            song});
    }
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::mt19937 random(2323);
    int interrupted = 0;
    std::string report;
    for (const Setting& setting : settings) {
        make_old(dir.path(), setting);
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(run_korval(dir.path(), setting.args).exit_code, 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - begin);
        const Outputs expected = outputs_of(dir.path(), setting);
        std::uniform_int_distribution<long> delay(0, took.count());
        std::map<std::string, int> phases;
        for (int run = 0; run < 150; ++run) {
            const int signal = signals[run % 3];
            make_old(dir.path(), setting);
            const Outputs before = outputs_of(dir.path(), setting);
            Running running(dir.path(), setting.args, {});
            usleep(static_cast<useconds_t>(delay(random)));
            const fs::file_time_type sent = fs::file_time_type::clock::now();
            running.send(signal);
            const RunResult r = running.wait();
            const std::string name = setting.args[0] + " run " + std::to_string(run) + " " +
                                     std::to_string(signal) + ": ";
            ASSERT_FALSE(r.timed_out) << name;
            const Outputs got = outputs_of(dir.path(), setting);
            EXPECT_EQ(part_files(dir.path()), "") << name;
            std::string phase;
            if (r.signal != 0) {
                // Before the handlers were set: nothing may have been touched yet.
                phase = "ended before the handlers";
                EXPECT_EQ(r.signal, signal) << name;
                if (got.data != before.data || got.onsets != before.onsets)
                    phase = "torn: a killed run touched a file";
            } else if (r.exit_code == 0) {
                phase = "completed";
                if (got.data != expected.data || got.onsets != expected.onsets)
                    phase = "torn: a completed run without its files";
                // Its files were whole before the signal came: a signal later is not dropped.
                if (written_after(dir.path(), setting, sent))
                    phase = "torn: completed, written after the signal";
            } else {
                ++interrupted;
                // The error line, alone or after what the run printed before it; a run with
                // options prints it last, on standard error.
                const bool classic = setting.args[0].rfind("--", 0) != 0;
                const std::string& console = classic ? r.out : r.err;
                EXPECT_EQ(r.exit_code, interruption_status(signal)) << name << console;
                const std::string last = interruption_line(signal) + "\n" +
                                         (classic ? testsupport::closing_message(1) : "");
                // A song's decoding on opening names the song; nothing is written yet.
                const std::string decoding = "Error: interrupted by " + signal_name(signal) +
                                             " while the input file " + setting.song +
                                             " was decoded.\n";
                if (!setting.song.empty() && ends_with(console, "\n" + decoding)) {
                    phase = "decoding on opening";
                    if (got.data != before.data || got.onsets != before.onsets)
                        phase = "torn: the decoding touched a file";
                } else {
                    EXPECT_TRUE(console == last || ends_with(console, "\n" + last))
                        << name << console;
                    phase = phase_of(setting, got, expected);
                }
            }
            EXPECT_EQ(phase.rfind("torn", 0), std::string::npos) << name << phase;
            ++phases[phase.rfind("torn", 0) == 0 ? "torn" : phase];
        }
        report += setting.args[0] + ":";
        for (const auto& [phase, count] : phases) {
            report += " " + phase + " " + std::to_string(count) + ";";
            RecordProperty(setting.args[0] + " " + phase, count);
        }
        report += "\n";
        if (!setting.song.empty()) {
            EXPECT_GT(phases["decoding on opening"], 0) << "no signal reached the decoding";
            EXPECT_GT(phases["records"], 0) << "no signal reached the records";
        }
        if (setting.onsets && !setting.data_staged) {
            EXPECT_GT(phases["after the last record"] + phases["before the first record"], 0)
                << "no signal reached the onset pass";
        }
    }
    std::cout << report;
    EXPECT_GT(interrupted, 200);
}

// A run whose interrupting signals are ignored from the start (nohup, a background job)
// keeps ignoring them.
TEST(Interruption, SignalsIgnoredAtTheStartStayIgnored) {
    if (runs_under_emulator()) GTEST_SKIP() << "the signals would reach the emulator";
    TempDir dir;
    write_file(dir / "audio.wav", long_recording());
    ASSERT_EQ(run_korval(dir.path(), {"0", "3", "0", "0"}).exit_code, 0);
    const std::string expected = read_data_file(dir.path());
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &old);  // inherited by the program
    Running running(dir.path(), {"0", "3", "0", "0"}, {});
    sigaction(SIGHUP, &old, nullptr);
    usleep(2000);
    running.send(SIGHUP);
    const RunResult r = running.wait();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(read_data_file(dir.path()), expected);
}

}  // namespace
