// Runs test code in a forked child under a file size limit, with SIGXFSZ ignored so that a
// write past the limit fails with EFBIG instead of ending the process.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Calls fn in a child whose RLIMIT_FSIZE is `limit`; the child exits with fn's result (or
// calls _exit itself), or with 10 when the limit cannot be set. Returns the child's status
// as waitpid gives it (WIFEXITED, WEXITSTATUS), or -1 when fork or waitpid fails.
template <typename Fn>
int run_with_file_size_limit(rlim_t limit, Fn fn) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(10);
        _exit(fn());
    }
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

}  // namespace testsupport
