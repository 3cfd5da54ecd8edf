/*
 * Turns the command line into one of the program's ways to start, and then into settings for a
 * run. A first word without leading dashes selects the plain form, judged by the number of words
 * alone; otherwise the options are read one at a time into Options, followed by none or four
 * numbers. Errors are kept as text rather than printed, and a fixed order decides which one is
 * reported. The settings start from the four numbers or their defaults and take the options on
 * top, so a line should have parsed without error before it is turned into settings.
 */
#include "options.h"

#include <cstdint>
#include <cstring>

#include "pages.h"

namespace {

// True for a bare "--" as well, but not for a single dash, so -5 can stand among the numbers.
bool begins_with_dashes(const char* word) { return std::strncmp(word, "--", 2) == 0; }

// A name missing here is refused as unknown before take_option compares it. One added without a
// branch of its own there would be taken for a file option and its value stored as the output.
const char* const kOptionNames[] = {"--levels", "--scale",  "--bands", "--video",  "--feedback",
                                    "--fps",    "--format", "--input", "--skip",   "--output",
                                    "--onsets", "--beats",  "--help",  "--version"};

std::string known_options() {
    std::string list;
    for (const char* name : kOptionNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

// A value by its word or its number from the four-number form; false when it is neither.
template <typename T, std::size_t N>
bool pick(const std::string& value, const std::pair<const char*, T> (&table)[N], T& chosen) {
    for (const auto& entry : table) {
        if (value == entry.first) {
            chosen = entry.second;
            return true;
        }
    }
    return false;
}

const std::pair<const char*, Scale> kScales[] = {
    {"squared", Scale::MagnitudeSquared}, {"amplitude", Scale::AmplitudeScaled},
    {"decibels", Scale::Decibels},        {"0", Scale::MagnitudeSquared},
    {"1", Scale::AmplitudeScaled},        {"2", Scale::Decibels},
};
const std::pair<const char*, int> kBandCounts[] = {{"8", 64}, {"16", 32}, {"32", 16}, {"64", 8}};
// The second number's codes, named in the error line of --bands=0 .. --bands=3.
const char* const kBandCodes[] = {"8", "16", "32", "64"};
const std::pair<const char*, VideoTiming> kVideos[] = {
    {"pal", VideoTiming::Pal},
    {"ntsc", VideoTiming::Ntsc},
    {"0", VideoTiming::Pal},
    {"1", VideoTiming::Ntsc},
};
const std::pair<const char*, Levels> kLevels[] = {{"classic", Levels::Classic},
                                                  {"music", Levels::Music}};
const std::pair<const char*, RecordFormat> kFormats[] = {
    {"text", RecordFormat::Text}, {"csv", RecordFormat::Csv}, {"json", RecordFormat::Json}};

// The skip: digits after an optional '-', at most kMaxShiftFrames either way; returns why
// the value is not one, or "".
std::string take_skip(const std::string& value, std::int64_t& skip) {
    const std::size_t first = !value.empty() && value[0] == '-' ? 1 : 0;
    if (value.size() == first || value.find_first_not_of("0123456789", first) != std::string::npos)
        return "the skip is a whole number of sample frames, as in --skip=1105";
    std::uint64_t frames = 0;
    for (std::size_t i = first; i < value.size(); ++i) {
        frames = frames * 10 + static_cast<std::uint64_t>(value[i] - '0');
        // Tested after each digit, so a long string of digits is refused at the first excess
        // instead of growing further.
        if (frames > static_cast<std::uint64_t>(kMaxShiftFrames)) {
            return "the skip is at most " + std::to_string(kMaxShiftFrames) +
                   " sample frames either way";
        }
    }
    // The value "-1105" gives first = 1 and frames = 1105, so the skip is -1105; "-0" is plain 0.
    skip = first == 1 ? -static_cast<std::int64_t>(frames) : static_cast<std::int64_t>(frames);
    return "";
}

// Reads one option word into options; returns the error line, or "" when it is fine.
std::string take_option(const std::string& word, Options& options, std::vector<std::string>& seen) {
    // Only the first '=' splits the word, so --input=a=b.wav keeps a=b.wav as its value. has_value
    // tells --fps from --fps=, which both leave value empty.
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const bool has_value = equals != std::string::npos;
    const std::string value = has_value ? word.substr(equals + 1) : "";

    bool known = false;
    for (const char* n : kOptionNames) known = known || name == n;
    if (!known) return "Error: unknown option " + name + " (options: " + known_options() + ").";
    // Returns before the test for repeats, so either may be given more than once; the caller acts
    // on them.
    if (name == "--help" || name == "--version") {
        return has_value ? "Error: " + word + ": " + name + " takes no value." : "";
    }
    for (const std::string& s : seen) {
        if (s == name) return "Error: " + name + " is given twice.";
    }
    seen.push_back(name);

    const std::string bad = "Error: " + word + ": ";
    if (name == "--levels") {
        if (pick(value, kLevels, options.levels)) return "";
        return bad + "the levels are --levels=classic or --levels=music.";
    }
    if (name == "--scale") {
        // A local, so that options.scale stays unset unless the value is good;
        // conflicting_settings later reads a set optional as given by the user.
        Scale scale;
        if (!pick(value, kScales, scale)) {
            return bad + "the scale is squared (0), amplitude (1) or decibels (2).";
        }
        options.scale = scale;
        return "";
    }
    if (name == "--bands") {
        int bins;
        if (!pick(value, kBandCounts, bins)) {
            // A code of the second number gets a hint instead of being accepted: --bands=2 is
            // answered with --bands=32. The range test also keeps the index inside kBandCodes.
            if (value.size() == 1 && value[0] >= '0' && value[0] <= '3') {
                return bad + "the band count is 8, 16, 32 or 64 (the second number " + value +
                       " is --bands=" + kBandCodes[value[0] - '0'] + ").";
            }
            return bad + "the band count is 8, 16, 32 or 64.";
        }
        options.bins = bins;
        return "";
    }
    if (name == "--video") {
        VideoTiming video;
        if (!pick(value, kVideos, video)) return bad + "the video timing is pal (0) or ntsc (1).";
        options.video = video;
        return "";
    }
    if (name == "--feedback") {
        // One digit, the fourth number's table, or "off".
        if (value == "off") {
            options.Delay = feedback_delay(0);
        } else if (value.size() == 1 && value[0] >= '0' && value[0] - '0' < kFeedbackArguments) {
            options.Delay = feedback_delay(value[0] - '0');
        } else {
            return bad + "the feedback is 0 (off) to 9, as the fourth number.";
        }
        return "";
    }
    if (name == "--format") {
        if (pick(value, kFormats, options.format)) return "";
        return bad + "the format is text, csv or json.";
    }
    if (name == "--fps") {
        if (!has_value) return "Error: --fps needs a value, as in --fps=24.";
        const std::string why = parse_frame_rate(value, options.fps);
        if (!why.empty()) return bad + why + ".";
        return "";
    }
    if (name == "--skip") {
        if (!has_value) return "Error: --skip needs a value, as in --skip=1105.";
        const std::string why = take_skip(value, options.skip);
        if (!why.empty()) return bad + why + ".";
        return "";
    }
    // Catches both --input and --input= for the four file options. An empty name must not get
    // through, since options_echo takes empty onsets or beats as not given.
    if (value.empty()) return "Error: " + name + " needs a file name, as in " + name + "=FILE.";
    if (name == "--onsets" || name == "--beats") {
        (name == "--onsets" ? options.onsets : options.beats) = value;
        return "";
    }
    (name == "--input" ? options.input : options.output) = value;
    return "";
}

// The option word that gave `name`, as the user wrote it.
std::string word_of(const std::vector<std::string>& words, const char* name) {
    // Compares up to the end or the '=', so a longer word with the same beginning does not match.
    const std::size_t length = std::strlen(name);
    for (const std::string& w : words) {
        if (w.compare(0, length, name) == 0 && (w.size() == length || w[length] == '=')) return w;
    }
    return name;
}

// A setting given both by an option and by the four numbers, or two options that set the
// same thing; "" when there is none.
std::string conflicting_settings(const Options& options, const std::vector<std::string>& words,
                                 bool numbers_given) {
    const struct {
        bool given;
        const char* name;
        const char* number;
    } named[] = {
        {options.scale.has_value(), "--scale", "first number"},
        {options.bins.has_value(), "--bands", "second number"},
        {options.video.has_value(), "--video", "third number"},
        {options.Delay.has_value(), "--feedback", "fourth number"},
    };
    for (const auto& n : named) {
        // With numbers given, each of these options is refused even where the two agree: --scale=1
        // with 1 2 0 0 is an error.
        if (n.given && numbers_given) {
            return "Error: " + word_of(words, n.name) + " and the " + n.number +
                   " both give the setting; give it once (the option, or the four numbers).";
        }
    }
    if (options.video && options.fps.given()) {
        return "Error: " + word_of(words, "--video") + " and " + word_of(words, "--fps") +
               " both give the frame rate; give one.";
    }
    if (options.scale && options.levels == Levels::Music) {
        return "Error: " + word_of(words, "--scale") +
               ": music levels have no scale to choose; leave --scale out.";
    }
    return "";
}

}  // namespace

const char* default_output(RecordFormat format) {
    switch (format) {
        case RecordFormat::Csv: return "FFTDATA.csv";
        case RecordFormat::Json: return "FFTDATA.json";
        case RecordFormat::Text: break;
    }
    return kDefaultOutput;
}

CommandLine parse_command_line(int count, const char* const* args) {
    CommandLine line;
    // args starts at the first argument, without the program's name. A first word without dashes
    // makes the whole line the plain form, in which a later --option is only counted, not read.
    if (count <= 0 || !begins_with_dashes(args[0])) {
        line.numbers.assign(args, args + (count > 0 ? count : 0));
        line.start = count == 4                  ? Start::ClassicRun
                     : count == kHiddenPageCount ? Start::HiddenPage
                                                 : Start::HelpPage;
        return line;
    }
    Start asked = Start::RunWithOptions;  // or the first of --help and --version
    std::vector<std::string> seen;
    std::vector<std::string> words;  // the option words, for the error lines
    std::string option_error;        // the first malformed option
    int at = 0;
    bool ended = false;  // "--" seen: every later word is a number
    for (; at < count && begins_with_dashes(args[at]); ++at) {
        const std::string word = args[at];
        if (word == "--") {
            ended = true;
            ++at;
            break;
        }
        if (option_error.empty()) option_error = take_option(word, line.options, seen);
        // Whole words only, so --help=x is an error and asks for nothing; the first of the two
        // wins.
        if (asked == Start::RunWithOptions && (word == "--help" || word == "--version")) {
            asked = word == "--help" ? Start::Usage : Start::Version;
        }
        words.push_back(word);
    }
    std::string layout_error;
    for (; at < count; ++at) {
        // Only the first misplaced option is named, and "--" turns the test off. The word still
        // joins the numbers.
        if (!ended && layout_error.empty() && begins_with_dashes(args[at])) {
            layout_error =
                std::string("Error: options go before the four numbers: ") + args[at] + ".";
        }
        // The pointers are kept, not the text, so args must outlive the result.
        line.numbers.push_back(args[at]);
    }
    bool output_given = false;
    for (const std::string& s : seen) output_given = output_given || s == "--output";
    // Decided after the loop because --format may come anywhere among the options.
    if (!output_given) line.options.output = default_output(line.options.format);

    // The order of the returns sets which message wins: a malformed option, then help or version,
    // then misplaced options, a wrong count of numbers and last a conflict. So --help 1 2 shows
    // the usage, while --help --foo reports --foo.
    if (!option_error.empty()) {
        line.error = option_error;
        line.start = Start::Error;
        return line;
    }
    if (asked != Start::RunWithOptions) {
        line.start = asked;
        return line;
    }
    line.error = layout_error;
    if (line.error.empty() && !line.numbers.empty() && line.numbers.size() != 4) {
        line.error =
            "Error: four numbers (SCALE BANDS VIDEO FEEDBACK) or none must follow the options; " +
            std::to_string(line.numbers.size()) + " given.";
    }
    if (line.error.empty())
        line.error = conflicting_settings(line.options, words, !line.numbers.empty());
    line.start = line.error.empty() ? Start::RunWithOptions : Start::Error;
    return line;
}

RunSettings settings_from_command_line(const CommandLine& line) {
    // The numbers used when none are given; by the codes above, amplitude, 32 bands, pal and no
    // feedback.
    static const char* const kNone[4] = {"1", "2", "0", "0"};
    RunSettings s = settings_from_arguments(line.numbers.size() == 4 ? line.numbers.data() : kNone);
    const Options& o = line.options;
    // An option replaces only a default here, as parse_command_line refuses a line that has both
    // one of these four options and the numbers.
    if (o.scale) s.mode = *o.scale;
    if (o.bins) s.bins = *o.bins;
    if (o.video) s.video = *o.video;
    if (o.Delay) s.Delay = *o.Delay;
    s.levels = o.levels;
    s.fps = o.fps;
    s.skip = o.skip;
    return s;
}

// Echoes only what differs from the defaults; scale, bands, video and feedback are left out.
std::string options_echo(const Options& options) {
    std::string out;
    if (options.levels == Levels::Music) out += " Levels = Music dBFS \n";
    if (options.fps.given()) out += " Fps    = " + frame_rate_text(options.fps) + " \n";
    if (options.format == RecordFormat::Csv) out += " Format = CSV \n";
    if (options.format == RecordFormat::Json) out += " Format = JSON \n";
    if (options.input != kDefaultInput) out += " Input  = " + options.input + "\n";
    if (options.skip != 0) {
        out += " Skip   = " + std::to_string(options.skip) +
               (options.skip < 0 ? " samples (silence first) \n" : " samples \n");
    }
    // Compared with the default for the chosen format, so --format=csv alone adds no Output line,
    // while --format=csv --output=FFTDATA.json does.
    if (options.output != default_output(options.format)) {
        out += " Output = " + options.output + "\n";
    }
    if (!options.onsets.empty()) out += " Onsets = " + options.onsets + "\n";
    if (!options.beats.empty()) out += " Beats  = " + options.beats + "\n";
    return out;
}
