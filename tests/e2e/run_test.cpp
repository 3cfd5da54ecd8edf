// Whole runs of the program: console output, data file, exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "INOUT.h"
#include "e2e_support.h"
#include "outcome.h"
#include "pages.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

const std::string kClosingOk = testsupport::closing_message(0);
const std::string kClosingFailed = testsupport::closing_message(1);

// A deterministic music-like signal: a few tones and a pulse.
std::vector<std::int16_t> test_signal(std::size_t count, double scale = 1.0) {
    std::vector<std::int16_t> s(count);
    for (std::size_t n = 0; n < count; ++n) {
        // Time is counted at 44.1 kHz whatever rate the wave's header gives, so a test that writes
        // another rate gets the same numbers at a shifted pitch.
        const double t = static_cast<double>(n) / 44100.0;
        // The 97 Hz tone is the pulse, four times as loud in the first tenth of a second of each
        // half second. The peaks add up to at most 6000 + 3000 + 4 * 2000 = 17000, so the sum fits
        // 16 bits up to a scale of about 1.9.
        double v = 6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1250 * t) +
                   2000 * std::sin(2 * M_PI * 97 * t) * (std::fmod(t, 0.5) < 0.1 ? 4 : 1);
        s[n] = static_cast<std::int16_t>(std::lround(v * scale));
    }
    return s;
}

std::string expected_console(const std::string& echo, std::uint64_t frames) {
    return echo + " Frames = " + std::to_string(frames) + " \n" + progress_notice() + kClosingOk;
}

struct Record {
    std::string label;
    std::vector<std::string> values;
};

// Checks the data file's layout and returns its header count and records.
std::vector<Record> parse_data(const std::string& text, std::string& header) {
    // For example, "\n 1 \n1 \t29 0 \n" gives an empty line, the header " 1 " with its blanks, and
    // one record with the label 1 and the values 29 and 0.
    std::vector<std::string> lines = lines_of(text);
    EXPECT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    header = lines.size() > 1 ? lines[1] : "";
    std::vector<Record> records;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t tab = line.find(" \t");
        EXPECT_NE(tab, std::string::npos) << line;
        // The check above has reported the line. Leaving it out also makes the caller's record
        // count come out short.
        if (tab == std::string::npos) continue;
        Record r;
        r.label = line.substr(0, tab);
        std::string rest = line.substr(tab + 2);
        EXPECT_TRUE(!rest.empty() && rest.back() == ' ') << line;
        std::size_t start = 0;
        // With rest "29 0 " the blanks are at 2 and 4, so start goes 0, 3, 5, and 5 is the length,
        // which ends the loop. The closing blank checked above is what ends the last value.
        while (start < rest.size()) {
            const std::size_t blank = rest.find(' ', start);
            r.values.push_back(rest.substr(start, blank - start));
            start = blank + 1;
        }
        records.push_back(r);
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    return records;
}

}  // namespace

TEST(Pages, WrongArgumentCountsShowTheHelpPageAndTouchNothing) {
    // Four arguments make a run, so 4 is left out here, and the hidden page's count has its own
    // test below.
    for (int count : {0, 1, 3, 5, 10, 12}) {
        TempDir dir;
        std::vector<std::string> args(static_cast<std::size_t>(count), "1");
        RunResult r = run_korval(dir.path(), args, {"x\n"});
        EXPECT_EQ(r.exit_code, 0) << count;
        EXPECT_EQ(r.out, help_page(count)) << count;
        EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf")) << count;
    }
}

TEST(Pages, HiddenCountShowsTheHiddenPage) {
    TempDir dir;
    std::vector<std::string> args(kHiddenPageCount, "abc");
    RunResult r = run_korval(dir.path(), args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, hidden_page());
    EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf"));
}

TEST(Run, EchoFramesNoticeAndClosingInOrder) {
    // The second argument picks 8, 16, 32 or 64 bands, while the echo gives the bins in a band:
    // choice 3 is 64 bands, echoed as 512 / 64 = 8. In the row of sevens the first three echo as
    // 1, 16 and 0, just as 1, 2 and 0 do in the first row, and the fourth echoes as 8.
    struct Case {
        std::vector<std::string> args;
        std::string echo;
        // At 25 frames a second that is 50; at 29.97 it is 59.94, cut to 59.
        std::uint64_t frames;  // for two seconds at 44.1 kHz
    } cases[] = {
        {{"1", "2", "0", "0"}, settings_echo(1, 16, 0, 0), 50},
        {{"0", "3", "1", "9"}, settings_echo(0, 8, 1, 45), 59},
        {{"7", "7", "7", "7"}, settings_echo(1, 16, 0, 8), 50},
        {{"2", "0", "1", "1"}, settings_echo(2, 64, 1, 0), 59},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "audio.wav", pcm16Wave(test_signal(88200)));
        RunResult r = run_korval(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, expected_console(c.echo, c.frames)) << c.args[0] << c.args[1];
        EXPECT_EQ(r.err, "");
    }
}

