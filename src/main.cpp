#include <csignal>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "run.h"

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

}  // namespace

int main(int argc, char** argv) {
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
