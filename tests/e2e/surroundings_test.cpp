// Whole runs in hostile surroundings: a console that cannot be written, too little memory,
// two runs in one folder, FIFOs in place of the files, crafted slow files, samples far beyond
// full scale and recordings at low sample rates.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "INOUT.h"
#include "e2e_support.h"
#include "float_bits.h"
#include "outcome.h"
#include "pages.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

const std::string kClosingOk = testsupport::closing_message(0);
const std::string kClosingFailed = testsupport::closing_message(1);
const std::string kDefaultEcho = settings_echo(1, 16, 0, 0);

std::vector<std::int16_t> tone(std::size_t count, double amplitude = 9000.0) {
    std::vector<std::int16_t> s(count);
    for (std::size_t n = 0; n < count; ++n)
        s[n] = static_cast<std::int16_t>(amplitude * std::sin(0.05 * static_cast<double>(n)));
    return s;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The data file of an ordinary run on the same recording.
std::string reference_data_file(const Bytes& wave, const std::vector<std::string>& args) {
    TempDir dir;
    write_file(dir / "audio.wav", wave);
    const RunResult r = run_korval(dir.path(), args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return read_data_file(dir.path());
}

// Header frame count and band values of a data file.
struct ParsedData {
    unsigned long frames = 0;
    std::vector<std::vector<double>> records;
};

ParsedData parse(const std::string& text) {
    ParsedData file;
    const std::vector<std::string> lines = lines_of(text);
    if (lines.size() >= 2) file.frames = std::stoul(lines[1]);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        double label;
        in >> label;
        EXPECT_EQ(label, double(i - 1)) << lines[i];
        std::vector<double> values;
        for (double v; in >> v;) values.push_back(v);
        file.records.push_back(values);
    }
    return file;
}

}  // namespace

// ---- The console ----

TEST(Console, AConsoleThatCannotBeWrittenNeitherStopsTheRunNorPassesAsSuccess) {
    const Bytes wave = pcm16Wave(tone(30000));
    const std::vector<std::string> args = {"1", "2", "0", "0"};
    const std::string expected = reference_data_file(wave, args);
    ASSERT_EQ(lines_of(expected).size(), 2u + 17u);
    struct Case {
        const char* name;
        Console console;
        std::string err;
    } cases[] = {
        // Closed: the data file must not become descriptor 1 and get the console text.
        {"closed", Console::Closed, "korval: standard output: Bad file descriptor\n"},
        // A pipe whose reader has gone: SIGPIPE must not end the run.
        {"broken pipe", Console::BrokenPipe, "korval: standard output: Broken pipe\n"},
        // A full disk: the lost console text must not pass as success.
        {"full", Console::Full, "korval: standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        // Under Wine a closed descriptor 1 is the emulator's affair, and the C runtime names
        // a broken pipe "Invalid argument".
        if (runs_under_emulator() && c.console == Console::Closed) continue;
        TempDir dir;
        write_file(dir / "audio.wav", wave);
        RunOptions options;
        options.console = c.console;
        const RunResult r = run_korval(dir.path(), args, options);
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.exit_code, 1) << c.name;
        if (runs_under_emulator()) {
            EXPECT_EQ(r.err.rfind("korval: standard output: ", 0), 0u) << c.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
        EXPECT_EQ(read_data_file(dir.path()), expected) << c.name;
    }
}

// The reason is the console's, whatever reading standard input does to errno afterwards.
TEST(Console, PagesOnABrokenConsoleEndWithStatus1AndTheReason) {
    const std::pair<Console, std::string> consoles[] = {{Console::BrokenPipe, std::strerror(EPIPE)},
                                                        {Console::Full, std::strerror(ENOSPC)}};
    for (const auto& [console, reason] : consoles) {
        for (const char* input : {"0\n", "x", ""}) {
            TempDir dir;
            RunOptions options;
            options.console = console;
            options.input = input;
            const RunResult r = run_korval(dir.path(), {}, options);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exit_code, 1);
            std::string err = r.err;
            err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
            if (runs_under_emulator() && console == Console::BrokenPipe) {
                // Windows' C library reports a closed pipe as EINVAL.
                EXPECT_EQ(err.rfind("korval: standard output: ", 0), 0u) << err;
            } else {
                EXPECT_EQ(err, "korval: standard output: " + reason + "\n") << input;
            }
            EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf"));
        }
    }
}

