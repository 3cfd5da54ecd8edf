// What the classic and the music loop share: how many worker threads, and the record lines
// of their producers (run by reader_pipeline.h) written in order, through the peak follower,
// in batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bands.h"
#include "data_file.h"
#include "record_formats.h"
#include "reader_pipeline.h"
#include "record_pipeline.h"
#include "sample_reader.h"

constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr unsigned kMaxThreads = 16;
constexpr std::uint64_t kTransformsPerThread = 512;
// Floats per chunk from which a chunk holds fewer records than asked.
constexpr std::uint32_t kWideRowFloats = 64 * 1024;

struct AnalysisOptions {
    unsigned threads = 0;               // worker threads; 0 chooses them (choose_threads)
    unsigned thread_cap = 0;            // the most that choose_threads may take; 0 for none
    std::uint32_t chunk_records = 256;  // records per chunk of work, at least 1
    RecordRows* rows = nullptr;         // the records as CSV or JSON rows; null: record lines
};

// Worker threads for a run of `transforms` units of work (the classic loop's blocks of 1024
// samples, the music loop's video frames, the onset pass's hops by pairs) on `cores`
// processors: one per kTransformsPerThread, at most cores, cap (when not 0) and kMaxThreads,
// at least 1.
unsigned choose_threads(std::uint64_t transforms, unsigned cores, unsigned cap);
// options.threads when given, else choose_threads on this machine's cores.
unsigned analysis_threads(const AnalysisOptions& options, std::uint64_t transforms);

// The thread cap named by KORVAL_THREADS: null or empty for none (0); otherwise decimal digits
// alone, at least 1 (values past the unsigned range count as that range's end). Returns false
// for anything else.
bool parse_thread_cap(const char* text, unsigned& cap);

// The record lines of a run from rows of band levels: each row through the peak follower
// (when Delay is not 0) and truncated, then the label (record + 1), a tab and the values,
// written in batches of about kBatchBytes. With `rows`, the same values as its rows. A row
// laid out as `layout` says: each group's bands through a follower of its own (the first
// group's is `bands`), its level as it is; the record lines take the first group's bands.
class RecordLines : public RecordSink {
public:
    RecordLines(DataFile& out, int band_count, float Delay, BandState& bands,
                RecordRows* rows = nullptr)
        : RecordLines(out, RowLayout{band_count}, Delay, bands, rows) {}
    RecordLines(DataFile& out, const RowLayout& layout, float Delay, BandState& bands,
                RecordRows* rows = nullptr);

    bool take(std::uint64_t record, const float* row) override;
    bool flush() override { return out_.commit(); }
    std::string error() const override { return out_.error(); }

private:
    bool take_laid_out(std::uint64_t record, const float* row);

    DataFile& out_;
    const RowLayout layout_;
    const int band_count_;
    const float Delay_;
    BandState& bands_;
    std::vector<BandState> more_bands_;  // groups 2 and on
    RecordRows* rows_;
    std::vector<std::int32_t> values_;
    std::string text_;
};

// Called now and then with the work done and the work in all.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Runs the producers that `make` builds over `reader` (run.records records of `layout`, on
// run.threads workers, then the rest: reader_pipeline.h) and writes their lines to `out`
// through RecordLines. Returns false with the failure's line in `error`.
bool write_records(DataFile& out, const RowLayout& layout, float Delay, BandState& bands,
                   SampleReader& reader, ReaderRun run, const MakeProducer& make,
                   const AnalysisOptions& options, std::string& error, const ProgressFn& progress);
