#include <csignal>

#include "run.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file-size limit a write fails with an error message instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return korval_main(argc, argv);
}
