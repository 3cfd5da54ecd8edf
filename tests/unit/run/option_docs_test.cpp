// The manual page and the README name every option the parser knows and every line of the
// settings echo.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "INOUT.h"
#include "options.h"
#include "options_help.h"

namespace {

std::string read_doc(const std::string& name) {
    std::ifstream in(std::string(KORVAL_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The man page's text with its "\-" as "-".
std::string man_page() {
    std::string page = read_doc("docs/korval.1");
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
        page.erase(at, 1);
    }
    return page;
}

// Whether `text` holds `word` with no character of `joined` right after it (nor, with
// `whole`, a letter or digit right before it).
bool holds_word(const std::string& text, const std::string& word, const char* joined, bool whole) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        const bool after = end < text.size() && std::strchr(joined, text[end]) != nullptr;
        const bool before =
            whole && at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]));
        if (!after && !before) return true;
    }
    return false;
}

// The part of the man page from the heading that names the settings echo to the next heading.
std::string echo_section(const std::string& page) {
    const std::size_t title = page.find("settings echo\n");
    if (title == std::string::npos) return "";
    const std::size_t start = page.rfind('\n', title) + 1;
    if (page.compare(start, 3, ".SS") != 0 && page.compare(start, 3, ".SH") != 0) return "";
    const std::size_t end = page.find("\n.S", title);
    return page.substr(title, end == std::string::npos ? std::string::npos : end - title);
}

// The names of the echo's lines: " Mode   = ..." gives "Mode".
std::vector<std::string> echo_line_names() {
    RunSettings all;
    all.levels = Levels::Music;
    all.fps = FrameRate{24, 1};
    all.channels = Channels::Each;
    all.format = RecordFormat::Csv;
    all.input = "a.wav";
    all.skip = 1;
    all.output = "b.csv";
    all.onsets = "c.onsets";
    all.beats = "d.beats";
    std::istringstream lines(settings_echo(1, 16, 0, 0) + options_echo(all));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        // " Name   = value": the word after the first blank, before blanks and "=".
        const std::size_t end = line.find_first_of(" =", 1);
        if (line.size() > 1 && line[0] == ' ' && line[1] != ' ' && end != std::string::npos &&
            line.find_first_not_of(' ', end) == line.find('=', end)) {
            names.push_back(line.substr(1, end - 1));
        }
    }
    return names;
}

// `name` as a whole option: not followed by a letter, a digit or a dash.
bool names_option(const std::string& text, const std::string& name) {
    return holds_word(text, name, "abcdefghijklmnopqrstuvwxyz0123456789-", false);
}

TEST(OptionDocs, TheEchoHasALineNameForEveryLine) {
    const std::vector<std::string> names = echo_line_names();
    const std::vector<std::string> expected = {"Mode",   "Bins",     "Video",  "F-back", "Levels",
                                               "Fps",    "Channels", "Format", "Input",  "Skip",
                                               "Output", "Onsets",   "Beats"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()), options_echo_names());
}

TEST(OptionDocs, TheManPageNamesEveryOptionAndEveryEchoLine) {
    const std::string page = man_page();
    ASSERT_FALSE(page.empty()) << "docs/korval.1 cannot be read";
    for (const std::string& name : option_names()) {
        EXPECT_TRUE(names_option(page, name)) << "docs/korval.1 lacks " << name;
    }
    const std::string section = echo_section(page);
    ASSERT_FALSE(section.empty()) << "docs/korval.1 has no section on the settings echo";
    for (const std::string& name : echo_line_names()) {
        EXPECT_TRUE(holds_word(
            section, name, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", true))
            << "the settings echo section of docs/korval.1 lacks " << name;
    }
}

TEST(OptionDocs, TheReadmeNamesEveryOptionAndEveryEchoLine) {
    const std::string readme = read_doc("README.md");
    ASSERT_FALSE(readme.empty()) << "README.md cannot be read";
    for (const std::string& name : option_names()) {
        EXPECT_TRUE(names_option(readme, name)) << "README.md lacks " << name;
    }
    for (const std::string& name : echo_line_names()) {
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos)
            << "README.md lacks `" << name << "`";
    }
}

}  // namespace
