// Whole runs beside files that lie in a staged file's way: names that lead to the recording,
// links and pipes under a part file's name, targets that are the data file or each other, a
// read-only target. Nothing a run did not make is written or taken away.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "outcome.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// A sawtooth that climbs by 331 a sample and wraps at 16000, so it stays between -8000 and 7999:
// sample 48 is 15888 - 8000 = 7888, sample 49 is 219 - 8000 = -7781. The subtraction is unsigned
// and wraps for low values; the cast to 16 bits brings the negative number back.
std::vector<std::int16_t> tone(std::size_t count) {
    std::vector<std::int16_t> s(count);
    for (std::size_t n = 0; n < count; ++n)
        s[n] = static_cast<std::int16_t>((n * 331) % 16000 - 8000);
    return s;
}

// Mode 0444. check() compares all nine permission bits with it, so a file that gained a write bit
// or lost a read bit fails.
constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

// What a file must be after the run.
struct After {
    // Begins and Equals read through a link to the text behind it. The other kinds judge the name
    // itself and do not follow a link.
    enum Kind { Begins, Equals, LinkTo, Fifo, Folder, Absent, ReadOnly } kind;
    std::string file;
    std::string text;  // the beginning, the whole text, or the link's target
};

// Gives an empty text when the file is as it must be, and otherwise a sentence naming it, which
// the caller's EXPECT_EQ against "" then prints. The status calls take an error code, so a missing
// file becomes a finding and not an exception.
std::string check(const fs::path& dir, const After& a) {
    const fs::path path = dir / a.file;
    std::error_code ec;
    // This looks at the link and not at what it leads to: a dangling link counts as there, and a
    // link to a pipe does not pass for a pipe.
    const fs::file_status status = fs::symlink_status(path, ec);
    switch (a.kind) {
        case After::Absent: return fs::exists(status) ? a.file + " is there" : "";
        case After::Fifo: return fs::is_fifo(status) ? "" : a.file + " is no longer a pipe";
        case After::Folder: return fs::is_directory(status) ? "" : a.file + " is not a folder";
        case After::ReadOnly:
            return (status.permissions() & fs::perms::all) == kReadOnly ? ""
                                                                        : a.file + " is writable";
        // The stored target is compared as text, so a link passes whether or not its target
        // exists.
        case After::LinkTo:
            if (!fs::is_symlink(status)) return a.file + " is not a link";
            return fs::read_symlink(path, ec) == a.text ? "" : a.file + " leads elsewhere";
        case After::Begins:
        case After::Equals: break;
    }
    if (!fs::is_regular_file(path, ec)) return a.file + " is not a file";
    std::string text = read_file(path);
    // The program's own text has CR LF line ends on Windows.
    if (a.kind == After::Begins && crlf_platform()) {
        // Equals gets no such treatment: it is used for bytes the test wrote itself, where a lost
        // or added CR is a real difference.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    }
    const bool ok = a.kind == After::Equals ? text == a.text : text.rfind(a.text, 0) == 0;
    return ok ? "" : a.file + " holds \"" + text.substr(0, 40) + "\"";
}

struct Case {
    const char* name;
    bool posix_only;  // links and pipes: made by the test on this side of the emulator
    // Called when audio.wav and the songs folder are there and before the run, so it may link to
    // the recording or copy it.
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> args;
    int status;
    const char* line;  // a line the console must hold; null for none
    std::vector<After> after;
};

}  // namespace

