#include "byte_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes that differ from their neighbours, so a read from the wrong place shows.
Bytes counting_bytes(std::size_t count) {
    Bytes bytes(count);
    std::uint32_t x = 7;
    for (unsigned char& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

class ByteSourceTest : public ::testing::Test {
protected:
    std::unique_ptr<ByteSource> file_of(const Bytes& bytes) {
        const std::string path = (temp_ / "bytes.bin").string();
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        return open_file_source(path);
    }
    // Both kinds of source over the same bytes.
    std::vector<std::pair<std::string, std::unique_ptr<ByteSource>>> sources_of(
        const Bytes& bytes) {
        std::vector<std::pair<std::string, std::unique_ptr<ByteSource>>> sources;
        sources.emplace_back("file", file_of(bytes));
        sources.emplace_back("memory", memory_source(bytes));
        return sources;
    }

    testsupport::TempDir temp_;
};

// What one read at a position gives: the bytes there, fewer at the end, none past it.
struct ReadStep {
    std::uint64_t position;
    std::size_t size;
};

TEST_F(ByteSourceTest, ReadsTheBytesAtEveryPositionAndSize) {
    const Bytes bytes = counting_bytes(200000);  // several of the file source's 64 KiB fills
    // In this order: small reads within one fill, a read across a fill's end, reads larger than
    // a fill (straight into the caller's memory), back into an earlier fill, the end.
    const std::vector<ReadStep> steps = {
        {0, 10},      {10, 100},    {3, 5},      {65530, 20},     {70000, 65536},
        {5, 131072},  {65535, 1},   {65536, 1},  {199990, 100},   {199999, 1},
        {200000, 10}, {300000, 10}, {100, 1000}, {131000, 69000},
    };
    for (auto& [kind, source] : sources_of(bytes)) {
        ASSERT_NE(source, nullptr) << kind;
        EXPECT_EQ(source->size(), bytes.size()) << kind;
        for (const ReadStep& step : steps) {
            const std::size_t from =
                static_cast<std::size_t>(std::min<std::uint64_t>(step.position, bytes.size()));
            const std::size_t to = std::min(from + step.size, bytes.size());
            Bytes got(step.size + 1, 0xEE);
            ASSERT_TRUE(source->seek(step.position)) << kind << " at " << step.position;
            const std::size_t n = source->read(got.data(), step.size);
            got.resize(n);
            EXPECT_EQ(got, Bytes(bytes.begin() + from, bytes.begin() + to))
                << kind << " at " << step.position << ", " << step.size << " bytes";
        }
        // Reads without a seek go on where the last one ended, after a large one too.
        Bytes first(70000), second(40000);
        ASSERT_TRUE(source->seek(66000));  // outside the last fill
        ASSERT_EQ(source->read(first.data(), first.size()), first.size());
        ASSERT_EQ(source->read(second.data(), second.size()), second.size());
        EXPECT_EQ(first, Bytes(bytes.begin() + 66000, bytes.begin() + 136000)) << kind;
        EXPECT_EQ(second, Bytes(bytes.begin() + 136000, bytes.begin() + 176000)) << kind;
        EXPECT_FALSE(source->failed()) << kind;
    }
}

TEST_F(ByteSourceTest, ReopenedSourcesKeepPositionsOfTheirOwn) {
    const Bytes bytes = counting_bytes(100000);
    for (auto& [kind, source] : sources_of(bytes)) {
        ASSERT_NE(source, nullptr) << kind;
        ASSERT_TRUE(source->seek(70000));
        std::unique_ptr<ByteSource> again = source->reopen();
        ASSERT_NE(again, nullptr) << kind;
        EXPECT_EQ(again->size(), bytes.size()) << kind;
        unsigned char a[4], b[4];
        ASSERT_EQ(again->read(b, sizeof b), sizeof b);   // from the start
        ASSERT_EQ(source->read(a, sizeof a), sizeof a);  // where the first one was sought to
        EXPECT_EQ(Bytes(a, a + 4), Bytes(bytes.begin() + 70000, bytes.begin() + 70004)) << kind;
        EXPECT_EQ(Bytes(b, b + 4), Bytes(bytes.begin(), bytes.begin() + 4)) << kind;
    }
}

// A name opened again must lead to the file the run opened: a recording renamed over it
// (an editor or a render saving a new one), grown or removed gives no second source, so
// every thread reads the one file.
TEST_F(ByteSourceTest, ReopenGivesNothingOnceTheNameLeadsToAnotherFile) {
    const Bytes bytes = counting_bytes(5000);
    const std::filesystem::path path = temp_ / "bytes.bin";
    const std::filesystem::path other = temp_ / "other.bin";
    struct Case {
        const char* name;
        bool reopens;
        void (*change)(const std::filesystem::path& name, const std::filesystem::path& renamed);
    } cases[] = {
        {"unchanged", true, [](const auto&, const auto&) {}},
        {"renamed over, same size", false,
         [](const auto& name, const auto& renamed) { std::filesystem::rename(renamed, name); }},
        {"removed", false, [](const auto& name, const auto&) { std::filesystem::remove(name); }},
        {"grown", false,
         [](const auto& name, const auto&) {
             std::ofstream(name, std::ios::binary | std::ios::app) << "more";
         }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ByteSource> source = file_of(bytes);
        ASSERT_NE(source, nullptr) << c.name;
        Bytes changed = bytes;
        changed[0] ^= 0xFF;
        std::ofstream(other, std::ios::binary)
            .write(reinterpret_cast<const char*>(changed.data()),
                   static_cast<std::streamsize>(changed.size()));
        c.change(path, other);
        EXPECT_EQ(source->reopen() != nullptr, c.reopens) << c.name;
        // The source itself still reads the file it opened.
        unsigned char first = 0;
        ASSERT_TRUE(source->seek(0));
        ASSERT_EQ(source->read(&first, 1), 1u) << c.name;
        EXPECT_EQ(first, bytes[0]) << c.name;
    }
}

TEST_F(ByteSourceTest, MissingFileCannotBeOpened) {
    EXPECT_EQ(open_file_source((temp_ / "audio.wav").string()), nullptr);
}

TEST_F(ByteSourceTest, DirectoryCannotBeOpened) {
    std::filesystem::create_directory(temp_ / "audio.wav");
    EXPECT_EQ(open_file_source((temp_ / "audio.wav").string()), nullptr);
}

#ifndef _WIN32
TEST_F(ByteSourceTest, OnlyRegularFilesAreOpened) {
    // A FIFO without a writer would block an ordinary open for ever.
    const std::string fifo = (temp_ / "fifo.wav").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(open_file_source(fifo), nullptr);
    EXPECT_EQ(open_file_source(temp_.path().string()), nullptr);
    EXPECT_EQ(open_file_source("/dev/null"), nullptr);
    EXPECT_EQ(open_file_source((temp_ / "missing.wav").string()), nullptr);
}
#endif

}  // namespace
