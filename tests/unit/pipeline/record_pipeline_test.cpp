#include "record_pipeline.h"

#include <gtest/gtest.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interruption.h"

namespace {

constexpr std::uint32_t kWidth = 3;

float value_of(std::uint64_t record, std::uint32_t j) {
    return static_cast<float>(record * kWidth + j);
}

// What the producers and the sink saw, shared by all threads.
struct Log {
    std::atomic<std::uint64_t> taken{0};    // records the sink took
    std::atomic<std::uint64_t> flushes{0};  // flushes of the sink
    std::atomic<std::uint64_t> flushed{0};  // records taken before the last flush
    std::atomic<int> ahead{0};              // chunks started too far ahead of the sink
    std::atomic<int> wrong{0};              // rows out of order or with wrong values
    std::atomic<bool> gave_up{false};       // no flush came while a producer waited
};

struct Plan {
    std::uint64_t count = 0;
    std::uint32_t chunk = 1;
    unsigned producers = 1;
    std::uint64_t producer_fails_at = UINT64_MAX;  // first bad record
    std::uint64_t sink_fails_at = UINT64_MAX;      // the record whose take fails
    bool last_flush_fails = false;
    std::uint64_t wait_for_flush_at = UINT64_MAX;  // this chunk waits for a flush first
    std::uint64_t signal_at = UINT64_MAX;          // a signal comes while this chunk is made
};

class TestProducer : public RecordProducer {
public:
    TestProducer(const Plan& plan, Log& log) : plan_(plan), log_(log) {}

    std::uint32_t produce(std::uint64_t first, std::uint32_t count, float* rows) override {
        const std::uint64_t chunk = first / plan_.chunk;
        // Two slots per worker: chunk c starts only once chunk c - slots is taken.
        const std::uint64_t slots = 2 * plan_.producers;
        if (plan_.producers > 1 && chunk >= slots &&
            log_.taken.load() < (chunk - slots + 1) * plan_.chunk) {
            ++log_.ahead;
        }
        if (chunk == plan_.wait_for_flush_at) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (log_.flushes.load() == 0 && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (log_.flushes.load() == 0) log_.gave_up = true;
        }
        if (chunk == plan_.signal_at) note_interruption(SIGTERM);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (first + i >= plan_.producer_fails_at) return i;
            for (std::uint32_t j = 0; j < kWidth; ++j)
                rows[i * kWidth + j] = value_of(first + i, j);
        }
        return count;
    }
    std::string error() const override { return "Error: producer"; }

private:
    const Plan& plan_;
    Log& log_;
};

class TestSink : public RecordSink {
public:
    TestSink(const Plan& plan, Log& log) : plan_(plan), log_(log) {}

    bool take(std::uint64_t record, const float* row) override {
        if (record != log_.taken.load()) ++log_.wrong;
        for (std::uint32_t j = 0; j < kWidth; ++j) {
            if (row[j] != value_of(record, j)) ++log_.wrong;
        }
        if (record == plan_.sink_fails_at) return false;
        ++log_.taken;
        return true;
    }
    bool flush() override {
        ++log_.flushes;
        log_.flushed = log_.taken.load();
        return !(plan_.last_flush_fails && log_.taken.load() == plan_.count);
    }
    std::string error() const override { return "Error: sink"; }

private:
    const Plan& plan_;
    Log& log_;
};

// One run of the pipeline: its plan, set up in steps, and what it gave.
//   Trial trial(1000, 3, 4);
//   EXPECT_FALSE(trial.producer_fails_at(63).run());
//   EXPECT_EQ(trial.error, "Error: producer");
class Trial {
public:
    Trial(std::uint64_t count, std::uint32_t chunk, unsigned producers) {
        plan_.count = count;
        plan_.chunk = chunk;
        plan_.producers = producers;
    }
    Trial(const Trial&) = delete;
    Trial& operator=(const Trial&) = delete;

    Trial& producer_fails_at(std::uint64_t record) {
        plan_.producer_fails_at = record;
        return *this;
    }
    Trial& sink_fails_at(std::uint64_t record) {
        plan_.sink_fails_at = record;
        return *this;
    }
    Trial& last_flush_fails() {
        plan_.last_flush_fails = true;
        return *this;
    }
    Trial& signal_at(std::uint64_t chunk) {
        plan_.signal_at = chunk;
        return *this;
    }
    Trial& waits_for_a_flush_at(std::uint64_t chunk) {
        plan_.wait_for_flush_at = chunk;
        return *this;
    }

