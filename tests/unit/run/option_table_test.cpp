#include "option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

CommandLine parse(const std::string& word) {
    const char* words[] = {word.c_str()};
    return parse_command_line(1, words);
}

// A word with the options it needs beside it: --channels=each writes CSV or JSON.
CommandLine parse_alone_or_as_csv(const std::string& word) {
    if (word != "--channels=each") return parse(word);
    const char* words[] = {"--format=csv", word.c_str()};
    return parse_command_line(2, words);
}

// The four numbers with `digit` in place `index` and the defaults' digits elsewhere.
RunSettings by_numbers(int index, const std::string& digit) {
    std::vector<std::string> texts(4);
    for (const OptionRow& row : option_rows()) {
        if (row.number != nullptr) texts[row.number->index] = std::to_string(default_digit(row));
    }
    texts[index] = digit;
    const char* args[4] = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str()};
    return settings_from_arguments(args);
}

TEST(OptionTable, AnOptionsWordAndItsDigitAmongTheFourNumbersChooseTheSameSetting) {
    for (const OptionRow& row : option_rows()) {
        if (row.choices == nullptr) continue;
        for (std::size_t i = 0; i < row.choices->count; ++i) {
            const Choice& c = row.choices->values[i];
            const std::string word =
                std::string(row.name) + "=" + (c.word ? c.word : std::to_string(c.digit));
            const CommandLine line = parse_alone_or_as_csv(word);
            ASSERT_EQ(line.start, Start::RunWithOptions) << word << ": " << line.error;
            EXPECT_EQ(row.choices->get(line.settings), c.code) << word;
            if (row.number == nullptr || c.digit < 0) continue;
            EXPECT_EQ(row.choices->get(by_numbers(row.number->index, std::to_string(c.digit))),
                      c.code)
                << word;
        }
    }
}

TEST(OptionTable, TheDefaultsHelpShowsAreTheSettingsOfNoOptionAndOfOneTwoZeroZero) {
    const RunSettings none = parse("--").settings;
    const char* classic[4] = {"1", "2", "0", "0"};
    const RunSettings numbers = settings_from_arguments(classic);
    for (const OptionRow& row : option_rows()) {
        // The levels' default depends on the numbers and --scale (options_test.cpp).
        if (row.choices == nullptr || std::string(row.name) == "--levels") continue;
        // The default's word, given as the option, changes nothing.
        const std::string word = std::string(row.name) + "=" + option_default(row);
        const CommandLine line = parse(word);
        ASSERT_EQ(line.start, Start::RunWithOptions) << word << ": " << line.error;
        EXPECT_EQ(row.choices->get(line.settings), row.choices->get(none)) << word;
        EXPECT_EQ(row.choices->get(numbers), row.choices->get(none)) << row.name;
        if (row.number != nullptr) {
            EXPECT_EQ(std::to_string(default_digit(row)), classic[row.number->index]) << row.name;
        }
    }
}

TEST(OptionTable, EachNameHasOneRow) {
    // A second row of one name could never be reached.
    for (const OptionRow& row : option_rows()) EXPECT_EQ(find_option(row.name), &row) << row.name;
}

}  // namespace
