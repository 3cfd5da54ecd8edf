// Command-line options, GNU style, written before the four numbers:
//   korval [OPTION]... [SCALE BANDS VIDEO FEEDBACK]
// A command line whose first word does not begin with "--" has no options, and the
// argument count alone decides what a start does. The options are those of the option
// table.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

// What a start does.
enum class Start {
    HelpPage,        // any other count without options
    HiddenPage,      // kHiddenPageCount arguments without options
    ClassicRun,      // four arguments without options
    RunWithOptions,  // well-formed options, then four numbers or none
    Usage,           // --help among well-formed options: the usage text, exit 0
    Version,         // --version among well-formed options: the version lines, exit 0
    Error,           // malformed options: the error line, and no run
};

struct CommandLine {
    Start start = Start::HelpPage;
    // A run with options: its settings, the four numbers (when given) and the options
    // applied.
    RunSettings settings;
    std::vector<const char*> numbers;  // the words after the options, or every word
    std::vector<std::string> given;    // the option words, as written
    std::string error;                 // the "Error: ..." line of a malformed command line
};

// Splits the arguments (program name excluded) into options and numbers, and decides what
// the start does. Without options (the first word does not begin with "--") the count alone
// decides. With options, every option must be known and well formed (the first fault is
// reported); then --help or --version, whichever comes first, shows its text whatever else
// the line holds. Otherwise "--" ends the options, no word beginning with "--" may follow
// the first number, four numbers or none follow, and a setting is given either by a number
// or by its option, not both.
CommandLine parse_command_line(int count, const char* const* args);

// The lines added to the settings echo for options that differ from the defaults
// (levels, frame rate, format, file names, the skip, the onset file); empty when there are
// none.
std::string options_echo(const RunSettings& settings);

// The names of the settings echo's lines for options, in the order they are echoed.
std::vector<std::string> options_echo_names();
