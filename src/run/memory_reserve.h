// Memory set aside for a start and given back when an allocation fails (in any thread), so
// that there is room to throw std::bad_alloc and to print the error line.
#pragma once

#include <new>

extern const char* const kOutOfMemory;  // "Error: out of memory.\n"

class MemoryReserve {
public:
    // Sets the memory aside and makes a failed allocation give it back and throw.
    MemoryReserve();
    // Restores the allocation failure handling of before and gives the memory back.
    ~MemoryReserve();
    MemoryReserve(const MemoryReserve&) = delete;
    MemoryReserve& operator=(const MemoryReserve&) = delete;

    // False when not even the reserve could be set aside.
    bool held() const { return held_; }

private:
    bool held_ = false;
    std::new_handler previous_ = nullptr;
};

// Gives the reserve back, if it is still held.
void release_reserve();
