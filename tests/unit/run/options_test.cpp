#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages.h"

namespace {

CommandLine parse(const std::vector<const char*>& words) {
    return parse_command_line(static_cast<int>(words.size()), words.data());
}

}  // namespace

TEST(CommandLine, WithoutALeadingOptionTheCountAloneDecides) {
    const struct {
        std::vector<const char*> words;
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
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.numbers.size(), c.words.size());
    }
}

TEST(CommandLine, ReadsEveryOption) {
    const CommandLine line = parse({"--levels=music", "--fps=30000/1001", "--input=a b.wav",
                                    "--output=x=y.rtf", "1", "2", "0", "0"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.start, Start::RunWithOptions);
    EXPECT_EQ(line.options.levels, Levels::Music);
    EXPECT_EQ(line.options.fps.num, 30000u);
    EXPECT_EQ(line.options.fps.den, 1001u);
    EXPECT_EQ(line.options.input, "a b.wav");
    EXPECT_EQ(line.options.output, "x=y.rtf");  // split at the first "="
    ASSERT_EQ(line.numbers.size(), 4u);
    EXPECT_STREQ(line.numbers[0], "1");
    EXPECT_STREQ(line.numbers[3], "0");

    const RunSettings s = settings_from_command_line(line);
    EXPECT_EQ(s.levels, Levels::Music);
    EXPECT_EQ(s.fps.num, 30000u);
    EXPECT_EQ(s.bins, 16);
    EXPECT_EQ(s.mode, Scale::AmplitudeScaled);

    const CommandLine defaults = parse({"--levels=classic", "0", "3", "1", "9"});
    ASSERT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.start, Start::RunWithOptions);
    EXPECT_EQ(defaults.options.levels, Levels::Classic);
    EXPECT_FALSE(defaults.options.fps.given());
    EXPECT_EQ(defaults.options.input, "audio.wav");
    EXPECT_EQ(defaults.options.output, "FFTDATA.rtf");
    EXPECT_EQ(settings_from_command_line(defaults).bins, 8);
}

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
    EXPECT_STREQ(dashed.numbers[0], "--5");
}

TEST(CommandLine, HelpShowsThePageWhateverElse) {
    const std::vector<const char*> hidden(kHiddenPageCount, "--help");
    for (const std::vector<const char*>& words :
         std::vector<std::vector<const char*>>{{"--help"},
                                               {"--fps=24", "--help", "1", "2", "0", "0"},
                                               {"--help", "--nope"},
                                               {"--help", "1", "2", "0", "0", "5"},
                                               hidden}) {
        EXPECT_EQ(parse(words).start, Start::HelpPage) << words.size();
    }
    // After "--" it is a number.
    EXPECT_EQ(parse({"--", "--help", "2", "0", "0"}).start, Start::RunWithOptions);
}

TEST(CommandLine, EveryMalformedFormIsOneErrorLineNamingTheOption) {
    const struct {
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
        {{"--fps=24"}, "0 given"},
        {{"--fps=24", "1", "2", "0"}, "3 given"},
        {{"--fps=24", "1", "2", "0", "0", "5"}, "5 given"},
        {{"--", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "10 given"},
        {{"---", "1", "2", "0", "0"}, "---"},
        {{"--=24", "1", "2", "0", "0"}, "unknown option"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.words);
        EXPECT_EQ(line.start, Start::Error) << c.names;
        EXPECT_EQ(line.error.rfind("Error: ", 0), 0u) << c.names << ": " << line.error;
        EXPECT_NE(line.error.find(c.names), std::string::npos) << c.names << ": " << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
    }
    // The first fault is the one reported.
    EXPECT_NE(parse({"--fps=x", "--nope", "1", "2", "0", "0"}).error.find("--fps=x"),
              std::string::npos);
}

TEST(OptionsEcho, OneLinePerOptionThatDiffersFromItsDefault) {
    Options options;
    EXPECT_EQ(options_echo(options), "");
    options.levels = Levels::Music;
    options.fps = FrameRate{2997, 125};
    options.input = "song.wav";
    options.output = "song.rtf";
    EXPECT_EQ(options_echo(options),
              " Levels = Music dBFS \n Fps    = 23.976 \n Input  = song.wav\n"
              " Output = song.rtf\n");
    Options ratio;
    ratio.fps = FrameRate{30000, 1001};
    EXPECT_EQ(options_echo(ratio), " Fps    = 30000/1001 \n");
}
