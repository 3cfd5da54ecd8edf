// The command line's options, each described once: its name, the words and digits of its
// value, its default, its help lines, its line in the settings echo and its clash with
// another option. The four numbers, the parser, --help, --version and the echo are made
// from this table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings.h"

// Where --help lists an option.
enum class OptionGroup { Settings, Files, Other };

// One value of a setting with a table: its word in the option (nullptr: its digit is its
// word), its digit among the four numbers (-1: none) and the code the setting stores.
struct Choice {
    const char* word;
    int digit;
    int code;
};

// A setting with a table of values.
struct Choices {
    const Choice* values;
    std::size_t count;
    bool takes_digits;  // the option takes the four numbers' digits as well as the words
    void (*set)(RunSettings&, int code);
    int (*get)(const RunSettings&);  // the code in force; -1 when no value has it
    const char* refusal;             // the line's reason for a value outside the table
};

// Any other value: a text the option reads.
struct FreeValue {
    const char* metavar;  // its name in --help: RATE, SAMPLES, FILE
    const char* example;  // the value of "needs a value, as in --fps=24"; FILE for a file
    bool file;            // a file name: an empty one is a missing one
    std::string (*take)(const std::string& value, RunSettings&);  // "" or what is wrong
    std::string (*shown)(const RunSettings&);  // the value in force, as --help shows it
};

// The setting's place among the four numbers.
struct NumberForm {
    int index;  // 0 .. 3
    const char* name;
    const char* help;
};

// The option's line in the settings echo.
struct EchoLine {
    const char* name;
    std::string (*text)(const RunSettings&);  // the line's value; "" leaves it out
};

// Two options that may not be given together: the error line, or "".
using Clash = std::string (*)(const RunSettings&, const std::vector<std::string>& given);

struct OptionRow {
    const char* name;  // "--scale"
    OptionGroup group;
    int help_place;  // --help lists the rows by their place
    // The help lines, '\n' between them; '@' stands for the default.
    const char* help;
    const Choices* choices;    // nullptr: no table
    const FreeValue* value;    // nullptr: no free value (with no table: the option takes none)
    const NumberForm* number;  // nullptr: not among the four numbers
    const EchoLine* echo;      // nullptr: no echo line
    Clash clash;               // nullptr: none
};

// Every option, in the order the parser names them; the settings echo has their order.
struct OptionRows {
    const OptionRow* first;
    std::size_t count;

    const OptionRow* begin() const { return first; }
    const OptionRow* end() const { return first + count; }
};
OptionRows option_rows();

// The row of an option name ("--fps"), or nullptr.
const OptionRow* find_option(const std::string& name);

// Reads an option's value into settings; returns the error line, or "" when it is fine.
// `word` is the option as written.
std::string read_option_value(const OptionRow& row, const std::string& word,
                              const std::string& value, bool has_value, RunSettings& settings);

// Sets the row's setting by one of the four numbers, converted like atoi; a number outside
// the table keeps the setting as it is.
void apply_number(const OptionRow& row, const char* text, RunSettings& settings);

// The option with its value's form, as --help shows it: "--video=pal|ntsc, or 0|1".
std::string option_synopsis(const OptionRow& row);

// The default as --help shows it: the word, digit or text in force in RunSettings{}.
std::string option_default(const OptionRow& row);

// The four numbers' digit of the default, as --help shows it; -1 when the row has none.
int default_digit(const OptionRow& row);

// The option word among `given` that gave `name`, as the user wrote it; `name` when none.
std::string given_word(const std::vector<std::string>& given, const char* name);

// "first", "second", "third" or "fourth": the four numbers by their index.
const char* number_ordinal(int index);
