#include "staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "held_file.h"
#include "output_names.h"
#include "settings.h"
#include "utf16_text.h"

namespace {

enum class Place { Staged, Direct, Refused };

// What the target is: absent or a regular file (staged), a device or a pipe (written
// directly), anything else (refused). A name that cannot be looked at is written directly,
// so that opening it tells why.
Place place_of(const std::string& target) {
    if (target == kStandardOutput) return Place::Direct;
#ifdef _WIN32
    struct _stat64 info {};
    if (_wstat64(wide_from_utf8(target).c_str(), &info) != 0)
        return errno == ENOENT ? Place::Staged : Place::Direct;
    const auto type = info.st_mode & _S_IFMT;
    if (type == _S_IFREG) return Place::Staged;
    return type == _S_IFCHR || type == _S_IFIFO ? Place::Direct : Place::Refused;
#else
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return errno == ENOENT ? Place::Staged : Place::Direct;
    if (S_ISREG(info.st_mode)) return Place::Staged;
    const bool direct = S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode);
    return direct ? Place::Direct : Place::Refused;
#endif
}

// The process's number, for names no other run makes.
long process_number() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// The part file of a target, the n-th tried: beside it, so that the move stays on one file
// system, and under a name of this process.
std::string part_of(const std::string& target, int n) {
    return target + "." + std::to_string(process_number()) + "-" + std::to_string(n) + ".part";
}

constexpr int kPartNames = 100;  // names tried before the folder is taken to refuse new files

std::string why(int err) { return std::strerror(err); }

}  // namespace

StagedFile::StagedFile(std::string name, std::string role)
    : name_(std::move(name)),
      role_(std::move(role)),
      target_(followed(name_)),
      staged_(place_of(target_) == Place::Staged),
      refused_(place_of(target_) == Place::Refused),
      path_(target_),
      file_(target_, name_) {}

StagedFile::~StagedFile() {
    try {
        take_away();
    } catch (const std::bad_alloc&) {
        file_.close();
        close_held(target_fd_);
    }
}

bool StagedFile::start(std::string_view first_text) {
    if (refused_) {
        error_ = "Error: " + role_ + " " + name_ + " is not a regular file.";
        return false;
    }
    if (!staged_) return file_.start(first_text);
    return hold_target() && start_part(first_text);
}

// Held through a new empty file when absent, so that no run can make it meanwhile.
bool StagedFile::hold_target() {
    HeldFile held;
    made_target_ = create_held(target_, held);
    if (!made_target_ && errno == EEXIST) open_held(target_, held);
    target_fd_ = held.fd;
    if (held.busy) {
        error_ = "Error: " + name_ + " is held by another program, such as a run still writing it.";
        return false;
    }
    if (target_fd_ < 0) {
        error_ = "Error: cannot create " + name_ + ": " + why(errno) + ".";
        return false;
    }
    return true;
}

bool StagedFile::start_part(std::string_view first_text) {
    HeldFile part;
    int err = EEXIST;
    for (int n = 0; n < kPartNames && err == EEXIST; ++n) {
        path_ = part_of(target_, n);
        made_part_ = create_held(path_, part);
        err = made_part_ ? 0 : errno;
    }
    if (!made_part_) {
        error_ = "Error: cannot create " + path_ + ": " + why(err) + ".";
        path_ = target_;
        let_go_of_target();
        return false;
    }
    // The new file keeps the old one's permissions (a read-only target stays read-only).
    if (!made_target_) copy_permissions(target_fd_, part.fd);
    return file_.take_over(path_, part, first_text);
}

const std::string& StagedFile::error() const { return error_.empty() ? file_.error() : error_; }

// What this run made goes while still held, so that no other run's file goes with it (on
// Windows a held file cannot be removed: it is let go of first).
void StagedFile::take_away() {
    if (published_) return;
    if (made_part_) {
#ifdef _WIN32
        file_.close();
        remove_file(path_);
#else
        remove_file(path_);
        file_.close();
#endif
        made_part_ = false;
    }
    let_go_of_target();
}

void StagedFile::let_go_of_target() {
#ifdef _WIN32
    close_held(target_fd_);
    if (made_target_) remove_file(target_);
#else
    if (made_target_) remove_file(target_);
    close_held(target_fd_);
#endif
    made_target_ = false;
}

bool StagedFile::publish() {
    if (!staged_) {
        file_.close();
        published_ = true;
        return true;
    }
#ifdef _WIN32
    // An open file cannot be moved on Windows, nor one moved onto: both are let go of first.
    file_.close();
    close_held(target_fd_);
    const std::error_code ec = rename_file(path_, target_);
    const std::string cause = ec ? "error " + std::to_string(ec.value()) : "";
#else
    // Moved while both are held, so no other run can take either in between.
    const std::error_code ec = rename_file(path_, target_);
    const std::string cause = ec ? why(ec.value()) : "";
#endif
    if (ec) {
        error_ = "Error: cannot rename " + path_ + " to " + target_ + ": " + cause + ".";
        take_away();
        return false;
    }
    published_ = true;
    file_.close();
    close_held(target_fd_);
    return true;
}