TEST(Console, AnErrorLineQuotingALineEndStaysOneLine) {
    if (runs_under_emulator()) GTEST_SKIP() << "a Windows command line holds no line ends";
    struct Case {
        std::string word;
        std::string line;
    } cases[] = {
        {"--in\nput=x",
         "Error: unknown option --in?put (options: --levels, --scale, --bands, --video, "
         "--feedback, --fps, --channels, --format, --input, --skip, --output, --onsets, --beats, "
         "--quiet, "
         "--help, "
         "--version).\n"},
        {"--input=a\r\nb.wav",
         "Error: cannot open the input file a??b.wav: there is no such file.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const RunResult r = run_korval(dir.path(), {c.word, "1", "2", "0", "0"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(ends_with(r.err, c.line)) << r.err;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
    }
}

// The settings echo and the progress notice show file names with their control characters
// masked: a name cannot forge an echo line or send escape sequences to the terminal.
TEST(Console, NamesInTheEchoAndTheNoticeShowNoControlCharacters) {
    if (runs_under_emulator()) GTEST_SKIP() << "a Windows command line holds no line ends";
    TempDir dir;
    const std::string input = "song\n Output = other.rtf";
    const std::string output = "out\x1b[2J\x7f.rtf";
    const std::string onsets = "hits\t.txt";
    const std::string beats = "beats\r.txt";
    write_file(dir / input, pcm16Wave(tone(30000)));
    const RunResult r =
        run_korval(dir.path(), {"--input=" + input, "--output=" + output, "--onsets=" + onsets,
                                "--beats=" + beats, "1", "2", "0", "0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("\n Input  = song? Output = other.rtf\n Output = out?[2J?.rtf\n"
                         " Onsets = hits?.txt\n Beats  = beats?.txt\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" Analysing song? Output = other.rtf"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" Writing out?[2J?.rtf"), std::string::npos) << r.err;
    for (const char c : r.err) {
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
            << "a control character " << int(c) << " in " << r.err;
    }
    EXPECT_TRUE(fs::exists(dir / output));
}

// ---- Memory ----

#if defined(__SANITIZE_ADDRESS__)
#define KORVAL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVAL_UNDER_ASAN 1
#endif
#endif

TEST(Memory, TooLittleMemoryEndsInOneErrorLineAndWholeLines) {
#ifdef KORVAL_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer needs far more address space than the program";
#endif
    if (runs_under_emulator()) GTEST_SKIP() << "the limit would reach the emulator";
    const Bytes wave = pcm16Wave(tone(30000));
    const std::vector<std::string> args = {"1", "2", "0", "0"};
    const std::string expected = reference_data_file(wave, args);
    TempDir dir;
    write_file(dir / "audio.wav", wave);
    auto run_with = [&](long long kib) {
        fs::remove(dir / "FFTDATA.rtf");
        RunOptions options;
        options.memory_limit = kib * 1024;
        return run_korval(dir.path(), args, options);
    };

    // The least address space (in 4 KiB steps) in which the run completes.
    long long low = 0, high = 1 << 20;  // KiB
    ASSERT_EQ(run_with(high).exit_code, 0);
    while (high - low > 4) {
        const long long middle = (low + high) / 2;
        (run_with(middle).exit_code == 0 ? high : low) = middle;
    }

    // Below it, down to where the program cannot even be loaded, every run ends cleanly.
    int out_of_memory = 0;
    for (long long kib = high - 4; kib > high - 1024 && kib > 0; kib -= 4) {
        const RunResult r = run_with(kib);
        ASSERT_EQ(r.signal, 0) << kib << " KiB: " << r.out << r.err;
        if (r.exit_code == 127 && r.out.empty()) break;  // the loader gave up
        ASSERT_EQ(r.exit_code, 1) << kib << " KiB: " << r.out << r.err;
        if (!fs::exists(dir / "FFTDATA.rtf")) {
            // Not even the memory set aside for reporting could be had.
            EXPECT_EQ(r.out, "Error: out of memory.\n" + kClosingFailed) << kib << " KiB";
            ++out_of_memory;
            continue;
        }
        ASSERT_EQ(run_problem(r, dir.path()), "") << kib << " KiB: " << r.out;
        if (ends_with(r.out, "Error: out of memory.\n" + kClosingFailed)) ++out_of_memory;
        const std::string data = read_data_file(dir.path());
        EXPECT_EQ(expected.compare(0, data.size(), data), 0) << kib << " KiB: " << data;
    }
    EXPECT_GT(out_of_memory, 0) << "no limit below " << high << " KiB ran out of memory";
}

// ---- Two runs in one folder ----

const char* const kHeldLine =
    "Error: FFTDATA.rtf is held by another program, such as a run still writing it.\n";

TEST(TwoRuns, ADataFileHeldByAnotherRunIsLeftAlone) {
    if (runs_under_emulator()) GTEST_SKIP() << "Windows holds files by share mode, not flock";
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(tone(30000)));
    const std::string before = "\n 3 \n1 \t9 \n";
    write_file(dir / "FFTDATA.rtf", before);
    const int held = open((dir / "FFTDATA.rtf").c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
    close(held);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kHeldLine + kClosingFailed);
    EXPECT_EQ(read_file(dir / "FFTDATA.rtf"), before);
}

TEST(TwoRuns, ASecondRunWhileTheFirstIsHeldIsRefused) {
    // The first run is stopped as soon as it has started its data file; on Windows (under
    // Wine) as on Linux, the second run must then find the file held.
    const std::vector<std::string> args = {"1", "3", "0", "0"};
    for (std::size_t seconds = 20; seconds <= 320; seconds *= 4) {
        const Bytes wave = pcm16Wave(tone(44100 * seconds));
        const std::string expected = reference_data_file(wave, args);
        TempDir dir;
        write_file(dir / "audio.wav", wave);
        Running first(dir.path(), args, {});
        while (first.running() && read_file(dir / "FFTDATA.rtf").empty()) usleep(200);
        first.send(SIGSTOP);
        if (!first.running()) continue;  // done before it could be stopped: a longer one

        const RunResult second = run_korval(dir.path(), {"0", "0", "1", "9"});
        first.send(SIGCONT);
        EXPECT_EQ(second.exit_code, 1);
        EXPECT_EQ(second.out, kHeldLine + kClosingFailed);
        const RunResult r = first.wait();
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(read_data_file(dir.path()), expected);
        return;
    }
    FAIL() << "every first run ended before it could be stopped";
}

TEST(TwoRuns, ASecondRunWhileTheFirstWritesIsRefused) {
    if (runs_under_emulator()) GTEST_SKIP() << "no FIFOs on Windows";
    // The first run writes into a FIFO that is read only after the second run, so it is
    // certainly still writing while the second one starts.
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(tone(44100 * 20)));
    const std::vector<std::string> args = {"1", "3", "0", "0"};
    const std::string expected = reference_data_file(pcm16Wave(tone(44100 * 20)), args);

    const std::string fifo = (dir / "FFTDATA.rtf").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int pipe_size = fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(pipe_size, 0);
    ASSERT_GT(expected.size(), 4u * static_cast<std::size_t>(pipe_size));
    Running first(dir.path(), args, {});
    // Once the first run has written, it fills the pipe and waits, holding the file.
    std::string got;
    char buffer[1024];
    while (got.empty()) {
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        ASSERT_TRUE(first.running() || n > 0);
        usleep(1000);
    }

    const RunResult second = run_korval(dir.path(), {"0", "0", "1", "9"});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.out, kHeldLine + kClosingFailed);
    EXPECT_TRUE(first.running());

    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    const RunResult r = first.wait();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(got, expected);
}

// ---- Links and devices ----

// A data file that is a link to the recording is refused before either is touched.
TEST(Links, ADataFileLinkedToTheRecordingIsRefusedAndBothKeepTheirBytes) {
    const Bytes wave = pcm16Wave(tone(30000));
    for (const bool hard : {true, false}) {
        TempDir dir;
        write_file(dir / "audio.wav", wave);
        if (hard) {
            ASSERT_EQ(link((dir / "audio.wav").c_str(), (dir / "FFTDATA.rtf").c_str()), 0);
        } else {
            ASSERT_EQ(symlink("audio.wav", (dir / "FFTDATA.rtf").c_str()), 0);
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"1", "2", "0", "0"},
              std::vector<std::string>{"--levels=music", "1", "2", "0", "0"}}) {
            const RunResult r = run_korval(dir.path(), args);
            EXPECT_EQ(r.exit_code, 1) << (hard ? "hard " : "symbolic ") << args[0];
            const bool classic = args[0] == "1";
            const std::string& console = classic ? r.out : r.err;
            EXPECT_EQ(console.substr(console.find("Error: ")),
                      "Error: the output file FFTDATA.rtf is the input file.\n" +
                          (classic ? kClosingFailed : std::string()))
                << (hard ? "hard " : "symbolic ") << args[0];
            EXPECT_TRUE(read_file(dir / "audio.wav") == std::string(wave.begin(), wave.end()))
                << (hard ? "hard " : "symbolic ") << args[0];
        }
        // The classic run refuses before anything else, as when its data file is held.
        EXPECT_EQ(run_korval(dir.path(), {"1", "2", "0", "0"}).out,
                  "Error: the output file FFTDATA.rtf is the input file.\n" + kClosingFailed);
    }
}