TEST(Run, RecordCountsAndLabelsFollowTheFrameArithmetic) {
    struct Case {
        std::size_t samples;
        const char* video;
        const char* bands;
        std::size_t band_count;
        // Frames of the recording itself, rounded down: 441000 samples are ten seconds, 299.7
        // frames at 29.97 a second, so 299.
        std::uint64_t header;
        // Records follow whole blocks of 1024 samples, the last one padded. 88200 samples take 87
        // blocks, 89088 samples or 2.02 seconds: 60.5 NTSC frames give 60 records, and 50.5 PAL
        // frames give 50.
        std::size_t records;
    } cases[] = {
        {88200, "0", "0", 8, 50, 50},      // two seconds PAL
        {88200, "1", "3", 64, 59, 60},     // two seconds NTSC: the padded block reaches frame 60
        {441000, "0", "2", 32, 250, 250},  // ten seconds
        {441000, "1", "1", 16, 299, 299},
        {1025, "0", "2", 32, 0, 1},  // two passes: one record, carrying block 0
        {1024, "0", "2", 32, 0, 0},  // one pass: no record
        {1, "0", "2", 32, 0, 0},
        {0, "0", "2", 32, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "audio.wav", pcm16Wave(test_signal(c.samples)));
        RunResult r = run_korval(dir.path(), {"1", c.bands, c.video, "0"});
        ASSERT_EQ(r.exit_code, 0) << c.samples;
        std::string header;
        std::vector<Record> records = parse_data(read_data_file(dir.path()), header);
        EXPECT_EQ(header, " " + std::to_string(c.header) + " ") << c.samples;
        ASSERT_EQ(records.size(), c.records) << c.samples << " video " << c.video;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].label, std::to_string(i + 1));
            EXPECT_EQ(records[i].values.size(), c.band_count);
        }
    }
}

TEST(Run, SilenceGivesZeroOnEveryScaleWithAndWithoutFeedback) {
    for (const char* mode : {"0", "1", "2"}) {
        for (const char* feedback : {"0", "9"}) {
            TempDir dir;
            // 20000 samples pad to 20 blocks, 20480 samples or 0.464 seconds. That is 11.6 PAL
            // frames, hence the 11 records below, a count that also keeps the loop over the values
            // from passing on an empty file.
            write_file(dir / "audio.wav", pcm16Wave(std::vector<std::int16_t>(20000, 0)));
            RunResult r = run_korval(dir.path(), {mode, "3", "0", feedback});
            ASSERT_EQ(r.exit_code, 0);
            std::string header;
            std::vector<Record> records = parse_data(read_data_file(dir.path()), header);
            EXPECT_EQ(records.size(), 11u);
            for (const Record& rec : records)
                for (const std::string& v : rec.values) EXPECT_EQ(v, "0") << mode << feedback;
        }
    }
}

TEST(Run, ToneOnABinLightsOnlyItsBand) {
    // Bin 40 repeats every 1024 / 40 samples; an amplitude of 2001 gives magnitude 512 * 2001,
    // which the amplitude scale reads as 1000.5, truncated, mod 256 = 232; its band of 8 bins
    // (33 to 40) averages 29.
    std::vector<std::int16_t> s(44100);
    // One block holds exactly 40 periods, so the tone does not spread into neighbouring bins and
    // the other bands can be required to read 0.
    for (std::size_t n = 0; n < s.size(); ++n)
        s[n] = static_cast<std::int16_t>(
            std::lround(2001 * std::cos(2 * M_PI * 40 * double(n) / 1024)));
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(s));
    RunResult r = run_korval(dir.path(), {"1", "3", "0", "0"});
    ASSERT_EQ(r.exit_code, 0);
    std::string header;
    std::vector<Record> records = parse_data(read_data_file(dir.path()), header);
    ASSERT_EQ(records.size(), 25u);
    for (std::size_t i = 1; i < records.size(); ++i) {
        // Bands count from 0 and the first begins at bin 1, so band 4 takes bins 4 * 8 + 1 = 33 to
        // 40. The tone sits on its last bin: bands that began at bin 0 would put it in band 5.
        for (std::size_t band = 0; band < 64; ++band)
            EXPECT_EQ(records[i].values[band], band == 4 ? "29" : "0") << i << " band " << band;
    }
}

