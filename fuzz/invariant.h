// The fuzz targets' invariant checks: a broken one prints what broke and aborts, which
// libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void broken(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void check(bool ok, const char* what, const std::string& detail = "") {
    if (!ok) broken(what, detail);
}

// A run may take at most a fixed half second plus 10 microseconds per input byte (over 10 s
// for 1 MiB, some 50 times what a run under the sanitizers needs): a reader path that is
// slower than linear in the input's size breaks it long before libFuzzer's own timeout.
class TimeBound {
public:
    explicit TimeBound(std::size_t bytes)
        : limit_(std::chrono::milliseconds(500) + std::chrono::microseconds(10) * bytes),
          start_(std::chrono::steady_clock::now()) {}
    void check_elapsed() const {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        if (elapsed > limit_) {
            const auto ms = [](auto d) {
                return std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
            };
            broken("run slower than linear in the input", ms(elapsed) + " ms > " + ms(limit_));
        }
    }

private:
    std::chrono::steady_clock::duration limit_;
    std::chrono::steady_clock::time_point start_;
};
