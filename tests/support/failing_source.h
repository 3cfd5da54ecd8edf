// A byte source over bytes in memory whose reads fail on a range of bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "wave_reader.h"

namespace testsupport {

// Reads as memory_source does, but a read that reaches the bytes from `bad` to `bad_end`
// (all the rest by default) gets only the bytes before them and fails; failed() stays true
// from then on. Opens again as such, with a position of its own.
class FailingSource : public ByteSource {
public:
    using Bytes = std::vector<unsigned char>;

    FailingSource(std::shared_ptr<const Bytes> bytes, std::uint64_t bad,
                  std::uint64_t bad_end = UINT64_MAX)
        : bytes_(std::move(bytes)), bad_(bad), bad_end_(bad_end) {}
    FailingSource(Bytes bytes, std::uint64_t bad, std::uint64_t bad_end = UINT64_MAX)
        : FailingSource(std::make_shared<const Bytes>(std::move(bytes)), bad, bad_end) {}

    std::size_t read(void* into, std::size_t size) override {
        std::uint64_t end =
            std::max(position_, std::min<std::uint64_t>(position_ + size, bytes_->size()));
        const bool hits = position_ < bad_end_ && end > bad_;
        if (hits) end = std::max(position_, bad_);
        const std::size_t n = static_cast<std::size_t>(end - position_);
        if (n > 0) std::memcpy(into, bytes_->data() + position_, n);
        position_ += n;
        if (hits) failed_ = true;
        return n;
    }
    bool seek(std::uint64_t position) override {
        position_ = position;
        return true;
    }
    std::uint64_t size() const override { return bytes_->size(); }
    bool failed() const override { return failed_; }
    std::unique_ptr<ByteSource> reopen() const override {
        return std::make_unique<FailingSource>(bytes_, bad_, bad_end_);
    }

private:
    std::shared_ptr<const Bytes> bytes_;  // shared with the sources opened again
    std::uint64_t bad_, bad_end_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
};

}  // namespace testsupport
