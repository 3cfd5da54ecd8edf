// A pass over a copy of a recording on a thread of its own, beside the run's other work on
// the recording; the other work may wait until the pass says it is ready (the part of it that
// wants every core is done), and so run beside the pass's rest.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sample_reader.h"
#include "threads.h"

class PassBeside {
public:
    // What a pass calls when it is ready (the end of the pass counts as ready too).
    using Ready = std::function<void()>;
    // The pass over a reader; false with its failure line in the string.
    using Pass = std::function<bool(SampleReader&, std::string&, const Ready&)>;

    // Starts `pass` on a copy of `reader`; started() is false when no copy or no thread could
    // be had (the pass has not run then).
    PassBeside(const SampleReader& reader, Pass pass);
    ~PassBeside();  // waits for the pass
    PassBeside(const PassBeside&) = delete;
    PassBeside& operator=(const PassBeside&) = delete;

    bool started() const { return thread_ != nullptr; }
    // Waits until the pass is ready or has ended; at once when it has not started.
    void wait_ready();
    // Waits for the pass: its result, with its failure line in `error`.
    bool wait(std::string& error);

private:
    void mark_ready();

    std::unique_ptr<SampleReader> copy_;
    Pass pass_;
    bool passed_ = false;
    std::string error_;
    Mutex mutex_;
    Condition condition_;
    bool ready_ = false;  // under mutex_
    std::unique_ptr<Thread> thread_;
};
