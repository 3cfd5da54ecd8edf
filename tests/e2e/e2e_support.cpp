/*
 * Starts the program under test as a child process with its three standard streams redirected,
 * waits for it within a time limit and turns its wait status and captured files into a result. The
 * constructor of Running forks and executes, running() polls without blocking, and wait() or the
 * destructor reaps the child. The flag reaped_ ties these together: once it is set, the process id
 * is neither signalled nor waited for again. The remaining functions read and check the files a
 * run leaves in its folder.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "outcome.h"

namespace e2e {

namespace {

// A variable set to the empty string counts as unset and gives the fallback.
std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Drops a CR only when an LF follows, so a lone CR survives: "a\rb\r\n" becomes "a\rb\n".
std::string normalise(std::string text) {
    if (!crlf_platform()) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

bool crlf_platform() { return env_or("KORVAL_CRLF", "0") == "1"; }

// dir must stay the first member, because members are initialised in declaration order and both
// paths are built from it.
struct Running::Capture {
    TempDir dir;
    std::string out = (dir / "stdout").string();
    std::string err = (dir / "stderr").string();
};

Running::Running(const fs::path& dir, const std::vector<std::string>& args,
                 const RunOptions& options)
    : capture_(new Capture), timeout_seconds_(options.timeout_seconds) {
    // The runner is split at white space so that it can carry arguments of its own, while the
    // program's path stays one word even if it holds spaces.
    std::vector<std::string> argv = split_words(env_or("KORVAL_RUNNER", ""));
    argv.push_back(env_or("KORVAL_BINARY", KORVAL_BINARY));
    argv.insert(argv.end(), args.begin(), args.end());

    // Input goes through a file completed before the fork, so the child reads it to its end and
    // the parent never has to feed a pipe.
    const std::string in_path = (capture_->dir / "stdin").string();
    write_file(in_path, options.input);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child leaves through _exit, which skips the exit handlers and stream buffers copied
        // from the parent. Status 126 means the set-up failed and 127 that the program could not
        // be executed.
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(capture_->out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(capture_->err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(err, 2);
        int pipe_ends[2];
        // The capture file for standard output exists in every case, but only File connects it;
        // otherwise it stays empty.
        switch (options.console) {
            case Console::File: dup2(out, 1); break;
            case Console::Closed: close(1); break;
            case Console::BrokenPipe:
                if (pipe(pipe_ends) != 0) _exit(126);
                dup2(pipe_ends[1], 1);
                close(pipe_ends[0]);
                close(pipe_ends[1]);
                // An ignored signal stays ignored across exec, so the default is restored to let a
                // write to the broken pipe end the program.
                signal(SIGPIPE, SIG_DFL);
                break;
            case Console::Full: {
                const int full = open("/dev/full", O_WRONLY);
                if (full < 0) _exit(126);
                dup2(full, 1);
                close(full);
                break;
            }
        }
        close(in);
        close(out);
        close(err);
        if (options.file_size_limit >= 0) {
            // With the signal ignored, a write past the limit fails with an error instead of
            // killing the program. The limit holds for each file, the captured output included.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Set after the fork, so the parent's environment is untouched; a preloaded library takes
        // effect at the exec.
        for (const auto& variable : options.environment) {
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        }
        if (options.memory_limit >= 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.memory_limit);
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    pid_ = pid;
}

// A child still unreaped is killed and collected before its capture folder goes, so no zombie
// stays behind.
Running::~Running() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    delete capture_;
}

bool Running::running() {
    if (reaped_) return false;
    // WNOHANG makes this return 0 while the child still runs; the status is stored only when the
    // child is collected.
    const pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) reaped_ = true;
    return !reaped_;
}

void Running::send(int signal) {
    if (!reaped_) kill(pid_, signal);
}

RunResult Running::wait() {
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds_);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            result.timed_out = true;
            // Retries when a signal interrupts the wait. A child that SIGKILL ended leaves
            // exit_code at -1 and signal at 9.
            while (waitpid(pid_, &status_, 0) < 0) {
            }
            reaped_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status_)) result.exit_code = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    result.out = normalise(read_file(capture_->out));
    result.err = normalise(read_file(capture_->err));
    return result;
}

RunResult run_korval(const fs::path& dir, const std::vector<std::string>& args,
                     const RunOptions& options) {
    Running running(dir, args, options);
    return running.wait();
}

bool runs_under_emulator() { return !env_or("KORVAL_RUNNER", "").empty(); }

void write_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_data_file(const fs::path& dir) {
    return normalise(read_file(dir / "FFTDATA.rtf"));
}

std::string part_files(const fs::path& dir) {
    std::string found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().u8string();
        // The length test leaves out a file named just ".part".
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
            found += entry.path().u8string() + "\n";
    }
    return found;
}

std::string run_problem(const RunResult& r, const fs::path& dir) {
    // Checked first, since a run ended by a signal, a timeout's kill included, has no exit status
    // to compare with its console text.
    if (r.signal != 0) return "ended by signal " + std::to_string(r.signal);
    // A run with options shows its messages on standard error.
    const std::string console =
        testsupport::outcome_problem(r.out.empty() ? r.err : r.out, r.exit_code);
    if (!console.empty()) return console;
    const std::string data = read_data_file(dir);
    // The empty case must return before front() and back() are used.
    if (data.empty()) return "no data file";
    if (data.front() != '\n') return "the data file does not start with an empty line";
    if (data.back() != '\n') return "the data file ends inside a line";
    return "";
}

// A final newline adds no empty line, but empty lines inside count: "a\n\nb\n" gives "a", "" and
// "b", and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace e2e
