#include "onset_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "data_file.h"
#include "utf16_text.h"

namespace {

#ifdef _WIN32
constexpr unsigned long kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
#endif

}  // namespace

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

OnsetFile::OnsetFile(std::string path) : path_(std::move(path)), target_(path_) {}

OnsetFile::~OnsetFile() { abandon(); }

bool OnsetFile::fail(const std::string& what) {
    const int err = errno;
    error_ = "Error: " + what + " " + path_ + ": " + std::strerror(err) + ".";
    abandon();
    return false;
}

void OnsetFile::close_file() {
    if (fd_ < 0) return;
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
    fd_ = -1;
}

void OnsetFile::abandon() {
    if (fd_ < 0) return;
    const std::string part = part_path();
#ifdef _WIN32
    close_file();
    _wremove(wide_from_utf8(part).c_str());
#else
    // Removed while held, so that no other run's part file goes.
    ::unlink(part.c_str());
    close_file();
#endif
}

bool OnsetFile::start() {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file_path(path_), ec);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_regular_file(status)) {
            error_ = "Error: the onset file " + path_ + " is not a regular file.";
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
#ifdef _WIN32
    if (_wsopen_s(&fd_, wide_from_utf8(part).c_str(), _O_WRONLY | _O_CREAT | _O_TEXT, _SH_DENYWR,
                  _S_IREAD | _S_IWRITE) != 0) {
        fd_ = -1;
        if (_doserrno == kSharingViolation) {
            error_ = "Error: " + path_ + " is being written by another run.";
            return false;
        }
        return fail("cannot create");
    }
    if (_chsize_s(fd_, 0) != 0) return fail("cannot create");
#else
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    do {
        fd_ = ::open(part.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return fail("cannot create");
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return fail("cannot create");
    if (!S_ISREG(info.st_mode)) {
        // Not ours to remove.
        close_file();
        error_ = "Error: cannot create " + path_ + ": " + part + " is not a regular file.";
        return false;
    }
    int locked;
    do {
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        close_file();
        error_ = "Error: " + path_ + " is being written by another run.";
        return false;
    }
    if (::ftruncate(fd_, 0) != 0) return fail("cannot create");
#endif
    return true;
}

bool OnsetFile::finish(const std::string& text) {
    if (fd_ < 0) {
        errno = EBADF;
        return fail("cannot write");
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
#ifdef _WIN32
        const unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
        const int written = _write(fd_, data, chunk);
#else
        const ssize_t written = ::write(fd_, data, left);
#endif
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return fail("cannot write");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    const std::string part = part_path();
#ifdef _WIN32
    if (_close(fd_) != 0) {
        fd_ = -1;
        _wremove(wide_from_utf8(part).c_str());
        return fail("cannot write");
    }
    fd_ = -1;
    std::error_code ec;
    std::filesystem::rename(file_path(part), file_path(target_), ec);
    if (ec) {
        std::remove(part.c_str());
        error_ = "Error: cannot write " + path_ + ": " + ec.message() + ".";
        return false;
    }
#else
    if (::rename(part.c_str(), target_.c_str()) != 0) return fail("cannot write");
    close_file();
#endif
    return true;
}
