#include "music_analysis.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "frame_clock.h"
#include "music_levels.h"
#include "music_windows.h"

namespace {

// What a producer makes of a window's samples: the levels of one group of channels (the mix
// of all, or the one channel delivered) or of each channel, and each group's loudness.
class ChannelGroups {
public:
    // `loudness`: the frames' loudness is written (else its place in the row holds 0).
    ChannelGroups(const MusicLevels& music, unsigned channels, bool each, bool loudness)
        : channels_(channels),
          each_(each),
          loudness_(loudness),
          levels_(each ? channels : 1, music) {}

    RowLayout layout() const {
        return {levels_.front().band_count(), static_cast<int>(levels_.size()), true, each_};
    }
    // A new frame of `samples` sample frames.
    void start_frame(std::uint64_t samples) {
        samples_ = samples;
        squares_.assign(levels_.size(), 0.0);
    }
    void add_window(const double* frames) {
        if (!each_) {
            levels_.front().add_mean_window(frames, channels_);
            return;
        }
        for (unsigned c = 0; c < channels_; ++c)
            levels_[c].add_channel_window(frames, channels_, c);
    }
    // Sample frames [from, to) of the window at `frames` count to the frame's loudness.
    void add_loudness(const double* frames, std::size_t from, std::size_t to) {
        const std::size_t width = channels_;
        if (!loudness_) return;
        if (!each_ || width == 1) {
            squares_.front() += sum_of_squares(frames + from * width, frames + to * width);
            return;
        }
        for (std::size_t f = from; f < to; ++f) {
            for (std::size_t c = 0; c < width; ++c) {
                const double v = frames[f * width + c];
                squares_[each_ ? c : 0] += v * v;
            }
        }
    }
    // The frame's row: each group's levels, then its loudness; then starts over.
    void take_row(float* row) {
        const RowLayout shape = layout();
        const std::uint64_t per_group = each_ ? samples_ : samples_ * channels_;
        for (std::size_t g = 0; g < levels_.size(); ++g) {
            float* group = row + g * std::size_t(shape.group_width());
            levels_[g].take_levels(group);
            group[shape.bands] = static_cast<float>(loudness_level(squares_[g], per_group));
        }
    }

private:
    // Four sums side by side, value k into sum k mod 4, then added in pairs.
    static double sum_of_squares(const double* p, const double* end) {
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        for (; end - p >= 4; p += 4) {
            sum[0] += p[0] * p[0];
            sum[1] += p[1] * p[1];
            sum[2] += p[2] * p[2];
            sum[3] += p[3] * p[3];
        }
        for (int j = 0; p < end; ++p, ++j) sum[j] += *p * *p;
        return (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }

    const unsigned channels_;  // values per sample frame
    const bool each_;
    const bool loudness_;
    std::vector<MusicLevels> levels_;
    std::vector<double> squares_;
    std::uint64_t samples_ = 0;
};

// One worker's records: the music levels of each frame's windows and the frame's loudness.
// The samples (values_per_frame() values per sample frame) are read forward through a
// buffer, dropped once behind the window, never read past the chunk's last window.
class MusicProducer : public RecordProducer {
public:
    MusicProducer(SampleReader& reader, std::unique_ptr<SampleReader> copy, const FrameClock& clock,
                  const MusicLevels& music, bool each, bool loudness)
        : copy_(std::move(copy)),
          reader_(copy_ ? *copy_ : reader),
          values_(std::max(1u, reader_.values_per_frame())),
          groups_(music, values_, each, loudness),
          windows_(clock, music.window()),
          length_(music.window()),
          width_(static_cast<std::uint32_t>(groups_.layout().width())),
          held_(values_ * std::max<std::size_t>(kHeld / values_, 2 * std::size_t(length_))),
          padded_(values_ * std::size_t(length_)) {}

    std::uint32_t produce(std::uint64_t first, std::uint32_t count, float* rows) override {
        // Every sample from the end of the window before this chunk's (from the first
        // sample for the first chunk) is read, so that a read failure ends the run at the
        // first window that reaches it, whatever the chunks.
        const std::uint64_t from = first == 0 ? 0
                                              : std::min(clipped(windows_.start(first, 0)),
                                                         clipped(windows_.end(first - 1)));
        limit_ = clipped(windows_.end(first + count - 1));
        start_ = from;
        offset_ = 0;
        count_ = 0;
        if (!reader_.seek_frame(from)) {
            error_ = reader_.error();
            return 0;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            float* const row = rows + std::size_t(i) * width_;
            if (!frame_row(first + i, row)) {
                error_ = reader_.error();
                groups_.take_row(row);  // starts over
                return i;
            }
        }
        return count;
    }

    std::string error() const override { return error_; }

private:
    static constexpr std::size_t kHeld = 16 * 1024;
    std::uint64_t clipped(std::int64_t sample) const {
        if (sample < 0) return 0;
        return std::min<std::uint64_t>(static_cast<std::uint64_t>(sample), reader_.sample_frames());
    }

