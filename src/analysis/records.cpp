#include "records.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "threads.h"

static_assert(kMaxRowValues >= kMaxBands, "a row holds every band");

unsigned choose_threads(std::uint64_t transforms, unsigned cores, unsigned cap) {
    std::uint64_t threads = std::max<std::uint64_t>(1, transforms / kTransformsPerThread);
    threads = std::min<std::uint64_t>(threads, std::max(1u, cores));
    if (cap != 0) threads = std::min<std::uint64_t>(threads, cap);
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, kMaxThreads));
}

unsigned analysis_threads(const AnalysisOptions& options, std::uint64_t transforms) {
    if (options.threads != 0) return options.threads;
    return choose_threads(transforms, available_cores(), options.thread_cap);
}

bool parse_thread_cap(const char* text, unsigned& cap) {
    cap = 0;
    if (text == nullptr || *text == '\0') return true;
    const std::uint64_t most = std::numeric_limits<unsigned>::max();
    std::uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = std::min<std::uint64_t>(most, value * 10 + static_cast<std::uint64_t>(*p - '0'));
    }
    if (value == 0) return false;
    cap = static_cast<unsigned>(value);
    return true;
}

bool RecordLines::take(std::uint64_t record, const float* row) {
    std::int32_t values[kMaxBands];
    follow_levels(row, band_count_, Delay_, bands_, values);
    if (rows_ != nullptr) {
        char text[kMaxRowSize];
        out_.add(std::string_view(text, rows_->write(record, values, band_count_, text)));
        return out_.pending() < kBatchBytes || out_.commit();
    }
    // Label, tab, the band values, line end, each number followed by a blank.
    char line[(kNumberTextSize + 1) * (kMaxBands + 1) + 2];
    char* p = line;
    p += write_number(static_cast<double>(record + 1), p);
    *p++ = ' ';
    *p++ = '\t';
    for (int band = 0; band < band_count_; ++band) p += write_whole_and_blank(values[band], p);
    *p++ = '\n';
    out_.add(std::string_view(line, static_cast<std::size_t>(p - line)));
    return out_.pending() < kBatchBytes || out_.commit();
}

bool write_records(DataFile& out, int band_count, float Delay, BandState& bands,
                   SampleReader& reader, ReaderRun run, const MakeProducer& make,
                   const AnalysisOptions& options, std::string& error, const ProgressFn& progress) {
    RecordLines lines(out, band_count, Delay, bands, options.rows);
    run.width = static_cast<std::uint32_t>(band_count);
    run.chunk_records = options.chunk_records;
    return run_over_reader(reader, run, make, lines, error, progress);
}
