#include "records.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "threads.h"

namespace {

static_assert(kMaxRowValues >= kMaxBands, "a row holds every band");

// The record lines, and the values after the levels to the extras.
class LinesAndExtras : public RecordSink {
public:
    LinesAndExtras(RecordLines& lines, int band_count, RecordExtras& extras)
        : lines_(lines), band_count_(band_count), extras_(extras) {}
    bool take(std::uint64_t record, const float* row) override {
        if (!lines_.take(record, row)) return false;
        extras_.take(record, row + band_count_);
        return true;
    }
    bool flush() override { return lines_.flush(); }
    std::string error() const override { return lines_.error(); }

private:
    RecordLines& lines_;
    const int band_count_;
    RecordExtras& extras_;
};

}  // namespace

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
                   const AnalysisOptions& options, std::string& error, const ProgressFn& progress,
                   RecordExtras* extras, std::uint32_t extra_width) {
    RecordLines lines(out, band_count, Delay, bands, options.rows);
    run.width = static_cast<std::uint32_t>(band_count) + (extras ? extra_width : 0);
    run.chunk_records = options.chunk_records;
    if (extras == nullptr) return run_over_reader(reader, run, make, lines, error, progress);
    LinesAndExtras sink(lines, band_count, *extras);
    return run_over_reader(reader, run, make, sink, error, progress);
}
