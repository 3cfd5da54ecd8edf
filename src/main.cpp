#include <csignal>

#ifdef _WIN32
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "utf16_text.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "start.h"

namespace {

#ifndef _WIN32
// Descriptors 0, 1 and 2 that are closed at start-up are opened on /dev/null before any file
// is, so the data file cannot take the place of standard output. They are opened the wrong
// way round (standard input for writing, the others for reading), so a write to a closed
// standard output still fails and is reported.
bool open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened != fd) return false;
    }
    return true;
}
#endif

#ifdef _WIN32
// The arguments of the wide command line, whose wildcards the runtime has expanded, in UTF-8
// as the program keeps names; false with the error line printed when memory is out.
bool utf8_arguments(int argc, wchar_t** wargv, std::vector<std::string>& texts,
                    std::vector<char*>& argv) {
    try {
        for (int i = 0; i < argc; ++i) texts.push_back(utf8_from_wide(wargv[i]));
        for (std::string& text : texts) argv.push_back(&text[0]);
        argv.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        std::fputs("Error: out of memory.\n", stdout);
        return false;
    }
    return true;
}
#endif

// The entry point's work, whichever entry point the platform has.
int start(int argc, char** argv) {
#ifndef _WIN32
    if (!open_standard_descriptors()) return 1;
#endif
#ifdef SIGXFSZ
    // Past a file-size limit a write fails with an error message instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
    // A console pipe closed by its reader makes writes fail; the run goes on to its end.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return korval_main(argc, argv);
}

}  // namespace

#ifdef _WIN32
// Started with -municode: names outside the ANSI code page arrive whole.
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> texts;
    std::vector<char*> argv;
    if (!utf8_arguments(argc, wargv, texts, argv)) return 1;
    return start(static_cast<int>(texts.size()), argv.data());
}
#else
int main(int argc, char** argv) { return start(argc, argv); }
#endif
