// Fuzz target: a whole run; run_input.h tells how the bytes become arguments and audio.wav.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "invariant.h"
#include "run.h"
#include "run_input.h"

namespace {

// A private working folder (made once) entered for each run and left again, so the fuzzer's
// own relative paths keep working; standard output goes to a file there, read after each run.
class WorkDir {
public:
    WorkDir() {
        char name[] = "/tmp/korval-run-fuzz-XXXXXX";
        check(mkdtemp(name) != nullptr, "mkdtemp");
        path_ = name;
        folder() = path_;
        std::atexit(remove_folder);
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
    static std::string& folder() {
        static std::string path;
        return path;
    }
    static void remove_folder() {
        const std::string& dir = folder();
        for (const char* name : {"/audio.wav", "/FFTDATA.rtf", "/console.txt"}) {
            const std::string path = dir + name;
            if (unlink(path.c_str()) != 0) rmdir(path.c_str());
        }
        rmdir(dir.c_str());
    }

    std::string path_;
    int home_ = -1;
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

std::string read_whole(const char* path) {
    std::string text;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The closing message that matches the status; a failure has exactly one "Error: " line (or
// the fixed line for a file that cannot be opened) right before it and no "Warning: " line.
void check_console(const std::string& text, int status) {
    const std::string closing = status == 0 ? "\n Program Terminated  \n with no errors \n"
                                            : "\n Program Terminated  \n with errors \n";
    check(ends_with(text, closing), "closing message", text);
    int errors = 0, warnings = 0;
    std::string last;  // the line before the closing message
    const std::size_t bodyEnd = text.size() - closing.size();
    for (std::size_t pos = 0; pos < bodyEnd;) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos || end >= bodyEnd) end = bodyEnd;
        last = text.substr(pos, end - pos);
        errors += last.compare(0, 7, "Error: ") == 0;
        warnings += last.compare(0, 9, "Warning: ") == 0;
        pos = end + 1;
    }
    if (status == 0) {
        check(errors == 0, "no error line after a completed run", text);
        check(warnings <= 1, "at most one warning line", text);
        return;
    }
    check(warnings == 0, "no warning line after a failed run", text);
    if (last == "Can't open file for reading.") {
        check(errors == 0, "the fixed line alone", text);
    } else {
        check(errors == 1 && last.compare(0, 7, "Error: ") == 0,
              "one error line right before the closing message", text);
    }
}

// Line 1 empty, line 2 " <count> ", then records "<label> \t<v> <v> ... " with labels 1, 2, ...
// and the same number of values on every line; only whole lines.
void check_data_file(const std::string& text) {
    check(!text.empty() && text[0] == '\n', "first line empty");
    check(text.back() == '\n', "only whole lines");
    std::size_t pos = 1;
    if (pos == text.size()) return;  // the audio file failed to load
    const std::size_t headerEnd = text.find('\n', pos);
    const std::string header = text.substr(pos, headerEnd - pos);
    check(header.size() >= 3 && header.front() == ' ' && header.back() == ' ' &&
              header.find_first_not_of("0123456789", 1) == header.size() - 1,
          "header line", header);
    pos = headerEnd + 1;
    std::size_t values = 0;
    for (unsigned long label = 1; pos < text.size(); ++label) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        const std::string prefix = std::to_string(label) + " \t";
        check(line.compare(0, prefix.size(), prefix) == 0, "record label", line);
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
    if (in.data == runinput::DataFile::Directory) {
        check(mkdir("FFTDATA.rtf", 0755) == 0, "mkdir FFTDATA.rtf");
    } else if (in.data == runinput::DataFile::FullDisk) {
        check(symlink("/dev/full", "FFTDATA.rtf") == 0, "link FFTDATA.rtf to /dev/full");
    }
    if (in.audio == runinput::AudioFile::Directory) {
        check(mkdir("audio.wav", 0755) == 0, "mkdir audio.wav");
    } else if (in.audio == runinput::AudioFile::Written) {
        write_whole("audio.wav", in.bytes.data(), in.bytes.size());
    }

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int status = korval_main(static_cast<int>(args.size()), argv.data());
    check(status == 0 || status == 1, "exit status", std::to_string(status));
    check_console(WorkDir::console(), status);
    if (in.audio != runinput::AudioFile::Written) {
        check(status == 1, "a run without a readable audio.wav fails");
    }

    if (in.data == runinput::DataFile::Normal) {
        check_data_file(read_whole("FFTDATA.rtf"));
    } else {
        check(status == 1, "a run whose data file cannot be written fails");
    }
    work.leave();
    return 0;
}
