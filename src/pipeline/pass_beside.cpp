/*
 * Runs a pass over a clone of the reader on its own thread. The pass may call mark_ready early to
 * release wait_ready; its result is read only after the join in wait, so it needs no lock.
 */
#include "pass_beside.h"

#include <utility>

PassBeside::PassBeside(const SampleReader& reader, Pass pass)
    : copy_(reader.clone()), pass_(std::move(pass)) {
    if (!copy_) return;
    thread_ = std::make_unique<Thread>([this] {
        passed_ = pass_(*copy_, error_, [this] { mark_ready(); });
        // Covers a pass that returns without marking, which would leave wait_ready blocked.
        mark_ready();
    });
    // Without a thread, wait_ready returns at once and wait fails.
    if (!thread_->started()) thread_.reset();
}

PassBeside::~PassBeside() {
    if (thread_) thread_->join();
}

void PassBeside::mark_ready() {
    MutexLock lock(mutex_);
    ready_ = true;
    condition_.notify_all();
}

void PassBeside::wait_ready() {
    if (!thread_) return;
    MutexLock lock(mutex_);
    while (!ready_) condition_.wait(mutex_);
}

bool PassBeside::wait(std::string& error) {
    if (!thread_) {
        error = "Error: the input file cannot be read.";
        return false;
    }
    thread_->join();
    error = error_;
    return passed_;
}
