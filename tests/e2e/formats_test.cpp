// Whole runs with --format=csv and --format=json: the same numbers as the data file, read by
// Python's csv and json modules; a failed or killed JSON run leaves its target as it was.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "outcome.h"
#include "record_formats.h"
#include "records_head.h"
#include "usage.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// A mix of a tone that rises, a few bass notes and clicks, quiet enough in places that
// decibel values go negative.
std::vector<std::int16_t> song(std::size_t count) {
    // The sum peaks at 6000 + 4000 + 12000 = 22000, inside the 16-bit range, so the cast at the
    // end of the loop cannot overflow. Raising an amplitude has to keep that sum below 32768.
    std::vector<std::int16_t> s(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n);
        double v = 6000.0 * std::sin(0.0001 * t * t / 4000.0) + 4000.0 * std::sin(0.01 * t);
        // A click lasts 40 samples and comes every 11025 samples, four times a second at 44100 Hz.
        if (n % 11025 < 40) v += 12000.0;
        // Every third block of 22050 samples is scaled down to almost nothing: even a peak of
        // 22000 becomes 2.2 and is cut to 2. The first such block starts at sample 44100, so a
        // recording has to be longer than that to hold a quiet part.
        if ((n / 22050) % 3 == 2) v *= 1e-4;
        s[n] = static_cast<std::int16_t>(v);
    }
    return s;
}

// Runs an empty program, so only an interpreter that starts and exits with 0 counts. Its output is
// thrown away to keep the test log readable.
bool have_python() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

// Reads the three files with Python's own modules and compares them; "ok" or what differs.
const char kCheck[] = R"(import csv, json, math, sys
text, csv_path, json_path = sys.argv[1:4]
with open(text, encoding="ascii") as f:
    lines = f.read().splitlines()
header = int(lines[1])
records = [l.split() for l in lines[2:] if l.strip()]
labels = [int(r[0]) for r in records]
values = [[int(v) for v in r[1:]] for r in records]
with open(csv_path, newline="", encoding="ascii") as f:
    rows = list(csv.reader(f))
bands = len(values[0])
with open(json_path, encoding="ascii") as f:
    d = json.load(f)
edges = d["band_edges_hz"]
assert len(edges) == bands + 1, "band edges"
names = ["band_%d_%d_%dhz" % (i, math.floor(edges[i - 1] + 0.5), math.floor(edges[i] + 0.5))
         for i in range(1, bands + 1)]
music = d["levels"] == "music"
# Music levels end each row with the frame's level, which the JSON holds in "level".
assert rows[0] == ["frame", "time_s"] + names + (["level"] if music else []), rows[0]
assert [int(r[0]) for r in rows[1:]] == labels, "frames"
end = -1 if music else None
assert [[int(v) for v in r[2:end]] for r in rows[1:]] == values, "csv values"
assert d["records"] == values, "json values"
if music:
    assert [int(r[-1]) for r in rows[1:]] == d["level"], "levels"
    assert all(0 <= v <= 255 for v in d["level"]) and max(d["level"]) > 0, "level range"
else:
    assert "level" not in d, "classic levels have no level"
assert d["frame_count"] == header, "frame count"
assert d["bands"] == bands, "bands"
num, den = d["frame_rate"]["num"], d["frame_rate"]["den"]
assert d["frame_rate"]["fps"] == num / den, "fps"
times = [float(r[1]) for r in rows[1:]]
assert times == [i * den / num for i in range(len(times))], "times"
for r in csv.DictReader(open(csv_path, newline="")):
    assert int(r[names[-1]]) == values[int(r["frame"]) - 1][-1]
print("ok")
)";

// The verdict travels as text: both output streams of the script go to check.txt, so a failed
// assertion comes back as Python's traceback and shows up in the caller's comparison with "ok\n".
// The three data files must already be in the folder under the fixed names data.rtf, data.csv and
// data.json.
std::string python_check(const fs::path& dir) {
    write_file(dir / "check.py", std::string(kCheck));
    const std::string command =
        "cd '" + dir.string() +
        "' && python3 check.py data.rtf data.csv data.json > check.txt 2>&1";
    // The exit status is not needed, since a script that fails never reaches its last line, which
    // prints "ok".
    std::system(command.c_str());
    return read_file(dir / "check.txt");
}

