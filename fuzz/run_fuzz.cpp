// Fuzz target: a whole run; run_input.h tells how the bytes become arguments and audio.wav.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "invariant.h"
#include "options.h"
#include "outcome.h"
#include "start.h"
#include "run_input.h"
#include "temp_dir.h"

namespace {

// A private working folder (made once, removed at exit) entered for each run and left again,
// so the fuzzer's own relative paths keep working; standard output goes to a file there, read
// after each run, and standard error too while a run goes on (a run with options prints its
// messages there).
class WorkDir {
public:
    WorkDir() : path_(dir_.path().string()) {
        std::fflush(stdout);
        const std::string console = path_ + "/console.txt";
        const int fd = open(console.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        check(fd >= 0 && dup2(fd, 1) == 1, "capture stdout");
        close(fd);
    }
    void enter() {
        home_ = open(".", O_RDONLY | O_DIRECTORY);
        check(home_ >= 0 && chdir(path_.c_str()) == 0, "enter the work folder");
        std::fflush(stdout);
        check(ftruncate(1, 0) == 0 && lseek(1, 0, SEEK_SET) == 0, "empty the console file");
        std::fflush(stderr);
        error_ = dup(2);
        check(error_ >= 0 && dup2(1, 2) == 2, "capture stderr");
    }
    // Right after the run: the fuzzer's own lines reach its standard error again.
    void end_run() {
        std::fflush(stderr);
        const bool restored = dup2(error_, 2) == 2;
        close(error_);
        check(restored, "restore stderr");
    }
    // What the run printed.
    static std::string console() {
        std::fflush(stdout);
        std::string text;
        char buffer[4096];
        for (ssize_t n;
             (n = pread(1, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    void leave() {
        check(fchdir(home_) == 0, "leave the work folder");
        close(home_);
    }

private:
    testsupport::TempDir dir_;
    std::string path_;
    int home_ = -1;
    int error_ = -1;  // standard error outside the runs
};

void write_whole(const char* path, const std::uint8_t* data, std::size_t size) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(fd >= 0, "create audio.wav");
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        check(n > 0, "write audio.wav");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    close(fd);
}

// Line 1 empty, line 2 " <count> ", then records "<label> \t<v> <v> ... " with labels 1, 2, ...
// and the same number of values on every line, at most the count + 1 of them; only whole lines.
void check_data_file(const std::string& text) {
    check(!text.empty() && text[0] == '\n', "first line empty");
    check(text.back() == '\n', "only whole lines");
    std::size_t pos = 1;
    if (pos == text.size()) return;  // the audio file failed to load
    const std::size_t header_end = text.find('\n', pos);
    const std::string header = text.substr(pos, header_end - pos);
    check(header.size() >= 3 && header.front() == ' ' && header.back() == ' ' &&
              header.find_first_not_of("0123456789", 1) == header.size() - 1,
          "header line", header);
    const unsigned long long frames = std::strtoull(header.c_str() + 1, nullptr, 10);
    pos = header_end + 1;
    std::size_t values = 0;
    for (unsigned long label = 1; pos < text.size(); ++label) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        const std::string prefix = std::to_string(label) + " \t";
        check(line.compare(0, prefix.size(), prefix) == 0, "record label", line);
        check(label <= frames + 1, "at most one record past the frame count", header);
        const std::string rest = line.substr(prefix.size());
        check(!rest.empty() && rest.back() == ' ', "record ends with a blank", line);
        std::size_t count = 0;
        for (char c : rest) count += c == ' ';
        check(count == 8 || count == 16 || count == 32 || count == 64, "band count", line);
        check(values == 0 || values == count, "same band count on every line", line);
        values = count;
        pos = end + 1;
    }
}

// The console text that fits the exit status (outcome.h).
void check_outcome(int status) {
    const std::string console = WorkDir::console();
    const std::string problem = testsupport::outcome_problem(console, status);
    check(problem.empty(), problem.c_str(), console);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runinput::RunInput in;
    if (!runinput::decode(data, size, in)) return 0;
    std::vector<std::string> args = {"korval"};
    args.insert(args.end(), in.args.begin(), in.args.end());

    static WorkDir work;
    work.enter();
    for (const char* name : {"audio.wav", "FFTDATA.rtf"}) {
        if (unlink(name) != 0) rmdir(name);
    }
    if (in.data == runinput::DataFile::Fifo) {
        check(mkfifo("FFTDATA.rtf", 0644) == 0, "mkfifo FFTDATA.rtf");
    } else if (in.data == runinput::DataFile::Directory) {
        check(mkdir("FFTDATA.rtf", 0755) == 0, "mkdir FFTDATA.rtf");
    } else if (in.data == runinput::DataFile::FullDisk) {
        check(symlink("/dev/full", "FFTDATA.rtf") == 0, "link FFTDATA.rtf to /dev/full");
    }
    if (in.audio == runinput::AudioFile::Fifo) {
        check(mkfifo("audio.wav", 0644) == 0, "mkfifo audio.wav");
    } else if (in.audio == runinput::AudioFile::Directory) {
        check(mkdir("audio.wav", 0755) == 0, "mkdir audio.wav");
    } else if (in.audio == runinput::AudioFile::Written) {
        write_whole("audio.wav", in.bytes.data(), in.bytes.size());
    }

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const TimeBound bound(size);
    const int status = korval_main(static_cast<int>(args.size()), argv.data());
    work.end_run();
    bound.check_elapsed();
    check(status == 0 || status == 1, "exit status", std::to_string(status));

    // Words beginning with "--" first are options: a malformed command line, --help and
    // --version end before any file is touched.
    const CommandLine line = parse_command_line(4, argv.data() + 1);
    const bool with_options = line.start != Start::ClassicRun && line.start != Start::HelpPage &&
                              line.start != Start::HiddenPage;
    if (line.start == Start::Usage || line.start == Start::Version || line.start == Start::Error) {
        if (line.start == Start::Error) {
            check(status == 1, "a malformed command line fails");
            check_outcome(status);
        } else {
            check(status == 0, "the usage or version text");
        }
        if (in.data == runinput::DataFile::Normal) {
            check(access("FFTDATA.rtf", F_OK) != 0, "no data file without a run");
        }
        work.leave();
        return 0;
    }
    check_outcome(status);
    const std::string& input = line.settings.input;
    const std::string& output = line.settings.output;
    if (in.audio != runinput::AudioFile::Written && input == kDefaultInput) {
        check(status == 1, "a run without a readable audio.wav fails");
    }
    if (output == kStandardOutput) {
        // The data went to the console file with the messages: the status alone tells.
    } else if (in.data != runinput::DataFile::Normal && output == kDefaultOutput) {
        check(status == 1, "a run whose data file cannot be written fails");
    } else if (!with_options || access(output.c_str(), F_OK) == 0) {
        // With options the recording is opened first, and a failure leaves no data file.
        // CSV and JSON have checks of their own in the tests.
        if (line.settings.format == RecordFormat::Text) {
            check_data_file(testsupport::read_file(output));
        }
    } else {
        check(status == 1, "a run without a data file fails");
    }
    work.leave();
    return 0;
}
