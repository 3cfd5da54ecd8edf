#include "stdin_source.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr std::size_t kCopyBytes = 1 << 16;

// The temporary file's bytes, as a file source opened again by its descriptor where the
// system names one (Linux: /proc/self/fd/N), so that copies for other threads have their
// own; elsewhere read by this source alone.
class SpooledSource : public ByteSource {
public:
    SpooledSource(std::FILE* file, std::unique_ptr<ByteSource> bytes, std::string path)
        : file_(file), bytes_(std::move(bytes)), path_(std::move(path)) {}
    ~SpooledSource() override { std::fclose(file_); }
    SpooledSource(const SpooledSource&) = delete;
    SpooledSource& operator=(const SpooledSource&) = delete;

    std::size_t read(void* into, std::size_t size) override { return bytes_->read(into, size); }
    bool seek(std::uint64_t position) override { return bytes_->seek(position); }
    std::uint64_t size() const override { return bytes_->size(); }
    bool failed() const override { return bytes_->failed(); }
    bool stream() const override { return true; }
    std::unique_ptr<ByteSource> reopen() const override {
        return path_.empty() ? nullptr : open_file_source(path_);
    }

private:
    std::FILE* file_;  // the temporary file, removed when it closes
    std::unique_ptr<ByteSource> bytes_;
    std::string path_;
};

// Copies standard input to `file`; false on a read or write error.
bool copy_stdin(std::FILE* file) {
    std::vector<char> buffer(kCopyBytes);
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, file) != got) return false;
        if (got < buffer.size()) return !std::ferror(stdin) && std::fflush(file) == 0;
    }
}

}  // namespace

std::unique_ptr<ByteSource> open_stdin_source() {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::FILE* file = std::tmpfile();
    if (!file) return nullptr;
    if (!copy_stdin(file)) {
        std::fclose(file);
        return nullptr;
    }
#if defined(__linux__)
    const std::string path = "/proc/self/fd/" + std::to_string(fileno(file));
    std::unique_ptr<ByteSource> bytes = open_file_source(path);
#else
    const std::string path;
    std::unique_ptr<ByteSource> bytes;
#endif
    if (!bytes) {
        std::fclose(file);
        return nullptr;
    }
    return std::make_unique<SpooledSource>(file, std::move(bytes), path);
}
