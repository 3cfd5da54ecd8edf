/*
 * Finds why a file would not open by checking its kind first and then trying to open it, for a
 * caller whose own attempt has failed.
 */
#include "open_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "utf16_text.h"

namespace {

std::string reason_of(int error) {
    switch (error) {
        case ENOENT: return "there is no such file";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOTDIR: return "a part of its path is not a folder";
        default: return std::strerror(error);
    }
}

}  // namespace

std::string open_failure_reason(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(file_path(path), ec);
    if (ec) return reason_of(ec.value());
    if (fs::is_directory(status)) return "it is a folder";
    // Tested before the open, because opening a pipe for reading can wait for a writer.
    if (!fs::is_regular_file(status)) return "it is not a regular file";
#ifdef _WIN32
    std::FILE* file = _wfopen(wide_from_utf8(path).c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) return reason_of(errno);
    std::fclose(file);
    // Reached when this open succeeds, so only the general words are left.
    return "it cannot be read";
}
