// The console lines of a run with options: the settings that apply to it, and the closing
// line of what it wrote.
#pragma once

#include <cstdint>
#include <string>

#include "settings.h"

// The title, then one line per setting the run uses: the classic scale only with classic
// levels, the video timing only without --fps, then the options' lines (options_echo). The
// names are shown as given; the caller masks their control characters.
std::string run_echo(const RunSettings& settings);

// "Wrote song.csv: 5760 frames at 24 fps, 32 music bands, 240.0 s of sound."
std::string closing_line(const RunSettings& settings, std::uint64_t frames, double seconds);
