/*
 * Redraws a percentage in place on standard error, and only when its whole number changes.
 */
#include "progress_meter.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define KORVAL_ISATTY _isatty
#define KORVAL_FILENO _fileno
#else
#include <unistd.h>
#define KORVAL_ISATTY isatty
#define KORVAL_FILENO fileno
#endif

ProgressMeter::ProgressMeter() : active_(KORVAL_ISATTY(KORVAL_FILENO(stderr)) != 0) {}

ProgressMeter::~ProgressMeter() {
    if (active_ && shown_ >= 0) {
        // Twenty blanks cover the 16 columns that update draws.
        std::fputs("\r                    \r", stderr);
        std::fflush(stderr);
    }
}

void ProgressMeter::update(std::uint64_t done, std::uint64_t total) {
    if (!active_ || total == 0) return;
    // Multiplying first keeps the fraction: 1 of 3 gives 33, where dividing first would give 0.
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == shown_) return;
    shown_ = percent;
    std::fprintf(stderr, "\r Analysing %3d%% ", percent);
    std::fflush(stderr);
}
