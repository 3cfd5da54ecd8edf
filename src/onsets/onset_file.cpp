/*
 * Formats an OnsetReport into strings in memory: two line-based listings and a fragment of a JSON
 * object. Each number goes through snprintf into a fixed buffer that is then appended, so an
 * overlong line would be cut, not overrun; fps is appended directly and has no such limit.
 */
#include "onset_file.h"

#include <cinttypes>
#include <cstdio>

std::string onset_file_text(const OnsetReport& report, const std::string& fps) {
    std::string text = "# korval onsets: FRAME SECONDS STRENGTH\n";
    char line[96];
    std::snprintf(line, sizeof line, "# tempo %.1f\n", report.tempo_bpm);
    text += line;
    text += "# fps " + fps + "\n";
    for (const Onset& o : report.onsets) {
        // PRIu64 gives the right length letters for a 64-bit frame on each platform; %.3f rounds,
        // so 1.23456 seconds is written 1.235.
        std::snprintf(line, sizeof line, "%" PRIu64 " %.3f %.3f\n", o.frame, o.seconds, o.strength);
        text += line;
    }
    return text;
}

std::string beat_file_text(const OnsetReport& report, const std::string& fps) {
    std::string text = "# korval beats: FRAME SECONDS BAR BEAT\n";
    char line[96];
    std::snprintf(line, sizeof line, "# tempo %.1f\n# meter %d\n", report.tempo_bpm, report.meter);
    text += line;
    text += "# fps " + fps + "\n";
    for (const Beat& b : report.beats) {
        std::snprintf(line, sizeof line, "%" PRIu64 " %.3f %d %d\n", b.frame, b.seconds, b.bar,
                      b.beat);
        text += line;
    }
    return text;
}

// The text opens with a comma and closes no brace, so it is valid JSON only when spliced in after
// an existing member. The tempo is written even when both flags are false.
std::string onset_json_members(const OnsetReport& report, bool onsets, bool beats) {
    char line[128];
    std::snprintf(line, sizeof line, ",\n  \"tempo_bpm\": %.1f", report.tempo_bpm);
    std::string text = line;
    if (onsets) {
        text += ",\n  \"onsets\": [";
        // Only the first element goes without a comma; switching the separator after it avoids a
        // trailing comma, which JSON forbids.
        const char* separator = "\n    ";
        for (const Onset& o : report.onsets) {
            std::snprintf(line, sizeof line,
                          "%s{\"frame\": %" PRIu64 ", \"seconds\": %.3f, \"strength\": %.3f}",
                          separator, o.frame, o.seconds, o.strength);
            text += line;
            separator = ",\n    ";
        }
        // An empty list closes at once as [].
        text += report.onsets.empty() ? "]" : "\n  ]";
    }
    if (beats) {
        std::snprintf(line, sizeof line, ",\n  \"meter\": %d,\n  \"beats\": [", report.meter);
        text += line;
        const char* separator = "\n    ";
        for (const Beat& b : report.beats) {
            std::snprintf(line, sizeof line,
                          "%s{\"frame\": %" PRIu64
                          ", \"seconds\": %.3f, \"bar\": %d, \"beat\": %d}",
                          separator, b.frame, b.seconds, b.bar, b.beat);
            text += line;
            separator = ",\n    ";
        }
        text += report.beats.empty() ? "]" : "\n  ]";
    }
    return text;
}
