// The signals that ask a run to end: SIGINT, SIGTERM and SIGHUP (SIGINT and SIGTERM on
// Windows). Once caught, the next commit of the data file fails with the line of
// interruption_line(), so the file ends with its last whole line, and the run ends as a
// failed run does; its exit status is then interruption_status(). A second such signal ends
// the process at once, as the signal does by default (a run blocked on its input still ends).
#pragma once

#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

// Catches the signals from now on.
void catch_interruptions();

// The signal caught, 0 for none.
int interruption();

// "SIGINT", "SIGTERM", "SIGHUP", else "a signal".
std::string signal_name(int signal);

// "Error: interrupted by SIGINT." and the like.
std::string interruption_line(int signal);

// The status a process ended by `signal` has in a shell: 128 + its number.
int interruption_status(int signal);

// Holds the signals back while it lives (not on Windows), for a step that must not be cut in
// two: one that comes meanwhile is caught once the step is over.
class HeldInterruptions {
public:
    HeldInterruptions();
    ~HeldInterruptions();
    HeldInterruptions(const HeldInterruptions&) = delete;
    HeldInterruptions& operator=(const HeldInterruptions&) = delete;

private:
#ifndef _WIN32
    sigset_t before_;
#endif
};

// What the handler does; for tests, which also clear it again with note_interruption(0).
void note_interruption(int signal);
