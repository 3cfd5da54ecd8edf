// Whole runs with --skip: the analysis starts the given sample frames into the recording, or
// after as many frames of silence, and every output is that of the recording cut or padded
// so; a skip past the end, or a malformed one, leaves every file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "frame_clock.h"
#include "frame_rate.h"
#include "groove.h"
#include "outcome.h"
#include "open_recording.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

std::string without_cr(std::string text) {
    if (crlf_platform()) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The samples a player gives with the skip: the first `skip` dropped, or -skip zeros first.
std::vector<std::int16_t> shifted(const std::vector<std::int16_t>& samples, std::int64_t skip) {
    if (skip >= 0) {
        const std::size_t from =
            std::min<std::size_t>(static_cast<std::size_t>(skip), samples.size());
        return std::vector<std::int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                         samples.end());
    }
    std::vector<std::int16_t> padded(static_cast<std::size_t>(-skip), 0);
    padded.insert(padded.end(), samples.begin(), samples.end());
    return padded;
}

// What a run left: its console, its data file (any form) and its onset file.
struct Outputs {
    RunResult run;
    std::string data;
    std::string onsets;
};

const char* const kOnsetFile = "song.onsets";

Outputs run_on(const std::vector<std::int16_t>& samples, const std::vector<std::string>& args,
               const char* threads) {
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(samples));
    RunOptions options;
    if (threads != nullptr) options.environment.push_back({"KORVAL_THREADS", threads});
    Outputs o;
    o.run = run_korval(dir.path(), args, options);
    for (const char* name : {"FFTDATA.rtf", "FFTDATA.csv", "FFTDATA.json"}) {
        if (fs::exists(dir / name)) o.data = without_cr(read_file(dir / name));
    }
    if (fs::exists(dir / kOnsetFile)) o.onsets = without_cr(read_file(dir / kOnsetFile));
    return o;
}

std::string skip_echo(std::int64_t skip) {
    return " Skip   = " + std::to_string(skip) +
           (skip < 0 ? " samples (silence first) \n" : " samples \n");
}

// The console without the settings echo's skip line; "" when it is not there once.
std::string without_skip_echo(const std::string& console, std::int64_t skip) {
    const std::string line = skip_echo(skip);
    const std::size_t at = console.find(line);
    if (at == std::string::npos || console.find(line, at + 1) != std::string::npos) return "";
    return console.substr(0, at) + console.substr(at + line.size());
}

// The arguments as a run with options: "--" before four numbers alone, so that the console is
// that of a run with options, as the run with the skip has.
std::vector<std::string> as_options(std::vector<std::string> args) {
    if (args.empty() || args[0].rfind("--", 0) != 0) args.insert(args.begin(), "--");
    return args;
}

// A JSON document with the skip named after the sample rate.
std::string with_skip_member(const std::string& json, std::int64_t skip) {
    const std::size_t rate = json.find("  \"sample_rate\": ");
    if (rate == std::string::npos) return "";
    const std::size_t end = json.find('\n', rate) + 1;
    return json.substr(0, end) + "  \"skip_samples\": " + std::to_string(skip) + ",\n" +
           json.substr(end);
}

std::vector<std::int16_t> groove_samples() {
    groovetest::GrooveShape shape;
    shape.bars = 24;  // about 50 s: several threads for either levels
    return groovetest::make_groove(shape).samples;
}

