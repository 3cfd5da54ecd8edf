#include "ogg_links.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kBeginsStream = 0x02;  // header type flag of a BOS page

}  // namespace

void OggLinks::page(std::uint64_t position, unsigned char type) {
    if (type & kBeginsStream) {
        last_start_ = std::max(last_start_, position);
    } else {
        first_data_ = std::min(first_data_, position);
    }
}

void OggLinks::scan(std::uint64_t position, const unsigned char* data, std::size_t size) {
    // The first four bytes, which may come in more than one read.
    while (first_known_ < 4 && position <= first_known_ && first_known_ < position + size) {
        first_[first_known_] = data[first_known_ - position];
        ++first_known_;
    }
    if ((first_known_ == 4 && std::memcmp(first_, "OggS", 4) != 0) || size == 0) return;
    // "OggS", version 0, then the header type: six bytes, the carried ones first.
    const std::size_t carried = carry_end_ == position ? carry_size_ : 0;
    unsigned char joined[sizeof carry_ + 5] = {};
    std::memcpy(joined, carry_, carried);
    const std::size_t head = std::min<std::size_t>(size, 5);
    std::memcpy(joined + carried, data, head);
    for (std::size_t i = 0; i < carried && i + 6 <= carried + head; ++i) {
        if (std::memcmp(joined + i, "OggS\0", 5) == 0) page(position - carried + i, joined[i + 5]);
    }
    for (std::size_t i = 0; i + 6 <= size; ++i) {
        const void* found = std::memchr(data + i, 'O', size - 5 - i);
        if (!found) break;
        i = std::size_t(static_cast<const unsigned char*>(found) - data);
        if (std::memcmp(data + i, "OggS\0", 5) == 0) page(position + i, data[i + 5]);
    }
    // The last five bytes of all read up to here, for the next read.
    if (size >= sizeof carry_) {
        std::memcpy(carry_, data + size - sizeof carry_, sizeof carry_);
        carry_size_ = sizeof carry_;
    } else {
        const std::size_t total = carried + size;
        carry_size_ = std::min(total, sizeof carry_);
        std::memmove(carry_, joined + total - carry_size_, carry_size_);
    }
    carry_end_ = position + size;
}

bool OggLinks::chained() const {
    return first_known_ == 4 && std::memcmp(first_, "OggS", 4) == 0 && first_data_ != kNone &&
           last_start_ > first_data_;
}
