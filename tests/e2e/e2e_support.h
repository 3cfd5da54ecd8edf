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

struct RunOptions {
    std::string input;             // written to standard input, then closed
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored), -1 for none
    std::vector<std::pair<std::string, std::string>> environment = {};  // set for the run
};

struct RunResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string out;    // standard output, line ends normalised
    std::string err;    // standard error
};

// Runs the program in `dir` with `args`.
RunResult run_korval(const fs::path& dir, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// True when the program under test is a Windows build (KORVAL_CRLF=1).
bool crlf_platform();

void write_file(const fs::path& path, const std::vector<unsigned char>& bytes);
void write_file(const fs::path& path, const std::string& text);

// The data file's text with line ends normalised to LF.
std::string read_data_file(const fs::path& dir);

// "" when a run in `dir` ended as every run must, whatever its input: a normal exit, a console
// text that fits its status (outcome.h) and a data file of whole lines; otherwise what is wrong.
std::string run_problem(const RunResult& r, const fs::path& dir);

// The lines of a text, each without its "\n".
std::vector<std::string> lines_of(const std::string& text);

}  // namespace e2e
