// Whether the bytes of an Ogg file hold more than one link (a chained file: songs one after
// the other, as `cat a.ogg b.ogg` makes), from the pages that pass by in any order, whatever
// was read and sought: a page that begins a stream (BOS) after a page of stream data.
#pragma once

#include <cstddef>
#include <cstdint>

class OggLinks {
public:
    // The bytes read at `position`; the first four bytes of the file decide whether they are
    // Ogg at all.
    void scan(std::uint64_t position, const unsigned char* data, std::size_t size);
    bool chained() const;

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    void page(std::uint64_t position, unsigned char type);

    unsigned char first_[4] = {};  // the first bytes of the file, as far as known
    std::size_t first_known_ = 0;
    std::uint64_t first_data_ = kNone;  // the lowest position of a page of stream data
    std::uint64_t last_start_ = 0;      // the highest of a page that begins a stream
    unsigned char carry_[5] = {};       // the last bytes read, for a capture pattern split
    std::size_t carry_size_ = 0;        // between reads, and where they end
    std::uint64_t carry_end_ = kNone;
};
