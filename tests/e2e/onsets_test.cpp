// Whole runs with --onsets: the onset file beside music and classic levels, the data file
// the same as without it, and failures that leave every file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "frame_clock.h"
#include "groove.h"
#include "outcome.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// One onset as written in the file: frames count from 1, seconds from the start of the recording,
// and strength lies between 0 and 1.
struct OnsetLine {
    std::uint64_t frame = 0;
    double seconds = 0.0, strength = 0.0;
};

struct OnsetText {
    // Stays at -1 when the file has no tempo line, so that a comparison with a real tempo fails.
    double tempo = -1.0;
    // Kept as text, so that the rate is compared as it was written.
    std::string fps;
    std::vector<OnsetLine> onsets;
};

// Reads the file as a script would, checking its form: comment lines first, then
// "FRAME SECONDS STRENGTH" with three decimals.
OnsetText parse_onsets(const std::string& text) {
    // Form errors are reported with EXPECT and reading goes on. A field that is no number at all
    // makes std::stod throw, which ends the test.
    OnsetText o;
    bool comments = true;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("#", 0) == 0) {
            EXPECT_TRUE(comments) << "a comment after the onsets: " << line;
            if (line.rfind("# tempo ", 0) == 0) {
                o.tempo = std::stod(line.substr(8));
                const std::size_t dot = line.find('.');
                // The dot and one digit make 2: "# tempo 174.0" has 13 characters and its dot at
                // index 11. Without a dot, find gives npos, the difference wraps to the length
                // plus 1, and the check fails as well.
                EXPECT_EQ(line.size() - dot, 2u) << line;  // one decimal
            }
            if (line.rfind("# fps ", 0) == 0) o.fps = line.substr(6);
            continue;
        }
        comments = false;
        std::istringstream in(line);
        OnsetLine l;
        std::string seconds, strength;
        in >> l.frame >> seconds >> strength;
        // The third field must end the line; a fourth field or a trailing space leaves a character
        // to peek at.
        EXPECT_TRUE(in.eof() || in.peek() == EOF) << line;
        // The dot and three digits make 4, as in "0.345": 5 characters, dot at index 1.
        EXPECT_EQ(seconds.size() - seconds.find('.'), 4u) << line;
        EXPECT_EQ(strength.size() - strength.find('.'), 4u) << line;
        l.seconds = std::stod(seconds);
        l.strength = std::stod(strength);
        EXPECT_GE(l.strength, 0.0) << line;
        EXPECT_LE(l.strength, 1.0) << line;
        o.onsets.push_back(l);
    }
    return o;
}

