// The bytes of a recording, for every reader (ours of WAVE files, FFmpeg's through its
// custom I/O): a regular file or, in tests and fuzz targets, a memory buffer.
// A source reads from the position the last seek set; past the end a read returns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes at the current position; fewer only at the end or on an error.
    virtual std::size_t read(void* into, std::size_t size) = 0;
    virtual bool seek(std::uint64_t position) = 0;
    virtual std::uint64_t size() const = 0;
    // True once a read failed for a reason other than the end of the bytes.
    virtual bool failed() const = 0;
    // True for bytes that arrived on a stream (standard input), which a cut may have ended.
    virtual bool stream() const { return false; }
    // Another source of the same bytes with a position of its own (the file opened again),
    // for another thread; null when there is none.
    virtual std::unique_ptr<ByteSource> reopen() const { return nullptr; }
};

// Opens a file for binary reading; null, at once, when it cannot be opened or is not a
// regular file (a directory, a FIFO, a device).
std::unique_ptr<ByteSource> open_file_source(const std::string& path);

// Holds a copy of `bytes`.
std::unique_ptr<ByteSource> memory_source(std::vector<unsigned char> bytes);
