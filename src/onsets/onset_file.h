// The onset file: '#' comment lines, then one line per onset, "FRAME SECONDS STRENGTH"; the
// beat file likewise, one line per beat, "FRAME SECONDS BAR BEAT".
//
// The file is staged (staged_file.h): a run that fails leaves the file as it was, and a
// reader never sees half a file.
// Line ends are the platform's text line ends (CR LF on Windows).
#pragma once

#include <string>

#include "onsets.h"

// The file's text: the comment lines (the format, the tempo with one decimal, the frame
// rate's text `fps`), then one line per onset: the frame, the seconds to the millisecond,
// the strength with three decimals.
std::string onset_file_text(const OnsetReport& report, const std::string& fps);

// The beat file's text: the comment lines (the format, the tempo with one decimal, the meter,
// the frame rate), then one line per beat: the frame, the seconds to the millisecond, the
// bar from 1, the beat in the bar from 1.
std::string beat_file_text(const OnsetReport& report, const std::string& fps);

// The onsets as members of the JSON document, after its records:
// ,\n  "tempo_bpm": T,\n  "onsets": [{"frame": F, "seconds": S, "strength": P}, ...]
// with the numbers as the onset file writes them; with `beats`, then
// ,\n  "meter": M,\n  "beats": [{"frame": F, "seconds": S, "bar": B, "beat": N}, ...].
std::string onset_json_members(const OnsetReport& report, bool onsets = true, bool beats = false);