// A text file with its line ends as LF, whichever program wrote it.
std::string read_text(const fs::path& path) {
    std::string text = read_file(path);
    // remove only moves the kept characters to the front; erase then cuts off the leftover tail.
    // Every carriage return goes, not just those before a line feed.
    if (crlf_platform()) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The size test comes first because the subtraction is unsigned: with a text shorter than the tail
// it would wrap round to a huge offset and compare would throw.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Takes args by value, so the caller's list stays as it was and can be extended again for the next
// run. The added words go last, which keeps the four plain words after "--" at the end of the
// command line.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

// Each setting is run three times, once per output format, into the same folder. The data file
// serves as the reference for the other two, so all three runs must share the recording and the
// setting; the next setting overwrites the files.
TEST(Formats, CsvAndJsonHoldTheNumbersOfTheDataFile) {
    if (!have_python()) GTEST_SKIP() << "no python3";
    const std::vector<std::vector<std::string>> settings = {
        {"--scale=decibels", "--bands=8"},  // negative values
        {"--scale=amplitude", "--bands=64", "--video=ntsc", "--feedback=5"},
        {"--levels=music", "--bands=16", "--fps=24"},
        {"--levels=music", "--fps=30000/1001", "--bands=64", "--feedback=9"},
        {"--fps=1000", "--", "0", "1", "0", "2"},  // more records than frames
    };
    for (std::uint32_t rate : {44100u, 48000u}) {
        TempDir dir;
        write_file(dir / "song.wav", pcm16Wave(song(rate * 7), rate));
        for (const auto& s : settings) {
            const std::vector<std::string> files = {"--input=song.wav"};
            RunResult r = run_korval(dir.path(), with(with(files, {"--output=data.rtf"}), s));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            r = run_korval(dir.path(), with(with(files, {"--format=csv", "--output=data.csv"}), s));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            // The report is looked for on the error stream as one block, which pins the order of
            // the three lines as well as their wording.
            EXPECT_NE(r.err.find(" Format = CSV \n Input  = song.wav\n Output = data.csv\n"),
                      std::string::npos)
                << r.err;
            r = run_korval(dir.path(),
                           with(with(files, {"--format=json", "--output=data.json"}), s));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.err.find(" Format = JSON \n"), std::string::npos) << r.err;
            // An empty list means that the JSON run left no staged file behind once it ended.
            EXPECT_EQ(part_files(dir.path()), "");
            EXPECT_EQ(python_check(dir.path()), "ok\n") << rate << " " << s.front();
        }
    }
}

