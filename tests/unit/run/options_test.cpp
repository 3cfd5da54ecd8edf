/*
 * Feeds lists of words to parse_command_line and checks the CommandLine that comes back: the start
 * it chose, the settings, the words kept as numbers and the error line. Most tests walk a table
 * with one row per case, the words standing as typed and without a program name. Expected values
 * are literals, so changing a default or a message means changing it here too. The echo test skips
 * the parser: it fills a RunSettings by hand and compares the text options_echo makes of it.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pages.h"
#include "shifted_reader.h"

namespace {

// Callers often pass a temporary vector and read line.numbers after it is gone, so the result must
// not be a view of this array. The words themselves are string literals and live on.
CommandLine parse(const std::vector<const char*>& words) {
    // For an empty list data() may be null, so a count of 0 has to keep the parser from reading
    // any word.
    return parse_command_line(static_cast<int>(words.size()), words.data());
}

}  // namespace

// Only the first word can switch options on. A "--fps=24" or "--help" further along is then just
// one more word to count: four words run, kHiddenPageCount words show the hidden page, and the
// other counts tried here show help. A single dash, as in "-5", does not make an option.
TEST(CommandLine, WithoutALeadingOptionTheCountAloneDecides) {
    const struct {
        std::vector<const char*> words;
        // The rows one below and one above kHiddenPageCount pin the match to that exact count, not
        // to a range.
        Start start;
    } cases[] = {
        {{}, Start::HelpPage},
        {{"1", "2", "0", "0"}, Start::ClassicRun},
        {{"1", "2", "0"}, Start::HelpPage},
        {{"1", "2", "0", "0", "--fps=24"}, Start::HelpPage},
        {{"-5", "--levels=music", "0", "0"}, Start::ClassicRun},
        {{"-", "-", "-", "-"}, Start::ClassicRun},
        {{"x", "--help", "0", "0"}, Start::ClassicRun},
        {{"1"}, Start::HelpPage},
        {std::vector<const char*>(kHiddenPageCount, "1"), Start::HiddenPage},
        {std::vector<const char*>(kHiddenPageCount - 1, "1"), Start::HelpPage},
        {std::vector<const char*>(kHiddenPageCount + 1, "1"), Start::HelpPage},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.words);
        EXPECT_EQ(line.start, c.start) << c.words.size() << " words";
        // A wrong count without options leads to the help page and is not an error, so the line
        // stays empty.
        EXPECT_EQ(line.error, "");
        // Each word is kept as a number, even one that looks like an option.
        EXPECT_EQ(line.numbers.size(), c.words.size());
    }
}

TEST(CommandLine, ReadsEveryOption) {
    const CommandLine line = parse({"--levels=music", "--fps=30000/1001", "--input=a b.wav",
                                    "--output=x=y.rtf", "1", "2", "0", "0"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.start, Start::RunWithOptions);
    EXPECT_EQ(line.settings.levels, Levels::Music);
    // The rate is kept as a fraction, since 30000/1001 has no finite decimal form.
    EXPECT_EQ(line.settings.fps.num, 30000u);
    EXPECT_EQ(line.settings.fps.den, 1001u);
    EXPECT_EQ(line.settings.input, "a b.wav");
    EXPECT_EQ(line.settings.output, "x=y.rtf");  // split at the first "="
    // An ASSERT, because the lines below index the numbers and would read past the end of a
    // shorter list.
    ASSERT_EQ(line.numbers.size(), 4u);
    EXPECT_STREQ(line.numbers[0], "1");
    EXPECT_STREQ(line.numbers[3], "0");

    const RunSettings s = line.settings;
    EXPECT_EQ(s.levels, Levels::Music);
    EXPECT_EQ(s.fps.num, 30000u);
    // From the second number, 2; the first number, 1, gives the amplitude scale below. In the
    // second half of this test a 3 gives 8 bins.
    EXPECT_EQ(s.bins, 16);
    EXPECT_EQ(s.mode, Scale::AmplitudeScaled);

    const CommandLine defaults = parse({"--levels=classic", "0", "3", "1", "9"});
    ASSERT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.start, Start::RunWithOptions);
    EXPECT_EQ(defaults.settings.levels, Levels::Classic);
    // given() tells a rate that was typed from one left out, so no rate has to be reserved to mean
    // "none".
    EXPECT_FALSE(defaults.settings.fps.given());
    EXPECT_EQ(defaults.settings.input, "audio.wav");
    EXPECT_EQ(defaults.settings.output, "FFTDATA.rtf");
    EXPECT_EQ(defaults.settings.bins, 8);
}

// A leading "--" counts as an option although it sets nothing: the same four numbers without it
// would be a ClassicRun, with it they are RunWithOptions.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    const CommandLine only = parse({"--", "1", "2", "0", "0"});
    EXPECT_EQ(only.start, Start::RunWithOptions);
    EXPECT_EQ(only.error, "");
    EXPECT_EQ(only.numbers.size(), 4u);

    // After "--" a word beginning with "--" is a number (atoi makes it 0).
    const CommandLine dashed = parse({"--fps=24", "--", "--5", "2", "0", "0"});
    EXPECT_EQ(dashed.error, "");
    EXPECT_EQ(dashed.start, Start::RunWithOptions);
    ASSERT_EQ(dashed.numbers.size(), 4u);
    // The word is kept as typed, dashes included; turning it into a value is a separate step.
    EXPECT_STREQ(dashed.numbers[0], "--5");
}

// Three ranks: a malformed option beats --help and --version, and these beat faults of
// arrangement, such as a wrong count, an option after the numbers or one given twice. Between
// --help and --version the first typed wins. The parser therefore cannot stop at --help; it has to
// look at the later options for a malformed one.
TEST(CommandLine, HelpAndVersionWinOverEverythingButAMalformedOption) {
    // This many words would show the hidden page if the count decided, but the first one is an
    // option, so the usage wins.
    const std::vector<const char*> hidden(kHiddenPageCount, "--help");
    const struct {
        std::vector<const char*> words;
        Start start;
    } cases[] = {
        {{"--help"}, Start::Usage},
        {{"--version"}, Start::Version},
        {{"--fps=24", "--help", "1", "2", "0", "0"}, Start::Usage},
        {{"--help", "--version"}, Start::Usage},
        {{"--version", "--help"}, Start::Version},
        {{"--help", "1", "2", "0", "0", "5"}, Start::Usage},           // a wrong count
        {{"--help", "1", "2", "0", "0", "--fps=24"}, Start::Usage},    // an option after them
        {{"--bands=16", "--help", "1", "2", "0", "0"}, Start::Usage},  // given twice
        {hidden, Start::Usage},
        // A malformed option is reported wherever --help stands.
        {{"--foo=1", "--help"}, Start::Error},
        {{"--help", "--nope"}, Start::Error},
        {{"--version", "--bands=7"}, Start::Error},
        {{"--help=all"}, Start::Error},
        {{"--version=1"}, Start::Error},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.words);
        EXPECT_EQ(line.start, c.start)
            << c.words.size() << " words, " << c.words.front() << ", " << c.words.back();
        // The error text is filled exactly when the start is Error; callers may test either one.
        EXPECT_EQ(line.error.empty(), c.start != Start::Error) << line.error;
    }
    EXPECT_NE(parse({"--foo=1", "--help"}).error.find("unknown option --foo"), std::string::npos);
    // After "--" it is a number.
    EXPECT_EQ(parse({"--", "--help", "2", "0", "0"}).start, Start::RunWithOptions);
    // Without options the count alone decides, as it always has.
    EXPECT_EQ(parse({"1", "--help"}).start, Start::HelpPage);
}

// Each setting can be named by a word or by its digit in the four-number form, so --scale=decibels
// and --scale=2 must agree. --bands is the exception: it takes the number of bands itself and not
// the digit.
TEST(CommandLine, NamedSettingsTakeTheWordsAndTheNumbersOfTheFourNumberForm) {
    const struct {
        std::vector<const char*> words;
        Scale mode;
        // Falls as --bands rises: in the --bands rows the two multiply to 512, from 8 bands with
        // 64 bins to 64 bands with 8 bins. The default of 16 bins is thus 32 bands.
        int bins;
        VideoTiming video;
        // --feedback takes a digit that stands for a factor and is not the factor itself: 1 gives
        // 0.1, 5 gives 4.5 and 9 gives 45.
        float Delay;
    } cases[] = {
        // No numbers: the settings of 1 2 0 0.
        {{"--levels=classic"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 0.0f},
        {{"--"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 0.0f},
        {{"--scale=squared"}, Scale::MagnitudeSquared, 16, VideoTiming::Pal, 0.0f},
        {{"--scale=0"}, Scale::MagnitudeSquared, 16, VideoTiming::Pal, 0.0f},
        {{"--scale=amplitude"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 0.0f},
        {{"--scale=decibels"}, Scale::Decibels, 16, VideoTiming::Pal, 0.0f},
        {{"--scale=2"}, Scale::Decibels, 16, VideoTiming::Pal, 0.0f},
        {{"--bands=8"}, Scale::AmplitudeScaled, 64, VideoTiming::Pal, 0.0f},
        {{"--bands=16"}, Scale::AmplitudeScaled, 32, VideoTiming::Pal, 0.0f},
        {{"--bands=32"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 0.0f},
        {{"--bands=64"}, Scale::AmplitudeScaled, 8, VideoTiming::Pal, 0.0f},
        {{"--video=ntsc"}, Scale::AmplitudeScaled, 16, VideoTiming::Ntsc, 0.0f},
        {{"--video=1"}, Scale::AmplitudeScaled, 16, VideoTiming::Ntsc, 0.0f},
        {{"--video=pal"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 0.0f},
        {{"--feedback=off"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 0.0f},
        {{"--feedback=1"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 0.1f},
        {{"--feedback=5"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 4.5f},
        {{"--feedback=9"}, Scale::AmplitudeScaled, 16, VideoTiming::Pal, 45.0f},
        {{"--scale=0", "--bands=64", "--video=ntsc", "--feedback=9"},
         Scale::MagnitudeSquared,
         8,
         VideoTiming::Ntsc,
         45.0f},
        // The numbers alone, after an option that sets none of them.
        {{"--format=csv", "0", "3", "1", "9"},
         Scale::MagnitudeSquared,
         8,
         VideoTiming::Ntsc,
         45.0f},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.words);
        ASSERT_EQ(line.start, Start::RunWithOptions) << c.words.front() << ": " << line.error;
        const RunSettings s = line.settings;
        EXPECT_EQ(s.mode, c.mode) << c.words.front();
        EXPECT_EQ(s.bins, c.bins) << c.words.front();
        EXPECT_EQ(s.video, c.video) << c.words.front();
        // An exact comparison of floats: the stored factor must be the very float that the literal
        // 0.1f or 4.5f is, without rounding on the way.
        EXPECT_EQ(s.Delay, c.Delay) << c.words.front();
    }
}

TEST(CommandLine, TheFormatChoosesTheDefaultDataFile) {
    EXPECT_EQ(parse({"--format=text"}).settings.output, "FFTDATA.rtf");
    EXPECT_EQ(parse({"--format=csv"}).settings.format, RecordFormat::Csv);
    EXPECT_EQ(parse({"--format=csv"}).settings.output, "FFTDATA.csv");
    EXPECT_EQ(parse({"--format=json"}).settings.output, "FFTDATA.json");
    // The typed name wins even though --format comes after it, so the format's default may only
    // fill in a name that was not given.
    EXPECT_EQ(parse({"--output=a.rtf", "--format=json"}).settings.output, "a.rtf");
    EXPECT_EQ(parse({"--levels=music"}).settings.format, RecordFormat::Text);
}

// Covers unknown names, missing, empty or bad values, repeats, options after a number, wrong
// counts and settings given in two ways. Once there is an option, the numbers must be four or
// none: 1, 3, 5 and 10 are refused, also after "--".
TEST(CommandLine, EveryMalformedFormIsOneErrorLineNamingTheOption) {
    const struct {
        // Many rows add a correct 1 2 0 0, so that the bad option is the only fault in them.
        std::vector<const char*> words;
        const char* names;  // text the error line must hold
    } cases[] = {
        {{"--nope", "1", "2", "0", "0"}, "--nope"},
        {{"--nope=3", "1", "2", "0", "0"}, "--nope"},
        {{"--Levels=music", "1", "2", "0", "0"}, "--Levels"},
        {{"--level=music", "1", "2", "0", "0"}, "--level"},
        {{"--levels", "1", "2", "0", "0"}, "--levels"},
        {{"--levels=", "1", "2", "0", "0"}, "--levels="},
        {{"--levels=Music", "1", "2", "0", "0"}, "--levels=Music"},
        {{"--levels=loud", "1", "2", "0", "0"}, "--levels=loud"},
        {{"--fps", "1", "2", "0", "0"}, "--fps"},
        {{"--fps=", "1", "2", "0", "0"}, "--fps="},
        {{"--fps=abc", "1", "2", "0", "0"}, "--fps=abc"},
        {{"--fps=24.", "1", "2", "0", "0"}, "--fps=24."},
        {{"--fps=-24", "1", "2", "0", "0"}, "--fps=-24"},
        {{"--fps=0", "1", "2", "0", "0"}, "--fps=0"},
        {{"--fps=1001", "1", "2", "0", "0"}, "--fps=1001"},
        {{"--fps=1/0", "1", "2", "0", "0"}, "--fps=1/0"},
        {{"--fps=24 ", "1", "2", "0", "0"}, "--fps=24 "},
        {{"--input", "1", "2", "0", "0"}, "--input"},
        {{"--input=", "1", "2", "0", "0"}, "--input"},
        {{"--output", "1", "2", "0", "0"}, "--output"},
        {{"--output=", "1", "2", "0", "0"}, "--output"},
        {{"--fps=24", "--fps=25", "1", "2", "0", "0"}, "--fps"},
        {{"--input=a", "--input=b", "1", "2", "0", "0"}, "--input"},
        {{"--fps=24", "1", "2", "--levels=music", "0"}, "--levels=music"},
        {{"--fps=24", "1", "2", "0", "0", "--output=x"}, "--output=x"},
        {{"--fps=24", "1"}, "1 given"},
        {{"--fps=24", "1", "2", "0"}, "3 given"},
        {{"--fps=24", "1", "2", "0", "0", "5"}, "5 given"},
        {{"--", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "10 given"},
        {{"---", "1", "2", "0", "0"}, "---"},
        {{"--=24", "1", "2", "0", "0"}, "unknown option"},
        // The named settings and the format.
        {{"--scale=3"}, "--scale=3"},
        {{"--scale=Decibels"}, "--scale=Decibels"},
        {{"--scale"}, "--scale"},
        {{"--bands=2"}, "--bands=32"},  // the second number's code: the line tells its option
        {{"--bands=0"}, "--bands=8"},
        {{"--bands=128"}, "--bands=128"},
        {{"--bands=16.0"}, "--bands=16.0"},
        {{"--bands="}, "--bands="},
        {{"--video=secam"}, "--video=secam"},
        {{"--video=2"}, "--video=2"},
        {{"--feedback=10"}, "--feedback=10"},
        {{"--feedback=-1"}, "--feedback=-1"},
        {{"--feedback=4.5"}, "--feedback=4.5"},
        {{"--format=xml"}, "--format=xml"},
        {{"--format=CSV"}, "--format=CSV"},
        {{"--format"}, "--format"},
        {{"--bands=16", "--bands=32"}, "--bands is given twice"},
        // A setting given both ways, or twice by two options.
        {{"--bands=16", "1", "2", "0", "0"}, "--bands=16 and the second number"},
        {{"--scale=decibels", "2", "2", "0", "0"}, "--scale=decibels and the first number"},
        {{"--video=pal", "1", "2", "0", "0"}, "--video=pal and the third number"},
        {{"--feedback=0", "1", "2", "0", "0"}, "--feedback=0 and the fourth number"},
        {{"--video=ntsc", "--fps=24"}, "--video=ntsc and --fps=24"},
        {{"--levels=music", "--scale=decibels"}, "--scale=decibels"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.words);
        EXPECT_EQ(line.start, Start::Error) << c.names;
        // With position 0, rfind can match only at the start, so a result of 0 means the line
        // begins with "Error: ".
        EXPECT_EQ(line.error.rfind("Error: ", 0), 0u) << c.names << ": " << line.error;
        EXPECT_NE(line.error.find(c.names), std::string::npos) << c.names << ": " << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
    }
    // The first fault is the one reported.
    EXPECT_NE(parse({"--fps=x", "--nope", "1", "2", "0", "0"}).error.find("--fps=x"),
              std::string::npos);
}

TEST(CommandLine, TheSkipIsAWholeNumberOfSampleFrames) {
    const struct {
        const char* word;
        // The limit, 1099511627776, is 2^40 and would not fit in 32 bits. A leading zero does not
        // mean octal: 007 is 7.
        std::int64_t skip;
    } accepted[] = {
        {"--skip=0", 0},
        {"--skip=-0", 0},
        {"--skip=1105", 1105},
        {"--skip=-312", -312},
        {"--skip=007", 7},
        {"--skip=1099511627776", kMaxShiftFrames},
        {"--skip=-1099511627776", -kMaxShiftFrames},
    };
    for (const auto& c : accepted) {
        const CommandLine line = parse({c.word});
        ASSERT_EQ(line.error, "") << c.word;
        EXPECT_EQ(line.settings.skip, c.skip) << c.word;
        EXPECT_EQ(line.settings.skip, c.skip) << c.word;
    }
    EXPECT_EQ(parse({"--levels=music"}).settings.skip, 0);

    // For a value that is not an optional minus followed by digits alone; a plus sign, a space, a
    // fraction or an exponent all end here.
    const std::string whole = ": the skip is a whole number of sample frames, as in --skip=1105.";
    // For a well-formed number beyond the limit. The long row of nines does not fit in 64 bits
    // either, and must get this message instead of wrapping round to some accepted value.
    const std::string at_most = ": the skip is at most 1099511627776 sample frames either way.";
    // The limit itself is accepted above and one more is refused here, on both sides of zero.
    // Repeating an option is refused even when both values agree.
    const struct {
        std::vector<const char*> words;
        std::string error;
    } refused[] = {
        {{"--skip=abc"}, "Error: --skip=abc" + whole},
        {{"--skip="}, "Error: --skip=" + whole},
        {{"--skip=-"}, "Error: --skip=-" + whole},
        {{"--skip=+5"}, "Error: --skip=+5" + whole},
        {{"--skip= 5"}, "Error: --skip= 5" + whole},
        {{"--skip=5 "}, "Error: --skip=5 " + whole},
        {{"--skip=1e3"}, "Error: --skip=1e3" + whole},
        {{"--skip=1.5"}, "Error: --skip=1.5" + whole},
        {{"--skip=--5"}, "Error: --skip=--5" + whole},
        {{"--skip=0x10"}, "Error: --skip=0x10" + whole},
        {{"--skip=1099511627777"}, "Error: --skip=1099511627777" + at_most},
        {{"--skip=-1099511627777"}, "Error: --skip=-1099511627777" + at_most},
        {{"--skip=99999999999999999999999"}, "Error: --skip=99999999999999999999999" + at_most},
        {{"--skip"}, "Error: --skip needs a value, as in --skip=1105."},
        {{"--skip=5", "--skip=5"}, "Error: --skip is given twice."},
    };
    for (const auto& c : refused) {
        const CommandLine line = parse(c.words);
        EXPECT_EQ(line.start, Start::Error) << c.error;
        // The whole line is compared here, so any change of wording has to be made in this table
        // as well.
        EXPECT_EQ(line.error, c.error);
    }
}

TEST(OptionsEcho, OneLinePerOptionThatDiffersFromItsDefault) {
    RunSettings options;
    EXPECT_EQ(options_echo(options), "");
    options.levels = Levels::Music;
    // 2997/125 is exactly 23.976, so the echo can show it as a decimal; 30000/1001 below has no
    // finite decimal and is shown as the fraction.
    options.fps = FrameRate{2997, 125};
    options.input = "song.wav";
    options.output = "song.rtf";
    // Spaces count: the Levels and Fps lines end in a space before the newline, the Input and
    // Output lines do not.
    EXPECT_EQ(options_echo(options),
              " Levels = Music dBFS \n Fps    = 23.976 \n Input  = song.wav\n"
              " Output = song.rtf\n");
    RunSettings ratio;
    ratio.fps = FrameRate{30000, 1001};
    EXPECT_EQ(options_echo(ratio), " Fps    = 30000/1001 \n");
    // The output is echoed when it is not the format's default.
    RunSettings csv;
    csv.format = RecordFormat::Csv;
    // Setting the format field leaves the output name alone; the parser is what pairs them, so the
    // test does it by hand.
    csv.output = "FFTDATA.csv";
    EXPECT_EQ(options_echo(csv), " Format = CSV \n");
    // The default name of the text format is not the default for CSV, so it is echoed.
    csv.output = "FFTDATA.rtf";
    EXPECT_EQ(options_echo(csv), " Format = CSV \n Output = FFTDATA.rtf\n");
    RunSettings json;
    json.format = RecordFormat::Json;
    json.output = "FFTDATA.json";
    EXPECT_EQ(options_echo(json), " Format = JSON \n");
    // The skip, after the input, either way.
    RunSettings skip;
    skip.input = "song.mp3";
    skip.skip = 1105;
    skip.output = "song.rtf";
    EXPECT_EQ(options_echo(skip),
              " Input  = song.mp3\n Skip   = 1105 samples \n Output = song.rtf\n");
    // A negative skip puts silence before the sound instead of dropping samples, and the echo says
    // so.
    skip.skip = -312;
    EXPECT_EQ(options_echo(skip),
              " Input  = song.mp3\n Skip   = -312 samples (silence first) \n Output = song.rtf\n");
}

// A run with options that names no levels gets music levels, unless the four numbers or
// --scale ask for the classic spectrum.
TEST(CommandLine, LevelsNotNamedFollowTheMusic) {
    const struct {
        std::vector<const char*> words;
        // It matters that --scale was named, not what it was set to: --scale=amplitude only
        // repeats the default scale, yet brings the classic levels. A named --levels beats the
        // four numbers, as in the row with music and 1 2 0 0.
        Levels levels;
    } cases[] = {
        {{"--"}, Levels::Music},
        {{"--format=csv"}, Levels::Music},
        {{"--bands=16", "--fps=24", "--feedback=3"}, Levels::Music},
        {{"--", "1", "2", "0", "0"}, Levels::Classic},
        {{"--format=json", "2", "3", "1", "9"}, Levels::Classic},
        {{"--scale=amplitude"}, Levels::Classic},
        {{"--scale=0", "--format=csv"}, Levels::Classic},
        {{"--levels=classic"}, Levels::Classic},
        {{"--levels=music", "1", "2", "0", "0"}, Levels::Music},
        {{"--levels=music"}, Levels::Music},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.words);
        ASSERT_EQ(line.start, Start::RunWithOptions) << c.words[0] << ": " << line.error;
        EXPECT_EQ(line.settings.levels, c.levels) << c.words[0] << " (" << c.words.size() << ")";
    }
    // The four numbers alone keep the classic levels.
    EXPECT_EQ(parse({"1", "2", "0", "0"}).start, Start::ClassicRun);
}
