// A live progress line on standard error, drawn only when standard error is a terminal.
#pragma once

#include <cstdint>

class ProgressMeter {
public:
    ProgressMeter();
    ~ProgressMeter();  // clears the line
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void update(std::uint64_t done, std::uint64_t total);

private:
    bool active_ = false;
    int shown_ = -1;  // last percentage drawn
};
