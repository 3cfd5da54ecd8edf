// Records computed on worker threads and taken in order by one sink.
//
// A run covers records 0 .. count - 1, each a row of `width` floats. Worker threads, one per
// producer, compute contiguous chunks of records into a ring of slots (two per worker); the
// calling thread hands the rows to the sink in record order and frees the slots. Memory thus
// stays at slots x chunk x width floats, whatever the number of records. With one producer
// everything runs on the calling thread.
//
// What the sink queues is flushed at least every kFlushInterval (also while it waits for the
// next chunk) and at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr std::chrono::milliseconds kFlushInterval{250};

class RecordProducer {
public:
    virtual ~RecordProducer() = default;
    // Fills rows[i * width ..] for records first + i, i < count. Returns the number of rows
    // that are good: count, or fewer when an input failure ends the chunk there; error()
    // then holds the failure's console line.
    virtual std::uint32_t produce(std::uint64_t first, std::uint32_t count, float* rows) = 0;
    virtual std::string error() const = 0;
};

class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Takes the row of the next record; false stops the run (error() tells why).
    virtual bool take(std::uint64_t record, const float* row) = 0;
    // Writes out what take queued.
    virtual bool flush() = 0;
    virtual std::string error() const = 0;
};

struct PipelineShape {
    std::uint64_t count = 0;          // records
    std::uint32_t width = 0;          // floats per record
    std::uint32_t chunk_records = 1;  // records per chunk, at least 1
};

// Called after each chunk with the records taken and the records in all.
using PipelineProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Runs the records of `shape` through the producers (at least one) into the sink. Returns
// true when every record was taken and the last flush succeeded; otherwise `error` holds
// the line of the first failure in record order, and the sink has taken and flushed every
// record before it. A worker that overtakes the sink by a whole ring ends the run with an
// error line too, never with a wait for ever or rows written over.
bool run_pipeline(const PipelineShape& shape,
                  const std::vector<std::unique_ptr<RecordProducer>>& producers, RecordSink& sink,
                  std::string& error, const PipelineProgress& progress = nullptr);
