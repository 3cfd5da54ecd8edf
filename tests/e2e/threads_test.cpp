// Runs on several threads: KORVAL_THREADS caps them, and every count writes the same file and
// console text as one thread.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "groove.h"
#include "synth.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// Each run happens in a temporary folder, and what it prints and writes is compared as whole
// strings. The equality test takes a one-thread run as its reference and repeats it with other
// counts; the error test checks that a refused count keeps the earlier data file. Where the
// allocation shim is built in, a last test counts the threads started inside CPU-limited cgroups.
// There the cgroup must exist before the program starts and outlive it, so the run is started
// through a shell that joins the group first.
const std::string kClosingFailed = "\n Program Terminated  \n with errors \n";

// 100 seconds of synthesis: 4307 blocks, enough for eight threads.
Bytes long_recording() { return synth_mono16(44100 * 100, 44100); }

// A null `threads` adds no KORVAL_THREADS entry to the options, while "" adds an empty one; the
// tests use both.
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
        // Guards against comparing trivial files: at 25 records a second, 100 seconds give 2500
        // records, and the two header lines bring the file to 2502.
        ASSERT_GT(lines_of(file).size(), 2500u);
        // The cast is needed because a bare nullptr has another type than the string literals, and
        // the list's type could not be deduced.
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

// The onsets and beats: on one thread from the records' reads, on a few threads by a pass of
// their own after the records, on every core beside them; the same files and console each
// way, for a whole recording, one cut short (its data chunk claims more) and a stereo one
// whose channels music levels read apart (mixed by power, or each in bands of its own).
TEST(Threads, EveryThreadCountWritesTheOneThreadOnsetsAndBeats) {
    TempDir dir;
    groovetest::GrooveShape shape;
    shape.bars = 16;
    const std::vector<std::int16_t> samples = groovetest::make_groove(shape).samples;
    const Bytes whole = pcm16Wave(samples);
    const Bytes cut(whole.begin(), whole.end() - 100001);
    // The right channel softer and 300 samples late.
    std::vector<std::int16_t> pairs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        pairs.push_back(samples[i]);
        pairs.push_back(static_cast<std::int16_t>(i >= 300 ? samples[i - 300] / 3 : 0));
    }
    const Bytes stereo =
        riff_wave({chunk("fmt ", fmt_body(1, 2, 44100, 16)), chunk("data", pcm16Bytes(pairs))});
    const struct {
        const char* what;
        const Bytes* wave;
        std::vector<std::string> args;
    } cases[] = {
        {"whole, music", &whole, {"--levels=music", "1", "2", "0", "0"}},
        {"whole, classic", &whole, {"--levels=classic", "1", "2", "0", "0"}},
        {"cut, music", &cut, {"--levels=music", "1", "2", "0", "0"}},
        {"cut, classic", &cut, {"--levels=classic", "1", "2", "0", "0"}},
        {"stereo, music by power", &stereo, {"--levels=music"}},
        {"stereo, each channel", &stereo, {"--levels=music", "--channels=each", "--format=json"}},
    };
    for (const auto& c : cases) {
        write_file(dir / "audio.wav", *c.wave);
        std::vector<std::string> args = {"--fps=24", "--onsets=on.txt", "--beats=beats.txt",
                                         "--output=FFTDATA.rtf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult one = run_with_threads(dir, args, "1");
        ASSERT_EQ(one.exit_code, 0) << c.what << one.err;
        EXPECT_EQ(one.err.find("Warning: ") != std::string::npos, c.wave == &cut) << one.err;
        const std::string data = read_data_file(dir.path());
        const std::string onsets = testsupport::read_file(dir / "on.txt");
        const std::string beats = testsupport::read_file(dir / "beats.txt");
        ASSERT_GT(lines_of(onsets).size(), 40u) << c.what;
        ASSERT_GT(lines_of(beats).size(), 40u) << c.what;
        for (const char* threads : {"2", "5", static_cast<const char*>(nullptr)}) {
            const std::string name =
                std::string(c.what) + " KORVAL_THREADS=" + (threads ? threads : "(unset)");
            const RunResult r = run_with_threads(dir, args, threads);
            EXPECT_EQ(r.exit_code, 0) << name;
            EXPECT_EQ(r.err, one.err) << name;
            EXPECT_EQ(read_data_file(dir.path()), data) << name;
            EXPECT_EQ(testsupport::read_file(dir / "on.txt"), onsets) << name;
            EXPECT_EQ(testsupport::read_file(dir / "beats.txt"), beats) << name;
        }
    }
}