    // Frame k's row; false when a read fails. The windows cover the frame (they are at most
    // half a window apart, the first begins before the frame and the last ends after it), so
    // each of its samples counts once to its loudness, from the first window that holds it.
    bool frame_row(std::uint64_t k, float* row) {
        const std::int64_t begin = static_cast<std::int64_t>(windows_.frame_start(k));
        const std::int64_t end = static_cast<std::int64_t>(windows_.frame_start(k + 1));
        groups_.start_frame(static_cast<std::uint64_t>(end - begin));
        std::int64_t counted = begin;
        for (std::uint64_t j = 0; j < windows_.per_frame(); ++j) {
            const std::int64_t at = windows_.start(k, j);
            const double* window = fill(at);
            if (window == nullptr) return false;
            groups_.add_window(window);
            const std::int64_t to = std::min(at + length_, end);
            if (to > counted) {
                groups_.add_loudness(window, static_cast<std::size_t>(counted - at),
                                     static_cast<std::size_t>(to - at));
                counted = to;
            }
        }
        groups_.take_row(row);
        return true;
    }

    std::ptrdiff_t at(std::size_t frame) const {
        return static_cast<std::ptrdiff_t>(frame * values_);
    }

    // The window's sample frames from `first`, 0.0 outside the recording; null when a read
    // fails before the window's end. Windows only move forward.
    const double* fill(std::int64_t first) {
        const std::uint64_t low = clipped(first);
        const std::uint64_t high = clipped(first + length_);
        if (low >= start_ + count_) {
            // Past everything held: pass over the samples between.
            const std::uint64_t gap = low - (start_ + count_);
            start_ += count_;
            offset_ = 0;
            count_ = 0;
            if (gap > 0) {
                start_ += reader_.skip(static_cast<std::size_t>(gap));
                if (reader_.failed()) return nullptr;
            }
        } else {
            const std::size_t drop = static_cast<std::size_t>(low - start_);
            offset_ += drop;
            count_ -= drop;
            start_ = low;
        }
        const std::size_t held_frames = held_.size() / values_;
        while (start_ + count_ < high) {
            if (reader_.failed()) return nullptr;
            std::copy(held_.begin() + at(offset_), held_.begin() + at(offset_ + count_),
                      held_.begin());
            offset_ = 0;
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(held_frames - count_, limit_ - (start_ + count_)));
            const std::size_t got = reader_.read(held_.data() + at(count_), want);
            count_ += got;
            if (got == 0 && !reader_.failed()) return nullptr;  // cannot happen below limit_
        }
        if (first >= 0 && high - low == static_cast<std::uint64_t>(length_))
            return held_.data() + at(offset_);
        std::fill(padded_.begin(), padded_.end(), 0.0);
        const std::size_t to = static_cast<std::size_t>(static_cast<std::int64_t>(low) - first);
        std::copy(held_.begin() + at(offset_),
                  held_.begin() + at(offset_ + static_cast<std::size_t>(high - low)),
                  padded_.begin() + at(to));
        return padded_.data();
    }

    std::unique_ptr<SampleReader> copy_;  // this producer's own reader; null: it reads `reader`
    SampleReader& reader_;
    const unsigned values_;  // per sample frame
    ChannelGroups groups_;
    const MusicWindows windows_;
    const std::int64_t length_;   // samples per window
    const std::uint32_t width_;   // floats per row
    std::vector<double> held_;    // sample frames start_ .. start_ + count_ - 1 from offset_
    std::vector<double> padded_;  // a window that reaches outside the recording
    std::uint64_t start_ = 0;
    std::size_t offset_ = 0;
    std::size_t count_ = 0;
    std::uint64_t limit_ = 0;  // no sample from here on is read for this chunk
    std::string error_;
};

}  // namespace

bool analyse_music(SampleReader& reader, const RunSettings& settings, DataFile& out,
                   BandState& bands, std::string& error, const AnalysisOptions& options,
                   const ProgressFn& progress) {
    error.clear();
    const FrameClock clock = settings.clock(reader.sample_rate());
    const std::uint64_t frames = clock.frames_in(reader.sample_frames());
    // Built once; each producer works on a copy of its own.
    const MusicLevels music(reader.sample_rate(), settings.band_count());
    const MusicWindows windows(clock, music.window());
    ReaderRun run;
    run.records = frames;
    run.threads = analysis_threads(options, frames);
    // The samples after the last window are read too: a read error anywhere is reported.
    const std::int64_t last_end = frames == 0 ? 0 : windows.end(frames - 1);
    const std::uint64_t tail = static_cast<std::uint64_t>(std::max<std::int64_t>(0, last_end));
    if (tail < reader.sample_frames()) run.rest_from = tail;
    const bool each = settings.channels == Channels::Each;
    const bool loudness = options.rows != nullptr;  // the text form has no level
    const MakeProducer make = [&](SampleReader& original, std::unique_ptr<SampleReader> copy) {
        return std::make_unique<MusicProducer>(original, std::move(copy), clock, music, each,
                                               loudness);
    };
    const unsigned values = std::max(1u, reader.values_per_frame());
    const RowLayout layout = {music.band_count(), each ? static_cast<int>(values) : 1, true, each};
    return write_records(out, layout, settings.Delay, bands, reader, run, make, options, error,
                         progress);
}