// A device is written as it is and shared with other programs: it is not locked.
TEST(Devices, ADeviceHeldByAnotherProgramIsWrittenAllTheSame) {
    if (runs_under_emulator()) GTEST_SKIP() << "no device nodes on Windows";
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(tone(30000)));
    // A null device of its own, so that the lock taken here reaches no other program.
    const fs::path null_device = dir / "null";
    if (mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
    }
    const int held = open(null_device.c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const RunResult with_options =
        run_korval(dir.path(), {"--output=" + null_device.string(), "1", "2", "0", "0"});
    ASSERT_EQ(rename(null_device.c_str(), (dir / "FFTDATA.rtf").c_str()), 0);
    const RunResult classic = run_korval(dir.path(), {"1", "2", "0", "0"});
    close(held);
    EXPECT_EQ(with_options.exit_code, 0) << with_options.out;
    EXPECT_EQ(classic.exit_code, 0) << classic.out;
    struct stat info {};
    ASSERT_EQ(stat((dir / "FFTDATA.rtf").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// ---- FIFOs ----

TEST(Fifos, AFifoInPlaceOfEitherFileIsRefusedAtOnce) {
    if (runs_under_emulator()) GTEST_SKIP() << "no FIFOs on Windows";
    struct Case {
        const char* name;
        const char* fifo;
        std::string out;
    } cases[] = {
        {"audio.wav without a writer", "audio.wav",
         kDefaultEcho + "Can't open file for reading.\n" + kClosingFailed},
        {"FFTDATA.rtf without a reader", "FFTDATA.rtf",
         "Error: cannot create FFTDATA.rtf: No such device or address.\n" + kClosingFailed},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (std::string(c.fifo) != "audio.wav")
            write_file(dir / "audio.wav", pcm16Wave(tone(9000)));
        ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0644), 0);
        RunOptions options;
        options.timeout_seconds = 20;  // an open that blocks never returns
        const RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"}, options);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

// ---- Crafted slow files ----

TEST(SlowFiles, ALongDs64TableTakesTimeLinearInTheFile) {
    // 16 000 chunks of unknown size and a table of 16 000 entries: 330 KB that take minutes
    // if every chunk searches the table in the file, entry by entry.
    for (bool entry_first : {false, true}) {
        std::vector<Ds64Entry> table(16000, Ds64Entry{"LIST", 0});
        table[entry_first ? 0 : table.size() - 1] = Ds64Entry{"junk", 0};
        std::vector<Bytes> parts = {chunk("ds64", ds64Body(0, 4096, 2048, table)),
                                    chunk("fmt ", fmt_body(1, 1, 44100, 16))};
        const Bytes unknown = chunk_sized("junk", 0xFFFFFFFFu, {});
        for (int i = 0; i < 16000; ++i) parts.push_back(unknown);
        parts.push_back(chunk_sized("data", 0xFFFFFFFFu, pcm16Bytes(tone(2048))));
        TempDir dir;
        write_file(dir / "audio.wav", riff_wave_sized(parts, 0xFFFFFFFFu, "RF64"));
        RunOptions options;
        options.timeout_seconds = 60;
        const RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"}, options);
        ASSERT_FALSE(r.timed_out);
        // Only the first entries are kept: an entry that far down the table counts as absent.
        EXPECT_EQ(r.exit_code, entry_first ? 0 : 1) << r.out;
        EXPECT_TRUE(ends_with(r.out, entry_first
                                         ? " Frames = 1 \n" + progress_notice() + kClosingOk
                                         : "Error: the file has no data chunk.\n" + kClosingFailed))
            << r.out;
    }
}

// ---- Float samples beyond full scale ----

Bytes float32Wave(const std::vector<float>& samples) {
    Bytes data;
    for (float f : samples) put32(data, bits(f));
    return riff_wave({chunk("fmt ", fmt_body(3, 1, 44100, 32)), chunk("data", data)});
}

TEST(FloatSamples, FarBeyondFullScaleReadAsFullScale) {
    std::vector<float> loud(44100), clipped(44100);
    for (std::size_t n = 0; n < loud.size(); ++n) {
        loud[n] = static_cast<float>(1e33 * std::sin(0.01 * static_cast<double>(n)));
        clipped[n] = loud[n] > 1.0f ? 1.0f : loud[n] < -1.0f ? -1.0f : loud[n];
    }
    for (const char* feedback : {"0", "5"}) {
        const std::vector<std::string> args = {"2", "3", "0", feedback};
        TempDir dir;
        write_file(dir / "audio.wav", float32Wave(loud));
        const RunResult r = run_korval(dir.path(), args);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        const std::string data = read_data_file(dir.path());
        EXPECT_EQ(data, reference_data_file(float32Wave(clipped), args)) << feedback;
        // Decibels of a full-scale block: at most 10 log10((1024 * 32768)^2), about 150.5.
        const ParsedData parsed = parse(data);
        ASSERT_EQ(parsed.records.size(), 25u);
        for (const std::vector<double>& values : parsed.records) {
            ASSERT_EQ(values.size(), 64u);
            for (double v : values) EXPECT_TRUE(v >= -1000.0 && v <= 151.0) << v;
        }
    }
}

// ---- Low sample rates ----

TEST(LowRates, RecordsStopAtTheFrameCountAndOneMore) {
    struct Case {
        std::uint32_t rate;
        std::size_t samples;
        const char* video;
        unsigned long frames;
        std::size_t records;
    } cases[] = {
        // A block longer than a frame: the padded last block spans several frames past the end.
        {1000, 1, "1", 0, 1},
        {8000, 8193, "0", 25, 26},
        {1000, 10000, "0", 250, 251},
        {22050, 6145, "0", 6, 7},
        // Unchanged: the padded last block reaches at most one frame further.
        {44100, 88200, "0", 50, 50},
        {44100, 88200, "1", 59, 60},
        {48000, 48000, "0", 25, 25},
        {48000, 48000, "1", 29, 30},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "audio.wav", pcm16Wave(tone(c.samples), c.rate));
        const RunResult r = run_korval(dir.path(), {"1", "2", c.video, "0"});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        const ParsedData data = parse(read_data_file(dir.path()));
        EXPECT_EQ(data.frames, c.frames) << c.rate << " Hz, " << c.samples;
        EXPECT_EQ(data.records.size(), c.records) << c.rate << " Hz, " << c.samples;
    }
}