TEST(Threads, AnythingButAWholeNumberFromOneIsAnError) {
    // "2 ", " 2" and "+2" are here because strtol-style parsing would take each as 2.
    for (const char* value : {"0", "-1", "two", "2 ", " 2", "+2", "1.5"}) {
        TempDir dir;
        // A valid recording of 4096 samples, so the thread count is the only thing to refuse.
        write_file(dir / "audio.wav", riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                                                 chunk("data", Bytes(8192, 1))}));
        write_file(dir / "FFTDATA.rtf", std::string("an earlier run\n"));
        const RunResult r = run_with_threads(dir, {"1", "2", "0", "0"}, value);
        EXPECT_EQ(r.exit_code, 1) << value;
        // The whole output is compared, so the refusal must come before any settings echo.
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

#ifdef KORVAL_FAIL_ALLOC_SHIM
// A cgroup of its own with a CPU quota, where this system lets the tests make one; removed
// when it goes.
class QuotaCgroup {
public:
    explicit QuotaCgroup(long long quota_us) {
        const std::string name =
            "korval-test-" + std::to_string(getpid()) + "-" + std::to_string(quota_us);
        for (const char* v1 : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
            // Only the quota is written here, so the share relies on the kernel's default period
            // of 100000 microseconds.
            if (!fs::exists(fs::path(v1) / "cpu.cfs_quota_us")) continue;
            if (make(fs::path(v1) / name, "cpu.cfs_quota_us", std::to_string(quota_us))) return;
        }
        std::ifstream controls("/sys/fs/cgroup/cgroup.subtree_control");
        std::string words;
        std::getline(controls, words);
        // The blanks around both strings make this match a whole word: "cpuset io" does not count
        // as having cpu.
        if ((" " + words + " ").find(" cpu ") != std::string::npos) {
            make("/sys/fs/cgroup/" + name, "cpu.max", std::to_string(quota_us) + " 100000");
        }
    }
    // A cgroup folder goes by rmdir although it shows control files, but only once no process is
    // left in it.
    ~QuotaCgroup() {
        if (!folder_.empty()) rmdir(folder_.c_str());
    }
    const fs::path& folder() const { return folder_; }

private:
    // Stream errors go unnoticed here, so the quota is read back to learn whether the kernel took
    // it. Only the part before the blank is compared: "250000" for "250000 100000". `folder_` is
    // set on success alone, so an empty one means no cgroup.
    bool make(const fs::path& folder, const char* file, const std::string& value) {
        std::error_code ec;
        if (!fs::create_directory(folder, ec)) return false;
        std::ofstream(folder / file) << value << "\n";
        std::ifstream back(folder / file);
        std::string got;
        std::getline(back, got);
        if (got.rfind(value.substr(0, value.find(' ')), 0) != 0) {
            rmdir(folder.c_str());
            return false;
        }
        folder_ = folder;
        return true;
    }
    fs::path folder_;
};

// The threads a run in `cgroup` (none: this one) starts, as the shim counts them.
int threads_started(const TempDir& dir, const fs::path& cgroup) {
    const fs::path probe = dir / "probe.txt";
    fs::remove(probe);
    std::string command = "cd '" + dir.path().string() + "' && ";
    // exec keeps the shell's process number, so the program is inside the cgroup from its first
    // instruction.
    if (!cgroup.empty()) command += "echo $$ > '" + (cgroup / "cgroup.procs").string() + "' && ";
    const char* const binary = std::getenv("KORVAL_BINARY");
    command += "KORVAL_ALLOC_PROBE='" + probe.string() + "' LD_PRELOAD='" + KORVAL_FAIL_ALLOC_SHIM +
               "' exec '" + (binary ? binary : KORVAL_BINARY) + "' 2 3 1 9 > /dev/null";
    if (std::system(command.c_str()) != 0) return -1;  // $$: the shell that becomes the run
    std::ifstream in(probe);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}
#endif

// A CPU quota of one processor leaves one thread, whatever the affinity mask says.
TEST(Threads, ACgroupQuotaOfOneProcessorRunsOnOneThread) {
#ifndef KORVAL_FAIL_ALLOC_SHIM
    GTEST_SKIP() << "no allocation shim to count the threads";
#else
    if (runs_under_emulator()) GTEST_SKIP() << "cgroups are Linux's";
    TempDir dir;
    write_file(dir / "audio.wav", long_recording());
    // Without a quota there must be several threads, or a count of none under the quota would
    // prove nothing. A failed run, -1, skips the test too.
    if (threads_started(dir, {}) < 2) GTEST_SKIP() << "fewer than two threads without a quota";
    QuotaCgroup one(100000), two_and_a_half(250000);
    if (one.folder().empty() || two_and_a_half.folder().empty()) {
        GTEST_SKIP() << "cannot make a cgroup with a CPU quota here";
    }
    EXPECT_EQ(threads_started(dir, one.folder()), 0);  // the run works on its own thread
    // 250000 of every 100000 microseconds is 2.5 processors, which is rounded up to three threads.
    EXPECT_EQ(threads_started(dir, two_and_a_half.folder()), 3);
#endif
}

}  // namespace
