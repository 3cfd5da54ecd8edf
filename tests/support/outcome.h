// What every run must show on the console, whatever its input: the closing message of its
// exit status and, after a failure, one "Error: " line (or the fixed line of a file that cannot
// be opened) right before it and no warning. A run with options shows its messages on standard
// error: it ends with its "Wrote ..." line, or with its one error line.
#pragma once

#include <string>

#include "wave_reader.h"

namespace testsupport {

// The closing message for exit status 0 (no errors) or any other (errors).
inline std::string closing_message(int status) {
    return status == 0 ? "\n Program Terminated  \n with no errors \n"
                       : "\n Program Terminated  \n with errors \n";
}

// The closing part of a run with options: its last line, from "Wrote " or "Error: ".
inline std::string options_closing(const std::string& console, int status) {
    if (console.empty() || console.back() != '\n') return "";
    const std::size_t start = console.rfind('\n', console.size() - 2);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string last = console.substr(from);
    const char* const begins = status == 0 ? "Wrote " : "Error: ";
    if (last.compare(0, std::char_traits<char>::length(begins), begins) != 0) return "";
    return status == 0 ? last : "";
}

// "" when the console text fits the exit status; otherwise what is wrong with it.
inline std::string outcome_problem(const std::string& console, int status) {
    if (status != 0 && status != 1) return "exit status " + std::to_string(status);
    std::string closing = closing_message(status);
    if (console.size() < closing.size() ||
        console.compare(console.size() - closing.size(), closing.size(), closing) != 0) {
        closing = options_closing(console, status);
        const bool classic = console.find("Program Terminated") != std::string::npos;
        if (classic ||
            (closing.empty() && (status == 0 || console.empty() || console.back() != '\n')))
            return "no closing message for status " + std::to_string(status);
    }
    int errors = 0, warnings = 0;
    std::string last;  // the line before the closing message
    const std::size_t body_end = console.size() - closing.size();
    for (std::size_t pos = 0; pos < body_end;) {
        std::size_t end = console.find('\n', pos);
        if (end == std::string::npos || end >= body_end) end = body_end;
        last = console.substr(pos, end - pos);
        errors += last.compare(0, 7, "Error: ") == 0;
        warnings += last.compare(0, 9, "Warning: ") == 0;
        pos = end + 1;
    }
    if (status == 0) {
        if (errors != 0) return "an error line after a completed run";
        if (warnings > 1) return "more than one warning line";
        return "";
    }
    if (warnings != 0) return "a warning line after a failed run";
    if (last == kCantOpenFileMessage) {
        return errors == 0 ? "" : "an error line beside the fixed line";
    }
    if (errors != 1 || last.compare(0, 7, "Error: ") != 0) {
        return "not one error line right before the closing message";
    }
    return "";
}

}  // namespace testsupport
