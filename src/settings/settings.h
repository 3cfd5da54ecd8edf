// Run settings: the four command-line arguments and what options may choose besides them
// (levels, channels, frame rate, format, files, skip, onsets, beats). mode, bins, video and Delay
// keep the names of the original interface.
#pragma once

#include <cstdint>
#include <string>

#include "frame_clock.h"
#include "record_format.h"
#include "spectrum_scale.h"

// Which band levels a run writes: the classic scales, or windowed levels in dB on
// log-spaced bands.
enum class Levels { Classic, Music };

// Which channels a run analyses: their mix, the first (left), the second (right; a mono
// file's one channel), or each of them in bands of its own (CSV and JSON).
enum class Channels { Mix, Left, Right, Each };

// The most channels --channels=each writes.
constexpr unsigned kMaxEachChannels = 64;

constexpr const char* kDefaultInput = "audio.wav";
constexpr const char* kDefaultOutput = "FFTDATA.rtf";
// The output name that stands for standard output.
constexpr const char* kStandardOutput = "-";

// The data file's name when --output is not given: FFTDATA.rtf, FFTDATA.csv or FFTDATA.json.
const char* default_output(RecordFormat format);

struct RunSettings {
    Scale mode = Scale::AmplitudeScaled;
    int bins = 16;  // FFT bins per band: 64, 32, 16 or 8
    VideoTiming video = VideoTiming::Pal;
    float Delay = 0.0f;  // peak follower decay per record line; 0 turns the follower off
    Levels levels = Levels::Classic;
    Channels channels = Channels::Mix;
    // Music levels mix the channels by their mean power; false: by the mean of their samples,
    // as a run given the four numbers and not --channels keeps it.
    bool power_mix = true;
    FrameRate fps;  // when given, it replaces the video timing
    RecordFormat format = RecordFormat::Text;
    std::string input = kDefaultInput;
    std::string output = kDefaultOutput;  // default_output(format) when not given
    // Sample frames the analysis starts into the recording; negative: frames of silence
    // before it.
    std::int64_t skip = 0;
    std::string onsets;  // the onset file; empty for none
    std::string beats;   // the beat file; empty for none
    bool quiet = false;  // the console shows the error lines alone

    int band_count() const { return kSpectrumBins / bins; }
    FrameClock clock(std::uint32_t sample_rate) const { return {sample_rate, video, fps}; }
};

// Converts like atoi: leading white space, an optional sign, the digits up to the first other
// character, 0 when there are none. Returns false when the number lies outside the 32-bit range.
bool convert_argument(const char* text, std::int32_t& value);

// The feedback table: Delay for the fourth argument 0 .. kFeedbackArguments - 1.
constexpr int kFeedbackArguments = 10;
float feedback_delay(int argument);

// The settings chosen by the four arguments, each by its option's table; a number outside
// an argument's table (or outside the 32-bit range) keeps that argument's default.
RunSettings settings_from_arguments(const char* const args[4]);

// The F-back value of the settings echo: Delay truncated to 16 bits, its low 8 bits kept.
unsigned char feedback_display(float Delay);
