// Command-line options, GNU style, written before the four numbers:
//   korval [OPTION]... [SCALE BANDS VIDEO FEEDBACK]
// A command line whose first word does not begin with "--" has no options, and the
// argument count alone decides what a start does, as it always has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_rate.h"
#include "record_formats.h"
#include "settings.h"
#include "shifted_reader.h"

constexpr const char* kDefaultInput = "audio.wav";
constexpr const char* kDefaultOutput = "FFTDATA.rtf";

// The data file's name when --output is not given: FFTDATA.rtf, FFTDATA.csv or FFTDATA.json.
const char* default_output(RecordFormat format);

struct Options {
    Levels levels = Levels::Classic;
    FrameRate fps;  // not given: the video timing
    std::string input = kDefaultInput;
    std::string output = kDefaultOutput;  // default_output(format) when not given
    RecordFormat format = RecordFormat::Text;
    // The named settings; when one is given, the four numbers are not.
    std::optional<Scale> scale;
    std::optional<int> bins;  // FFT bins per band
    std::optional<VideoTiming> video;
    std::optional<float> Delay;
    std::string onsets;  // the onset file; empty for none
    std::string beats;   // the beat file; empty for none
    // Sample frames the analysis starts into the recording; negative: frames of silence
    // before it. At most kMaxShiftFrames either way.
    std::int64_t skip = 0;
};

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
    Options options;
    std::vector<const char*> numbers;  // the words after the options, or every word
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

// The run settings: the four numbers by their tables (the defaults of 1 2 0 0 when there are
// none), the named settings, then the levels, the frame rate and the skip.
RunSettings settings_from_command_line(const CommandLine& line);

// The lines added to the settings echo for options that differ from the defaults
// (levels, frame rate, format, file names, the skip, the onset file); empty when there are
// none.
std::string options_echo(const Options& options);
