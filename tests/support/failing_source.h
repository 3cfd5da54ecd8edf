// A byte source over bytes in memory whose reads fail from a given position on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "wave_reader.h"

namespace testsupport {

// Reads as memory_source does up to `fail_at` bytes; a read that reaches past it gets the bytes
// before it and fails, and so does every later read from there.
class FailingSource : public ByteSource {
public:
    FailingSource(std::vector<unsigned char> bytes, std::uint64_t fail_at)
        : inner_(memory_source(std::move(bytes))), fail_at_(fail_at) {}

    std::size_t read(void* into, std::size_t size) override {
        const std::uint64_t left = position_ < fail_at_ ? fail_at_ - position_ : 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
        const std::size_t n = want > 0 ? inner_->read(into, want) : 0;
        position_ += n;
        if (n < size) failed_ = true;
        return n;
    }
    bool seek(std::uint64_t position) override {
        position_ = position;
        return inner_->seek(position);
    }
    std::uint64_t size() const override { return inner_->size(); }
    bool failed() const override { return failed_; }

private:
    std::unique_ptr<ByteSource> inner_;
    std::uint64_t fail_at_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
};

}  // namespace testsupport
