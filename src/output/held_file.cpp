#include "held_file.h"

#include "settings.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include "utf16_text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr unsigned long kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
#endif

bool refuse(int& fd) {
    const int err = errno;
    close_held(fd);
    errno = err;
    return false;
}

// Standard output, for --output=-: written as it is, neither emptied nor held.
bool open_standard_output(HeldFile& file) {
#ifdef _WIN32
    file.fd = _dup(1);
#else
    file.fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
#endif
    return file.fd >= 0;
}

#ifdef _WIN32
// A new file, others may read but not write: CreateFileW's CREATE_NEW, in text mode.
bool create_new(const std::string& path, HeldFile& file) {
    const HANDLE handle = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const unsigned long why = GetLastError();
        if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS)
            errno = EEXIST;
        else if (why == ERROR_PATH_NOT_FOUND || why == ERROR_FILE_NOT_FOUND)
            errno = ENOENT;
        else
            errno = EACCES;
        return false;
    }
    file.fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (file.fd < 0) {
        CloseHandle(handle);
        return false;
    }
    file.regular = true;
    return true;
}

bool open_existing(const std::string& path, HeldFile& file) {
    // Others may read the file while it is written, but not write it.
    if (_wsopen_s(&file.fd, wide_from_utf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_TEXT,
                  _SH_DENYWR, _S_IREAD | _S_IWRITE) != 0) {
        file.fd = -1;
        file.busy = _doserrno == kSharingViolation;
        return false;
    }
    struct _stat64 info {};
    if (_fstat64(file.fd, &info) != 0) return refuse(file.fd);
    file.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    return true;
}
#else
// A device (/dev/null, a terminal) is shared with other programs: it is not locked. A named
// pipe is, as two runs writing it would mix their lines.
bool hold(HeldFile& file) {
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return refuse(file.fd);
    file.regular = S_ISREG(info.st_mode);
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return true;
    int locked;
    do {
        locked = ::flock(file.fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        file.busy = true;
        return refuse(file.fd);
    }
    // Any other failure (a file system without locks) leaves the file unlocked.
    return true;
}

bool open_with(const std::string& path, int flags, HeldFile& file) {
    // Not blocking: a FIFO without a reader is refused at once instead of hanging the run.
    flags |= O_WRONLY | O_CREAT | O_NONBLOCK;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    do {
        file.fd = ::open(path.c_str(), flags, 0666);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) return false;
    const int status_flags = ::fcntl(file.fd, F_GETFL);
    if (status_flags < 0 || ::fcntl(file.fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        return refuse(file.fd);
    }
    return hold(file);
}
#endif

}  // namespace

bool open_held(const std::string& path, HeldFile& file) {
    file = HeldFile{};
    if (path == kStandardOutput) return open_standard_output(file);
#ifdef _WIN32
    return open_existing(path, file);
#else
    return open_with(path, 0, file);
#endif
}

bool create_held(const std::string& path, HeldFile& file) {
    file = HeldFile{};
#ifdef _WIN32
    return create_new(path, file);
#else
    return open_with(path, O_EXCL, file);
#endif
}

void copy_permissions(int from, int to) {
#ifdef _WIN32
    (void)from;
    (void)to;
#else
    struct stat info {};
    if (::fstat(from, &info) == 0) ::fchmod(to, info.st_mode & 07777);
#endif
}

bool empty_file(int fd) {
#ifdef _WIN32
    return _chsize_s(fd, 0) == 0;
#else
    return ::ftruncate(fd, 0) == 0;
#endif
}

void cut_file(int fd, std::uint64_t size) {
#ifdef _WIN32
    _chsize_s(fd, static_cast<__int64>(size));
    _lseeki64(fd, static_cast<__int64>(size), SEEK_SET);
#else
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) {
        ::lseek(fd, static_cast<off_t>(size), SEEK_SET);
    }
#endif
}

bool write_all(int fd, const char*& data, std::size_t size) {
    std::size_t left = size;
    while (left > 0) {
#ifdef _WIN32
        const unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
        const int written = _write(fd, data, chunk);
#else
        const ssize_t written = ::write(fd, data, left);
#endif
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool close_held(int& fd) {
    if (fd < 0) return true;
#ifdef _WIN32
    const bool closed = _close(fd) == 0;
#else
    const bool closed = ::close(fd) == 0;
#endif
    fd = -1;
    return closed;
}

bool remove_file(const std::string& path) {
#ifdef _WIN32
    return _wremove(wide_from_utf8(path).c_str()) == 0;
#else
    return ::unlink(path.c_str()) == 0;
#endif
}

std::error_code rename_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
    if (MoveFileExW(wide_from_utf8(from).c_str(), wide_from_utf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING) != 0) {
        return {};
    }
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::error_code(errno, std::generic_category());
#endif
}
