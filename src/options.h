// Command-line options, GNU style, written before the four numbers:
//   korval [--levels=classic|music] [--fps=RATE] [--input=FILE] [--output=FILE]
//          [--onsets=FILE] SCALE BANDS VIDEO FEEDBACK
// A command line whose first word does not begin with "--" has no options, and the
// argument count alone decides what a start does, as it always has.
#pragma once

#include <string>
#include <vector>

#include "frame_rate.h"
#include "settings.h"

constexpr const char* kDefaultInput = "audio.wav";
constexpr const char* kDefaultOutput = "FFTDATA.rtf";

struct Options {
    Levels levels = Levels::Classic;
    FrameRate fps;  // not given: the video timing of the third number
    std::string input = kDefaultInput;
    std::string output = kDefaultOutput;
    std::string onsets;  // the onset file; empty for none
};

// What a start does.
enum class Start {
    HelpPage,        // any other count without options, or --help among the options
    HiddenPage,      // kHiddenPageCount arguments without options
    ClassicRun,      // four arguments without options
    RunWithOptions,  // well-formed options, then four numbers
    Error,           // malformed options: the error line, and no run
};

struct CommandLine {
    Start start = Start::HelpPage;
    Options options;
    std::vector<const char*> numbers;  // the words after the options, or every word
    std::string error;                 // the "Error: ..." line of a malformed command line
};

// Splits the arguments (program name excluded) into options and numbers, and decides what
// the start does. Without options (the first word does not begin with "--") the count alone
// decides. With options, --help anywhere among them shows the help page; otherwise every
// option must be known and well formed, "--" ends the options, no word beginning with "--"
// may follow the first number, and exactly four numbers must follow.
CommandLine parse_command_line(int count, const char* const* args);

// The run settings: the four numbers by their tables, then the levels and the frame rate.
RunSettings settings_from_command_line(const CommandLine& line);

// The lines added to the settings echo for options that differ from the defaults
// (levels, frame rate, file names, the onset file); empty when there are none.
std::string options_echo(const Options& options);
