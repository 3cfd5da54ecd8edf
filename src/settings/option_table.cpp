/*
 * Builds the constant table that drives option parsing, help, the settings echo and the checks for
 * clashing options. A row points to a table of choices or to a free value, and optionally to a
 * place among the four numbers, an echo line and a clash check. Code that walks the rows reads and
 * writes RunSettings through the function pointers stored there, so it needs no knowledge of
 * single options. The values, echo and clash functions keep no state of their own. Clash checks
 * read finished settings, so they belong after all the options have been read.
 */
#include "option_table.h"

#include <cstdint>
#include <iterator>

#include "frame_rate.h"
#include "shifted_reader.h"

namespace {

// The settings with a table; a code is the value of the settings' member Field.
template <typename T, T RunSettings::*Field>
void set_code(RunSettings& s, int code) {
    // The cast checks no range, so the code must come from the setting's own table, as it does in
    // read_option_value and apply_number.
    s.*Field = static_cast<T>(code);
}
template <typename T, T RunSettings::*Field>
int get_code(const RunSettings& s) {
    // A setting whose value is not in its table comes back as that value, not as -1;
    // choice_of_code then finds no row for it.
    return static_cast<int>(s.*Field);
}
template <typename T, T RunSettings::*Field, std::size_t N>
constexpr Choices choices_of(const Choice (&values)[N], bool takes_digits, const char* refusal) {
    // N is deduced from the array, so the count follows the table when a row is added. The result
    // keeps a pointer to the array, which therefore has to outlive it.
    return {values, N, takes_digits, set_code<T, Field>, get_code<T, Field>, refusal};
}

// The digit -1 marks a choice that the four numbers cannot reach.
const Choice kLevelValues[] = {{"classic", -1, static_cast<int>(Levels::Classic)},
                               {"music", -1, static_cast<int>(Levels::Music)}};
const Choices kLevels = choices_of<Levels, &RunSettings::levels>(
    kLevelValues, false, "the levels are --levels=classic or --levels=music");

const Choice kScaleValues[] = {{"squared", 0, static_cast<int>(Scale::MagnitudeSquared)},
                               {"amplitude", 1, static_cast<int>(Scale::AmplitudeScaled)},
                               {"decibels", 2, static_cast<int>(Scale::Decibels)}};
const Choices kScales = choices_of<Scale, &RunSettings::mode>(
    kScaleValues, true, "the scale is squared (0), amplitude (1) or decibels (2)");

// The words count bands; the codes are FFT bins per band.
const Choice kBandValues[] = {{"8", 0, 64}, {"16", 1, 32}, {"32", 2, 16}, {"64", 3, 8}};
// Word times code is 512 in each row, as in 8 * 64 and 64 * 8, because band_count divides the
// spectrum's bins by the code. The digits are not accepted as option values: the words are numbers
// themselves, and --bands=3 would be easy to misread.
const Choices kBands =
    choices_of<int, &RunSettings::bins>(kBandValues, false, "the band count is 8, 16, 32 or 64");

const Choice kVideoValues[] = {{"pal", 0, static_cast<int>(VideoTiming::Pal)},
                               {"ntsc", 1, static_cast<int>(VideoTiming::Ntsc)}};
const Choices kVideos = choices_of<VideoTiming, &RunSettings::video>(
    kVideoValues, true, "the video timing is pal (0) or ntsc (1)");

// The digits and the codes index the feedback table.
const Choice kFeedbackValues[] = {{nullptr, 0, 0}, {nullptr, 1, 1}, {nullptr, 2, 2},
                                  {nullptr, 3, 3}, {nullptr, 4, 4}, {nullptr, 5, 5},
                                  {nullptr, 6, 6}, {nullptr, 7, 7}, {nullptr, 8, 8},
                                  {nullptr, 9, 9}, {"off", -1, 0}};
// The count is 10 digits and one word, 11 in all. A delay added to the feedback table without a
// choice here stops the build.
static_assert(std::size(kFeedbackValues) == kFeedbackArguments + 1, "a digit per Delay, and off");
// This table is written out instead of using choices_of because the setting holds the delay as a
// float, not the code. The two lambdas translate between them: code 4 stores 2.0, and 2.0 reads
// back as 4.
const Choices kFeedbacks = {
    kFeedbackValues,
    std::size(kFeedbackValues),
    true,
    [](RunSettings& s, int code) { s.Delay = feedback_delay(code); },
    [](const RunSettings& s) {
        for (int i = 0; i < kFeedbackArguments; ++i) {
            // Exact float comparison works because a delay set through this table came from the
            // same array that feedback_delay reads here.
            if (feedback_delay(i) == s.Delay) return i;
        }
        // A delay set by other means may match no entry; option_default then shows an empty text.
        return -1;
    },
    "the feedback is 0 (off) to 9, as the fourth number",
};

// The codes also index kWords in kChannelsEcho, so a change to the Channels enum has to be carried
// over there.
const Choice kChannelValues[] = {{"mix", -1, static_cast<int>(Channels::Mix)},
                                 {"left", -1, static_cast<int>(Channels::Left)},
                                 {"right", -1, static_cast<int>(Channels::Right)},
                                 {"each", -1, static_cast<int>(Channels::Each)}};
const Choices kChannels = choices_of<Channels, &RunSettings::channels>(
    kChannelValues, false, "the channels are mix, left, right or each");

const Choice kFormatValues[] = {{"text", -1, static_cast<int>(RecordFormat::Text)},
                                {"csv", -1, static_cast<int>(RecordFormat::Csv)},
                                {"json", -1, static_cast<int>(RecordFormat::Json)}};
const Choices kFormats = choices_of<RecordFormat, &RunSettings::format>(
    kFormatValues, false, "the format is text, csv or json");

// The free values.

// The skip: digits after an optional '-', at most kMaxShiftFrames either way; returns why
// the value is not one, or "".
std::string take_skip(const std::string& value, RunSettings& s) {
    // first is the index where the digits must begin: 1 after a minus sign, otherwise 0. A plus
    // sign is not skipped, so "+5" is refused.
    const std::size_t first = !value.empty() && value[0] == '-' ? 1 : 0;
    // The size test catches both "" and a lone "-", which leave no digits to read.
    if (value.size() == first || value.find_first_not_of("0123456789", first) != std::string::npos)
        return "the skip is a whole number of sample frames, as in --skip=1105";
    std::uint64_t frames = 0;
    for (std::size_t i = first; i < value.size(); ++i) {
        frames = frames * 10 + static_cast<std::uint64_t>(value[i] - '0');
        // Checking after each digit stops a long input before the product can wrap, since frames
        // is within the limit whenever the next multiplication starts. Leading zeros do no harm:
        // "0001105" reads as 1105.
        if (frames > static_cast<std::uint64_t>(kMaxShiftFrames)) {
            return "the skip is at most " + std::to_string(kMaxShiftFrames) +
                   " sample frames either way";
        }
    }
    // The settings are written after all the checks, so a refused value leaves the earlier skip in
    // place. "-1105" stores -1105, and "-0" stores 0.
    s.skip = first == 1 ? -static_cast<std::int64_t>(frames) : static_cast<std::int64_t>(frames);
    return "";
}

// The text parse_frame_rate returns is passed on as the reason for a refusal, so it has to be
// empty on success.
const FreeValue kFps = {
    "RATE",
    "24",
    false,
    [](const std::string& v, RunSettings& s) { return parse_frame_rate(v, s.fps); },
    [](const RunSettings& s) { return frame_rate_text(s.fps); },
};
// A file name, into the settings' member Name.
template <std::string RunSettings::*Name>
std::string take_file(const std::string& value, RunSettings& s) {
    // The name is stored as given, without touching the file; read_option_value has already turned
    // away an empty one.
    s.*Name = value;
    return "";
}
template <std::string RunSettings::*Name>
std::string file_shown(const RunSettings& s) {
    return s.*Name;
}

const FreeValue kInput = {"FILE", "FILE", true, take_file<&RunSettings::input>,
                          file_shown<&RunSettings::input>};
const FreeValue kSkip = {"SAMPLES", "1105", false, take_skip,
                         [](const RunSettings& s) { return std::to_string(s.skip); }};
const FreeValue kOutput = {"FILE", "FILE", true, take_file<&RunSettings::output>,
                           file_shown<&RunSettings::output>};
// "none" is display text for an empty name. It is not a value that turns the file off:
// --onsets=none names a file called none.
const FreeValue kOnsets = {
    "FILE", "FILE", true, take_file<&RunSettings::onsets>,
    [](const RunSettings& s) { return s.onsets.empty() ? std::string("none") : s.onsets; }};

const FreeValue kBeats = {
    "FILE", "FILE", true, take_file<&RunSettings::beats>,
    [](const RunSettings& s) { return s.beats.empty() ? std::string("none") : s.beats; }};

// The first field is the position in the argument array that settings_from_arguments reads, and it
// also picks the ordinal in refusal messages.
const NumberForm kScaleNumber = {0, "SCALE", "0 magnitude squared, 1 amplitude scaled, 2 decibels"};
const NumberForm kBandsNumber = {1, "BANDS", "0 = 8, 1 = 16, 2 = 32, 3 = 64 bands"};
const NumberForm kVideoNumber = {2, "VIDEO", "0 PAL (25 fps), 1 NTSC (29.97 fps)"};
const NumberForm kFeedbackNumber = {3, "FEEDBACK",
                                    "0 off; 1 to 9 fall per frame 0.1 .. 45, as --feedback"};

// The echo lines; a value ends in a blank where the line's form has one.

const EchoLine kLevelsEcho = {
    "Levels", [](const RunSettings& s) {
        // Classic levels return an empty text, which leaves the line out of the echo.
        return std::string(s.levels == Levels::Music ? "Music dBFS " : "");
    }};
const EchoLine kChannelsEcho = {
    "Channels", [](const RunSettings& s) {
        // The array is indexed by the enum's value without a bounds check, so it needs one entry
        // per channel choice, in the enum's order. Mix is empty and has no line.
        static const char* const kWords[] = {"", "Left ", "Right ", "Each "};
        return std::string(kWords[static_cast<int>(s.channels)]);
    }};
const EchoLine kFpsEcho = {
    "Fps", [](const RunSettings& s) { return s.fps.given() ? frame_rate_text(s.fps) + " " : ""; }};
const EchoLine kFormatEcho = {"Format", [](const RunSettings& s) {
                                  return std::string(s.format == RecordFormat::Csv    ? "CSV "
                                                     : s.format == RecordFormat::Json ? "JSON "
                                                                                      : "");
                              }};
// The comparison is with the default name, so giving --input=audio.wav explicitly adds no line.
const EchoLine kInputEcho = {
    "Input", [](const RunSettings& s) { return s.input != kDefaultInput ? s.input : ""; }};
const EchoLine kSkipEcho = {"Skip", [](const RunSettings& s) {
                                if (s.skip == 0) return std::string();
                                // A skip of -1105 reads "-1105 samples (silence first) ", and 1105
                                // reads "1105 samples ".
                                return std::to_string(s.skip) +
                                       (s.skip < 0 ? " samples (silence first) " : " samples ");
                            }};
const EchoLine kOutputEcho = {"Output", [](const RunSettings& s) {
                                  // The default depends on the format, while RunSettings starts
                                  // with FFTDATA.rtf. With csv or json, output must already hold
                                  // default_output(format) when the echo runs, or the line appears
                                  // although no name was chosen.
                                  return s.output != default_output(s.format) ? s.output : "";
                              }};
const EchoLine kOnsetsEcho = {"Onsets", [](const RunSettings& s) { return s.onsets; }};
const EchoLine kBeatsEcho = {"Beats", [](const RunSettings& s) { return s.beats; }};

// The clashes.

std::string video_clash(const RunSettings& s, const std::vector<std::string>& given) {
    // Whether --video was given is not tested here, so the check is meaningful just for a run that
    // gave it. The same holds for the two checks below and their own options.
    if (!s.fps.given()) return "";
    return "Error: " + given_word(given, "--video") + " and " + given_word(given, "--fps") +
           " both give the frame rate; give one.";
}

std::string scale_clash(const RunSettings& s, const std::vector<std::string>& given) {
    if (s.levels != Levels::Music) return "";
    return "Error: " + given_word(given, "--scale") +
           ": music levels have no scale to choose; leave --scale out.";
}

std::string channels_clash(const RunSettings& s, const std::vector<std::string>& given) {
    // Text is the default format, so --channels=each without --format is refused as well.
    if (s.channels != Channels::Each || s.format != RecordFormat::Text) return "";
    return "Error: " + given_word(given, "--channels") +
           " writes bands per channel, which the text data file cannot hold; give "
           "--format=csv or --format=json.";
}

using G = OptionGroup;
// After the help text the fields are choices, value, number, echo and clash. A row may have
// choices or a value but not both: read_option_value looks at choices first and option_synopsis at
// value first, so they would disagree. The array's order is the order of the echo; moving a line
// in --help means changing help_place instead.
const OptionRow kRows[] = {
    {"--levels", G::Settings, 1,
     "classic: the spectrum on the scale of --scale;\n"
     "music: windowed transforms, log-spaced bands from\n"
     "40 Hz to 16 kHz, -72 dB .. 0 dBFS on 0 .. 255\n"
     "(default: music; classic with the four numbers\n"
     "or --scale)",
     &kLevels, nullptr, nullptr, &kLevelsEcho, nullptr},
    {"--scale", G::Settings, 2, "the classic levels' scale (default: @)", &kScales, nullptr,
     &kScaleNumber, nullptr, scale_clash},
    {"--bands", G::Settings, 3, "the number of bands (default: @)", &kBands, nullptr, &kBandsNumber,
     nullptr, nullptr},
    {"--video", G::Settings, 4,
     "PAL 25 or NTSC 29.97 frames per second\n"
     "(default: @)",
     &kVideos, nullptr, &kVideoNumber, nullptr, video_clash},
    {"--feedback", G::Settings, 6,
     "bands hold their peaks and fall per frame by 0.1,\n"
     "0.5, 1, 2, 4.5, 6, 8, 15 or 45 (1 to 9); 0 or off:\n"
     "no feedback (default: @)",
     &kFeedbacks, nullptr, &kFeedbackNumber, nullptr, nullptr},
    {"--fps", G::Settings, 5,
     "any frame rate from 1 to 1000 frames per second:\n"
     "24, 23.976, 30000/1001 ...; in place of --video",
     nullptr, &kFps, nullptr, &kFpsEcho, nullptr},
    {"--channels", G::Settings, 7,
     "mix: the channels' mean power (classic levels:\n"
     "the mean of their samples); left or right: the\n"
     "first or second channel alone (a mono file's one\n"
     "channel); each: every channel's bands and level\n"
     "(music levels, csv or json; default: @)",
     &kChannels, nullptr, nullptr, &kChannelsEcho, channels_clash},
    {"--format", G::Files, 10,
     "text: the classic data file; csv: a header row,\n"
     "frame,time_s,band_1_22_2778hz,... (each band's\n"
     "edges in Hz), then the rows; json: one object,\n"
     "the run's description and its records\n"
     "(default: @)",
     &kFormats, nullptr, nullptr, &kFormatEcho, nullptr},
    {"--input", G::Files, 7, "the recording to read; - for standard input\n(default: @)", nullptr,
     &kInput, nullptr, &kInputEcho, nullptr},
    {"--skip", G::Files, 8,
     "start the analysis SAMPLES sample frames into the\n"
     "recording, as a player drops an MP3's encoder\n"
     "delay or an Opus pre-skip; negative: that many\n"
     "frames of silence first; frame 1 starts there\n"
     "(default: @)",
     nullptr, &kSkip, nullptr, &kSkipEcho, nullptr},
    {"--output", G::Files, 9,
     "the data file to write; - for standard output,\n"
     "the data alone (default: @,\n"
     "FFTDATA.csv or FFTDATA.json by --format)",
     nullptr, &kOutput, nullptr, &kOutputEcho, nullptr},
    {"--onsets", G::Files, 11,
     "also write every onset (FRAME SECONDS STRENGTH)\n"
     "and the tempo to FILE; with --format=json the\n"
     "document carries them too (default: @)",
     nullptr, &kOnsets, nullptr, &kOnsetsEcho, nullptr},
    {"--beats", G::Files, 12,
     "also write every beat (FRAME SECONDS BAR BEAT),\n"
     "the tempo and the meter to FILE; with\n"
     "--format=json the document carries them too\n"
     "(default: @)",
     nullptr, &kBeats, nullptr, &kBeatsEcho, nullptr},
    {"--quiet", G::Other, 13, "print the error lines alone, on standard error", nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"--help", G::Other, 14, "show this help and exit", nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {"--version", G::Other, 15, "show the version and the licence and exit", nullptr, nullptr,
     nullptr, nullptr, nullptr},
};

}  // namespace

// The array lives as long as the program, so row pointers handed out by find_option stay valid.
OptionRows option_rows() { return {kRows, std::size(kRows)}; }