TEST(Run, EveryFormatOfTheSameSignalGivesTheSameDataFile) {
    const std::vector<std::int16_t> mono = test_signal(30000);
    auto data_file_for = [](const Bytes& wave) {
        TempDir dir;
        write_file(dir / "audio.wav", wave);
        RunResult r = run_korval(dir.path(), {"2", "1", "1", "5"});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return read_data_file(dir.path());
    };
    const std::string reference = data_file_for(pcm16Wave(mono));

    Bytes stereo16, pcm24, float32;
    for (std::int16_t v : mono) {
        // Both channels carry the same sample, so the result is v whether the channels are
        // averaged or one of them is taken.
        put16(stereo16, static_cast<std::uint16_t>(v));
        put16(stereo16, static_cast<std::uint16_t>(v));
        // The sample fills the upper 16 of the 24 bits. The cast comes before the shift so that a
        // negative value is shifted as unsigned: -2 becomes FFFFFE00 hex, stored low byte first as
        // 00 FE FF.
        const std::uint32_t v24 = static_cast<std::uint32_t>(v) << 8;
        for (int i = 0; i < 3; ++i) pcm24.push_back(static_cast<unsigned char>(v24 >> (8 * i)));
        // A float holds any 16-bit integer exactly, and dividing by a power of two loses nothing,
        // so the sample can be recovered without rounding: 16384 is stored as 0.5.
        const float f = static_cast<float>(v) / 32768.0f;
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put32(float32, bits);
    }
    EXPECT_EQ(data_file_for(
                  riff_wave({chunk("fmt ", fmt_body(1, 2, 44100, 16)), chunk("data", stereo16)})),
              reference);
    EXPECT_EQ(
        data_file_for(riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 24)), chunk("data", pcm24)})),
        reference);
    // Format tag 3 is floating point. The LIST chunk in front has an odd size, which RIFF rounds
    // up to even, so the reader must step over it correctly to find the format chunk.
    EXPECT_EQ(data_file_for(
                  riff_wave({chunk("LIST", Bytes(7, 'x')), chunk("fmt ", fmt_body(3, 1, 44100, 32)),
                             chunk("data", float32)})),
              reference);
}

TEST(Run, LowSampleRatesGiveOneLinePerFrameAllTheSame) {
    // At 8 kHz a block of 1024 samples spans 3.2 PAL frames.
    TempDir dir;
    std::vector<std::int16_t> s = test_signal(8000 * 2);
    write_file(dir / "audio.wav", pcm16Wave(s, 8000));
    RunResult r = run_korval(dir.path(), {"1", "0", "0", "0"});
    ASSERT_EQ(r.exit_code, 0);
    std::string header;
    std::vector<Record> records = parse_data(read_data_file(dir.path()), header);
    // The header counts the recording's own 16000 samples, 2 seconds at 25 frames a second. The
    // padding of the last block shows in the number of records and not here.
    EXPECT_EQ(header, " 50 ");
    // 16 blocks end at 16384 samples: 51 frames.
    ASSERT_EQ(records.size(), 51u);
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].label, std::to_string(i + 1));
    // Block 0 ends in frame 3: the first three lines precede any spectrum.
    for (std::size_t i = 0; i < 3; ++i)
        for (const std::string& v : records[i].values) EXPECT_EQ(v, "0");
    // Block 1 ends in frame 6: lines 4 to 6 carry block 0's levels.
    EXPECT_EQ(records[3].values, records[4].values);
    EXPECT_EQ(records[4].values, records[5].values);
}

TEST(Run, AStartedFileIsRebuiltFromScratch) {
    TempDir dir;
    // Longer than the new file, which has two records of 16 values. A run that wrote over the old
    // text without emptying it would leave x's behind the new end.
    write_file(dir / "FFTDATA.rtf", std::string(5000, 'x') + "\n");
    write_file(dir / "audio.wav", pcm16Wave(test_signal(4000)));
    RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
    ASSERT_EQ(r.exit_code, 0);
    std::string data = read_data_file(dir.path());
    EXPECT_EQ(data.find('x'), std::string::npos);
    EXPECT_EQ(data.substr(0, 5), "\n 2 \n");
}

