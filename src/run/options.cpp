#include "options.h"

#include <algorithm>
#include <cstring>

#include "option_table.h"
#include "pages.h"

namespace {

bool begins_with_dashes(const char* word) { return std::strncmp(word, "--", 2) == 0; }

// The option's name: the word up to its '='.
std::string name_of(const std::string& word) { return word.substr(0, word.find('=')); }

bool is_given(const std::vector<std::string>& given, const std::string& name) {
    for (const std::string& word : given) {
        if (name_of(word) == name) return true;
    }
    return false;
}

std::string known_options() {
    std::string list;
    for (const OptionRow& row : option_rows())
        list += (list.empty() ? "" : ", ") + std::string(row.name);
    return list;
}

// "SCALE BANDS VIDEO FEEDBACK".
std::string number_names() {
    std::string names;
    for (const OptionRow& row : option_rows()) {
        if (row.number != nullptr)
            names += (names.empty() ? "" : " ") + std::string(row.number->name);
    }
    return names;
}

// Reads one option word into settings; returns the error line, or "" when it is fine.
std::string take_option(const std::string& word, RunSettings& settings,
                        const std::vector<std::string>& given) {
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const bool has_value = equals != std::string::npos;
    const OptionRow* row = find_option(name);
    if (row == nullptr)
        return "Error: unknown option " + name + " (options: " + known_options() + ").";
    if (row->choices == nullptr && row->value == nullptr) {
        return has_value ? "Error: " + word + ": " + name + " takes no value." : "";
    }
    if (is_given(given, name)) return "Error: " + name + " is given twice.";
    return read_option_value(*row, word, has_value ? word.substr(equals + 1) : "", has_value,
                             settings);
}

// A setting given both by an option and by the four numbers, or two options that clash;
// "" when there is none.
std::string conflicting_settings(const CommandLine& line) {
    for (const OptionRow& row : option_rows()) {
        if (row.number != nullptr && !line.numbers.empty() && is_given(line.given, row.name)) {
            return "Error: " + given_word(line.given, row.name) + " and the " +
                   number_ordinal(row.number->index) +
                   " number both give the setting; give it once (the option, or the four numbers).";
        }
    }
    for (const OptionRow& row : option_rows()) {
        if (row.clash == nullptr || !is_given(line.given, row.name)) continue;
        const std::string clash = row.clash(line.settings, line.given);
        if (!clash.empty()) return clash;
    }
    return "";
}

// The start without options: the count alone decides.
CommandLine without_options(int count, const char* const* args) {
    CommandLine line;
    line.numbers.assign(args, args + (count > 0 ? count : 0));
    line.start = count == 4                  ? Start::ClassicRun
                 : count == kHiddenPageCount ? Start::HiddenPage
                                             : Start::HelpPage;
    return line;
}

// Reads the option words up to "--" or the first number into line; returns where the
// numbers begin. `asked` becomes the first of --help and --version.
int take_options(int count, const char* const* args, CommandLine& line, Start& asked) {
    int at = 0;
    for (; at < count && begins_with_dashes(args[at]); ++at) {
        const std::string word = args[at];
        if (word == "--") return at + 1;
        if (line.error.empty()) line.error = take_option(word, line.settings, line.given);
        if (asked == Start::RunWithOptions && (word == "--help" || word == "--version")) {
            asked = word == "--help" ? Start::Usage : Start::Version;
        }
        line.given.push_back(word);
    }
    return at;
}

// What is wrong with the numbers after well-formed options, or "".
std::string numbers_error(const CommandLine& line, bool ended) {
    for (const char* number : line.numbers) {
        if (!ended && begins_with_dashes(number))
            return std::string("Error: options go before the four numbers: ") + number + ".";
    }
    if (line.numbers.empty() || line.numbers.size() == 4) return conflicting_settings(line);
    return "Error: four numbers (" + number_names() + ") or none must follow the options; " +
           std::to_string(line.numbers.size()) + " given.";
}

// Levels not named follow the music, unless the four numbers or --scale ask for the classic
// spectrum.
void choose_default_levels(CommandLine& line) {
    if (is_given(line.given, "--levels")) return;
    const bool classic = !line.numbers.empty() || is_given(line.given, "--scale");
    line.settings.levels = classic ? Levels::Classic : Levels::Music;
}

// The four numbers keep the mix of the samples unless --channels is named.
void choose_mix(CommandLine& line) {
    line.settings.power_mix = line.numbers.empty() || is_given(line.given, "--channels");
}

// --channels=each with the classic levels, which have one spectrum per record; "" else.
std::string classic_channels_error(const CommandLine& line) {
    if (line.settings.channels != Channels::Each || line.settings.levels != Levels::Classic)
        return "";
    return "Error: " + given_word(line.given, "--channels") +
           " needs music levels; the classic levels (the four numbers, --scale or "
           "--levels=classic) read one mix.";
}

}  // namespace

CommandLine parse_command_line(int count, const char* const* args) {
    if (count <= 0 || !begins_with_dashes(args[0])) return without_options(count, args);
    CommandLine line;
    Start asked = Start::RunWithOptions;
    const int first = take_options(count, args, line, asked);
    line.numbers.assign(args + first, args + count);
    if (!is_given(line.given, "--output"))
        line.settings.output = default_output(line.settings.format);
    line.settings.quiet = is_given(line.given, "--quiet");
    if (!line.error.empty()) {
        line.start = Start::Error;
        return line;
    }
    if (asked != Start::RunWithOptions) {
        line.start = asked;
        return line;
    }
    const bool ended = first > 0 && std::strcmp(args[first - 1], "--") == 0;
    line.error = numbers_error(line, ended);
    line.start = line.error.empty() ? Start::RunWithOptions : Start::Error;
    if (line.start == Start::RunWithOptions) {
        choose_default_levels(line);
        choose_mix(line);
    }
    if (line.start == Start::RunWithOptions) {
        line.error = classic_channels_error(line);
        if (!line.error.empty()) line.start = Start::Error;
    }
    if (line.start == Start::RunWithOptions && line.numbers.size() == 4) {
        for (const OptionRow& row : option_rows()) {
            if (row.number != nullptr)
                apply_number(row, line.numbers[row.number->index], line.settings);
        }
    }
    return line;
}

std::string options_echo(const RunSettings& settings) {
    std::string out;
    for (const OptionRow& row : option_rows()) {
        if (row.echo == nullptr) continue;
        const std::string text = row.echo->text(settings);
        // Names are padded to six characters; a longer one is written whole.
        const std::string name = row.echo->name;
        if (!text.empty())
            out += " " +
                   (name + std::string(6, ' ')).substr(0, std::max<std::size_t>(6, name.size())) +
                   " = " + text + "\n";
    }
    return out;
}

std::vector<std::string> options_echo_names() {
    std::vector<std::string> names;
    for (const OptionRow& row : option_rows()) {
        if (row.echo != nullptr) names.push_back(row.echo->name);
    }
    return names;
}
