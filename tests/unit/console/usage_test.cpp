#include "usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "options.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(Usage, FitsAnEightyColumnConsoleInPlainAscii) {
    const std::string text = usage_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.rfind("Usage: korval [OPTION]... [SCALE BANDS VIDEO FEEDBACK]\n", 0), 0u);
    for (const std::string& line : lines_of(text)) {
        EXPECT_LE(line.size(), 80u) << line;
        for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    }
}

TEST(Usage, NamesEveryOptionTheParserKnowsAndTheManual) {
    const std::string text = usage_text();
    // The unknown-option line lists the parser's options.
    const std::string error = parse_command_line(1, std::vector<const char*>{"--x"}.data()).error;
    const std::size_t open = error.find("(options: ");
    ASSERT_NE(open, std::string::npos) << error;
    std::string list = error.substr(open + 10);
    list = list.substr(0, list.find(')'));
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t comma = list.find(", ", at);
        const std::string name = list.substr(at, comma - at);
        EXPECT_NE(text.find("      " + name), std::string::npos) << name;
        at = comma == std::string::npos ? list.size() : comma + 2;
    }
    EXPECT_NE(text.find("man korval"), std::string::npos);
    EXPECT_NE(text.find("Examples:"), std::string::npos);
}

TEST(Version, NameVersionLicenceAndTheInputsLast) {
    const std::string text = version_text({"wav", "flac", "mp3"});
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "Inputs: wav flac mp3");
    EXPECT_EQ(lines_of(version_text({"wav"})).back(), "Inputs: wav");
    EXPECT_EQ(lines[0], std::string("korval ") + program_version());
    const std::string v = program_version();
    EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 2) << v;
    EXPECT_EQ(v.find_first_not_of("0123456789."), std::string::npos) << v;
    EXPECT_NE(lines[1].find("GPL-3.0-or-later"), std::string::npos);
}

}  // namespace
