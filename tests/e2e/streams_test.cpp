// The streams of a run with options: messages on standard error, the data file alone on
// standard output with --output=-, --quiet, a reader that closes the pipe early.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "outcome.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// Builds a low sine whose phase grows with the square of the sample index, so its pitch rises, and
// lifts the first 30 of every 4410 samples by 8000. At 44100 samples a second that is a sharp step
// ten times a second. The two parts peak at 9000 + 8000 = 17000, which fits 16 bits, so the cast
// never overflows.
std::vector<std::int16_t> chirp(std::size_t count) {
    std::vector<std::int16_t> s(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n);
        s[n] = static_cast<std::int16_t>(9000.0 * std::sin(0.0001 * t * t / 8000.0) +
                                         (n % 4410 < 30 ? 8000.0 : 0.0));
    }
    return s;
}

// Drops every carriage return, not only one before a line feed. The tests pass the file side of a
// comparison through it, so that the line end style of a file does not count as a difference from
// the captured output.
std::string crlf_free(std::string text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') out += c;
    }
    return out;
}

// Every format through standard output is byte for byte the file the same run writes, and
// standard output carries nothing else; the messages are on standard error.
TEST(Streams, TheOutputDashWritesTheDataFileAloneToStandardOutput) {
    TempDir dir;
    write_file(dir / "song.wav", pcm16Wave(chirp(44100 * 3)));
    const struct {
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {{"--input=song.wav"}, "FFTDATA.rtf"},
        {{"--input=song.wav", "--format=csv", "--levels=music", "--fps=24"}, "FFTDATA.csv"},
        {{"--input=song.wav", "--format=json", "--bands=8", "--onsets=song.onsets"},
         "FFTDATA.json"},
        {{"--input=song.wav", "--format=csv", "2", "3", "1", "9"}, "FFTDATA.csv"},
    };
    for (const auto& c : cases) {
        const RunResult to_file = run_korval(dir.path(), c.args);
        ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
        EXPECT_EQ(to_file.out, "");
        // Read before the second run, so the expected text can only come from the run that wrote
        // the file.
        const std::string file = read_file(dir / c.file);
        std::vector<std::string> args = c.args;
        // Put in front so that the last case keeps its four bare numbers together at the end.
        args.insert(args.begin(), "--output=-");
        const RunResult piped = run_korval(dir.path(), args);
        ASSERT_EQ(piped.exit_code, 0) << piped.err;
        EXPECT_EQ(piped.out, crlf_free(file)) << c.args.back();
        // The dash must select the stream and not be taken as the name of a file.
        EXPECT_FALSE(fs::exists(dir / "-")) << c.args.back();
        EXPECT_EQ(testsupport::outcome_problem(piped.err, 0), "") << piped.err;
        // The leading line feed makes the message start a line of its own.
        EXPECT_NE(piped.err.find("\nWrote standard output: "), std::string::npos) << piped.err;
        EXPECT_NE(piped.err.find(" Output = -\n"), std::string::npos) << piped.err;
    }
}

// The onset or beat file may take standard output instead; two files on it are refused
// before anything is written.
TEST(Streams, OneFileAtMostTakesStandardOutput) {
    TempDir dir;
    write_file(dir / "song.wav", pcm16Wave(chirp(44100 * 3)));
    // This run leaves song.onsets as the reference for the next one, which sends its onsets to the
    // stream and leaves that file as it is. It also leaves a default data file in the folder.
    ASSERT_EQ(run_korval(dir.path(), {"--input=song.wav", "--onsets=song.onsets"}).exit_code, 0);
    const RunResult piped = run_korval(dir.path(), {"--input=song.wav", "--onsets=-"});
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, crlf_free(read_file(dir / "song.onsets")));
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--output=-", "--onsets=-"},
         "Error: the output file and the onset file both go to standard output (-); give one of "
         "them a file name."},
        {{"--onsets=-", "--beats=-", "--format=json"},
         "Error: the onset file and the beat file both go to standard output (-); give one of "
         "them a file name."},
    };
    for (const auto& c : refused) {
        // An earlier run has left this file behind. Without the removal, the check below could not
        // tell an old file from one the refused run had created. Removing a file that is already
        // gone does no harm.
        fs::remove(dir / "FFTDATA.rtf");
        std::vector<std::string> args = c.args;
        args.push_back("--input=song.wav");
        const RunResult r = run_korval(dir.path(), args);
        EXPECT_EQ(r.exit_code, 1) << c.error;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines_of(r.err).back(), c.error) << r.err;
        EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf"));
        EXPECT_FALSE(fs::exists(dir / "FFTDATA.json"));
    }
}

