// Chained Ogg files told from the pages that pass by, in whatever order they are read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ogg_links.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A page header of `type` (2: begins a stream) and a few bytes of body.
Bytes page(unsigned char type) {
    Bytes bytes = {'O', 'g', 'g', 'S', 0, type};
    bytes.resize(40, 0x55);
    return bytes;
}

Bytes joined(const std::vector<Bytes>& pages) {
    Bytes all;
    for (const Bytes& p : pages) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The bytes scanned in reads of `step` bytes, from the end first when `end_first` (as a
// demuxer that seeks to the end for the length, then reads from the start).
bool chained(const Bytes& bytes, std::size_t step, bool end_first) {
    OggLinks links;
    if (end_first) {
        const std::size_t from = bytes.size() - step;
        links.scan(from, bytes.data() + from, step);
    }
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        links.scan(at, bytes.data() + at, std::min(step, bytes.size() - at));
    }
    return links.chained();
}

TEST(OggLinks, ABeginningAfterStreamDataIsAChain) {
    const Bytes one = joined({page(2), page(0), page(0), page(4)});
    const Bytes two_streams = joined({page(2), page(2), page(0), page(0)});
    const Bytes chain = joined({page(2), page(0), page(4), page(2), page(0), page(4)});
    Bytes not_ogg = chain;
    not_ogg[0] = 'X';
    const struct {
        const char* name;
        const Bytes& bytes;
        bool chained;
    } cases[] = {{"one link", one, false},
                 {"two streams side by side", two_streams, false},
                 {"two links", chain, true},
                 {"not Ogg", not_ogg, false}};
    for (const auto& c : cases) {
        // Reads that split capture patterns, and page-sized ones; from the start or the end.
        for (std::size_t step : {3u, 7u, 40u, 1000u}) {
            if (step > c.bytes.size()) continue;
            for (bool end_first : {false, true}) {
                EXPECT_EQ(chained(c.bytes, step, end_first), c.chained)
                    << c.name << ", reads of " << step << (end_first ? ", end first" : "");
            }
        }
    }
}

}  // namespace
