#include "staged_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "held_file.h"
#include "utf16_text.h"

namespace {

// True when the name holds nothing yet or a regular file (following symbolic links).
bool regular_or_absent(const std::string& name) {
#ifdef _WIN32
    struct _stat64 info {};
    if (_wstat64(wide_from_utf8(name).c_str(), &info) != 0) return errno == ENOENT;
    return (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
#endif
}

}  // namespace

StagedOutput::StagedOutput(std::string target) : target_(std::move(target)) {
    // A symbolic link keeps pointing where it did: the file it names is the one replaced.
    std::error_code ec;
    if (std::filesystem::is_symlink(file_path(target_), ec)) {
        const std::filesystem::path named =
            std::filesystem::weakly_canonical(file_path(target_), ec);
#ifdef _WIN32
        if (!ec) target_ = utf8_from_wide(named.wstring());
#else
        if (!ec) target_ = named.string();
#endif
    }
    path_ = regular_or_absent(target_) ? target_ + ".part" : target_;
}

StagedOutput::~StagedOutput() {
    if (!staged() || !taken_ || published_) return;
    try {
        std::error_code ec;
        std::filesystem::remove(file_path(path_), ec);
    } catch (const std::bad_alloc&) {
        std::remove(path_.c_str());
    }
}

bool StagedOutput::publish(DataFile& file, std::string& error) {
    if (!staged()) {
        file.close();
        return true;
    }
#ifdef _WIN32
    // An open file cannot be moved on Windows: it is let go of first.
    file.close();
    const std::error_code ec = rename_file(path_, target_);
    const std::string why = ec ? "error " + std::to_string(ec.value()) : "";
#else
    // Moved while still held, so no other run can take the staged file in between.
    const std::error_code ec = rename_file(path_, target_);
    const std::string why = ec ? std::strerror(ec.value()) : "";
    file.close();
#endif
    const bool moved = !ec;
    if (!moved) {
        error = "Error: cannot rename " + path_ + " to " + target_ + ": " + why + ".";
        return false;
    }
    published_ = true;
    return true;
}