// The closing line says what the run wrote; the echo shows only the settings that apply.
TEST(Streams, TheConsoleOfARunWithOptionsShowsWhatApplies) {
    TempDir dir;
    write_file(dir / "song.wav", pcm16Wave(chirp(44100 * 4)));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> shown, hidden;
        // The frame count is rounded down: 4 s at 24 fps give 96 frames, while 4 s at 29.97 fps
        // come to 119.88 and give 119.
        const char* closing;
    } cases[] = {
        {{"--levels=music", "--fps=24", "--format=csv", "--output=song.csv"},
         {" Bands  = 32 \n", " Fps    = 24 \n", " Levels = Music dBFS \n"},
         {" Mode ", " Video ", " Bins "},
         "Wrote song.csv: 96 frames at 24 fps, 32 music bands, 4.0 s of sound.\n"},
        {{"--scale=decibels", "--video=ntsc", "--bands=8"},
         {" Mode   = Decibels \n", " Bands  = 8 \n", " Video  = NTSC \n", " F-back = 0\n"},
         {" Fps ", " Levels ", " Bins "},
         "Wrote FFTDATA.rtf: 119 frames at 29.97 fps, 8 classic bands (decibels), 4.0 s of "
         "sound.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--input=song.wav");
        const RunResult r = run_korval(dir.path(), args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        for (const std::string& line : c.shown)
            EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        // The blanks and the capital matter: " Fps " finds an echo line but not the "fps," in the
        // closing line.
        for (const std::string& word : c.hidden)
            EXPECT_EQ(r.err.find(word), std::string::npos) << r.err;
        // The notice comes before the work, the closing line last.
        EXPECT_LT(r.err.find("Please wait"), r.err.find("Wrote "));
        const std::string closing = c.closing;
        // Both sizes are unsigned, so with a shorter text the subtraction below would wrap round
        // to a huge position and substr would throw.
        ASSERT_GE(r.err.size(), closing.size());
        // Comparing the tail, line feed included, also proves that nothing follows the closing
        // line.
        EXPECT_EQ(r.err.substr(r.err.size() - closing.size()), closing);
    }
}

// --quiet leaves the error lines alone, and keeps them.
TEST(Streams, QuietShowsTheErrorsAlone) {
    TempDir dir;
    write_file(dir / "song.wav", pcm16Wave(chirp(44100)));
    RunResult r = run_korval(dir.path(), {"--quiet", "--input=song.wav", "--format=csv"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "FFTDATA.csv"));
    // The data goes to the stream this time, so FFTDATA.csv still holds what the first run wrote
    // and serves as the reference below.
    r = run_korval(dir.path(), {"--quiet", "--input=song.wav", "--output=-", "--format=csv"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, crlf_free(read_file(dir / "FFTDATA.csv")));
    r = run_korval(dir.path(), {"--quiet", "--input=none.wav"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: cannot open the input file none.wav: there is no such file.\n");
    // No input is named here or in the last run, yet the error must be about the option.
    r = run_korval(dir.path(), {"--quiet", "--fps=0"});
    EXPECT_EQ(r.exit_code, 1);
    // A search with rfind from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this prefix.
    EXPECT_EQ(r.err.rfind("Error: --fps=0: ", 0), 0u) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    r = run_korval(dir.path(), {"--quiet=yes"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: --quiet=yes: --quiet takes no value.\n");
}

// A pipe that nobody reads ends the run with one error line and status 1.
TEST(Streams, AClosedPipeEndsTheRunWithOneLine) {
    if (runs_under_emulator()) GTEST_SKIP() << "the pipe would reach the emulator";
    TempDir dir;
    write_file(dir / "song.wav", pcm16Wave(chirp(44100 * 2)));
    for (const char* format : {"--format=text", "--format=csv", "--format=json"}) {
        RunOptions options;
        options.console = Console::BrokenPipe;
        const RunResult r =
            run_korval(dir.path(), {"--input=song.wav", "--output=-", format}, options);
        // The default action of SIGPIPE would kill the process. Signal 0 together with status 1
        // shows that the program saw the failed write and ended by itself.
        EXPECT_EQ(r.signal, 0) << format;
        EXPECT_EQ(r.exit_code, 1) << format;
        EXPECT_EQ(testsupport::outcome_problem(r.err, 1), "") << r.err;
        EXPECT_NE(r.err.find("Error: cannot write standard output: Broken pipe.\n"),
                  std::string::npos)
            << r.err;
        // A run that lost its output must not claim to have written it.
        EXPECT_EQ(r.err.find("Wrote "), std::string::npos) << r.err;
    }
}

// A reader that takes the first line and goes ends the run at once, as the shell sees it.
TEST(Streams, AReaderThatStopsEarlyEndsTheRunAtOnce) {
    // The emulator is asked about first, so the shell probe does not run there. The probe returns
    // nonzero if the shell finds no head.
    if (runs_under_emulator() || std::system("command -v head >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs a POSIX shell and head";
    TempDir dir;
    // Two minutes of sound in 64 bands make far more text than one line, so the program is still
    // writing when head leaves.
    write_file(dir / "song.wav", pcm16Wave(chirp(44100 * 120)));
    const char* const named = std::getenv("KORVAL_BINARY");
    // The environment variable wins over the path built into the test.
    const std::string binary = named != nullptr ? named : KORVAL_BINARY;
    // The status is saved inside the braces because the pipeline itself returns the status of
    // head. The pipe binds tighter than &&, so the change of folder holds for both sides and err,
    // status and first all land in the temporary folder.
    const std::string command = "cd '" + dir.path().string() + "' && { '" + binary +
                                "' --input=song.wav --format=csv --bands=64 --output=- 2>err; "
                                "echo $? >status; } | head -1 >first";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir / "first").rfind("frame,time_s,band_1", 0), 0u);
    // A program killed by SIGPIPE would show here as 128 + 13 = 141.
    EXPECT_EQ(read_file(dir / "status"), "1\n");
    const std::string err = read_file(dir / "err");
    EXPECT_EQ(testsupport::outcome_problem(err, 1), "") << err;
    EXPECT_NE(err.find("Error: cannot write standard output: Broken pipe.\n"), std::string::npos)
        << err;
}

}  // namespace
