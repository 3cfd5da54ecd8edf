// Runs interrupted by SIGINT, SIGTERM and SIGHUP at random moments: each ends with its data
// file cut at a whole line, one error line naming the signal, and the status 128 + its
// number; or, when the signal came after the last line, as a completed run; or, when it came
// before the program set its handlers, killed before the data file was touched.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "interruption.h"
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

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Interruption, InterruptedRunsEndOnAWholeLineWithTheSignalsStatus) {
    if (runs_under_emulator()) GTEST_SKIP() << "the signals would reach the emulator";
    TempDir dir;
    write_file(dir / "audio.wav", long_recording());
    const std::vector<std::vector<std::string>> settings = {{"0", "3", "0", "0"},
                                                            {"--levels=music", "2", "3", "1", "9"}};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::mt19937 random(2323);
    int interrupted = 0, completed = 0, early = 0;
    for (const std::vector<std::string>& args : settings) {
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(run_korval(dir.path(), args).exit_code, 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - begin);
        const std::string expected = read_data_file(dir.path());
        std::uniform_int_distribution<long> delay(0, took.count());
        std::string before = expected;  // the data file as the run before left it
        for (int run = 0; run < 150; ++run) {
            const int signal = signals[run % 3];
            Running running(dir.path(), args, {});
            usleep(static_cast<useconds_t>(delay(random)));
            running.send(signal);
            const RunResult r = running.wait();
            const std::string name =
                args[0] + " run " + std::to_string(run) + " " + std::to_string(signal) + ": ";
            ASSERT_FALSE(r.timed_out) << name;
            const std::string data = read_data_file(dir.path());
            if (r.signal != 0) {
                // Before the handlers were set: the file must not have been touched yet.
                ++early;
                EXPECT_EQ(r.signal, signal) << name;
                EXPECT_TRUE(data == before) << name << "a killed run touched the file";
                continue;
            }
            if (r.exit_code == 0) {
                ++completed;
                EXPECT_TRUE(data == expected) << name << data.size() << " bytes";
                before = data;
                continue;
            }
            ++interrupted;
            // The error line, alone or after what the run printed before it; a run with
            // options prints it last, on standard error.
            const bool classic = args[0].rfind("--", 0) != 0;
            const std::string& console = classic ? r.out : r.err;
            EXPECT_EQ(r.exit_code, interruption_status(signal)) << name << console;
            const std::string last =
                interruption_line(signal) + "\n" + (classic ? testsupport::closing_message(1) : "");
            EXPECT_TRUE(console == last || ends_with(console, "\n" + last)) << name << console;
            ASSERT_TRUE(data.empty() || data.back() == '\n') << name << "a torn last line";
            EXPECT_EQ(expected.compare(0, data.size(), data), 0) << name;
            before = data;
        }
    }
    RecordProperty("interrupted", interrupted);
    RecordProperty("completed", completed);
    RecordProperty("ended_before_the_handlers", early);
    EXPECT_GT(interrupted, 100);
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
