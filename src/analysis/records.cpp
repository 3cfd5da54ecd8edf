/*
 * Turns rows of band levels into output text and settles how a run is split among threads.
 * write_records builds a RecordLines as the sink, sizes the chunks and hands both to
 * run_over_reader; take then formats one row at a time into the DataFile's pending text. The
 * follower state carries over from one row to the next, so rows must arrive in record order.
 */
#include "records.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "threads.h"

static_assert(kMaxRowValues >= kMaxBands, "a row holds every band");

unsigned choose_threads(std::uint64_t transforms, unsigned cores, unsigned cap) {
    // Whole division, so 5000 transforms ask for 9 threads, which 4 cores cut to 4; below 1024
    // transforms the answer is 1. A core count of 0 is taken as 1.
    std::uint64_t threads = std::max<std::uint64_t>(1, transforms / kTransformsPerThread);
    threads = std::min<std::uint64_t>(threads, std::max(1u, cores));
    if (cap != 0) threads = std::min<std::uint64_t>(threads, cap);
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, kMaxThreads));
}

unsigned analysis_threads(const AnalysisOptions& options, std::uint64_t transforms) {
    // An explicit count is returned as it is: neither thread_cap nor kMaxThreads limits it.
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
        // Clamping at each digit keeps the 64-bit product from overflowing however long the text
        // is, while the loop still checks the remaining characters.
        value = std::min<std::uint64_t>(most, value * 10 + static_cast<std::uint64_t>(*p - '0'));
    }
    if (value == 0) return false;
    cap = static_cast<unsigned>(value);
    return true;
}

RecordLines::RecordLines(DataFile& out, const RowLayout& layout, float Delay, BandState& bands,
                         RecordRows* rows)
    : out_(out),
      layout_(layout),
      band_count_(layout.bands),
      Delay_(Delay),
      bands_(bands),
      more_bands_(std::size_t(std::max(0, layout.groups - 1))),
      rows_(rows),
      values_(std::size_t(std::max(0, layout.width()))) {}

// A row of levels or of several groups, as CSV or JSON.
bool RecordLines::take_laid_out(std::uint64_t record, const float* row) {
    const int width = layout_.group_width();
    for (int g = 0; g < layout_.groups; ++g) {
        const std::size_t at = std::size_t(g) * std::size_t(width);
        BandState& state = g == 0 ? bands_ : more_bands_[std::size_t(g - 1)];
        // Each group needs its own state, or one channel's peaks would carry over into the next
        // channel's bands.
        follow_levels(row + at, band_count_, Delay_, state, values_.data() + at);
        if (layout_.level)
            values_[at + std::size_t(band_count_)] =
                std::int32_t(row[at + std::size_t(band_count_)]);
    }
    text_.clear();
    rows_->append(record, values_.data(), layout_, text_);
    out_.add(text_);
    // Below the batch size nothing is committed, so a write failure may show only at a later row;
    // flush commits what remains.
    return out_.pending() < kBatchBytes || out_.commit();
}

bool RecordLines::take(std::uint64_t record, const float* row) {
    if (rows_ != nullptr && (layout_.level || layout_.per_channel))
        return take_laid_out(record, row);
    std::int32_t values[kMaxBands];
    follow_levels(row, band_count_, Delay_, bands_, values);
    if (rows_ != nullptr) {
        char text[kMaxRowSize];
        out_.add(std::string_view(text, rows_->write(record, values, band_count_, text)));
        return out_.pending() < kBatchBytes || out_.commit();
    }
    // Label, tab, the band values, line end, each number followed by a blank.
    char line[(kNumberTextSize + 1) * (kMaxBands + 1) + 2];
    // The buffer holds the label and kMaxBands values, so band_count_ must not exceed kMaxBands.
    char* p = line;
    p += write_number(static_cast<double>(record + 1), p);
    *p++ = ' ';
    *p++ = '\t';
    for (int band = 0; band < band_count_; ++band) p += write_whole_and_blank(values[band], p);
    *p++ = '\n';
    out_.add(std::string_view(line, static_cast<std::size_t>(p - line)));
    return out_.pending() < kBatchBytes || out_.commit();
}

bool write_records(DataFile& out, const RowLayout& layout, float Delay, BandState& bands,
                   SampleReader& reader, ReaderRun run, const MakeProducer& make,
                   const AnalysisOptions& options, std::string& error, const ProgressFn& progress) {
    RecordLines lines(out, layout, Delay, bands, options.rows);
    // Must be set before the division below and be above 0: a width of 512 floats gives 65536 /
    // 512 = 128 records, fewer than the default 256.
    run.width = static_cast<std::uint32_t>(layout.width());
    // Wide rows (a group per channel) in shorter chunks, so that the slots stay small.
    run.chunk_records = std::min<std::uint32_t>(
        options.chunk_records, std::max<std::uint32_t>(1, kWideRowFloats / run.width));
    return run_over_reader(reader, run, make, lines, error, progress);
}
