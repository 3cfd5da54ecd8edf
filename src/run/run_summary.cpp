/*
 * Composes the text a run with options shows at its start and at its end. Both functions only
 * build strings from the settings and leave the printing to the caller. They share the scale
 * names; the echo gives the video timing by name, the closing line a frame rate in figures.
 */
#include "run_summary.h"

#include <cstdio>

#include "frame_rate.h"
#include "options.h"

namespace {

const char* scale_name(Scale mode) {
    switch (mode) {
        case Scale::MagnitudeSquared: return "Magnitude Squared";
        case Scale::AmplitudeScaled: return "Amplitude Scaled";
        case Scale::Decibels: return "Decibels";
    }
    return "";
}

std::string lower(std::string text) {
    // Changes only A to Z and leaves other bytes alone, whatever the locale: 'D' becomes 68 - 65 +
    // 97 = 100, which is 'd'.
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string rate_text(const RunSettings& settings) {
    // A given --fps wins over the video timing.
    if (settings.fps.given()) return frame_rate_text(settings.fps);
    return settings.video == VideoTiming::Ntsc ? "29.97" : "25";
}

}  // namespace

std::string run_echo(const RunSettings& s) {
    std::string out = "\n KORVAL By Brevik \n\n";
    if (s.levels == Levels::Classic) out += std::string(" Mode   = ") + scale_name(s.mode) + " \n";
    out += " Bands  = " + std::to_string(s.band_count()) + " \n";
    if (!s.fps.given())
        out += s.video == VideoTiming::Ntsc ? " Video  = NTSC \n" : " Video  = PAL \n";
    out += " F-back = " + std::to_string(static_cast<int>(feedback_display(s.Delay))) + "\n";
    return out + options_echo(s);
}

std::string closing_line(const RunSettings& s, std::uint64_t frames, double seconds) {
    const std::string name = s.output == kStandardOutput ? "standard output" : s.output;
    const std::string levels = s.levels == Levels::Music
                                   ? " music bands"
                                   : " classic bands (" + lower(scale_name(s.mode)) + ")";
    // One decimal, rounded: 240.04 gives 240.0. snprintf cuts a longer text to fit the buffer.
    char sound[48];
    std::snprintf(sound, sizeof sound, "%.1f", seconds);
    return "Wrote " + name + ": " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
           " at " + rate_text(s) + " fps, " + std::to_string(s.band_count()) + levels + ", " +
           sound + " s of sound.";
}