TEST(PartFiles, NothingInAStagedFilesWayIsWrittenOrTakenAway) {
    const Bytes wave = pcm16Wave(tone(44100));
    const std::string recording(wave.begin(), wave.end());
    const std::string kJson = "{\n  \"program\": \"korval\"";
    const std::string kOnsets = "# korval onsets:";
    // The target is stored as written, so a relative one is resolved from the link's own folder
    // and need not exist. The returned function copies the two pointers, which stay valid because
    // the rows pass string literals.
    const auto link = [](const char* to, const char* name) {
        return [=](const fs::path& d) { fs::create_symlink(to, d / name); };
    };
    // A hard link needs a file that is already there, hence d / to, where the symbolic link above
    // stores a bare name. Both names then stand for one file, which comparing paths as text cannot
    // tell.
    const auto hard_link = [](const char* to, const char* name) {
        return [=](const fs::path& d) { fs::create_hard_link(d / to, d / name); };
    };
    const auto text = [](const char* name, const char* content) {
        return [=](const fs::path& d) { write_file(d / name, std::string(content)); };
    };
    const auto fifo = [](const char* name) {
        return [=](const fs::path& d) { ASSERT_EQ(mkfifo((d / name).c_str(), 0600), 0); };
    };
    const auto none = [](const fs::path&) {};
    int reader = -1;  // a pipe's reader, open during its case
    const auto read_only = [](const char* name) {
        return [=](const fs::path& d) {
            write_file(d / name, std::string("old\n"));
            // The write bits go last, since an ordinary user could not write the text without
            // them.
            fs::permissions(d / name, kReadOnly);
        };
    };
    // A read-only file is refused as the text run refuses it; root may write it, keeping it
    // read-only.
    const bool root = geteuid() == 0;
    // The expected beginnings differ from what setup wrote. A text data file begins with an empty
    // line, so "\n" is enough to tell it from "old\n" or "earlier data\n".
    const Case cases[] = {
        {"onset part file a link to the recording",
         true,
         link("audio.wav", "on.txt.part"),
         {"--onsets=on.txt", "1", "2", "0", "0"},
         0,
         nullptr,
         {{After::Equals, "audio.wav", recording},
          {After::LinkTo, "on.txt.part", "audio.wav"},
          {After::Begins, "on.txt", kOnsets}}},
        {"onset part file a hard link of the recording",
         false,
         hard_link("audio.wav", "on.txt.part"),
         {"--onsets=on.txt", "1", "2", "0", "0"},
         0,
         nullptr,
         {{After::Equals, "audio.wav", recording},
          {After::Equals, "on.txt.part", recording},
          {After::Begins, "on.txt", kOnsets}}},
        {"the recording under the onset part file's name",
         false,
         [](const fs::path& d) { fs::copy_file(d / "audio.wav", d / "on.txt.part"); },
         {"--input=on.txt.part", "--onsets=on.txt", "1", "2", "0", "0"},
         0,
         nullptr,
         {{After::Equals, "on.txt.part", recording}, {After::Begins, "on.txt", kOnsets}}},
        {"JSON part file a hard link of the recording",
         false,
         hard_link("audio.wav", "d.json.part"),
         {"--format=json", "--output=d.json"},
         0,
         nullptr,
         {{After::Equals, "audio.wav", recording}, {After::Begins, "d.json", kJson}}},
        {"part file a link to another file",
         true,
         [](const fs::path& d) {
             // This file is neither input nor target. A run that opened d.json.part for writing
             // would follow the link and empty a file it was never given.
             write_file(d / "precious", std::string("precious\n"));
             fs::create_symlink("precious", d / "d.json.part");
         },
         {"--format=json", "--output=d.json"},
         0,
         nullptr,
         {{After::Equals, "precious", "precious\n"},
          {After::LinkTo, "d.json.part", "precious"},
          {After::Begins, "d.json", kJson}}},
        {"part file a link to its target",
         true,
         [](const fs::path& d) {
             // Here the staged name leads to the target itself. The old text does not begin like
             // the JSON document, so the check on d.json can tell a new document from the old one
             // left in place.
             write_file(d / "d.json", std::string("old\n"));
             fs::create_symlink("d.json", d / "d.json.part");
         },
         {"--format=json", "--output=d.json"},
         0,
         nullptr,
         {{After::LinkTo, "d.json.part", "d.json"}, {After::Begins, "d.json", kJson}}},
        {"part file a link to /dev/null",
         true,
         link("/dev/null", "on.txt.part"),
         {"--onsets=on.txt", "1", "2", "0", "0"},
         0,
         nullptr,
         {{After::LinkTo, "on.txt.part", "/dev/null"}, {After::Begins, "on.txt", kOnsets}}},
        {"part file a pipe without a reader",
         true,
         fifo("on.txt.part"),
         {"--onsets=on.txt", "1", "2", "0", "0"},
         0,
         nullptr,
         {{After::Fifo, "on.txt.part", ""}, {After::Begins, "on.txt", kOnsets}}},
        {"part file a pipe with a reader",
         true,
         [&reader](const fs::path& d) {
             ASSERT_EQ(mkfifo((d / "d.json.part").c_str(), 0600), 0);
             // Without O_NONBLOCK this open would wait for a writer, and the test would hang
             // before the run. With a reader in place a writer's plain open succeeds at once,
             // where in the row above it would wait, so the two rows cover different dangers.
             reader = open((d / "d.json.part").c_str(), O_RDONLY | O_NONBLOCK);
         },
         {"--format=json", "--output=d.json"},
         0,
         nullptr,
         {{After::Fifo, "d.json.part", ""}, {After::Begins, "d.json", kJson}}},
        {"part file a folder",
         false,
         [](const fs::path& d) { fs::create_directories(d / "on.txt.part" / "inside"); },
         {"--onsets=on.txt", "1", "2", "0", "0"},
         0,
         nullptr,
         {{After::Folder, "on.txt.part/inside", ""}, {After::Begins, "on.txt", kOnsets}}},
        {"data file D.part, onset file D",
         false,
         text("D.part", "earlier data\n"),
         {"--output=D.part", "--onsets=D", "1", "2", "0", "0"},
         0,
         nullptr,
         {{After::Begins, "D.part", "\n"}, {After::Begins, "D", kOnsets}}},
        {"JSON document D, onset file D.part",
         false,
         none,
         {"--format=json", "--output=D", "--onsets=D.part"},
         0,
         nullptr,
         {{After::Begins, "D", kJson}, {After::Begins, "D.part", kOnsets}}},
        {"read-only text data file",
         true,
         read_only("FFTDATA.rtf"),
         {"1", "2", "0", "0"},
         root ? 0 : 1,
         root ? nullptr : "Error: cannot create FFTDATA.rtf: Permission denied.",
         {{After::ReadOnly, "FFTDATA.rtf", ""},
          {root ? After::Begins : After::Equals, "FFTDATA.rtf", root ? "\n" : "old\n"}}},
        {"read-only JSON document",
         true,
         read_only("d.json"),
         {"--format=json", "--output=d.json"},
         root ? 0 : 1,
         root ? nullptr : "Error: cannot create d.json: Permission denied.",
         {{After::ReadOnly, "d.json", ""},
          {root ? After::Begins : After::Equals, "d.json", root ? kJson : "old\n"}}},
        {"read-only onset file",
         true,
         read_only("on.txt"),
         {"--onsets=on.txt", "1", "2", "0", "0"},
         root ? 0 : 1,
         root ? nullptr : "Error: cannot create on.txt: Permission denied.",
         {{After::ReadOnly, "on.txt", ""},
          {root ? After::Begins : After::Equals, "on.txt", root ? kOnsets : "old\n"}}},
        {"onset file a hard link of the recording",
         false,
         hard_link("audio.wav", "h.txt"),
         {"--onsets=h.txt", "1", "2", "0", "0"},
         1,
         "Error: the onset file h.txt is the input file.",
         {{After::Equals, "audio.wav", recording}, {After::Absent, "FFTDATA.rtf", ""}}},
        {"onset file a hard link of the data file",
         false,
         [](const fs::path& d) {
             // The data goes to FFTDATA.rtf when no --output is given, so h.txt is a second name
             // of this run's own data file. The text can survive only if the clash is found before
             // that file is emptied.
             write_file(d / "FFTDATA.rtf", std::string("\n 7 \n"));
             fs::create_hard_link(d / "FFTDATA.rtf", d / "h.txt");
         },
         {"--onsets=h.txt", "1", "2", "0", "0"},
         1,
         "Error: the onset file h.txt is the output file.",
         {{After::Equals, "FFTDATA.rtf", "\n 7 \n"}}},
        {"onset file a link to the data file not made yet",
         true,
         link("songs/d.txt", "L"),
         {"--onsets=L", "--output=songs/d.txt", "1", "2", "0", "0"},
         1,
         "Error: the onset file L is the output file.",
         {{After::Absent, "songs/d.txt", ""}, {After::LinkTo, "L", "songs/d.txt"}}},
        {"JSON document a hard link of the recording",
         false,
         hard_link("audio.wav", "h.json"),
         {"--format=json", "--output=h.json"},
         1,
         "Error: the output file h.json is the input file.",
         {{After::Equals, "h.json", recording}}},
        {"onset file a link to a file not made yet",
         true,
         link("songs/on.txt", "L"),
         {"--onsets=L", "1", "2", "0", "0"},
         0,
         nullptr,
         {{After::LinkTo, "L", "songs/on.txt"}, {After::Begins, "songs/on.txt", kOnsets}}},
    };
    for (const Case& c : cases) {
        if (c.posix_only && runs_under_emulator()) continue;
        TempDir dir;
        write_file(dir / "audio.wav", wave);
        // Made for all cases, so that a link into songs leads to a missing file and not to a
        // missing folder.
        fs::create_directory(dir / "songs");
        c.setup(dir.path());
        const RunResult r = run_korval(dir.path(), c.args);
        // The reader has to stay open until the run is over. Going back to -1 keeps the next case
        // from closing the same number again, which might by then belong to something else.
        if (reader >= 0) close(reader);
        reader = -1;
        // A run with options prints its messages on standard error.
        const std::string& console = c.args[0].rfind("--", 0) == 0 ? r.err : r.out;
        EXPECT_EQ(r.exit_code, c.status) << c.name << "\n" << console;
        EXPECT_EQ(testsupport::outcome_problem(console, r.exit_code), "") << c.name << console;
        // The added newline makes the text reach the end of its line, so a longer message that
        // starts the same does not pass.
        if (c.line) {
            EXPECT_NE(console.find(std::string(c.line) + "\n"), std::string::npos) << c.name << "\n"
                                                                                   << console;
        }
        for (const After& a : c.after) EXPECT_EQ(check(dir.path(), a), "") << c.name;
        // Every part file left is one the test made.
        const std::string left = part_files(dir.path());
        for (std::size_t at = 0, end; (end = left.find('\n', at)) != std::string::npos;
             at = end + 1) {
            const std::string name = fs::path(left.substr(at, end - at)).filename().u8string();
            // D.part is allowed because the rows on D name it as a target, so it stays after the
            // run as a finished file.
            EXPECT_TRUE(name == "on.txt.part" || name == "d.json.part" || name == "D.part")
                << c.name << ": " << name;
        }
    }
}

