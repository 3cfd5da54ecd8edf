// The onset file: '#' comment lines, then one line per onset, "FRAME SECONDS STRENGTH"; the
// beat file likewise, one line per beat, "FRAME SECONDS BAR BEAT".
//
// The file is written under a name of its own beside its place (the path with ".part"
// added), held as the data file is held for the whole run, and renamed into place once it is
// whole: a run that fails leaves the file as it was, and a reader never sees half a file.
// A path that names a symbolic link writes the file it leads to; a path that names anything
// but a regular file (a folder, a device, a FIFO) is refused.
// Line ends are the platform's text line ends (CR LF on Windows).
#pragma once

#include <string>

#include "onsets.h"

// The file's text: the comment lines (the format, the tempo with one decimal, the frame
// rate's text `fps`), then one line per onset: the frame, the seconds to the millisecond,
// the strength with three decimals.
std::string onset_file_text(const OnsetReport& report, const std::string& fps);

// The beat file's text: the comment lines (the format, the tempo with one decimal, the meter,
// the frame rate), then one line per beat: the frame, the seconds to the millisecond, the
// bar from 1, the beat in the bar from 1.
std::string beat_file_text(const OnsetReport& report, const std::string& fps);

// The onsets as members of the JSON document, after its records:
// ,\n  "tempo_bpm": T,\n  "onsets": [{"frame": F, "seconds": S, "strength": P}, ...]
// with the numbers as the onset file writes them; with `beats`, then
// ,\n  "meter": M,\n  "beats": [{"frame": F, "seconds": S, "bar": B, "beat": N}, ...].
std::string onset_json_members(const OnsetReport& report, bool onsets = true, bool beats = false);

class OnsetFile {
public:
    // `kind` names the file in the error lines ("onset file", "beat file").
    explicit OnsetFile(std::string path, std::string kind = "onset file");
    // Removes the part file of a run that did not finish.
    ~OnsetFile();
    OnsetFile(const OnsetFile&) = delete;
    OnsetFile& operator=(const OnsetFile&) = delete;

    // Creates the part file and holds it: a second run on the same file, in this process or
    // another, fails with "Error: <path> is being written by another run." The file at
    // `path` is not touched. An existing path that is not a regular file fails with
    // "Error: the <kind> <path> is not a regular file."
    bool start();
    // Writes `text` to the part file and renames it onto the path.
    bool finish(const std::string& text);
    // Removes the part file.
    void abandon();

    const std::string& path() const { return path_; }
    // The part file: beside the file the path leads to, once start() has found it.
    std::string part_path() const { return target_ + ".part"; }
    // The console line of the failure ("Error: ..."), empty while all is well.
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what);
    void close_file();

    std::string path_;
    std::string kind_;
    std::string target_;  // the file the path leads to
    std::string error_;
    int fd_ = -1;
};