// A recording that is refused: its bytes (or no file at all) and the line it gets.
struct RefusedFile {
    const char* name;
    Bytes bytes;
    bool missing;  // no file at all
    // The runs without options set this inside the whole console text, so there it carries its
    // line end; the runs with options compare it with split lines, so there it has none.
    std::string line;
};

TEST(Failures, AudioFileProblemsEndWithOneLineAndExitStatusOne) {
    const RefusedFile cases[] = {
        {"missing", {}, true, "Can't open file for reading.\n"},
        {"empty", {}, false, "Error: not a RIFF file.\n"},
        {"rifx", riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16))}, "RIFX"), false,
         "Error: not a RIFF file.\n"},
        {"avi", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, false,
         "Error: RIFF file but not a wave file.\n"},
    };
    for (const RefusedFile& c : cases) {
        TempDir dir;
        if (!c.missing) write_file(dir / "audio.wav", c.bytes);
        RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_EQ(r.out, settings_echo(1, 16, 0, 0) + c.line + kClosingFailed) << c.name;
        // Without options the data file is made, and its opening empty line written, before the
        // recording is refused, so that line is what remains.
        EXPECT_EQ(read_data_file(dir.path()), "\n") << c.name;
    }
}

// With options the lines name the input file, one way for every fault (a file that is not
// RIFF goes to FFmpeg's libraries where the build has them), and the data file stays as it was.
TEST(Failures, WithOptionsTheAudioFileLinesNameTheFile) {
    const Bytes samples(400, 1);
    const RefusedFile cases[] = {
        {"missing",
         {},
         true,
         "Error: cannot open the input file my song.wav: there is no such file."},
        {"empty", {}, false, "Error: the input file my song.wav is empty."},
        {"avi", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, false,
         "Error: the input file my song.wav is a RIFF file but not a wave file."},
        {"no format", riff_wave({chunk("data", samples)}), false,
         "Error: the input file my song.wav has no format chunk."},
        {"rate 1 Hz", riff_wave({chunk("fmt ", fmt_body(1, 1, 1, 16)), chunk("data", samples)}),
         false,
         "Error: unsupported sample rate of 1 Hz in the input file my song.wav; the lowest is "
         "1000 Hz."},
    };
    for (const RefusedFile& c : cases) {
        TempDir dir;
        if (!c.missing) write_file(dir / "my song.wav", c.bytes);
        // Old text under the default data file's name shows whether the refused run touched it.
        write_file(dir / "FFTDATA.rtf", "earlier\n");
        RunResult r = run_korval(dir.path(), {"--input=my song.wav", "1", "2", "0", "0"});
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << c.name << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        std::vector<std::string> errors;
        // Standard error may hold other lines too, so the error lines are picked out. Comparing
        // the whole list then demands exactly one.
        for (const std::string& line : lines) {
            if (line.rfind("Error: ", 0) == 0) errors.push_back(line);
        }
        EXPECT_EQ(errors, std::vector<std::string>{c.line}) << c.name;
        EXPECT_EQ(read_file(dir / "FFTDATA.rtf"), "earlier\n") << c.name;
    }
}

// An input named by an option that cannot be opened: the line says why.
TEST(Failures, AnInputThatCannotBeOpenedSaysWhy) {
    const struct {
        const char* input;
        const char* reason;
    } cases[] = {
        {"absent.wav", "there is no such file"},
        {"folder", "it is a folder"},
        // Windows names no such fault: a file inside a file is not there.
        {"song.wav/inside.wav",
         runs_under_emulator() ? "there is no such file" : "a part of its path is not a folder"},
    };
    // One folder serves all rows, since a refused run must leave nothing behind. The text in
    // song.wav does not matter, because the row uses it as a folder on the way to inside.wav.
    TempDir dir;
    fs::create_directory(dir / "folder");
    write_file(dir / "song.wav", "not opened\n");
    for (const auto& c : cases) {
        const RunResult r = run_korval(dir.path(), {std::string("--input=") + c.input});
        EXPECT_EQ(r.exit_code, 1) << c.input;
        EXPECT_EQ(r.out, "") << c.input;
        EXPECT_EQ(lines_of(r.err).back(), std::string("Error: cannot open the input file ") +
                                              c.input + ": " + c.reason + ".")
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf")) << c.input;
    }
}

