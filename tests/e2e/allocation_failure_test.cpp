// Runs in which one allocation fails, swept over the allocations around the start of the
// worker threads (the shim fail_alloc.so, preloaded): every run ends, either completed with
// the data file of an ordinary run or with "Error: out of memory." and whole lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

#ifdef KORVAL_FAIL_ALLOC_SHIM
constexpr const char* kShim = KORVAL_FAIL_ALLOC_SHIM;
#else
constexpr const char* kShim = nullptr;
#endif

// Why the shim cannot serve here, or nullptr when it can.
const char* shim_unusable() {
    if (kShim == nullptr) return "no allocation-failure shim on this system";
    if (runs_under_emulator()) return "LD_PRELOAD would reach the emulator";
    if (kSanitized) return "the sanitizers' allocator replaces malloc";
    return nullptr;
}

// A run in which allocation number n fails.
RunOptions failing_allocation(unsigned long n) {
    RunOptions options;
    options.environment = {{"LD_PRELOAD", kShim}, {"KORVAL_FAIL_ALLOC", std::to_string(n)}};
    options.timeout_seconds = 60;
    return options;
}

// 1100 seconds at 8000 Hz: 8593 blocks, enough for 16 threads, and more chunks of records
// than the ring has slots, so the workers wait for the sink.
Bytes long_quiet_recording() {
    std::vector<std::int16_t> samples(8000 * 1100);
    std::uint32_t noise = 77;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        noise = noise * 1664525u + 1013904223u;
        samples[n] = static_cast<std::int16_t>(6000.0 * std::sin(0.05 * static_cast<double>(n)) +
                                               static_cast<double>(noise >> 21) - 1024.0);
    }
    return pcm16Wave(samples, 8000);
}

// The allocation counts at which the threads of a run were created.
std::vector<unsigned long> thread_starts(const fs::path& dir,
                                         const std::vector<std::string>& args) {
    const fs::path probe = dir / "probe.txt";
    fs::remove(probe);
    RunOptions options;
    options.environment = {{"LD_PRELOAD", kShim}, {"KORVAL_ALLOC_PROBE", probe.string()}};
    const RunResult r = run_korval(dir, args, options);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::istringstream in(read_file(probe));
    std::vector<unsigned long> starts;
    for (unsigned long n; in >> n;) starts.push_back(n);
    return starts;
}

TEST(AllocationFailure, EveryFailureAsTheThreadsStartEndsTheRun) {
    if (const char* why = shim_unusable()) GTEST_SKIP() << why;
    TempDir dir;
    write_file(dir / "audio.wav", long_quiet_recording());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"2", "3", "1", "9"},
          std::vector<std::string>{"--levels=music", "2", "3", "1", "9"}}) {
        std::string name;
        for (const std::string& a : args) name += a + " ";
        const RunResult reference = run_korval(dir.path(), args);
        ASSERT_EQ(reference.exit_code, 0) << reference.out;
        const std::string expected = read_data_file(dir.path());

        const std::vector<unsigned long> starts = thread_starts(dir.path(), args);
        if (starts.size() < 2) GTEST_SKIP() << name << "starts " << starts.size() << " thread(s)";
        // From before the first thread to a little after the last one.
        const unsigned long first = starts.front() > 20 ? starts.front() - 20 : 1;
        const unsigned long last = starts.back() + 20;
        int completed = 0, out_of_memory = 0;
        for (unsigned long n = first; n <= last; ++n) {
            const RunOptions options = failing_allocation(n);
            const RunResult r = run_korval(dir.path(), args, options);
            ASSERT_FALSE(r.timed_out) << name << "N = " << n << " hangs";
            ASSERT_EQ(run_problem(r, dir.path()), "") << name << "N = " << n << ": " << r.out;
            const std::string data = read_data_file(dir.path());
            if (r.exit_code == 0) {
                ++completed;
                EXPECT_TRUE(data == expected)
                    << name << "N = " << n << ": " << data.size() << " bytes";
            } else {
                ++out_of_memory;
                // A run with options tells it on standard error.
                const std::string& console = args[0].rfind("--", 0) == 0 ? r.err : r.out;
                EXPECT_NE(console.find("\nError: out of memory.\n"), std::string::npos)
                    << name << "N = " << n << ": " << console;
                EXPECT_EQ(expected.compare(0, data.size(), data), 0) << name << "N = " << n;
            }
        }
        RecordProperty(name + "threads", static_cast<int>(starts.size()));
        RecordProperty(name + "first", static_cast<int>(first));
        RecordProperty(name + "last", static_cast<int>(last));
        RecordProperty(name + "completed", completed);
        RecordProperty(name + "out_of_memory", out_of_memory);
        EXPECT_GT(completed, 0) << name;
    }
}

// The first allocations of a classic run, where the recording is opened: a failure there is
// reported as memory running out, never as a file that cannot be opened.
TEST(AllocationFailure, AFailureAsTheRecordingOpensIsOutOfMemory) {
    if (const char* why = shim_unusable()) GTEST_SKIP() << why;
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(std::vector<std::int16_t>(44100, 1000), 44100));
    for (unsigned long n = 1; n <= 40; ++n) {
        const RunOptions options = failing_allocation(n);
        const RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"}, options);
        ASSERT_FALSE(r.timed_out) << "N = " << n << " hangs";
        EXPECT_EQ(r.out.find("Can't open file for reading."), std::string::npos)
            << "N = " << n << ": " << r.out;
        if (r.exit_code != 0) {
            EXPECT_NE(r.out.find("Error: out of memory."), std::string::npos)
                << "N = " << n << ": " << r.out;
        }
    }
}

}  // namespace
