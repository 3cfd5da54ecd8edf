#include "staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "held_file.h"
#include "settings.h"
#include "utf16_text.h"

namespace {

enum class Place { Staged, Direct, Refused };

// What the target is: absent or a regular file (staged), a device or a pipe (written
// directly), anything else (refused). A name that cannot be looked at is written directly,
// so that opening it tells why.
Place place_of(const std::string& target) {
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

// The file a name leads to: a symbolic link's last target, even one not made yet. A loop of
// links is left as it is, for the open to refuse.
std::string followed(const std::string& name) {
    namespace fs = std::filesystem;
    constexpr int kMostLinks = 40;
    std::error_code ec;
    fs::path path = file_path(name);
    int links = 0;
    for (; links < kMostLinks && fs::is_symlink(path, ec); ++links) {
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) return name;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    if (links == 0 || links == kMostLinks) return name;
    const fs::path named = fs::weakly_canonical(path, ec);
    if (ec) return name;
#ifdef _WIN32
    return utf8_from_wide(named.wstring());
#else
    return named.string();
#endif
}

// The part file of a target: beside it, so that the move stays on one file system.
std::string part_of(const std::string& target) { return target + ".part"; }

std::string where(const std::string& target) {
    if (target == kStandardOutput) return target;
    return place_of(target) == Place::Staged ? part_of(target) : target;
}

}  // namespace

StagedFile::StagedFile(std::string name, std::string role)
    : name_(std::move(name)),
      role_(std::move(role)),
      target_(followed(name_)),
      path_(where(target_)),
      file_(path_, name_) {}

StagedFile::~StagedFile() {
    try {
        take_away();
    } catch (const std::bad_alloc&) {
        file_.close();
        std::remove(path_.c_str());
    }
}

bool StagedFile::start(std::string_view first_text) {
    if (!staged() && place_of(target_) == Place::Refused) {
        error_ = "Error: " + role_ + " " + name_ + " is not a regular file.";
        return false;
    }
    started_ = file_.start(first_text);
    return started_;
}

const std::string& StagedFile::error() const { return error_.empty() ? file_.error() : error_; }

void StagedFile::take_away() {
    if (!staged() || !started_ || published_) return;
#ifdef _WIN32
    file_.close();
    remove_file(path_);
#else
    // Removed while held, so that no other run's part file goes.
    remove_file(path_);
    file_.close();
#endif
}

bool StagedFile::publish() {
    if (!staged()) {
        file_.close();
        published_ = true;
        return true;
    }
#ifdef _WIN32
    // An open file cannot be moved on Windows: it is let go of first.
    file_.close();
    const std::error_code ec = rename_file(path_, target_);
    const std::string why = ec ? "error " + std::to_string(ec.value()) : "";
#else
    // Moved while still held, so no other run can take the part file in between.
    const std::error_code ec = rename_file(path_, target_);
    const std::string why = ec ? std::strerror(ec.value()) : "";
#endif
    if (ec) {
        error_ = "Error: cannot rename " + path_ + " to " + target_ + ": " + why + ".";
        take_away();
        return false;
    }
    file_.close();
    published_ = true;
    return true;
}