// A run holds its target, whatever its format, from its start to its end: a second run on the
// same target, in any format, is refused while the first goes on, and the first ends whole.
TEST(PartFiles, TwoRunsOnOneTargetExcludeEachOther) {
    if (runs_under_emulator()) GTEST_SKIP() << "the first run is paused with SIGSTOP";
    TempDir dir;
    // 4.8 million samples, ten minutes at 8 kHz, give the first run enough work to be caught and
    // paused in.
    write_file(dir / "audio.wav", pcm16Wave(tone(8000 * 600), 8000));
    const struct {
        std::vector<std::string> first, second;
    } cases[] = {
        {{"--output=X", "0", "3", "0", "0"}, {"--format=json", "--output=X"}},
        {{"--format=json", "--output=X"}, {"--output=X", "0", "3", "0", "0"}},
        {{"--format=csv", "--output=X"}, {"--onsets=X", "0", "3", "0", "0"}},
        {{"--onsets=X", "0", "3", "0", "0"}, {"--format=json", "--output=X"}},
    };
    const std::string held = "Error: X is held by another program, such as a run still writing it.";
    for (const auto& c : cases) {
        const std::string name = c.first[0] + " then " + c.second[0];
        fs::remove(dir / "X");
        // This run has the target to itself. Its file is the measure for the attempts below, so
        // the same recording and arguments must give the same bytes each time.
        ASSERT_EQ(run_korval(dir.path(), c.first).exit_code, 0) << name;
        const std::string whole = read_file(dir / "X");
        int overlapped = 0;
        // Catching the first run at work is a race, so it is tried up to 40 times; the attempt
        // that catches it is the last.
        for (int attempt = 0; attempt < 40 && overlapped == 0; ++attempt) {
            // The marker is written anew for each attempt, since the loop below takes any other
            // text as the sign that the run has begun on X.
            write_file(dir / "X", std::string("old\n"));
            Running first(dir.path(), c.first, {});
            // Held once the text is emptied or a part file is there; paused there.
            while (first.running() && read_file(dir / "X") == "old\n" &&
                   part_files(dir.path()).empty()) {
                usleep(20);
            }
            first.send(SIGSTOP);
            // Asked after the stop: a run that had already ended cannot be holding X, so such an
            // attempt does not count as an overlap.
            const bool paused = first.running();
            const RunResult second = run_korval(dir.path(), c.second);
            // Must come before wait(), since a stopped process does not end by itself.
            first.send(SIGCONT);
            const RunResult r = first.wait();
            EXPECT_EQ(r.exit_code, 0) << name << r.err;
            EXPECT_TRUE(read_file(dir / "X") == whole)
                << name << ": the first run's file is not whole";
            EXPECT_EQ(part_files(dir.path()), "") << name;
            if (!paused) continue;
            ++overlapped;
            EXPECT_EQ(second.exit_code, 1) << name << second.err;
            EXPECT_NE(second.err.find(held + "\n"), std::string::npos) << name << second.err;
        }
        // Without this, a machine on which no attempt overlapped would pass the test with no
        // refusal checked.
        EXPECT_EQ(overlapped, 1) << name << ": the first run always ended too soon";
    }
}
