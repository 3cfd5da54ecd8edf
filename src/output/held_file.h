// The pieces every written file shares: opened for writing and held for the run, written in
// whole, cut back, closed, and renamed onto its place. File names are UTF-8 (wide names on
// Windows). Each call leaves errno set when it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

struct HeldFile {
    int fd = -1;
    bool busy = false;     // another run or program holds the file
    bool regular = false;  // a regular file (neither a device nor a pipe)
};

// Opens `path` for writing, creating it and keeping what it holds, in text mode on Windows,
// and holds it: others may read it but not write it. A FIFO without a reader is refused at
// once. Devices (/dev/null, a terminal) are not held. False with fd < 0 when it cannot be
// opened or another holds it (busy).
bool open_held(const std::string& path, HeldFile& file);
// The same for a new file: made at `path` by this call alone, never opened through a name that
// is there already (errno EEXIST then, for any kind of file, a link included).
bool create_held(const std::string& path, HeldFile& file);

// Gives the open file `to` the permissions of the open file `from` (not on Windows).
void copy_permissions(int from, int to);

// Empties the open file.
bool empty_file(int fd);
// Cuts the open file back to `size` bytes and writes on from there.
void cut_file(int fd, std::uint64_t size);

// Writes `size` bytes from `data`, moving `data` past what reached the file; false (errno
// ENOSPC when nothing more is taken) on failure.
bool write_all(int fd, const char*& data, std::size_t size);

// Closes fd, if open, and sets it to -1; false when closing fails.
bool close_held(int& fd);

// Removes the file; false when it cannot be.
bool remove_file(const std::string& path);

// Moves `from` onto `to`, replacing it; on Windows both must be closed.
std::error_code rename_file(const std::string& from, const std::string& to);
