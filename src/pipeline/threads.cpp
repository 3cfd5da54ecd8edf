/*
 * Provides the mutex, condition, thread and core count that the worker pipeline runs on, once over
 * the Windows API and once over the standard library and Linux calls. A Thread packs its body with
 * the creator's floating-point control words into a Start, which the new thread applies before it
 * runs the body. A thread that the system refuses leaves started_ unset instead of throwing, so
 * the creator has to check it. Destroying a Thread joins it, so its body must be able to end by
 * then.
 */
#include "threads.h"

#include <new>
#include <utility>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sched.h>
#include <system_error>

#include "cpu_quota.h"
#endif

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <xmmintrin.h>
#define KORVAL_X86_CONTROL 1
#endif

namespace {

// The creator's floating-point control words, set again on the new thread.
struct FloatingPointControl {
#ifdef KORVAL_X86_CONTROL
    unsigned short x87 = 0;
    unsigned int sse = 0;

    // Must run on the creating thread, as it reads the control words of whichever thread calls it.
    // Both are kept because x87 and SSE arithmetic each have their own rounding and exception
    // settings.
    static FloatingPointControl current() {
        FloatingPointControl c;
        __asm__ __volatile__("fnstcw %0" : "=m"(c.x87));
        c.sse = _mm_getcsr();
        return c;
    }
    void apply() const {
        __asm__ __volatile__("fldcw %0" : : "m"(x87));
        _mm_setcsr(sse);
    }
#else
    static FloatingPointControl current() { return {}; }
    void apply() const {}
#endif
};

}  // namespace

struct Thread::Start {
    std::function<void()> body;
    FloatingPointControl control;

    void run() {
        // Comes before the body so that its first calculation already uses the creator's rounding
        // and precision.
        control.apply();
        body();
    }
};

#ifdef _WIN32

Mutex::Mutex() { InitializeSRWLock(reinterpret_cast<PSRWLOCK>(&lock_)); }
Mutex::~Mutex() = default;
void Mutex::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }

Condition::Condition() {
    InitializeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}
Condition::~Condition() = default;

void Condition::wait(Mutex& mutex) {
    // Gives up the lock while asleep and holds it again on return. A wake can come without a
    // notify, so callers test their condition in a loop.
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_),
                              reinterpret_cast<PSRWLOCK>(&mutex.lock_), INFINITE, 0);
}

bool Condition::wait_for(Mutex& mutex, std::chrono::milliseconds timeout) {
    // A negative count would turn into a huge DWORD and an almost endless wait, so it becomes 0,
    // which only polls.
    const DWORD ms = timeout.count() <= 0 ? 0 : static_cast<DWORD>(timeout.count());
    return SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_),
                                     reinterpret_cast<PSRWLOCK>(&mutex.lock_), ms, 0) != 0;
}

void Condition::notify_one() {
    WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}

void Condition::notify_all() {
    WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}

namespace {

unsigned __stdcall thread_entry(void* start) {
    // Takes over the Start that the constructor released, and frees it once the body has returned.
    std::unique_ptr<Thread::Start> owned(static_cast<Thread::Start*>(start));
    owned->run();
    return 0;
}

}  // namespace

Thread::Thread(std::function<void()> body) {
    auto start = std::make_unique<Start>(Start{std::move(body), FloatingPointControl::current()});
    // _beginthreadex, not CreateThread, so the C runtime sets up its per-thread state.
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, thread_entry, start.get(), 0, nullptr);
    // On failure the unique_ptr still owns the Start and frees it.
    if (handle == 0) return;
    // The new thread owns the Start from here and may already have deleted it, so the pointer is
    // only let go, never followed.
    start.release();
    handle_ = reinterpret_cast<void*>(handle);
    started_ = true;
}

void Thread::join() {
    if (!handle_) return;
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle_));
    // Makes a second join, such as the destructor's after an explicit one, return at once.
    handle_ = nullptr;
}

unsigned available_cores() {
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        // Each round clears the lowest set bit, so a mask of binary 1011 takes three rounds and
        // counts 3.
        for (; process != 0; process &= process - 1) ++count;
    }
    if (count == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = info.dwNumberOfProcessors;
    }
    return count > 0 ? count : 1;
}

#else

Mutex::Mutex() = default;
Mutex::~Mutex() = default;
void Mutex::lock() { mutex_.lock(); }
void Mutex::unlock() { mutex_.unlock(); }

Condition::Condition() = default;
Condition::~Condition() = default;

void Condition::wait(Mutex& mutex) {
    // The caller already holds the mutex, so the unique_lock adopts it instead of locking it
    // again.
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock);
    // Without this the unique_lock would unlock the mutex on leaving, though the caller still
    // counts on holding it.
    lock.release();
}

bool Condition::wait_for(Mutex& mutex, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    // False means the time ran out; true can also be a wake without a notify, so it does not prove
    // that the awaited state is there.
    const bool woken = condition_.wait_for(lock, timeout) == std::cv_status::no_timeout;
    lock.release();
    return woken;
}

void Condition::notify_one() { condition_.notify_one(); }
void Condition::notify_all() { condition_.notify_all(); }

Thread::Thread(std::function<void()> body) {
    try {
        auto start =
            std::make_shared<Start>(Start{std::move(body), FloatingPointControl::current()});
        // The lambda shares ownership of the Start, so it outlives this constructor and is freed
        // as well when no thread can be made.
        thread_ = std::thread([start] { start->run(); });
        started_ = true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

void Thread::join() {
    // A thread that never started is not joinable, and joining it would throw.
    if (thread_.joinable()) thread_.join();
}

unsigned available_cores() {
    unsigned count = 0;
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    // Used when the affinity mask could not be read; it may itself return 0, which the last line
    // turns into 1.
    if (count == 0) count = std::thread::hardware_concurrency();
#ifdef __linux__
    const unsigned quota = cgroup_cpu_limit();
    // The quota can only lower the count: 8 processors in the mask and a quota of 2 give 2, while
    // a quota of 16 leaves 8.
    if (quota != 0 && (count == 0 || quota < count)) count = quota;
#endif
    return count > 0 ? count : 1;
}

#endif

// A std::thread destroyed while still joinable would end the program, so the join comes first.
Thread::~Thread() { join(); }
