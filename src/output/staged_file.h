// A file written under a name of its own beside its target, TARGET.part, and moved onto the
// target once whole: the target holds either what it held before or the whole new file, and
// a run that fails takes its part file away again.
//
// One rule for every staged file:
// - a symbolic link stays, and the file it leads to is the target (made where the link
//   points when nothing is there yet);
// - a target that is absent or a regular file is staged;
// - a device or a pipe is written directly (a file moved onto it would take its place);
// - anything else (a folder) is refused: "Error: <role> <name> is not a regular file."
// The part file is held for the run as the data file is: a second run on it fails with the
// data file's "Error: <part> is held by another program, such as a run still writing it.".
// The other failure lines name the file as it was given.
#pragma once

#include <string>
#include <string_view>

#include "data_file.h"

class StagedFile {
public:
    // `role` begins the refusal line ("the onset file"); `name` is the target as given.
    StagedFile(std::string name, std::string role);
    // Takes the part file away when this run made it and did not publish it.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Where the bytes go: the part file, or the target itself when written directly.
    const std::string& path() const { return path_; }
    bool staged() const { return path_ != target_; }

    // Refuses a folder, then starts the file at path() with `first_text` (data_file.h).
    bool start(std::string_view first_text);
    // The file at path(), for the lines of the run.
    DataFile& file() { return file_; }

    // Moves the whole file onto the target and lets go of it; false with the failure's line in
    // error(), the target as it was and the part file gone.
    bool publish();
    // The console line of the failure ("Error: ..."), empty while all is well.
    const std::string& error() const;

private:
    void take_away();

    const std::string name_;
    const std::string role_;
    std::string target_;  // the file the name leads to
    std::string path_;
    DataFile file_;
    std::string error_;
    bool started_ = false;
    bool published_ = false;
};
