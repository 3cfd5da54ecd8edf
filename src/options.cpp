#include "options.h"

#include <cstring>

#include "pages.h"

namespace {

bool begins_with_dashes(const char* word) { return std::strncmp(word, "--", 2) == 0; }

// Reads one option word into options; returns the error line, or "" when it is fine.
std::string take_option(const std::string& word, Options& options, std::vector<std::string>& seen) {
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const bool has_value = equals != std::string::npos;
    const std::string value = has_value ? word.substr(equals + 1) : "";

    static const char* const kNames[] = {"--levels", "--fps", "--input", "--output", "--onsets"};
    bool known = false;
    for (const char* n : kNames) known = known || name == n;
    if (!known)
        return "Error: unknown option " + name +
               " (options: --levels, --fps, --input, --output, --onsets).";
    for (const std::string& s : seen) {
        if (s == name) return "Error: " + name + " is given twice.";
    }
    seen.push_back(name);

    if (name == "--levels") {
        if (value == "classic") {
            options.levels = Levels::Classic;
        } else if (value == "music") {
            options.levels = Levels::Music;
        } else {
            return "Error: " + word + ": the levels are --levels=classic or --levels=music.";
        }
        return "";
    }
    if (name == "--fps") {
        if (!has_value) return "Error: --fps needs a value, as in --fps=24.";
        const std::string why = parse_frame_rate(value, options.fps);
        if (!why.empty()) return "Error: " + word + ": " + why + ".";
        return "";
    }
    if (value.empty()) return "Error: " + name + " needs a file name, as in " + name + "=FILE.";
    if (name == "--onsets") {
        options.onsets = value;
        return "";
    }
    (name == "--input" ? options.input : options.output) = value;
    return "";
}

}  // namespace

CommandLine parse_command_line(int count, const char* const* args) {
    CommandLine line;
    if (count <= 0 || !begins_with_dashes(args[0])) {
        line.numbers.assign(args, args + (count > 0 ? count : 0));
        line.start = count == 4                  ? Start::ClassicRun
                     : count == kHiddenPageCount ? Start::HiddenPage
                                                 : Start::HelpPage;
        return line;
    }
    bool help = false;
    std::vector<std::string> seen;
    int at = 0;
    bool ended = false;  // "--" seen: every later word is a number
    for (; at < count && begins_with_dashes(args[at]); ++at) {
        const std::string word = args[at];
        if (word == "--") {
            ended = true;
            ++at;
            break;
        }
        if (word == "--help") {
            help = true;
        } else if (line.error.empty()) {
            line.error = take_option(word, line.options, seen);
        }
    }
    for (; at < count; ++at) {
        if (!ended && line.error.empty() && begins_with_dashes(args[at])) {
            line.error =
                std::string("Error: options go before the four numbers: ") + args[at] + ".";
        }
        line.numbers.push_back(args[at]);
    }
    if (line.error.empty() && line.numbers.size() != 4) {
        line.error = "Error: four numbers (SCALE BANDS VIDEO FEEDBACK) must follow the options; " +
                     std::to_string(line.numbers.size()) + " given.";
    }
    line.start = help ? Start::HelpPage : line.error.empty() ? Start::RunWithOptions : Start::Error;
    return line;
}

RunSettings settings_from_command_line(const CommandLine& line) {
    static const char* const kNone[4] = {"", "", "", ""};
    RunSettings s = settings_from_arguments(line.numbers.size() == 4 ? line.numbers.data() : kNone);
    s.levels = line.options.levels;
    s.fps = line.options.fps;
    return s;
}

std::string options_echo(const Options& options) {
    std::string out;
    if (options.levels == Levels::Music) out += " Levels = Music dBFS \n";
    if (options.fps.given()) out += " Fps    = " + frame_rate_text(options.fps) + " \n";
    if (options.input != kDefaultInput) out += " Input  = " + options.input + "\n";
    if (options.output != kDefaultOutput) out += " Output = " + options.output + "\n";
    if (!options.onsets.empty()) out += " Onsets = " + options.onsets + "\n";
    return out;
}
