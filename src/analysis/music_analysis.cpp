#include "music_analysis.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "frame_clock.h"
#include "music_levels.h"
#include "music_windows.h"
#include "onset_novelty.h"
#include "onset_picker.h"

namespace {

// One worker's records: the music levels of each frame's windows, and with onsets after
// them each window's onset strength and loudness. The samples are read forward through a
// buffer, dropped once behind the window, never read past the chunk's last window.
class MusicProducer : public RecordProducer {
public:
    MusicProducer(SampleReader& reader, std::unique_ptr<SampleReader> copy, const FrameClock& clock,
                  const MusicLevels& music, const OnsetBands* onsets)
        : copy_(std::move(copy)),
          reader_(copy_ ? *copy_ : reader),
          music_(music),
          windows_(clock, music_.window()),
          length_(music_.window()),
          bands_(static_cast<std::uint32_t>(music_.band_count())),
          width_(bands_ + (onsets ? 2 * static_cast<std::uint32_t>(windows_.per_frame()) : 0)),
          held_(std::max<std::size_t>(kHeld, 2 * std::size_t(length_))),
          padded_(length_),
          scratch_(bands_) {
        if (onsets) onsets_ = std::make_unique<OnsetBands>(*onsets);
    }

    std::uint32_t produce(std::uint64_t first, std::uint32_t count, float* rows) override {
        // Every sample from the end of the window before this chunk's (from the first
        // sample for the first chunk) is read, so that a read failure ends the run at the
        // first window that reaches it, whatever the chunks. Onsets need the last windows
        // before the chunk again (the frame before has at least two).
        const std::uint64_t before = windows_.per_frame() - kWindowsBefore;
        std::uint64_t from = first == 0 ? 0
                                        : std::min(clipped(windows_.start(first, 0)),
                                                   clipped(windows_.end(first - 1)));
        if (onsets_ && first != 0)
            from = std::min(from, clipped(windows_.start(first - 1, before)));
        limit_ = clipped(windows_.end(first + count - 1));
        start_ = from;
        offset_ = 0;
        count_ = 0;
        if (!reader_.seek_frame(from)) {
            error_ = reader_.error();
            return 0;
        }
        if (onsets_) {
            onsets_->reset();
            for (std::uint64_t j = before; first != 0 && j < windows_.per_frame(); ++j) {
                const double* window = fill(windows_.start(first - 1, j));
                if (window == nullptr) {
                    error_ = reader_.error();
                    return 0;
                }
                music_.add_window(window);
                onsets_->next(music_.power());
            }
            music_.take_levels(scratch_.data());  // starts over
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            float* const row = rows + std::size_t(i) * width_;
            for (std::uint64_t j = 0; j < windows_.per_frame(); ++j) {
                const double* window = fill(windows_.start(first + i, j));
                if (window == nullptr) {
                    error_ = reader_.error();
                    music_.take_levels(row);  // starts over
                    return i;
                }
                music_.add_window(window);
                if (onsets_) {
                    row[bands_ + 2 * j] = onsets_->next(music_.power());
                    row[bands_ + 2 * j + 1] = onsets_->loudness();
                }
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
    const std::uint32_t width_;   // the levels, then two values per window with onsets
    std::vector<double> held_;    // samples start_ .. start_ + count_ - 1 from held_[offset_]
    std::vector<double> padded_;  // a window that reaches outside the recording
    std::vector<float> scratch_;  // the levels of a window read again for the onsets
    std::unique_ptr<OnsetBands> onsets_;
    std::uint64_t start_ = 0;
    std::size_t offset_ = 0;
    std::size_t count_ = 0;
    std::uint64_t limit_ = 0;  // no sample from here on is read for this chunk
    std::string error_;
};

// Each frame's windows' onset strengths and loudness, in order, into the picker.
class WindowOnsets : public RecordExtras {
public:
    WindowOnsets(OnsetPicker& picker, std::uint64_t per_frame)
        : picker_(picker), per_frame_(per_frame) {}
    void take(std::uint64_t, const float* extra) override {
        for (std::uint64_t j = 0; j < per_frame_; ++j) picker_.add(extra[2 * j], extra[2 * j + 1]);
    }

private:
    OnsetPicker& picker_;
    const std::uint64_t per_frame_;
};

}  // namespace

bool analyse_music(SampleReader& reader, const RunSettings& settings, DataFile& out,
                   BandState& bands, std::string& error, const AnalysisOptions& options,
                   const ProgressFn& progress, OnsetReport* onsets) {
    error.clear();
    const FrameClock clock = settings.clock(reader.sample_rate());
    const std::uint64_t frames = clock.frames_in(reader.sample_frames());
    // Built once; each producer works on a copy of its own.
    const MusicLevels music(reader.sample_rate(), settings.band_count());
    const MusicWindows windows(clock, music.window());
    std::unique_ptr<OnsetBands> onset_bands;
    if (onsets) {
        onset_bands = std::make_unique<OnsetBands>(reader.sample_rate(), music.window(),
                                                   music.edges().front(), music.edges().back());
    }
    std::uint64_t mul = 1, div = 1;
    clock.ratio(mul, div);
    const double window_seconds =
        double(div) / double(mul) / double(windows.per_frame()) / clock.sample_rate;
    OnsetPicker picker(window_seconds);
    WindowOnsets window_onsets(picker, windows.per_frame());
    ReaderRun run;
    run.records = frames;
    run.threads = analysis_threads(options, frames);
    // The samples after the last window are read too: a read error anywhere is reported.
    const std::int64_t last_end = frames == 0 ? 0 : windows.end(frames - 1);
    const std::uint64_t tail = static_cast<std::uint64_t>(std::max<std::int64_t>(0, last_end));
    if (tail < reader.sample_frames()) run.rest_from = tail;
    const MakeProducer make = [&](SampleReader& original, std::unique_ptr<SampleReader> copy) {
        return std::make_unique<MusicProducer>(original, std::move(copy), clock, music,
                                               onset_bands.get());
    };
    if (!write_records(out, music.band_count(), settings.Delay, bands, reader, run, make, options,
                       error, progress, onsets ? &window_onsets : nullptr,
                       2 * static_cast<std::uint32_t>(windows.per_frame()))) {
        return false;
    }
    if (onsets) {
        picker.finish();
        const std::uint64_t per_frame = windows.per_frame();
        const std::uint64_t samples = reader.sample_frames();
        const std::int64_t offset =
            onset_offset(music.window(), double(div) / double(mul) / double(per_frame));
        *onsets = onset_report(
            picker.peaks(),
            [&](std::uint64_t index) {
                const std::int64_t at =
                    windows.start(index / per_frame, index % per_frame) + offset;
                const std::uint64_t sample =
                    static_cast<std::uint64_t>(std::max<std::int64_t>(0, at));
                return samples == 0 ? 0 : std::min(sample, samples - 1);
            },
            clock);
    }

    return true;
}
