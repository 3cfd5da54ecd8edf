// Runs the real program in a temporary folder and reads what it left behind.
//
// Environment: KORVAL_BINARY names the program under test (default: the one built here),
// KORVAL_RUNNER a command that runs it (for instance "wine"), and KORVAL_CRLF=1 says that
// its text output has CR LF line ends, which results then normalise to LF.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace e2e {

namespace fs = std::filesystem;

using testsupport::read_file;
using testsupport::TempDir;

// Where the program's standard output goes.
enum class Console {
    File,        // a file, read back into RunResult::out
    Closed,      // descriptor 1 closed
    BrokenPipe,  // a pipe whose reading end is closed, SIGPIPE at its default
    Full,        // /dev/full
};

struct RunOptions {
    std::string input;               // written to standard input, then closed
    long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored), -1 for none
    std::vector<std::pair<std::string, std::string>> environment = {};  // set for the run
    long long memory_limit = -1;  // RLIMIT_AS in bytes (as ulimit -v), -1 for none
    Console console = Console::File;
    int timeout_seconds = 120;  // then the program is killed and the result says so
};

struct RunResult {
    int exit_code = -1;      // -1 when the program did not exit normally
    int signal = 0;          // the signal that ended it, if any
    bool timed_out = false;  // killed after RunOptions::timeout_seconds
    std::string out;         // standard output, line ends normalised
    std::string err;         // standard error, line ends normalised
};

// A program started and not yet waited for.
class Running {
public:
    Running(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    // Waits for the end (at most the timeout) and collects the result.
    RunResult wait();
    // True while the program has not ended.
    bool running();
    // Sends a signal to the program (or to the emulator running it).
    void send(int signal);

private:
    struct Capture;
    Capture* capture_;
    int pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    int timeout_seconds_;
};

// Runs the program in `dir` with `args`.
RunResult run_korval(const fs::path& dir, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// True when the program runs under an emulator (KORVAL_RUNNER, for instance Wine), whose
// process is not the program's own: descriptors, signals and limits then reach the emulator.
bool runs_under_emulator();

// True when the program under test is a Windows build (KORVAL_CRLF=1).
bool crlf_platform();

void write_file(const fs::path& path, const std::vector<unsigned char>& bytes);
void write_file(const fs::path& path, const std::string& text);

// The data file's text with line ends normalised to LF.
std::string read_data_file(const fs::path& dir);

// The part files in `dir` and its folders (names ending ".part"), one a line: what a run
// writing beside its targets left behind.
std::string part_files(const fs::path& dir);

// "" when a run in `dir` ended as every run must, whatever its input: a normal exit, a console
// text that fits its status (outcome.h) and a data file of whole lines; otherwise what is wrong.
std::string run_problem(const RunResult& r, const fs::path& dir);

// The lines of a text, each without its "\n".
std::vector<std::string> lines_of(const std::string& text);

}  // namespace e2e
