// Threads, a lock and a condition: the standard library's on POSIX systems, the Win32 API's on
// Windows, where the win32 thread model of mingw-w64 has no std::thread.
//
// A new thread starts with its creator's floating-point control settings (x87 precision and
// rounding, SSE modes): the scales' results depend on them, and Windows starts threads with
// the x87 unit at double precision.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

private:
    friend class Condition;
#ifdef _WIN32
    void* lock_ = nullptr;  // an SRWLOCK
#else
    std::mutex mutex_;
#endif
};

// Holds a Mutex locked for a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Both wait with `mutex` locked, release it while waiting and hold it again on return;
    // wakeups may come without a notification. wait_for returns false once `timeout` passed.
    void wait(Mutex& mutex);
    bool wait_for(Mutex& mutex, std::chrono::milliseconds timeout);
    void notify_one();
    void notify_all();

private:
#ifdef _WIN32
    void* condition_ = nullptr;  // a CONDITION_VARIABLE
#else
    std::condition_variable condition_;
#endif
};

class Thread {
public:
    // Runs body on a new thread; started() is false when the system refused one or memory
    // ran out.
    explicit Thread(std::function<void()> body);
    ~Thread();  // joins
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool started() const { return started_; }
    void join();

    struct Start;  // what the new thread runs

private:
    bool started_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    std::thread thread_;
#endif
};

// The processors this process may run on (its affinity mask where the system has one, and
// on Linux no more than its cgroup CPU quota allows), at least 1.
unsigned available_cores();