// Every output of a run with the skip is that of a run without it on the recording a player
// gives: the first frames dropped, or silence first. The JSON document names the skip, the
// echo shows it; nothing else differs, whatever the levels, form and threads.
TEST(Skip, EveryOutputIsThatOfTheRecordingCutOrPadded) {
    const std::vector<std::int16_t> groove = groove_samples();
    const struct {
        std::vector<std::string> args;
        std::int64_t skip;
        const char* threads;
    } cases[] = {
        {{"1", "2", "0", "0"}, 1105, nullptr},
        {{"1", "2", "0", "0"}, -312, nullptr},
        {{"2", "3", "1", "5"}, 4096, nullptr},  // whole blocks
        {{"0", "1", "0", "0"}, 1, "1"},
        {{"--levels=music", "--fps=24", "1", "2", "0", "0"}, 1105, nullptr},
        {{"--levels=music", "--fps=30000/1001"}, -2500, nullptr},
        {{"--levels=music", "--bands=16"}, 44100, "1"},
        {{"--format=csv", "--onsets=song.onsets", "0", "1", "0", "0"}, 777, nullptr},
        {{"--format=csv", "--fps=24"}, -1105, nullptr},
        {{"--format=json", "--onsets=song.onsets", "--levels=music", "--fps=24"}, -312, nullptr},
        {{"--format=json", "--onsets=song.onsets"}, 2000, nullptr},
    };
    for (const auto& c : cases) {
        std::string name = "--skip=" + std::to_string(c.skip);
        for (const std::string& a : c.args) name += " " + a;
        SCOPED_TRACE(name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--skip=" + std::to_string(c.skip));
        const Outputs skipped = run_on(groove, args, c.threads);
        const Outputs player = run_on(shifted(groove, c.skip), as_options(c.args), c.threads);
        ASSERT_EQ(player.run.exit_code, 0) << player.run.err;
        ASSERT_EQ(skipped.run.exit_code, 0) << skipped.run.err;
        EXPECT_EQ(without_skip_echo(skipped.run.err, c.skip), player.run.err);
        const bool json = std::find(c.args.begin(), c.args.end(), "--format=json") != c.args.end();
        ASSERT_GT(player.data.size(), 1000u);
        EXPECT_EQ(skipped.data, json ? with_skip_member(player.data, c.skip) : player.data);
        EXPECT_EQ(skipped.onsets, player.onsets);
        if (!player.onsets.empty()) {
            EXPECT_GT(lines_of(player.onsets).size(), 20u);
        }
    }
}

// A click of 4 ms, a 3 kHz cosine under a Hann envelope, about its centre sample.
void add_click(std::vector<double>& x, std::int64_t centre) {
    const std::int64_t half = 88;
    for (std::int64_t i = -half; i <= half; ++i) {
        const double envelope = 0.5 + 0.5 * std::cos(M_PI * double(i) / double(half + 1));
        x[std::size_t(centre + i)] += 30000 * envelope * std::cos(2 * M_PI * 3000 * i / 44100.0);
    }
}

// The first record whose loudest band is the loudest of the file, from 1.
std::size_t loudest_record(const std::string& data) {
    std::size_t best = 0;
    long most = -1;
    const std::vector<std::string> lines = lines_of(data);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        for (std::size_t at = line.find('\t') + 1; at < line.size();) {
            const std::size_t blank = line.find(' ', at);
            const long value = std::stol(line.substr(at, blank - at));
            if (value > most) most = value, best = i - 1;
            at = blank + 1;
        }
    }
    return best;
}

// A click at sample 30000 of silence shows at 24 fps in the frame that holds it after the
// skip: frame 17 without one, frame 14 with 5500 samples dropped, 20 and 33 after 5500 and
// 30000 samples of silence; the onset file finds it there too.
TEST(Skip, AClickMovesByTheSkip) {
    const std::int64_t centre = 30000;
    std::vector<double> x(88200, 0.0);
    add_click(x, centre);
    std::vector<std::int16_t> pcm(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) pcm[i] = std::int16_t(std::lround(x[i]));
    FrameClock clock;
    clock.sample_rate = 44100;
    ASSERT_EQ(parse_frame_rate("24", clock.fps), "");
    const struct {
        std::int64_t skip;
        std::size_t frame;
    } cases[] = {{0, 17}, {5500, 14}, {-5500, 20}, {-30000, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE("--skip=" + std::to_string(c.skip));
        const Outputs o = run_on(pcm,
                                 {"--skip=" + std::to_string(c.skip), "--levels=music", "--fps=24",
                                  "--onsets=song.onsets", "1", "2", "0", "0"},
                                 nullptr);
        ASSERT_EQ(o.run.exit_code, 0) << o.run.err;
        const std::uint64_t frames = clock.frames_in(static_cast<std::uint64_t>(88200 - c.skip));
        EXPECT_EQ(lines_of(o.data).at(1), " " + std::to_string(frames) + " ");
        EXPECT_EQ(loudest_record(o.data), c.frame);
        const std::uint64_t now = static_cast<std::uint64_t>(centre - c.skip);
        ASSERT_EQ(clock.frames_in(now) + 1, c.frame);
        // One onset, in the click's frame, at its time to a window step.
        const std::vector<std::string> lines = lines_of(o.onsets);
        ASSERT_FALSE(lines.empty());
        const std::string& onset = lines.back();
        ASSERT_NE(onset[0], '#') << o.onsets;
        EXPECT_EQ(onset.substr(0, onset.find(' ')), std::to_string(c.frame)) << onset;
        const double seconds = std::stod(onset.substr(onset.find(' ') + 1));
        EXPECT_NEAR(seconds, double(now) / 44100, 0.012) << onset;
    }
}

// --skip=0 (or -0) is no skip: the console, every form of the data file and the onset file
// are byte for byte those of the run without it, with no "skip_samples" in the JSON form.
TEST(Skip, ZeroIsNoSkip) {
    const std::vector<std::int16_t> groove = shifted(groove_samples(), 40 * 44100);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"1", "2", "0", "0"},
             {"--levels=music", "--format=csv", "--onsets=song.onsets"},
             {"--format=json", "--onsets=song.onsets", "2", "3", "1", "4"}}) {
        const Outputs plain = run_on(groove, as_options(args), nullptr);
        ASSERT_EQ(plain.run.exit_code, 0) << plain.run.err;
        for (const char* zero : {"--skip=0", "--skip=-0"}) {
            std::vector<std::string> with = args;
            with.insert(with.begin(), zero);
            const Outputs o = run_on(groove, with, nullptr);
            EXPECT_EQ(o.run.exit_code, 0);
            EXPECT_EQ(o.run.err, plain.run.err) << zero << " " << args[0];
            EXPECT_EQ(o.data, plain.data) << zero << " " << args[0];
            EXPECT_EQ(o.onsets, plain.onsets) << zero << " " << args[0];
            EXPECT_EQ(o.data.find("skip_samples"), std::string::npos);
        }
    }
}