TEST(Formats, JsonDescribesTheRun) {
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(song(48000 * 3), 48000));
    RunResult r = run_korval(dir.path(), {"--levels=music", "--bands=8", "--video=ntsc",
                                          "--feedback=1", "--format=json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 3 seconds at 30000/1001 frames a second make 89.91 frames, and only the 89 whole ones count.
    EXPECT_NE(r.err.find(" Frames = 89 \n"), std::string::npos) << r.err;
    std::string json = read_text(dir / "FFTDATA.json");
    std::string edges;
    // The expected edges come from the program's own functions, joined with ", ". This pins where
    // and how they are written in the document, not whether the edge values themselves are right.
    for (double hz : music_band_edges_hz(48000, 8))
        edges += (edges.empty() ? "" : ", ") + json_number(hz);
    // The literal fixes the order, the spacing and the spelling of the fields, up to the bracket
    // that opens the first record. With music levels the scale is null and --feedback=1 appears as
    // 0.1, so neither field simply repeats an option.
    const std::string head = std::string("{\n  \"program\": \"korval\",\n  \"version\": \"") +
                             program_version() +
                             "\",\n  \"levels\": \"music\",\n  \"scale\": null,\n"
                             "  \"frame_rate\": {\"num\": 30000, \"den\": 1001, \"fps\": "
                             "29.97002997002997},\n  \"sample_rate\": 48000,\n  \"bands\": 8,\n"
                             "  \"band_edges_hz\": [" +
                             edges +
                             "],\n  \"feedback\": 0.1,\n  \"frame_count\": 89,\n  \"records\": [\n"
                             "    [";
    EXPECT_EQ(json.substr(0, head.size()), head);
    EXPECT_NE(json.find("]\n  ],\n  \"level\": ["), std::string::npos)
        << json.substr(json.size() - 40);
    EXPECT_TRUE(ends_with(json, "]\n}\n")) << json.substr(json.size() - 40);
    // Eight bands need nine edges, because neighbours share one.
    EXPECT_EQ(music_band_edges_hz(48000, 8).size(), 9u);

    // The same recording with the four plain words and no --levels option is expected to give
    // classic levels; its 3 seconds at 25 frames a second make 75 frames.
    r = run_korval(dir.path(), {"--format=json", "--output=c.json", "2", "0", "0", "9"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    json = read_text(dir / "c.json");
    // Each piece runs to the comma and line end, so a longer number cannot pass for the expected
    // one: "bands": 80 would not match. The pieces are searched for one by one, so their order is
    // not checked here.
    for (const char* field : {"\"levels\": \"classic\",\n", "\"scale\": \"decibels\",\n",
                              "\"frame_rate\": {\"num\": 25, \"den\": 1, \"fps\": 25},\n",
                              "\"bands\": 8,\n", "\"feedback\": 45,\n", "\"frame_count\": 75,\n"}) {
        EXPECT_NE(json.find(field), std::string::npos) << field;
    }
    // Classic bands give their edges too: the even split of the bins.
    std::string classic_edges;
    for (double hz : classic_band_edges_hz(48000, 8))
        classic_edges += (classic_edges.empty() ? "" : ", ") + json_number(hz);
    EXPECT_NE(json.find("\"band_edges_hz\": [" + classic_edges + "],\n"), std::string::npos)
        << json.substr(0, 400);

    // No frames: an empty records array, a whole document all the same.
    write_file(dir / "short.wav", pcm16Wave(std::vector<std::int16_t>(100, 5)));
    r = run_korval(dir.path(), {"--format=json", "--input=short.wav", "--output=e.json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    json = read_text(dir / "e.json");
    // Two endings are accepted for a recording too short for a frame: one record of zeros with
    // level 0, or two empty arrays. In both cases frame_count is 0 and the brackets are closed.
    EXPECT_TRUE(
        ends_with(json,
                  "\"frame_count\": 0,\n  \"records\": [\n    [0, 0, 0, 0, 0, 0, "
                  "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                  "0, 0, 0, 0, 0]\n  ],\n  \"level\": [0]\n}\n") ||
        ends_with(json, "\"frame_count\": 0,\n  \"records\": [\n  ],\n  \"level\": []\n}\n"))
        << json;
}

// The two formats keep different promises when writing fails. JSON must leave the old target byte
// for byte as it was and remove its staged file, while CSV may leave a shortened file, provided
// that it ends after a whole row.
TEST(Formats, AFailedRunLeavesAnOldJsonFileAsItWasAndCsvWithWholeRows) {
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(song(44100 * 4)));
    const std::string before = "{\"old\": true}\n";
    // Under an emulator the limit reaches the emulator's own files as well.
    for (long long limit : {1000LL, 2000LL, 5000LL}) {
        if (runs_under_emulator()) break;
        // Written afresh for each limit, so that every round starts from the same old document.
        write_file(dir / "FFTDATA.json", before);
        RunOptions options;
        options.file_size_limit = limit;
        RunResult r = run_korval(dir.path(), {"--format=json", "--bands=64"}, options);
        // Hitting the limit has to surface as an ordinary error with exit code 1, and the error
        // output must also satisfy outcome_problem.
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << limit << "\n" << r.err;
        EXPECT_EQ(read_file(dir / "FFTDATA.json"), before) << limit;
        EXPECT_EQ(part_files(dir.path()), "") << limit;

        r = run_korval(dir.path(), {"--format=csv", "--bands=64"}, options);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::string csv = read_text(dir / "FFTDATA.csv");
        EXPECT_LE(csv.size(), static_cast<std::size_t>(limit));
        // An empty file is allowed, as the limit may strike before a row is out. It also has to be
        // excluded here because back() on an empty string is undefined.
        if (!csv.empty()) {
            EXPECT_EQ(csv.back(), '\n') << limit;
        }
        for (const std::string& line : lines_of(csv)) {
            // frame, time, 64 bands and the level.
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 66) << line;
        }
    }
    // A recording that cannot be read: neither file is touched, nothing is left beside them.
    write_file(dir / "FFTDATA.json", before);
    const RunResult r = run_korval(dir.path(), {"--format=json", "--input=missing.wav"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(dir / "FFTDATA.json"), before);
    EXPECT_EQ(part_files(dir.path()), "");
}

// A first run that is left to finish gives both the reference document and the time scale. Eight
// more runs are then killed at growing delays, and whatever they leave is compared with the
// reference.
TEST(Formats, AKilledJsonRunNeverLeavesAHalfDocument) {
    if (runs_under_emulator()) GTEST_SKIP() << "the signal would reach the emulator";
    TempDir dir;
    // Four minutes of sound, 10,584,000 samples, so that a run lasts long enough for a kill to
    // land inside it.
    write_file(dir / "audio.wav", pcm16Wave(song(44100 * 240)));
    const std::vector<std::string> args = {"--levels=music", "--bands=64", "--format=json"};
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(run_korval(dir.path(), args).exit_code, 0);
    // The kills spread over the time a whole run takes here (slower under a sanitizer or on a
    // loaded machine), so that some land while the document is written.
    const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - began)
                               .count();
    const std::string whole = read_file(dir / "FFTDATA.json");
    int killed_while_writing = 0;
    for (int eighth = 0; eighth < 8; ++eighth) {
        // The delays go from 0 to seven eighths of the measured time: a run of 800000 microseconds
        // gives 0, 100000 and so on up to 700000. Multiplying before dividing keeps the fraction.
        const long long delay_us = whole_run * eighth / 8;
        // Without this, the document of an earlier run could pass for the output of this one.
        fs::remove(dir / "FFTDATA.json");
        Running run(dir.path(), args, {});
        usleep(static_cast<useconds_t>(delay_us));
        // This has to be asked before the signal, since afterwards the process is gone in either
        // case.
        const bool was_running = run.running();
        run.send(SIGKILL);
        // The files are looked at only after the process has ended, when it can no longer change
        // them.
        run.wait();
        // The target is absent, empty (held for the run) or whole; the staged file, if any,
        // is a part of it.
        if (fs::exists(dir / "FFTDATA.json")) {
            const std::string target = read_file(dir / "FFTDATA.json");
            EXPECT_TRUE(target.empty() || target == whole) << delay_us;
        }
        const std::string parts = part_files(dir.path());
        if (!parts.empty()) {
            // part_files ends each path with a line feed, so one line feed means exactly one
            // staged file. The next line strips it to get the path.
            ASSERT_EQ(std::count(parts.begin(), parts.end(), '\n'), 1) << parts;
            const fs::path left = parts.substr(0, parts.size() - 1);
            const std::string part = read_file(left);
            // Removed once read, so that the next round does not count this file as its own.
            fs::remove(left);
            // A staged file must be strictly shorter than the whole document and match its
            // beginning, which shows that it was cut off and not garbled.
            EXPECT_LT(part.size(), whole.size()) << delay_us;
            EXPECT_EQ(whole.compare(0, part.size(), part), 0) << delay_us;
            killed_while_writing += was_running;
        }
    }
    // If no kill met a staged file, the checks above never ran and the test would have shown
    // nothing.
    EXPECT_GT(killed_while_writing, 0) << "no run was killed while writing";
}

// The lock is on the target itself, whatever the format.
TEST(Formats, TheLockHoldsForCsvAndForJson) {
    if (runs_under_emulator()) GTEST_SKIP() << "Windows holds files by share mode, not flock";
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(song(44100)));
    const std::string before = "frame,time_s\n";
    for (const char* held_name : {"song.csv", "song.json"}) {
        write_file(dir / held_name, before);
        // Opened without O_TRUNC, so holding the file does not alter the contents that are
        // compared later.
        const int held = open((dir / held_name).c_str(), O_WRONLY);
        ASSERT_GE(held, 0);
        // LOCK_NB makes the call fail at once instead of waiting if the lock cannot be had.
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        const bool csv = std::string(held_name) == "song.csv";
        const RunResult r =
            run_korval(dir.path(), {csv ? "--format=csv" : "--format=json",
                                    csv ? "--output=song.csv" : "--output=song.json"});
        close(held);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(std::string("Error: ") + held_name +
                             " is held by another program, such as a run still writing it."),
                  std::string::npos)
            << r.err;
        // The old contents must survive, so a run may not truncate its target before it has the
        // lock.
        EXPECT_EQ(read_file(dir / held_name), before);
        EXPECT_EQ(part_files(dir.path()), "");
    }
}

