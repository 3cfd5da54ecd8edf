/*
 * Tells whether an Ogg file was cut short by hopping from page header to page header, without
 * reading the bodies. An empty answer also covers bytes it can't judge: a read error, or data that
 * isn't an Ogg page.
 */
#include "ogg_ending.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kPageHeader = 27;      // up to and with the segment count
constexpr unsigned char kEndsStream = 0x04;  // header type flag of an EOS page
constexpr const char* kCutInPage = "it ends inside a page";
constexpr const char* kNoEndMark = "its last page has no end-of-stream mark";

}  // namespace

std::string ogg_cut_short(ByteSource& source) {
    const std::uint64_t size = source.size();
    std::uint64_t at = 0;
    unsigned char type = 0;
    while (at < size) {
        unsigned char header[kPageHeader] = {};
        unsigned char lacing[255] = {};
        if (!source.seek(at)) return "";
        const std::size_t got = source.read(header, kPageHeader);
        if (source.failed()) return "";
        // Compares only what was read, so a lone "Og" at the end still counts as a cut page.
        if (std::memcmp(header, "OggS", std::min<std::size_t>(got, 4)) != 0) return "";
        if (got < kPageHeader) return at == 0 ? "" : kCutInPage;
        if (header[4] != 0) return "";
        const std::size_t segments = header[26];
        if (source.read(lacing, segments) < segments) return source.failed() ? "" : kCutInPage;
        std::uint64_t body = 0;
        // Lacing values 255 and 10 make a 265-byte body and a page of 27 + 2 + 265 = 294.
        for (std::size_t i = 0; i < segments; ++i) body += lacing[i];
        type = header[5];
        at += kPageHeader + segments + body;
    }
    if (size == 0) return "";
    if (at > size) return kCutInPage;
    return (type & kEndsStream) ? "" : kNoEndMark;
}
