#include "onset_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <filesystem>
#include <system_error>

#include "held_file.h"
#include "utf16_text.h"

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

std::string onset_json_members(const OnsetReport& report, bool onsets, bool beats) {
    char line[128];
    std::snprintf(line, sizeof line, ",\n  \"tempo_bpm\": %.1f", report.tempo_bpm);
    std::string text = line;
    if (onsets) {
        text += ",\n  \"onsets\": [";
        const char* separator = "\n    ";
        for (const Onset& o : report.onsets) {
            std::snprintf(line, sizeof line,
                          "%s{\"frame\": %" PRIu64 ", \"seconds\": %.3f, \"strength\": %.3f}",
                          separator, o.frame, o.seconds, o.strength);
            text += line;
            separator = ",\n    ";
        }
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

OnsetFile::OnsetFile(std::string path, std::string kind)
    : path_(std::move(path)), kind_(std::move(kind)), target_(path_) {}

OnsetFile::~OnsetFile() { abandon(); }

bool OnsetFile::fail(const std::string& what) {
    const int err = errno;
    error_ = "Error: " + what + " " + path_ + ": " + std::strerror(err) + ".";
    abandon();
    return false;
}

void OnsetFile::close_file() { ::close_file(fd_); }

void OnsetFile::abandon() {
    if (fd_ < 0) return;
    const std::string part = part_path();
#ifdef _WIN32
    close_file();
    remove_file(part);
#else
    // Removed while held, so that no other run's part file goes.
    remove_file(part);
    close_file();
#endif
}

bool OnsetFile::start() {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file_path(path_), ec);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_regular_file(status)) {
            error_ = "Error: the " + kind_ + " " + path_ + " is not a regular file.";
            return false;
        }
        const std::filesystem::path target = std::filesystem::canonical(file_path(path_), ec);
#ifdef _WIN32
        if (!ec) target_ = utf8_from_wide(target.wstring());
#else
        if (!ec) target_ = target.string();
#endif
    }
    const std::string part = part_path();
    HeldFile file;
    const bool opened = open_held(part, file);
    fd_ = file.fd;
    if (file.busy) {
        error_ = "Error: " + path_ + " is being written by another run.";
        return false;
    }
    if (!opened) return fail("cannot create");
    if (!file.regular) {
        // Not ours to remove.
        close_file();
        error_ = "Error: cannot create " + path_ + ": " + part + " is not a regular file.";
        return false;
    }
    if (!empty_file(fd_)) return fail("cannot create");
    return true;
}

bool OnsetFile::finish(const std::string& text) {
    if (fd_ < 0) {
        errno = EBADF;
        return fail("cannot write");
    }
    const char* data = text.data();
    if (!write_all(fd_, data, text.size())) return fail("cannot write");
    const std::string part = part_path();
#ifdef _WIN32
    // An open file cannot be moved on Windows: it is let go of first.
    if (!::close_file(fd_)) {
        const int err = errno;
        remove_file(part);
        errno = err;
        return fail("cannot write");
    }
    const std::error_code moved = rename_file(part, target_);
    if (moved) {
        remove_file(part);
        error_ = "Error: cannot write " + path_ + ": " + moved.message() + ".";
        return false;
    }
#else
    // Moved while still held, so no other run can take the part file in between.
    const std::error_code moved = rename_file(part, target_);
    if (moved) {
        errno = moved.value();
        return fail("cannot write");
    }
    close_file();
#endif
    return true;
}