    // Runs the plan once; error and log tell the rest.
    bool run() {
        std::vector<std::unique_ptr<RecordProducer>> producers;
        for (unsigned p = 0; p < plan_.producers; ++p) {
            producers.push_back(std::make_unique<TestProducer>(plan_, log));
        }
        TestSink sink(plan_, log);
        PipelineShape shape;
        shape.count = plan_.count;
        shape.width = kWidth;
        shape.chunk_records = plan_.chunk;
        return run_pipeline(shape, producers, sink, error);
    }

    // For the messages of failed checks.
    std::string name() const {
        return std::to_string(plan_.count) + " records in chunks of " +
               std::to_string(plan_.chunk) + " on " + std::to_string(plan_.producers) +
               " producers";
    }

    Log log;
    std::string error = "stale";

private:
    Plan plan_;
};

TEST(RecordPipeline, EveryRecordInOrderWithinTheSlots) {
    for (std::uint64_t count : {0u, 1u, 7u, 1000u}) {
        for (std::uint32_t chunk : {1u, 3u, 64u}) {
            for (unsigned producers : {1u, 2u, 5u}) {
                Trial trial(count, chunk, producers);
                SCOPED_TRACE(trial.name());
                EXPECT_TRUE(trial.run());
                EXPECT_EQ(trial.error, "");
                EXPECT_EQ(trial.log.taken.load(), count);
                // The last flush comes after the last take.
                EXPECT_EQ(trial.log.flushed.load(), count);
                EXPECT_EQ(trial.log.wrong.load(), 0);
                EXPECT_EQ(trial.log.ahead.load(), 0);
            }
        }
    }
}

TEST(RecordPipeline, AProducerFailureKeepsAndFlushesTheRecordsBefore) {
    for (std::uint64_t fails_at : {0u, 1u, 2u, 63u, 64u, 500u, 999u}) {
        for (std::uint32_t chunk : {1u, 3u, 64u}) {
            for (unsigned producers : {1u, 4u}) {
                Trial trial(1000, chunk, producers);
                SCOPED_TRACE(trial.name() + ", failing at " + std::to_string(fails_at));
                EXPECT_FALSE(trial.producer_fails_at(fails_at).run());
                EXPECT_EQ(trial.error, "Error: producer");
                EXPECT_EQ(trial.log.taken.load(), fails_at);
                EXPECT_EQ(trial.log.flushed.load(), fails_at);
                EXPECT_EQ(trial.log.wrong.load(), 0);
            }
        }
    }
}

// Every pass (records, onsets) stops on a signal after the chunk in hand, with its line.
TEST(RecordPipeline, ASignalStopsTheRunAfterTheChunkInHand) {
    struct Reset {
        ~Reset() { note_interruption(0); }
    } reset;
    for (std::uint64_t at : {0u, 5u, 332u}) {
        for (unsigned producers : {1u, 4u}) {
            Trial trial(1000, 3, producers);
            SCOPED_TRACE(trial.name() + ", a signal at chunk " + std::to_string(at));
            EXPECT_FALSE(trial.signal_at(at).run());
            note_interruption(0);
            EXPECT_EQ(trial.error, interruption_line(SIGTERM));
            // The chunk the signal came in is the last one the sink takes.
            EXPECT_LE(trial.log.taken.load(), (at + 1) * 3);
            if (producers == 1) {
                EXPECT_EQ(trial.log.taken.load(), (at + 1) * 3);
            }
            EXPECT_EQ(trial.log.wrong.load(), 0);
        }
    }
}

TEST(RecordPipeline, ASinkFailureStopsTheRun) {
    for (std::uint64_t fails_at : {0u, 5u, 999u}) {
        for (unsigned producers : {1u, 4u}) {
            Trial trial(1000, 3, producers);
            SCOPED_TRACE(trial.name() + ", failing at " + std::to_string(fails_at));
            EXPECT_FALSE(trial.sink_fails_at(fails_at).run());
            EXPECT_EQ(trial.error, "Error: sink");
            EXPECT_EQ(trial.log.taken.load(), fails_at);
        }
    }
    Trial trial(100, 1, 3);
    EXPECT_FALSE(trial.last_flush_fails().run());
    EXPECT_EQ(trial.error, "Error: sink");
}

// A worker slow on chunk 1 does not hold back chunk 0's records: they are flushed while the
// sink waits (within a quarter of a second; the producer gives up after 20 s).
TEST(RecordPipeline, RecordsAreFlushedWhileTheSinkWaits) {
    Trial trial(40, 10, 2);
    EXPECT_TRUE(trial.waits_for_a_flush_at(1).run());
    EXPECT_FALSE(trial.log.gave_up.load());
    EXPECT_GE(trial.log.flushes.load(), 2u);
    EXPECT_EQ(trial.log.taken.load(), 40u);
}

}  // namespace
