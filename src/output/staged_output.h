// A file written under a name of its own beside its target, FILE.part, and moved onto the
// target once complete: the target holds either what it held before or the whole new file.
// A target that exists and is not a regular file (a device, a pipe) is written directly; a
// symbolic link stays, and the file it names is replaced.
#pragma once

#include <string>

#include "data_file.h"

class StagedOutput {
public:
    explicit StagedOutput(std::string target);
    // Removes the staged file when it was made (taken()) and not published.
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Where to write: FILE.part, or the target itself.
    const std::string& path() const { return path_; }
    bool staged() const { return path_ != target_; }
    // The file at path() is this run's (its DataFile started), so it is removed on failure.
    void taken() { taken_ = true; }

    // Moves the finished file onto the target and lets go of `file` (which writes path());
    // returns false with the "Error: ..." line in `error`, the target as it was.
    bool publish(DataFile& file, std::string& error);

private:
    std::string target_;
    std::string path_;
    bool taken_ = false;
    bool published_ = false;
};
