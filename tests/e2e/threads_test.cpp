// Runs on several threads: KORVAL_THREADS caps them, and every count writes the same file and
// console text as one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "synth.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

const std::string kClosingFailed = "\n Program Terminated  \n with errors \n";

// 100 seconds of synthesis: 4307 blocks, enough for eight threads.
Bytes long_recording() { return synth_mono16(44100 * 100, 44100); }

RunResult run_with_threads(const TempDir& dir, const std::vector<std::string>& args,
                           const char* threads) {
    RunOptions options;
    if (threads) options.environment.push_back({"KORVAL_THREADS", threads});
    return run_korval(dir.path(), args, options);
}

TEST(Threads, EveryThreadCountWritesTheOneThreadResult) {
    TempDir dir;
    write_file(dir / "audio.wav", long_recording());
    const std::vector<std::vector<std::string>> settings = {
        {"0", "0", "0", "0"},
        {"1", "2", "1", "3"},
        {"2", "3", "0", "9"},
        {"0", "3", "1", "5"},
        {"--levels=music", "2", "3", "0", "9"},
        {"--levels=music", "--fps=60", "1", "2", "0", "0"}};
    for (const auto& args : settings) {
        const RunResult one = run_with_threads(dir, args, "1");
        ASSERT_EQ(one.exit_code, 0) << one.out;
        const std::string file = read_data_file(dir.path());
        ASSERT_GT(lines_of(file).size(), 2500u);
        for (const char* threads : {"2", "3", "8", "1000", static_cast<const char*>(nullptr)}) {
            const RunResult r = run_with_threads(dir, args, threads);
            std::string name;
            for (const std::string& a : args) name += a + " ";
            name += std::string("KORVAL_THREADS=") + (threads ? threads : "(unset)");
            EXPECT_EQ(r.exit_code, 0) << name;
            EXPECT_EQ(r.out, one.out) << name;
            EXPECT_EQ(read_data_file(dir.path()), file) << name;
        }
    }
}

TEST(Threads, AnythingButAWholeNumberFromOneIsAnError) {
    for (const char* value : {"0", "-1", "two", "2 ", " 2", "+2", "1.5"}) {
        TempDir dir;
        write_file(dir / "audio.wav", riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                                                 chunk("data", Bytes(8192, 1))}));
        write_file(dir / "FFTDATA.rtf", std::string("an earlier run\n"));
        const RunResult r = run_with_threads(dir, {"1", "2", "0", "0"}, value);
        EXPECT_EQ(r.exit_code, 1) << value;
        EXPECT_EQ(r.out, std::string("Error: KORVAL_THREADS must be a whole number of threads "
                                     "from 1 up, not \"") +
                             value + "\".\n" + kClosingFailed)
            << value;
        EXPECT_EQ(read_data_file(dir.path()), "an earlier run\n") << value;
    }
    // Empty counts as not set.
    TempDir dir;
    write_file(dir / "audio.wav", riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                                             chunk("data", Bytes(8192, 1))}));
    EXPECT_EQ(run_with_threads(dir, {"1", "2", "0", "0"}, "").exit_code, 0);
}

}  // namespace
