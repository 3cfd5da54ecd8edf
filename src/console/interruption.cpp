#include "interruption.h"

#include <atomic>
#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler sets it");

const int kSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

extern "C" void on_interruption(int signal) {
    if (caught.exchange(signal) != 0) {
        // The second one: the run did not end after the first, so the signal's default does.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
#ifdef _WIN32
    std::signal(signal, on_interruption);  // handlers are reset when they run
#endif
}

}  // namespace

// A signal ignored at the start (nohup, a background job) stays ignored.
void catch_interruptions() {
    for (const int signal : kSignals) {
#ifdef _WIN32
        if (std::signal(signal, on_interruption) == SIG_IGN) std::signal(signal, SIG_IGN);
#else
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_interruption;
        sigemptyset(&action.sa_mask);
        // Restarted calls: a write in progress completes, so lines stay whole.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
#endif
    }
}

int interruption() { return caught.load(); }

#ifdef _WIN32
HeldInterruptions::HeldInterruptions() = default;
HeldInterruptions::~HeldInterruptions() = default;
#else
HeldInterruptions::HeldInterruptions() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

HeldInterruptions::~HeldInterruptions() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
#endif

void note_interruption(int signal) { caught.store(signal); }

std::string signal_name(int signal) {
    const char* name = "a signal";
    switch (signal) {
        case SIGINT: name = "SIGINT"; break;
        case SIGTERM: name = "SIGTERM"; break;
#ifdef SIGHUP
        case SIGHUP: name = "SIGHUP"; break;
#endif
        default: break;
    }
    return name;
}

std::string interruption_line(int signal) {
    return "Error: interrupted by " + signal_name(signal) + ".";
}

int interruption_status(int signal) { return 128 + signal; }
