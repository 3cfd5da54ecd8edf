#include "record_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

bool run(const Plan& plan, Log& log, std::string& error) {
    std::vector<std::unique_ptr<RecordProducer>> producers;
    for (unsigned p = 0; p < plan.producers; ++p) {
        producers.push_back(std::make_unique<TestProducer>(plan, log));
    }
    TestSink sink(plan, log);
    PipelineShape shape;
    shape.count = plan.count;
    shape.width = kWidth;
    shape.chunk_records = plan.chunk;
    return run_pipeline(shape, producers, sink, error);
}

TEST(RecordPipeline, EveryRecordInOrderWithinTheSlots) {
    for (std::uint64_t count : {0u, 1u, 7u, 1000u}) {
        for (std::uint32_t chunk : {1u, 3u, 64u}) {
            for (unsigned producers : {1u, 2u, 5u}) {
                Plan plan;
                plan.count = count;
                plan.chunk = chunk;
                plan.producers = producers;
                Log log;
                std::string error = "stale";
                EXPECT_TRUE(run(plan, log, error));
                EXPECT_EQ(error, "");
                EXPECT_EQ(log.taken.load(), count);
                EXPECT_EQ(log.flushed.load(), count);  // the last flush comes after the last take
                EXPECT_EQ(log.wrong.load(), 0);
                EXPECT_EQ(log.ahead.load(), 0);
            }
        }
    }
}

TEST(RecordPipeline, AProducerFailureKeepsAndFlushesTheRecordsBefore) {
    for (std::uint64_t fails_at : {0u, 1u, 2u, 63u, 64u, 500u, 999u}) {
        for (std::uint32_t chunk : {1u, 3u, 64u}) {
            for (unsigned producers : {1u, 4u}) {
                Plan plan;
                plan.count = 1000;
                plan.chunk = chunk;
                plan.producers = producers;
                plan.producer_fails_at = fails_at;
                Log log;
                std::string error;
                EXPECT_FALSE(run(plan, log, error));
                EXPECT_EQ(error, "Error: producer");
                EXPECT_EQ(log.taken.load(), fails_at);
                EXPECT_EQ(log.flushed.load(), fails_at);
                EXPECT_EQ(log.wrong.load(), 0);
            }
        }
    }
}

TEST(RecordPipeline, ASinkFailureStopsTheRun) {
    for (std::uint64_t fails_at : {0u, 5u, 999u}) {
        for (unsigned producers : {1u, 4u}) {
            Plan plan;
            plan.count = 1000;
            plan.chunk = 3;
            plan.producers = producers;
            plan.sink_fails_at = fails_at;
            Log log;
            std::string error;
            EXPECT_FALSE(run(plan, log, error));
            EXPECT_EQ(error, "Error: sink");
            EXPECT_EQ(log.taken.load(), fails_at);
        }
    }
    Plan plan;
    plan.count = 100;
    plan.producers = 3;
    plan.last_flush_fails = true;
    Log log;
    std::string error;
    EXPECT_FALSE(run(plan, log, error));
    EXPECT_EQ(error, "Error: sink");
}

// A worker slow on chunk 1 does not hold back chunk 0's records: they are flushed while the
// sink waits (within a quarter of a second; the producer gives up after 20 s).
TEST(RecordPipeline, RecordsAreFlushedWhileTheSinkWaits) {
    Plan plan;
    plan.count = 40;
    plan.chunk = 10;
    plan.producers = 2;
    plan.wait_for_flush_at = 1;
    Log log;
    std::string error;
    EXPECT_TRUE(run(plan, log, error));
    EXPECT_FALSE(log.gave_up.load());
    EXPECT_GE(log.flushes.load(), 2u);
    EXPECT_EQ(log.taken.load(), 40u);
}

}  // namespace
