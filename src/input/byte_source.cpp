// Large-file positions on 32-bit POSIX systems.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "byte_source.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include "utf16_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

// What tells one file from another whatever its name: a name opened again may lead to
// another file once an editor or a render renames a new one over it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
};

bool identity_of(std::FILE* file, FileIdentity& identity) {
#if defined(_WIN32)
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
#else
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return false;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
#endif
    return true;
}

std::unique_ptr<ByteSource> open_regular_file(const std::string& path);

// A file read through a buffer of its own: the chunk walk seeks to every chunk header, and a
// seek within the buffer costs no system call.
class FileSource : public ByteSource {
public:
    FileSource(std::string path, std::FILE* file, std::uint64_t size, FileIdentity identity)
        : path_(std::move(path)),
          file_(file),
          size_(size),
          identity_(identity),
          buffer_(new unsigned char[kBufferBytes]) {}
    ~FileSource() override { std::fclose(file_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t read(void* into, std::size_t size) override {
        unsigned char* out = static_cast<unsigned char*>(into);
        std::size_t done = 0;
        while (done < size && !failed_) {
            if (position_ >= buffer_at_ && position_ < buffer_at_ + buffer_length_) {
                const std::size_t offset = static_cast<std::size_t>(position_ - buffer_at_);
                const std::size_t n = std::min(size - done, buffer_length_ - offset);
                std::memcpy(out + done, buffer_.get() + offset, n);
                done += n;
                position_ += n;
                continue;
            }
            // Large reads go straight into the caller's memory.
            const bool direct = size - done >= kBufferBytes;
            unsigned char* target = direct ? out + done : buffer_.get();
            const std::size_t want = direct ? size - done : kBufferBytes;
            const std::size_t got = read_file(target, want);
            if (got == 0) break;
            if (direct) {
                done += got;
                position_ += got;
            } else {
                buffer_at_ = position_;
                buffer_length_ = got;
            }
        }
        return done;
    }
    bool seek(std::uint64_t position) override {
        if (position > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
        position_ = position;
        return true;
    }
    std::uint64_t size() const override { return size_; }
    bool failed() const override { return failed_; }
    // The name opened again, when it still leads to this file with this size.
    std::unique_ptr<ByteSource> reopen() const override {
        std::unique_ptr<ByteSource> again = open_regular_file(path_);
        const auto* same = dynamic_cast<const FileSource*>(again.get());
        if (!same || !(same->identity_ == identity_) || same->size_ != size_) return nullptr;
        return again;
    }

    static bool seek_to(std::FILE* file, std::uint64_t position) {
        if (position > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
#if defined(_WIN32)
        return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
        return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
    }
    static bool size_of(std::FILE* file, std::uint64_t& size) {
#if defined(_WIN32)
        if (_fseeki64(file, 0, SEEK_END) != 0) return false;
        const __int64 end = _ftelli64(file);
#else
        if (fseeko(file, 0, SEEK_END) != 0) return false;
        const off_t end = ftello(file);
#endif
        if (end < 0) return false;
        size = static_cast<std::uint64_t>(end);
        return seek_to(file, 0);
    }

private:
    // Reads at position_ from the file itself.
    std::size_t read_file(unsigned char* into, std::size_t size) {
        if (file_position_ != position_) {
            if (!seek_to(file_, position_)) {
                failed_ = true;
                return 0;
            }
            file_position_ = position_;
        }
        const std::size_t got = std::fread(into, 1, size, file_);
        file_position_ += got;
        if (got < size && std::ferror(file_)) failed_ = true;
        return got;
    }

    std::string path_;
    std::FILE* file_;
    std::uint64_t size_;
    FileIdentity identity_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::uint64_t buffer_at_ = 0;      // file position of the buffer's first byte
    std::size_t buffer_length_ = 0;    // bytes held in the buffer
    std::uint64_t position_ = 0;       // where the next read starts
    std::uint64_t file_position_ = 0;  // where the stream stands
    bool failed_ = false;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::shared_ptr<const std::vector<unsigned char>> bytes)
        : bytes_(std::move(bytes)) {}

    std::size_t read(void* into, std::size_t size) override {
        if (position_ >= bytes_->size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(size, bytes_->size() - position_);
        std::memcpy(into, bytes_->data() + position_, n);
        position_ += n;
        return n;
    }
    bool seek(std::uint64_t position) override {
        position_ = position;
        return true;
    }
    std::uint64_t size() const override { return bytes_->size(); }
    bool failed() const override { return false; }
    std::unique_ptr<ByteSource> reopen() const override {
        return std::make_unique<MemorySource>(bytes_);
    }

private:
    std::shared_ptr<const std::vector<unsigned char>> bytes_;  // shared with the reopened ones
    std::uint64_t position_ = 0;
};

// Only a regular file is opened. The open does not block, so a FIFO without a writer (or
// any other special file) is refused at once instead of hanging the run.
std::unique_ptr<ByteSource> open_regular_file(const std::string& path) {
#if defined(_WIN32)
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_path(path), ec)) return nullptr;
    std::FILE* file = _wfopen(wide_from_utf8(path).c_str(), L"rb");
    if (!file) return nullptr;
#else
    int flags = O_RDONLY | O_NONBLOCK;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat info {};
    const int blocking = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || blocking < 0 ||
        ::fcntl(fd, F_SETFL, blocking & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int err = errno;
        ::close(fd);
        // No memory for the stream is no memory, not a file that cannot be opened.
        if (err == ENOMEM) throw std::bad_alloc();
        return nullptr;
    }
#endif
    // FileSource buffers the reads itself.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::uint64_t size = 0;
    FileIdentity identity;
    if (!FileSource::size_of(file, size) || !identity_of(file, identity)) {
        std::fclose(file);
        return nullptr;
    }
    return std::make_unique<FileSource>(path, file, size, identity);
}

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const std::string& path) {
    return open_regular_file(path);
}

std::unique_ptr<ByteSource> memory_source(std::vector<unsigned char> bytes) {
    return std::make_unique<MemorySource>(
        std::make_shared<const std::vector<unsigned char>>(std::move(bytes)));
}
