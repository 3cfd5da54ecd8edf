// A file written under a new name of its own beside its target and moved onto the target once
// whole: the target holds either what it held before or the whole new file, and a run that
// fails takes away only what it made.
//
// One rule for every staged file:
// - a symbolic link stays, and the file it leads to is the target (made where the link
//   points when nothing is there yet);
// - a target that is absent or a regular file is staged;
// - a device or a pipe is written directly (a file moved onto it would take its place);
// - anything else (a folder) is refused: "Error: <role> <name> is not a regular file."
// The target itself is held for the run, as the data file is (made empty when absent, and
// taken away again when the run fails): any other run on it, in any format, fails with the
// data file's "Error: <name> is held by another program, such as a run still writing it.",
// and a target that cannot be written (read-only) is refused with the data file's line. The
// part file is TARGET.<process>-<n>.part, made by this run alone: never a file that was there.
// The failure lines name the file as it was given.
#pragma once

#include <string>
#include <string_view>

#include "data_file.h"

class StagedFile {
public:
    // `role` begins the refusal line ("the onset file"); `name` is the target as given.
    StagedFile(std::string name, std::string role);
    // Takes away what this run made and did not publish.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Where the bytes go once started: the part file, or the target when written directly.
    const std::string& path() const { return path_; }
    // The file the name leads to.
    const std::string& target() const { return target_; }
    bool staged() const { return staged_; }

    // Refuses a folder, holds the target, then starts the part file with `first_text`.
    bool start(std::string_view first_text);
    // The file at path(), for the lines of the run.
    DataFile& file() { return file_; }

    // Moves the whole file onto the target and lets go of it; false with the failure's line in
    // error(), the target as it was and the part file gone.
    bool publish();
    // The console line of the failure ("Error: ..."), empty while all is well.
    const std::string& error() const;

private:
    bool hold_target();
    bool start_part(std::string_view first_text);
    void take_away();
    void let_go_of_target();

    const std::string name_;
    const std::string role_;
    const std::string target_;
    const bool staged_;
    const bool refused_;
    std::string path_;
    DataFile file_;
    std::string error_;
    int target_fd_ = -1;        // the target, held
    bool made_target_ = false;  // absent before this run
    bool made_part_ = false;
    bool published_ = false;
};
