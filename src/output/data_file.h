// The spectrum data file, written one whole line at a time.
//
// The file stays open, and locked, for the run; what is committed (one line, or a batch of
// whole lines) reaches the operating system in one write, so other programs can read the file
// while a run goes on. A write that fails is undone as far as needed: the file is cut back to the
// last whole line that reached it, so readers never see a torn record.
// Line ends are the platform's text line ends (CR LF on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct HeldFile;

// A number as %g with precision 6 in the classic locale, with at least three exponent digits
// ("1e+006") on every C library. NaN is written "nan", infinities "inf" and "-inf".
std::string format_number(double value);

// The same text into out, which holds kNumberTextSize characters; returns its length.
constexpr std::size_t kNumberTextSize = 16;
std::size_t write_number(double value, char* out);

// write_number(value) and a blank into out, which holds kNumberTextSize + 1 characters;
// returns the length with the blank.
std::size_t write_whole_and_blank(std::int32_t value, char* out);

class DataFile {
public:
    // `name` stands for the file in the failure lines (the path when empty).
    explicit DataFile(std::string path, std::string name = {});
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Creates or empties the file and writes its first line end (or first_text), and holds it
    // until the object goes or close(): a second DataFile on the same file, in this process or
    // another, fails to start with "Error: <path> is held by another program, such as a run
    // still writing it." (another run, or any program holding the file: which one is not
    // known). An existing file that cannot be opened or is held keeps its content. Devices
    // (/dev/null) are not held.
    bool start() { return start("\n"); }
    bool start(std::string_view first_text);
    // The same for a file opened already (held_file.h), which from now on is at `path`.
    bool take_over(std::string path, const HeldFile& file, std::string_view first_text);
    // Lets go of the file; what was committed stays.
    void close();

    // Adds text to the pending line.
    void add(std::string_view text);

    // Writes the pending text in one write and clears it. Once a run is interrupted
    // (interruption.h), start and commit fail with its line instead, and the file keeps its
    // whole lines.
    bool commit();
    // Bytes added since the last commit.
    std::size_t pending() const { return pending_.size(); }

    bool failed() const { return !error_.empty(); }
    // The console line describing the failure ("Error: ..."), empty while all is well.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    bool fail(const std::string& what);
    bool interrupted(int signal);
    bool held_by_another_run();
    bool begin(const HeldFile& file, bool opened, std::string_view first_text);

    std::string path_;
    std::string name_;
    std::string pending_;
    std::string error_;
    int fd_ = -1;
    std::uint64_t committed_ = 0;  // bytes of whole lines in the file
};