// A malformed skip, or one that leaves nothing of the recording, is one error line; the data
// file (in any form) and the onset file keep what they held, and no other file is made.
TEST(Skip, AMalformedSkipOrOneToTheEndTouchesNoFile) {
    const std::vector<std::int16_t> samples(88200, 1000);
    const std::string whole = ": the skip is a whole number of sample frames, as in --skip=1105.";
    const std::string nothing =
        " leaves nothing of the input file audio.wav (88200 sample frames).";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--skip=abc"}, "Error: --skip=abc" + whole},
        {{"--skip=+5", "--format=csv"}, "Error: --skip=+5" + whole},
        {{"--skip=1e3"}, "Error: --skip=1e3" + whole},
        {{"--skip= 5"}, "Error: --skip= 5" + whole},
        {{"--skip="}, "Error: --skip=" + whole},
        {{"--skip"}, "Error: --skip needs a value, as in --skip=1105."},
        {{"--skip=1099511627777"},
         "Error: --skip=1099511627777: the skip is at most 1099511627776 sample frames either "
         "way."},
        {{"--skip=5", "--skip=5"}, "Error: --skip is given twice."},
        {{"--skip=88200"}, "Error: --skip=88200" + nothing},
        {{"--skip=88201", "--levels=music"}, "Error: --skip=88201" + nothing},
        {{"--skip=1099511627776", "--format=json", "--onsets=song.onsets"},
         "Error: --skip=1099511627776" + nothing},
        {{"--skip=100000", "--format=csv", "--onsets=song.onsets"},
         "Error: --skip=100000" + nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        write_file(dir / "audio.wav", pcm16Wave(samples));
        const std::vector<std::string> files = {"FFTDATA.rtf", "FFTDATA.csv", "FFTDATA.json",
                                                kOnsetFile};
        for (const std::string& f : files) write_file(dir / f, "an earlier " + f + "\n");
        const RunResult r = run_korval(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
        std::vector<std::string> errors;
        for (const std::string& line : lines_of(r.err)) {
            if (line.rfind("Error: ", 0) == 0) errors.push_back(line);
        }
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << r.err;
        for (const std::string& f : files) EXPECT_EQ(read_file(dir / f), "an earlier " + f + "\n");
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) count += !entry.is_directory();
        EXPECT_EQ(count, files.size() + 1) << "a file was made";
    }
}

// A recording without sample frames runs as it does without the skip: a header of 0 frames.
TEST(Skip, AnEmptyRecordingStaysAnEmptyRun) {
    const Outputs plain = run_on({}, {"--levels=music"}, nullptr);
    ASSERT_EQ(plain.run.exit_code, 0) << plain.run.err;
    EXPECT_EQ(plain.data, "\n 0 \n");
    for (const std::int64_t skip : {5, -5}) {
        const Outputs o = run_on({}, {"--skip=" + std::to_string(skip), "--levels=music"}, nullptr);
        EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
        EXPECT_EQ(without_skip_echo(o.run.err, skip), plain.run.err);
        EXPECT_EQ(o.data, plain.data);
    }
}

// A FLAC song gives the numbers of its WAVE with the skip too, where the program reads songs.
TEST(Skip, ASongSkipsAsItsWaveDoes) {
    if (crlf_platform() || !reads_compressed_recordings()) GTEST_SKIP() << "WAVE files only";
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    TempDir dir;
    write_file(dir / "song.wav", pcm16Wave(shifted(groove_samples(), 40 * 44100)));
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -i " +
                                (dir / "song.wav").string() + " " + (dir / "song.flac").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* skip : {"--skip=1105", "--skip=-312"}) {
        std::string data[2];
        for (int i = 0; i < 2; ++i) {
            const RunResult r =
                run_korval(dir.path(), {skip, i == 0 ? "--input=song.wav" : "--input=song.flac",
                                        "--levels=music", "--fps=24", "--onsets=song.onsets"});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            data[i] = read_data_file(dir.path()) + read_file(dir / kOnsetFile);
        }
        EXPECT_GT(data[0].size(), 1000u);
        EXPECT_EQ(data[1], data[0]) << skip;
    }
}

}  // namespace
