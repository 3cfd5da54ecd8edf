/*
 * Builds the producers, runs them through run_pipeline, then skips to the end of the data on the
 * caller's reader. The first producer uses that same reader, so the skipping has to wait until the
 * pipeline has returned and its workers are joined. A failed pipeline run returns before the rest
 * is touched.
 */
#include "reader_pipeline.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kRestStep = 1024;  // sample frames per skip of the rest

std::vector<std::unique_ptr<RecordProducer>> make_producers(SampleReader& reader, unsigned threads,
                                                            const MakeProducer& make) {
    std::vector<std::unique_ptr<RecordProducer>> producers;
    producers.push_back(make(reader, nullptr));
    if (reader.decoded_in_order()) return producers;  // more threads would wait for the decoder
    for (unsigned t = 1; t < threads; ++t) {
        std::unique_ptr<SampleReader> copy = reader.clone();
        // A failed copy only lowers the number of producers; those already made still cover every
        // record.
        if (!copy) break;
        producers.push_back(make(reader, std::move(copy)));
    }
    return producers;
}

// Skips the sample frames from `from` to the end of the data.
bool read_rest(SampleReader& reader, std::uint64_t from, std::string& error) {
    if (reader.seek_frame(from)) {
        // A short skip ends the loop: 2500 frames left go as 1024, 1024 and 452.
        while (!reader.failed() && reader.skip(kRestStep) == kRestStep) {
        }
    }
    if (!reader.failed()) return true;
    error = reader.error();
    return false;
}

}  // namespace

bool run_over_reader(SampleReader& reader, const ReaderRun& run, const MakeProducer& make,
                     RecordSink& sink, std::string& error, const PipelineProgress& progress) {
    error.clear();
    const auto producers = make_producers(reader, std::max(1u, run.threads), make);
    PipelineShape shape;
    shape.count = run.records;
    shape.width = run.width;
    // chunk_count() divides by this, so zero must not get through.
    shape.chunk_records = std::max<std::uint32_t>(1, run.chunk_records);
    if (!run_pipeline(shape, producers, sink, error, progress)) return false;
    if (run.rest_from != kNoRest && !read_rest(reader, run.rest_from, error)) return false;
    if (progress) progress(run.records, run.records);
    return true;
}
