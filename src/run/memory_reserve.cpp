/*
 * An atomic pointer owns the block, and each free first swaps it for null, so threads that fail
 * together cannot free it twice.
 */
#include "memory_reserve.h"

#include <atomic>
#include <cstdlib>

const char* const kOutOfMemory = "Error: out of memory.\n";

namespace {

constexpr std::size_t kReserveBytes = 64 * 1024;

std::atomic<void*> reserve{nullptr};

void release_reserve_and_throw() {
    release_reserve();
    throw std::bad_alloc();
}

}  // namespace

void release_reserve() { std::free(reserve.exchange(nullptr)); }

MemoryReserve::MemoryReserve() {
    void* const set_aside = std::malloc(kReserveBytes);
    if (!set_aside) return;
    std::free(reserve.exchange(set_aside));
    held_ = true;
    // Set only once the block is held, so a failed start leaves the old handler alone.
    previous_ = std::set_new_handler(release_reserve_and_throw);
}

MemoryReserve::~MemoryReserve() {
    if (!held_) return;
    std::set_new_handler(previous_);
    release_reserve();
}
