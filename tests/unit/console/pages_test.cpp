/*
 * Checks the fixed console pages line by line: the number of lines, their widths, selected texts
 * and the characters allowed. lines_of cuts a page at its newlines, and the tests then index the
 * result from 0 while messages and tables count lines from 1. Lines whose wording is not fixed
 * here go through expect_neutral, which looks for traces of an address and for blank lines.
 */
#include "pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits a page into its lines, each without its newline; fails on a missing final newline.
std::vector<std::string> lines_of(const std::string& page) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < page.size()) {
        const std::size_t end = page.find('\n', start);
        if (end == std::string::npos) {
            // ADD_FAILURE records the failure and lets the function go on to return the lines
            // found so far. An ASSERT would not compile in a function that returns a value.
            ADD_FAILURE() << "text after the last newline: " << page.substr(start);
            break;
        }
        // Two newlines in a row give an empty string, so blank lines are kept and counted. The
        // hidden page depends on this for its first two lines.
        lines.push_back(page.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool is_plain_ascii(const std::string& text) {
    // Read as unsigned char, so that bytes above 0x7F are seen as large values and rejected, also
    // where plain char is signed.
    for (unsigned char c : text) {
        if (c != '\n' && c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

// Lines holding no person, address or handle: no '@', no "www", no "http", no ".com".
void expect_neutral(const std::string& line) {
    EXPECT_EQ(line.find('@'), std::string::npos) << line;
    EXPECT_EQ(line.find("www"), std::string::npos) << line;
    EXPECT_EQ(line.find("http"), std::string::npos) << line;
    EXPECT_EQ(line.find(".com"), std::string::npos) << line;
    // An empty line fails here as well as one made of spaces, so a text that was removed outright
    // is noticed.
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "line is blank";
}

TEST(HelpPage, SeventyEightLinesOfStatedWidths) {
    const std::vector<std::string> lines = lines_of(help_page(0));
    ASSERT_EQ(lines.size(), 78u);
    // Lines with tabs and their widths (1-based line numbers).
    const struct {
        int line;
        std::size_t width;
        const char* text;
    } tabbed[] = {
        {47, 46, "                Argument 2                   \t"},
        {48, 47, "             Bin Amount 0 to 3\t                "},
        {51, 41, "       if out of range Argument = 2\t\t    "},
        {53, 45, "                Argument 3                  \t"},
        {55, 47, "           0 = PAL    1 = NTSC\t                "},
        {56, 46, "       if out of range Argument = 0          \t"},
        {59, 46, "                Argument 4                   \t"},
    };
    for (int i = 1; i <= 78; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i - 1)];
        // The count line is 47 wide with its "%d"; the single digit 0 takes one place less.
        std::size_t width = (i == 68) ? 46 : 47;
        bool has_tab = false;
        // Lines in the table must match in full, since the mix of tabs and spaces is easy to
        // disturb without a visible change. The others are checked for width and for having no
        // tab.
        for (const auto& t : tabbed) {
            if (t.line == i) {
                width = t.width;
                has_tab = true;
                EXPECT_EQ(line, t.text) << "line " << i;
            }
        }
        EXPECT_EQ(line.size(), width) << "line " << i << ": \"" << line << '"';
        EXPECT_EQ(line.find('\t') != std::string::npos, has_tab) << "line " << i;
    }
}

TEST(HelpPage, FixedLinesInPlace) {
    const std::vector<std::string> lines = lines_of(help_page(4));
    ASSERT_EQ(lines.size(), 78u);
    const std::string blank(47, ' ');
    // These are 47 spaces and not empty lines, so trimming trailing spaces from the page would
    // fail here.
    for (int i : {1, 2, 7, 10, 28, 31, 37, 39, 46, 52, 57, 58, 64, 67, 75, 78}) {
        EXPECT_EQ(lines[static_cast<std::size_t>(i - 1)], blank) << "line " << i;
    }
    EXPECT_EQ(lines[2], "    KORVAL   Ver 1.0.1  04/08/2007  32bit App  ");
    EXPECT_EQ(lines[7], "    I wrote this Program to run with 3D max    ");
    EXPECT_EQ(lines[48], "         0 = 8  Bins  1 = 16 bins              ");
    EXPECT_EQ(lines[64], "     If any bugs are found please Email me     ");
    EXPECT_EQ(lines[69], "         Usage;  KORVAL.exe 1 2 0 0            ");
    EXPECT_EQ(lines[76], "         Enter any Char to exit                ");
    for (int i : {4, 5, 6, 66}) expect_neutral(lines[static_cast<std::size_t>(i - 1)]);
}

// The number is put in without padding, so the line grows with it: 46 characters for 0, 47 for 12
// and 50 for 12345. A negative count is written with its sign.
TEST(HelpPage, CountLineTakesTheArgumentCount) {
    const struct {
        int count;
        const char* line;
    } cases[] = {
        {0, "   Program has been run with 0 Arguments.     "},
        {3, "   Program has been run with 3 Arguments.     "},
        {12, "   Program has been run with 12 Arguments.     "},
        {12345, "   Program has been run with 12345 Arguments.     "},
        {-7, "   Program has been run with -7 Arguments.     "},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = lines_of(help_page(c.count));
        // The count may change the width of its line but not the number of lines.
        ASSERT_EQ(lines.size(), 78u);
        EXPECT_EQ(lines[67], c.line);
    }
}

TEST(Pages, NoPercentSignAndPlainAscii) {
    for (const std::string& page : {help_page(5), hidden_page(), progress_notice()}) {
        // A percent sign would mean that a format placeholder, such as the one for the argument
        // count, had reached the finished text.
        EXPECT_EQ(page.find('%'), std::string::npos);
        EXPECT_TRUE(is_plain_ascii(page));
    }
}

TEST(HiddenPage, SixLinesOfStatedWidths) {
    const std::vector<std::string> lines = lines_of(hidden_page());
    ASSERT_EQ(lines.size(), 6u);
    // The page opens with two newlines, which gives two lines of width 0 before the message.
    const std::size_t widths[6] = {0, 0, 43, 40, 40, 40};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(lines[i].size(), widths[i]) << "line " << i + 1;
    EXPECT_EQ(lines[2], "    Nice one You found the hidden message  ");
    EXPECT_EQ(lines[5], "           Enter any Char to exit       ");
    expect_neutral(lines[3]);
    expect_neutral(lines[4]);
    EXPECT_EQ(kHiddenPageCount, 11);
}

TEST(ProgressNotice, SevenLinesOfThirtyEight) {
    const std::vector<std::string> lines = lines_of(progress_notice());
    ASSERT_EQ(lines.size(), 7u);
    // Equal widths, with the blank lines made of spaces too, keep the notice a solid block of 38
    // columns.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(lines[i].size(), 38u) << "line " << i + 1;
    const std::string blank(38, ' ');
    EXPECT_EQ(lines[0], blank);
    EXPECT_EQ(lines[3], blank);
    EXPECT_EQ(lines[6], blank);
    EXPECT_EQ(lines[4], "         Program Busy                 ");
    EXPECT_EQ(lines[5], "         Please wait                  ");
    expect_neutral(lines[1]);
    expect_neutral(lines[2]);
}

}  // namespace
