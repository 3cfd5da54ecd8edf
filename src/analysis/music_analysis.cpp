#include "music_analysis.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "frame_clock.h"
#include "music_levels.h"
#include "music_windows.h"

namespace {

// One worker's records: the music levels of each frame's windows. The samples are read
// forward through a buffer, dropped once behind the window, never read past the chunk's
// last window.
class MusicProducer : public RecordProducer {
public:
    MusicProducer(SampleReader& reader, std::unique_ptr<SampleReader> copy, const FrameClock& clock,
                  const MusicLevels& music)
        : copy_(std::move(copy)),
          reader_(copy_ ? *copy_ : reader),
          music_(music),
          windows_(clock, music_.window()),
          length_(music_.window()),
          bands_(static_cast<std::uint32_t>(music_.band_count())),
          held_(std::max<std::size_t>(kHeld, 2 * std::size_t(length_))),
          padded_(length_) {}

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
            float* const row = rows + std::size_t(i) * bands_;
            for (std::uint64_t j = 0; j < windows_.per_frame(); ++j) {
                const double* window = fill(windows_.start(first + i, j));
                if (window == nullptr) {
                    error_ = reader_.error();
                    music_.take_levels(row);  // starts over
                    return i;
                }
                music_.add_window(window);
            }
            music_.take_levels(row);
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

    // The window's samples from `first`, 0.0 outside the recording; null when a read fails
    // before the window's end. Windows only move forward.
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
        while (start_ + count_ < high) {
            if (reader_.failed()) return nullptr;
            std::copy(held_.begin() + static_cast<std::ptrdiff_t>(offset_),
                      held_.begin() + static_cast<std::ptrdiff_t>(offset_ + count_), held_.begin());
            offset_ = 0;
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(held_.size() - count_, limit_ - (start_ + count_)));
            const std::size_t got = reader_.read(held_.data() + count_, want);
            count_ += got;
            if (got == 0 && !reader_.failed()) return nullptr;  // cannot happen below limit_
        }
        if (first >= 0 && high - low == static_cast<std::uint64_t>(length_))
            return held_.data() + offset_;
        std::fill(padded_.begin(), padded_.end(), 0.0);
        const std::size_t at = static_cast<std::size_t>(static_cast<std::int64_t>(low) - first);
        std::copy(held_.begin() + static_cast<std::ptrdiff_t>(offset_),
                  held_.begin() + static_cast<std::ptrdiff_t>(offset_ + (high - low)),
                  padded_.begin() + static_cast<std::ptrdiff_t>(at));
        return padded_.data();
    }

    std::unique_ptr<SampleReader> copy_;  // this producer's own reader; null: it reads `reader`
    SampleReader& reader_;
    MusicLevels music_;
    const MusicWindows windows_;
    const std::int64_t length_;  // samples per window
    const std::uint32_t bands_;
    std::vector<double> held_;    // samples start_ .. start_ + count_ - 1 from held_[offset_]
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
    const MakeProducer make = [&](SampleReader& original, std::unique_ptr<SampleReader> copy) {
        return std::make_unique<MusicProducer>(original, std::move(copy), clock, music);
    };
    if (!write_records(out, music.band_count(), settings.Delay, bands, reader, run, make, options,
                       error, progress)) {
        return false;
    }

    return true;
}
