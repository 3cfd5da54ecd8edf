/*
 * Checks the help and version texts against the parser's own list of options, so that an option
 * missing from one of them fails a test. One helper cuts a text into lines for the width check and
 * for the version checks. The parser is asked about each name from option_names() through the
 * error it reports.
 */
#include "usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "options.h"
#include "options_help.h"

namespace {

// Splits at each newline and drops it. A final newline adds no empty line, so "a\nb\n" gives "a"
// and "b" and back() is the last real line; an empty line in between is kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // Without a further newline, end is npos; end - at is then still at least the length left,
        // and substr stops at the end of the text.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(Usage, FitsAnEightyColumnConsoleInPlainAscii) {
    const std::string text = help_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(text.rfind("Usage: korval [OPTION]... [SCALE BANDS VIDEO FEEDBACK]\n", 0), 0u);
    for (const std::string& line : lines_of(text)) {
        EXPECT_LE(line.size(), 80u) << line;
        for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    }
    EXPECT_EQ(text.find('@'), std::string::npos);
    EXPECT_EQ(text.find('%'), std::string::npos);
}

TEST(Usage, NamesEveryOptionTheParserKnowsAndTheManual) {
    const std::string text = help_text();
    // The unknown-option line lists the parser's options, as option_names() does.
    const std::string error = parse_command_line(1, std::vector<const char*>{"--x"}.data()).error;
    std::string listed;
    for (const std::string& name : option_names()) {
        listed += (listed.empty() ? "" : ", ") + name;
        // The six spaces ask for an indented entry; a name that only occurs inside a sentence does
        // not count.
        EXPECT_NE(text.find("      " + name), std::string::npos) << name;
        // Each is known to the parser: it is refused for its value, never as unknown.
        const std::string word = name + "=?";
        const CommandLine line =
            parse_command_line(1, std::vector<const char*>{word.c_str()}.data());
        EXPECT_EQ(line.error.find("unknown option"), std::string::npos) << line.error;
    }
    // The brackets on both sides make the lists match as a whole: an extra, missing or reordered
    // option fails.
    EXPECT_NE(error.find("(options: " + listed + ")."), std::string::npos) << error;
    EXPECT_NE(text.find("man korval"), std::string::npos);
    EXPECT_NE(text.find("Examples:"), std::string::npos);
}

TEST(Version, NameVersionLicenceThenTheOptionsAndTheInputs) {
    const std::string text = version_text({"--levels", "--fps"}, {"wav", "flac", "mp3"});
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 2], "Options: --levels --fps");
    EXPECT_EQ(lines.back(), "Inputs: wav flac mp3");
    EXPECT_EQ(lines_of(version_text({"--help"}, {"wav"})).back(), "Inputs: wav");
    EXPECT_EQ(lines[0], std::string("korval ") + program_version());
    const std::string v = program_version();
    // Two dots and otherwise digits: "1.2.3" passes, "1.2.3-rc1" does not.
    EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 2) << v;
    EXPECT_EQ(v.find_first_not_of("0123456789."), std::string::npos) << v;
    EXPECT_NE(lines[1].find("GPL-3.0-or-later"), std::string::npos);

    std::string options = "Options:";
    for (const std::string& name : option_names()) options += " " + name;
    const std::vector<std::string> shown = lines_of(version_lines());
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], options);
}

}  // namespace