TEST(Failures, UnusableFormatsAreRefusedWithAnErrorLine) {
    const Bytes samples(400, 1);
    struct Case {
        const char* name;
        Bytes wave;
    } cases[] = {
        {"mu-law", riff_wave({chunk("fmt ", fmt_body(7, 1, 8000, 8)), chunk("data", samples)})},
        {"no channels",
         riff_wave({chunk("fmt ", fmt_body(1, 0, 44100, 16, 2)), chunk("data", samples)})},
        {"rate 1 Hz", riff_wave({chunk("fmt ", fmt_body(1, 1, 1, 16)), chunk("data", samples)})},
        {"no data", riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16))})},
        {"no format", riff_wave({chunk("data", samples)})},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "audio.wav", c.wave);
        RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
        EXPECT_EQ(r.exit_code, 1) << c.name;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 4u) << c.name;
        // The closing message takes the last three lines, so the error is the fourth from the end.
        const std::string error_line = lines[lines.size() - 4];
        EXPECT_EQ(error_line.rfind("Error: ", 0), 0u) << c.name << ": " << r.out;
        // The error's wording is left open, but nothing else may stand between the echo and the
        // closing message.
        EXPECT_EQ(r.out, settings_echo(1, 16, 0, 0) + error_line + "\n" + kClosingFailed) << c.name;
        EXPECT_EQ(read_data_file(dir.path()), "\n") << c.name;
    }
}

TEST(Failures, TruncatedDataIsReadAsFarAsItGoesWithAWarning) {
    Bytes wave = pcm16Wave(test_signal(44100));
    // The first 44 bytes are the header, which is not changed, so its data size still promises
    // 44100 samples where 22050 are left.
    wave.resize(44 + 2 * 22050);  // half the promised samples
    TempDir dir;
    write_file(dir / "audio.wav", wave);
    RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
    EXPECT_EQ(r.exit_code, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    bool warned = false;
    for (const std::string& line : lines) warned = warned || line.rfind("Warning: ", 0) == 0;
    EXPECT_TRUE(warned) << r.out;
    // Half a second is 12.5 PAL frames, cut to 12. A count taken from the header's promise would
    // be 25.
    EXPECT_NE(r.out.find(" Frames = 12 \n"), std::string::npos) << r.out;
}

TEST(Failures, DataFileThatCannotBeCreatedStopsBeforeAnythingElse) {
    TempDir dir;
    // A folder under this name cannot be opened for writing by anyone, while missing permissions
    // would not stop root.
    fs::create_directory(dir / "FFTDATA.rtf");
    write_file(dir / "audio.wav", pcm16Wave(test_signal(4000)));
    RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    // One error line and three closing lines. There is no settings echo, so the data file has to
    // be opened before the echo is printed.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out, lines[0] + "\n" + kClosingFailed);
}

TEST(Failures, FullDiskEndsTheRunWithAnError) {
    TempDir dir;
    // On Linux /dev/full opens like a file but fails writes with no space left, so the fault comes
    // at writing or flushing and not at opening.
    fs::create_symlink("/dev/full", dir / "FFTDATA.rtf");
    write_file(dir / "audio.wav", pcm16Wave(test_signal(4000)));
    RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4].rfind("Error: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - kClosingFailed.size()), kClosingFailed);
}

TEST(Failures, AWriteFailingMidRunLeavesOnlyWholeLines) {
    // Each limit is below the full size: 50 records of 64 values, at 2 bytes or more a value with
    // its blank, take at least 6400 bytes. The run therefore fails among the records.
    for (long long limit : {1000LL, 1501LL, 4099LL}) {
        TempDir dir;
        write_file(dir / "audio.wav", pcm16Wave(test_signal(88200)));
        RunOptions options;
        options.file_size_limit = limit;
        RunResult r = run_korval(dir.path(), {"1", "3", "0", "0"}, options);
        EXPECT_EQ(r.exit_code, 1) << limit;
        // On POSIX, writing past a process's file size limit raises SIGXFSZ, which kills by
        // default. Signal 0 with status 1 asks for an ordinary end.
        EXPECT_EQ(r.signal, 0) << limit;
        EXPECT_EQ(r.out.substr(r.out.size() - kClosingFailed.size()), kClosingFailed);
        const std::string data = read_data_file(dir.path());
        EXPECT_LE(data.size(), static_cast<std::size_t>(limit));
        ASSERT_FALSE(data.empty());
        // A line cut short by the limit must not remain, so the file may end below the limit but
        // has to end on a line end.
        EXPECT_EQ(data.back(), '\n') << limit;
        std::string header;
        std::vector<Record> records = parse_data(data, header);
        // A newline at the end does not prove the last record whole, so the values are counted as
        // well.
        for (const Record& rec : records) EXPECT_EQ(rec.values.size(), 64u);
    }
}
