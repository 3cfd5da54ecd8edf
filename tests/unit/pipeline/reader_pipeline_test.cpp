#include "reader_pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "failing_source.h"
#include "wave_builder.h"

namespace {

using testsupport::FailingSource;

constexpr std::uint64_t kFrames = 4096;  // of the test recording
constexpr std::uint64_t kData = 44;      // the first byte of its samples

// Each record: its number, and 1 when its producer reads a copy of the recording.
class CountingProducer : public RecordProducer {
public:
    explicit CountingProducer(bool copy) : copy_(copy) {}
    std::uint32_t produce(std::uint64_t first, std::uint32_t count, float* rows) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            rows[2 * i] = static_cast<float>(first + i);
            rows[2 * i + 1] = copy_ ? 1.0f : 0.0f;
        }
        return count;
    }
    std::string error() const override { return ""; }

private:
    const bool copy_;
};

struct Taken : RecordSink {
    std::vector<float> rows;
    bool take(std::uint64_t, const float* row) override {
        rows.insert(rows.end(), row, row + 2);
        return true;
    }
    bool flush() override { return true; }
    std::string error() const override { return ""; }
};

// A WAVE reader that says its samples come from one decoding in order, as a song's reader does.
class InOrderWave : public WaveReader {
public:
    bool decoded_in_order() const override { return true; }
};

struct Outcome {
    bool ok = false;
    std::string error;
    Taken taken;
    unsigned producers = 0;
};

// A run of 10 records over the test recording, whose bytes from `bad` on cannot be read.
Outcome run_with(std::uint64_t bad, std::uint64_t rest_from, unsigned threads,
                 bool in_order = false) {
    const std::vector<std::int16_t> samples(kFrames, 100);
    auto reader = in_order ? std::make_unique<InOrderWave>() : std::make_unique<WaveReader>();
    const bool opened =
        reader->open(std::make_unique<FailingSource>(wavetest::pcm16Wave(samples), bad));
    EXPECT_TRUE(opened) << reader->error();
    Outcome o;
    ReaderRun run;
    run.records = 10;
    run.width = 2;
    run.chunk_records = 3;
    run.threads = threads;
    run.rest_from = rest_from;
    const MakeProducer make = [&o](SampleReader&, std::unique_ptr<SampleReader> copy) {
        ++o.producers;
        return std::make_unique<CountingProducer>(copy != nullptr);
    };
    o.ok = run_over_reader(*reader, run, make, o.taken, o.error);
    return o;
}

TEST(ReaderPipeline, ReadsTheRestAfterTheRecordsSoThatItsErrorsAreReported) {
    const std::uint64_t byte_of_frame_3000 = kData + 2 * 3000;
    const struct {
        std::uint64_t bad;
        std::uint64_t rest_from;
        bool ok;
    } cases[] = {
        {UINT64_MAX, 0, true},
        {UINT64_MAX, kFrames, true},
        {byte_of_frame_3000, 2000, false},
        {byte_of_frame_3000, kNoRest, true},  // nothing after the records is read
    };
    for (const auto& c : cases) {
        const Outcome o = run_with(c.bad, c.rest_from, 1);
        EXPECT_EQ(o.ok, c.ok) << c.bad << " " << c.rest_from;
        EXPECT_EQ(o.error, c.ok ? "" : "Error: read error in the sample data.");
        // The records come first, whole, whatever the rest holds.
        ASSERT_EQ(o.taken.rows.size(), 20u);
        for (std::size_t r = 0; r < 10; ++r) EXPECT_EQ(o.taken.rows[2 * r], float(r));
    }
}

TEST(ReaderPipeline, OneProducerPerThread) {
    for (unsigned threads : {0u, 1u, 3u}) {
        const Outcome o = run_with(UINT64_MAX, kNoRest, threads);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.producers, threads == 0 ? 1u : threads);
    }
}

// A recording decoded in order gets one producer on any thread count, with all the records.
TEST(ReaderPipeline, OneProducerForARecordingDecodedInOrder) {
    for (unsigned threads : {1u, 2u, 15u}) {
        const Outcome o = run_with(UINT64_MAX, kNoRest, threads, true);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.producers, 1u) << threads;
        EXPECT_EQ(o.taken.rows.size(), 20u);
    }
}

}  // namespace
