// Loaded with LD_PRELOAD: fails one allocation of the process, for tests of what a run does
// when memory runs out at a given point.
//
// KORVAL_FAIL_ALLOC=N makes the Nth allocation (malloc, calloc, realloc, aligned_alloc,
// posix_memalign, memalign; counted from 1 over all threads) fail once with ENOMEM.
// KORVAL_ALLOC_PROBE=path appends to that file, at each pthread_create, the number of
// allocations made so far, one number a line.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

void* (*real_malloc)(size_t);
void* (*real_calloc)(size_t, size_t);
void* (*real_realloc)(void*, size_t);
void (*real_free)(void*);
void* (*real_aligned_alloc)(size_t, size_t);
int (*real_posix_memalign)(void**, size_t, size_t);
void* (*real_memalign)(size_t, size_t);
int (*real_pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<unsigned long> allocations{0};
unsigned long fail_at = 0;  // 0: none
const char* probe_path = nullptr;
std::atomic<bool> ready{false};

// What dlsym allocates while the real functions are looked up.
alignas(16) char bootstrap[16384];
size_t bootstrap_used = 0;

bool in_bootstrap(const void* p) {
    return static_cast<const char*>(p) >= bootstrap &&
           static_cast<const char*>(p) < bootstrap + sizeof bootstrap;
}

void* bootstrap_alloc(size_t size) {
    size = (size + 15) & ~size_t(15);
    if (bootstrap_used + size > sizeof bootstrap) return nullptr;
    void* p = bootstrap + bootstrap_used;
    bootstrap_used += size;
    return p;
}

template <typename F>
void find(F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Looks the real functions up; the process is still single-threaded when it first runs.
// Allocations made meanwhile (by dlsym) come from the bootstrap buffer.
void init() {
    static bool looking_up = false;
    if (looking_up) return;
    looking_up = true;
    find(real_malloc, "malloc");
    find(real_calloc, "calloc");
    find(real_realloc, "realloc");
    find(real_free, "free");
    find(real_aligned_alloc, "aligned_alloc");
    find(real_posix_memalign, "posix_memalign");
    find(real_memalign, "memalign");
    find(real_pthread_create, "pthread_create");
    const char* n = getenv("KORVAL_FAIL_ALLOC");
    fail_at = n ? strtoul(n, nullptr, 10) : 0;
    probe_path = getenv("KORVAL_ALLOC_PROBE");
    ready.store(true);
}

// True when this allocation is the one to fail.
bool fails() {
    const unsigned long count = allocations.fetch_add(1) + 1;
    if (fail_at == 0 || count != fail_at) return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    if (!ready.load()) {
        init();
        if (!ready.load()) return bootstrap_alloc(size);
    }
    return fails() ? nullptr : real_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (!ready.load()) {
        init();
        if (!ready.load()) {
            void* p = bootstrap_alloc(count * size);
            if (p) memset(p, 0, count * size);
            return p;
        }
    }
    return fails() ? nullptr : real_calloc(count, size);
}

void free(void* p) noexcept {
    if (p == nullptr || in_bootstrap(p)) return;
    if (!ready.load()) init();
    real_free(p);
}

void* realloc(void* p, size_t size) {
    if (!ready.load()) init();
    if (in_bootstrap(p)) {
        void* moved = malloc(size);
        if (moved) memcpy(moved, p, size);
        return moved;
    }
    return fails() ? nullptr : real_realloc(p, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    if (!ready.load()) init();
    return fails() ? nullptr : real_aligned_alloc(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
    if (!ready.load()) init();
    return fails() ? nullptr : real_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (!ready.load()) init();
    if (fails()) return ENOMEM;
    return real_posix_memalign(out, alignment, size);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    if (!ready.load()) init();
    if (probe_path) {
        char line[32];
        const int length = snprintf(line, sizeof line, "%lu\n", allocations.load());
        const int fd = open(probe_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            if (write(fd, line, static_cast<size_t>(length)) < 0) {
            }
            close(fd);
        }
    }
    return real_pthread_create(thread, attr, start, arg);
}

}  // extern "C"
