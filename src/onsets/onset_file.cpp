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
        std::snprintf(line, sizeof line, "%" PRIu64 " %.3f %.3f\n", o.frame, o.seconds, o.strength);
        text += line;
    }
    return text;
}

std::string onset_json_members(const OnsetReport& report) {
    char line[128];
    std::snprintf(line, sizeof line, ",\n  \"tempo_bpm\": %.1f,\n  \"onsets\": [",
                  report.tempo_bpm);
    std::string text = line;
    const char* separator = "\n    ";
    for (const Onset& o : report.onsets) {
        std::snprintf(line, sizeof line,
                      "%s{\"frame\": %" PRIu64 ", \"seconds\": %.3f, \"strength\": %.3f}",
                      separator, o.frame, o.seconds, o.strength);
        text += line;
        separator = ",\n    ";
    }
    return text + (report.onsets.empty() ? "]" : "\n  ]");
}