TEST(Formats, JsonIntoAPipeIsWrittenDirectly) {
    if (runs_under_emulator()) GTEST_SKIP() << "no FIFOs on Windows";
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(song(44100 * 2)));
    ASSERT_EQ(mkfifo((dir / "out.json").c_str(), 0600), 0);
    // The pipe has its reader before the run starts, so the run finds it however the threads
    // are scheduled; the reader drains it until the run has ended and nothing is left.
    const int fd = open((dir / "out.json").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string got;
    std::atomic<bool> ended{false};
    // The pipe has to be drained while the run is going: it holds a limited amount, and run_korval
    // returns only after the program has ended, so a longer document would block both. Only this
    // thread touches got until the join.
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            // The timeout of 50 milliseconds lets the loop notice the end of the run even when
            // nothing more arrives.
            poll(&ready, 1, 50);
            // Gives 0 while no writer has the pipe open and -1 while one has it open but nothing
            // is waiting. Neither means the end by itself, hence the look at ended.
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            } else if (ended) {
                break;
            }
        }
    });
    const RunResult r = run_korval(dir.path(), {"--format=json", "--output=out.json"});
    ended = true;
    // Joining comes before closing, as the thread still reads from fd, and before the checks,
    // which read got.
    reader.join();
    close(fd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(part_files(dir.path()), "");
    // A staged file renamed onto the target would have replaced the pipe with a regular file.
    EXPECT_TRUE(fs::is_fifo(dir / "out.json"));
    EXPECT_EQ(got.rfind("{\n  \"program\": \"korval\",", 0), 0u);
    EXPECT_TRUE(ends_with(got, "]\n}\n"));
}
