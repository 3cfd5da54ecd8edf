// A pass over a copy of a recording on a thread of its own, beside the run's other work on
// the recording.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sample_reader.h"
#include "threads.h"

class PassBeside {
public:
    // The pass over a reader; false with its failure line in the string.
    using Pass = std::function<bool(SampleReader&, std::string&)>;

    // Starts `pass` on a copy of `reader`; started() is false when no copy or no thread could
    // be had (the pass has not run then).
    PassBeside(const SampleReader& reader, Pass pass);
    ~PassBeside();  // waits for the pass
    PassBeside(const PassBeside&) = delete;
    PassBeside& operator=(const PassBeside&) = delete;

    bool started() const { return thread_ != nullptr; }
    // Waits for the pass: its result, with its failure line in `error`.
    bool wait(std::string& error);

private:
    std::unique_ptr<SampleReader> copy_;
    Pass pass_;
    bool passed_ = false;
    std::string error_;
    std::unique_ptr<Thread> thread_;
};
