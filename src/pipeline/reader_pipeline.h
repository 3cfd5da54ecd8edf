// The records of one recording: one producer per worker, each reading the recording on its
// own (one producer alone for a recording decoded in order, sample_reader.h), run through the
// pipeline (record_pipeline.h) into one sink; then the samples after the last record are read
// without decoding, so that a read error anywhere is reported.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "record_pipeline.h"
#include "sample_reader.h"

// No sample frame to read after the records.
constexpr std::uint64_t kNoRest = std::numeric_limits<std::uint64_t>::max();

// A producer reading through `reader` (copy null) or through a copy of its own.
using MakeProducer = std::function<std::unique_ptr<RecordProducer>(
    SampleReader& reader, std::unique_ptr<SampleReader> copy)>;

struct ReaderRun {
    std::uint64_t records = 0;
    std::uint32_t width = 0;          // floats per record
    std::uint32_t chunk_records = 1;  // records per chunk of work, at least 1
    unsigned threads = 1;  // producers: fewer when the recording cannot be opened again or is
                           // decoded in order
    std::uint64_t rest_from = kNoRest;  // the first sample frame read after the records
};

// Runs records 0 .. run.records - 1 into `sink`, the first producer reading through `reader`,
// then reads the rest. Returns false with the failure's console line in `error`.
bool run_over_reader(SampleReader& reader, const ReaderRun& run, const MakeProducer& make,
                     RecordSink& sink, std::string& error,
                     const PipelineProgress& progress = nullptr);