std::string without_cr(std::string text) {
    // Carriage returns go only where the platform writes them; elsewhere a stray one stays in the
    // text and trips the length checks of parse_onsets.
    if (crlf_platform()) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// A groove at `bpm`, written to audio.wav in `dir`.
groovetest::Groove groove_recording(const TempDir& dir, double bpm) {
    // Only the tempo is set; the rest of the shape keeps its defaults. The returned groove holds
    // the true hits, as sample positions at g.rate, to measure the program's onsets against.
    groovetest::GrooveShape shape;
    shape.bpm = bpm;
    groovetest::Groove g = groovetest::make_groove(shape);
    write_file(dir / "audio.wav", pcm16Wave(g.samples, g.rate));
    return g;
}

TEST(OnsetsOption, AGroovesHitsAndTempoBesideEitherLevels) {
    TempDir dir;
    const groovetest::Groove g = groove_recording(dir, 174.0);
    for (const char* levels : {"--levels=music", "--levels=classic"}) {
        const RunResult plain = run_korval(dir.path(), {levels, "--fps=24", "1", "2", "0", "0"});
        ASSERT_EQ(plain.exit_code, 0) << plain.err;
        // Read before the second run, which writes the same data file again.
        const std::string plain_data = read_data_file(dir.path());
        const RunResult r =
            run_korval(dir.path(), {levels, "--fps=24", "--onsets=hits.txt", "1", "2", "0", "0"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
        EXPECT_NE(r.err.find(" Onsets = hits.txt\n"), std::string::npos) << r.err;
        EXPECT_EQ(read_data_file(dir.path()), plain_data) << levels;
        EXPECT_EQ(part_files(dir.path()), "");

        const OnsetText o = parse_onsets(without_cr(read_file(dir / "hits.txt")));
        EXPECT_EQ(o.fps, "24");
        // Two per cent either way, 3.48 beats per minute.
        EXPECT_NEAR(o.tempo, 174.0, 174.0 * 0.02) << levels;
        // Must have the rate of the recording and the --fps of the run, or the expected frames
        // below would drift from those in the file.
        FrameClock clock;
        clock.sample_rate = g.rate;
        clock.fps = FrameRate{24, 1};
        // Hits and onsets matched one to one in time order, within a frame.
        int matched = 0;
        // Index of the first onset not yet used or passed. It moves forward only, which relies on
        // hits and onsets both being in time order.
        std::size_t j = 0;
        for (std::uint64_t hit : g.hits) {
            // The clock counts the frames before the hit and the file numbers frames from 1, hence
            // the 1 added. For a hit in frame 10, onsets up to frame 8 are passed over and one in
            // frame 9, 10 or 11 is a match.
            const std::uint64_t frame = clock.frames_in(hit) + 1;
            while (j < o.onsets.size() && o.onsets[j].frame + 1 < frame) ++j;
            if (j < o.onsets.size() && o.onsets[j].frame <= frame + 1) {
                ++matched;
                EXPECT_NEAR(o.onsets[j].seconds, double(hit) / g.rate, 0.012) << hit;
                // A matched onset is used up, so two hits close together cannot both claim it. A
                // hit without a match leaves j where it is, for the next hit to try.
                ++j;
            }
        }
        // Missed hits and surplus onsets both lower this score. With 100 hits, 104 onsets and 98
        // matches it is 196 / 204, about 0.96, and passes.
        const double f = 2.0 * matched / double(g.hits.size() + o.onsets.size());
        EXPECT_GE(f, 0.95) << levels;
        // Frame n spans n - 1 to n in units of frames, so its middle is n - 0.5 and its edges lie
        // 0.5 away. Rounding to a millisecond adds up to 0.0005 * 24 = 0.012, which the limit of
        // 0.53 leaves room for.
        for (const OnsetLine& l : o.onsets) {
            // The frame holds the time (rounded to the millisecond).
            EXPECT_LE(std::fabs(l.seconds * 24 - (double(l.frame) - 0.5)), 0.53) << l.frame;
        }
    }
}

// The JSON document of a run with --onsets carries the onset file's onsets and tempo, read
// with Python's json module.
TEST(OnsetsOption, TheJsonDocumentCarriesTheOnsetsAndTheTempo) {
    // The shell's status is not zero when python3 cannot be started, and the test is then skipped
    // instead of failed.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    TempDir dir;
    const groovetest::Groove g = groove_recording(dir, 120.0);
    for (const char* levels : {"--levels=music", "--levels=classic"}) {
        const RunResult r = run_korval(dir.path(), {levels, "--fps=25", "--format=json",
                                                    "--output=run.json", "--onsets=hits.txt"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The script compares floats exactly. This works because both files give the numbers as
        // decimal text: the same digits parse to the same value. A missing tempo line leaves None,
        // which no number equals.
        write_file(dir / "check.py", std::string(R"(import json
onsets, tempo = [], None
for line in open("hits.txt", encoding="ascii"):
    if line.startswith("# tempo "):
        tempo = float(line[8:])
    elif not line.startswith("#"):
        f, s, p = line.split()
        onsets.append({"frame": int(f), "seconds": float(s), "strength": float(p)})
d = json.load(open("run.json", encoding="ascii"))
assert d["tempo_bpm"] == tempo, (d["tempo_bpm"], tempo)
assert d["onsets"] == onsets, "onsets"
assert len(onsets) > 10 and d["records"], "onsets and records"
print("ok")
)"));
        // The script opens its files by bare name, so it has to run inside the folder. Standard
        // error joins the output, so that a failed assertion shows up in the comparison below.
        const std::string command =
            "cd '" + dir.path().string() + "' && python3 check.py > check.txt 2>&1";
        std::system(command.c_str());
        EXPECT_EQ(read_file(dir / "check.txt"), "ok\n") << levels;
    }
}

TEST(OnsetsOption, FailuresLeaveEveryFileAsItWas) {
    TempDir dir;
    // One second of a constant level: these cases are about files, and the content of the onset
    // file plays no part.
    write_file(dir / "audio.wav", pcm16Wave(std::vector<std::int16_t>(44100, 100)));
    fs::create_directory(dir / "folder");
    const std::string data_before = "\n 7 \nold content\n";
    const std::string onsets_before = "# old onsets\n";
    // ./FFTDATA.rtf names the default output in another spelling, so comparing the names as text
    // would not catch it. new.txt does not exist yet, so that clash has to be found without a file
    // to look at. A null error leaves the wording unchecked; status and files are still checked.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--onsets=", "1", "2", "0", "0"},
         "Error: --onsets needs a file name, as in --onsets=FILE."},
        {{"--onsets=audio.wav", "1", "2", "0", "0"},
         "Error: the onset file audio.wav is the input file."},
        {{"--onsets=./FFTDATA.rtf", "1", "2", "0", "0"},
         "Error: the onset file ./FFTDATA.rtf is the output file."},
        {{"--onsets=new.txt", "--output=new.txt", "1", "2", "0", "0"},
         "Error: the onset file new.txt is the output file."},
        {{"--onsets=on.txt", "--onsets=on.txt", "1", "2", "0", "0"},
         "Error: --onsets is given twice."},
        {{"--onsets=no/on.txt", "1", "2", "0", "0"},
         "Error: cannot create no/on.txt: No such file or directory."},
        {{"--onsets=on.txt", "--output=folder", "1", "2", "0", "0"}, nullptr},
        {{"--onsets=folder", "--levels=music", "1", "2", "0", "0"},
         "Error: the onset file folder is not a regular file."},
    };
    for (const auto& c : cases) {
        // Both old files are written again for each case, so damage done by one case cannot hide
        // in or spill into the next.
        write_file(dir / "FFTDATA.rtf", data_before);
        write_file(dir / "on.txt", onsets_before);
        const RunResult r = run_korval(dir.path(), c.args);
        // Besides labelling failures, this text is searched below for "output=folder", so that
        // option has to stay among the first two arguments of its case.
        const std::string what = c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.exit_code, 1) << what << "\n" << r.err;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
        if (c.error) {
            EXPECT_NE(r.err.find(std::string(c.error) + "\n"), std::string::npos) << r.err;
        }
        EXPECT_EQ(read_file(dir / "on.txt"), onsets_before) << what;
        EXPECT_EQ(part_files(dir.path()), "") << what;
        // Refusing the clash must come before either of the two outputs is created.
        EXPECT_FALSE(fs::exists(dir / "new.txt")) << what;
        EXPECT_TRUE(fs::is_directory(dir / "folder")) << what;
        if (what.find("output=folder") == std::string::npos) {
            EXPECT_EQ(read_file(dir / "FFTDATA.rtf"), data_before) << what;
        }
    }
}

TEST(OnsetsOption, AFailedWriteOfTheDataFileLeavesTheOnsetFileAsItWas) {
    if (runs_under_emulator()) GTEST_SKIP() << "no /dev/full on Windows";
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(std::vector<std::int16_t>(44100 * 4, 100)));
    write_file(dir / "on.txt", "# old onsets\n");
    // /dev/full can be opened, but writing to it fails for lack of space. The failure therefore
    // comes once the run is under way, and the onset file may take its name only after the data
    // file has been written.
    const RunResult r =
        run_korval(dir.path(), {"--output=/dev/full", "--onsets=on.txt", "1", "2", "0", "0"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
    EXPECT_EQ(read_file(dir / "on.txt"), "# old onsets\n");
    EXPECT_EQ(part_files(dir.path()), "");
}

TEST(OnsetsOption, AnOnsetFileHeldByAnotherRunIsLeftAlone) {
    if (runs_under_emulator()) GTEST_SKIP() << "Windows holds files by share mode, not flock";
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(std::vector<std::int16_t>(44100, 100)));
    write_file(dir / "on.txt", "# old onsets\n");
    write_file(dir / "FFTDATA.rtf", "\n 7 \n");
    // Opened without O_TRUNC, so the old content stays for the comparison below.
    const int held = open((dir / "on.txt").c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    // LOCK_NB makes a lock already taken fail at once instead of hanging the test. The lock
    // belongs to this open descriptor and conflicts with one sought through the program's own.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const RunResult r = run_korval(dir.path(), {"--onsets=on.txt", "1", "2", "0", "0"});
    // Closing releases the lock, so it must wait until the run is over.
    close(held);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(
        r.err.find("Error: on.txt is held by another program, such as a run still writing it.\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(dir / "on.txt"), "# old onsets\n");
    EXPECT_EQ(part_files(dir.path()), "");
    // The data file is intact too: the run gives up on the held onset file before it replaces the
    // output.
    EXPECT_EQ(read_file(dir / "FFTDATA.rtf"), "\n 7 \n");
}

// The onset file and the JSON document take links, devices and folders by one rule.
TEST(OnsetsOption, LinksDevicesAndFoldersAsForTheJsonDocument) {
    if (runs_under_emulator()) GTEST_SKIP() << "no links or /dev/null on Windows";
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(std::vector<std::int16_t>(44100, 100)));
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "songs");
    // The target is relative to the folder of the link. The run has to create songs/on.txt through
    // the link; a rename onto link.txt itself would put a plain file in its place, which the last
    // two checks would show.
    fs::create_symlink("songs/on.txt", dir / "link.txt");  // names no file yet
    const struct {
        std::vector<std::string> args;
        const char* error;  // null: the run succeeds
    } cases[] = {
        {{"--onsets=link.txt"}, nullptr},
        {{"--onsets=/dev/null", "--format=json", "--output=out.json"}, nullptr},
        {{"--format=json", "--output=folder"},
         "Error: the output file folder is not a regular file."},
        {{"--onsets=folder"}, "Error: the onset file folder is not a regular file."},
    };
    for (const auto& c : cases) {
        const RunResult r = run_korval(dir.path(), c.args);
        // The cases share one folder, so files from earlier cases are present in later ones.
        EXPECT_EQ(r.exit_code, c.error ? 1 : 0) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
        if (c.error) {
            EXPECT_NE(r.err.find(std::string(c.error) + "\n"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
        EXPECT_EQ(part_files(dir.path()), "");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(dir / "songs" / "on.txt").rfind("# korval onsets:", 0), 0u);
}

// --beats: the beat file's form, the groove's tempo and meter, the same beats in the JSON
// document, and the files a beat file must not be.
TEST(BeatsOption, AGroovesBeatsInTheFileAndTheJsonDocument) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    TempDir dir;
    groove_recording(dir, 120.0);
    const RunResult r = run_korval(dir.path(), {"--fps=24", "--format=json", "--output=run.json",
                                                "--beats=beats.txt", "--onsets=hits.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(" Beats  = beats.txt\n"), std::string::npos) << r.err;
    // The staged name must be gone once the run has succeeded.
    EXPECT_FALSE(fs::exists(dir / "beats.txt.part"));
    // The frame is recomputed from the printed seconds: 0.500 s at 24 frames a second is 12, which
    // gives frame 13. The added 1e-9 keeps a product just under a whole number from falling into
    // the frame before. Bars and beats count from 1, and the tempo must be the same in the beat
    // file, the onset file and the JSON document.
    write_file(dir / "check.py", std::string(R"(import json, math
lines = open("beats.txt", encoding="ascii").read().splitlines()
assert lines[0] == "# korval beats: FRAME SECONDS BAR BEAT", lines[0]
assert lines[1].startswith("# tempo ") and lines[2] == "# meter 4" and lines[3] == "# fps 24", lines[:4]
tempo = float(lines[1][8:])
assert abs(tempo - 120.0) <= 2.4, tempo
beats = []
for line in lines[4:]:
    f, s, bar, beat = line.split()
    assert len(s.split(".")[1]) == 3, line
    assert int(f) == math.floor(float(s) * 24 + 1e-9) + 1, line
    assert 1 <= int(beat) <= 4 and int(bar) >= 1, line
    beats.append({"frame": int(f), "seconds": float(s), "bar": int(bar), "beat": int(beat)})
assert len(beats) > 20, len(beats)
d = json.load(open("run.json", encoding="ascii"))
assert d["beats"] == beats and d["meter"] == 4 and d["tempo_bpm"] == tempo, "json"
assert d["onsets"], "onsets"
hits = [l for l in open("hits.txt", encoding="ascii") if l.startswith("# tempo ")]
assert float(hits[0][8:]) == tempo, hits
print("ok")
)"));
    const std::string command =
        "cd '" + dir.path().string() + "' && python3 check.py > check.txt 2>&1";
    // The status is not used; a script that stops early never prints ok, and the comparison below
    // fails.
    std::system(command.c_str());
    EXPECT_EQ(read_file(dir / "check.txt"), "ok\n");
}

TEST(BeatsOption, ABeatFileThatIsAnotherFileIsRefused) {
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(std::vector<std::int16_t>(44100, 100)));
    // The beat file must differ from the input, the output and the onset file, and it needs a
    // name; one case stands for each rule.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--beats=audio.wav", "1", "2", "0", "0"},
         "Error: the beat file audio.wav is the input file."},
        {{"--beats=./FFTDATA.rtf", "1", "2", "0", "0"},
         "Error: the beat file ./FFTDATA.rtf is the output file."},
        {{"--beats=on.txt", "--onsets=on.txt", "1", "2", "0", "0"},
         "Error: the beat file on.txt is the onset file."},
        {{"--beats=", "1", "2", "0", "0"}, "Error: --beats needs a file name, as in --beats=FILE."},
    };
    for (const auto& c : cases) {
        write_file(dir / "FFTDATA.rtf", "\n 7 \n");
        const RunResult r = run_korval(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(std::string(c.error) + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir / "FFTDATA.rtf"), "\n 7 \n") << c.args[0];
        // In the case where both options name on.txt, the refusal must come before that file is
        // created.
        EXPECT_FALSE(fs::exists(dir / "on.txt")) << c.args[0];
    }
}

}  // namespace
