#include "music_analysis.h"

#include <algorithm>
#include <vector>

#include "INOUT.h"
#include "frame_clock.h"
#include "music_levels.h"

namespace {

// The recording's samples as a sliding stretch: samples before a window's start are
// dropped, samples past it are read ahead in chunks.
class SampleWindow {
public:
    explicit SampleWindow(WaveReader& reader)
        : reader_(reader), held_(kCapacity), padded_(kMusicWindow) {}

    // The kMusicWindow samples first .. first + kMusicWindow - 1 (first may be negative),
    // 0.0 outside the recording; null when a read fails. Windows must not move backwards.
    // The pointer is good until the next call.
    const double* fill(std::int64_t first) {
        const std::uint64_t from = first > 0 ? static_cast<std::uint64_t>(first) : 0;
        if (!drop_before(from)) return nullptr;
        const std::uint64_t end = static_cast<std::uint64_t>(first + kMusicWindow);
        while (!at_end_ && start_ + count_ < end) {
            if (!read_more()) return nullptr;
        }
        if (first >= 0 && end <= start_ + count_) {
            return held_.data() + offset_ + static_cast<std::size_t>(from - start_);
        }
        for (int j = 0; j < kMusicWindow; ++j) {
            const std::int64_t s = first + j;
            const bool inside = s >= 0 && static_cast<std::uint64_t>(s) >= start_ &&
                                static_cast<std::uint64_t>(s) < start_ + count_;
            padded_[j] = inside ? held_[offset_ + static_cast<std::size_t>(s) - start_] : 0.0;
        }
        return padded_.data();
    }

private:
    static constexpr std::size_t kCapacity = 16 * kMusicWindow;

    bool drop_before(std::uint64_t from) {
        if (from <= start_) return true;
        if (from < start_ + count_) {
            const std::size_t drop = static_cast<std::size_t>(from - start_);
            offset_ += drop;
            count_ -= drop;
            start_ = from;
            return true;
        }
        // The next window starts past everything held: skip the samples between.
        std::uint64_t skip = from - (start_ + count_);
        start_ += count_;
        offset_ = 0;
        count_ = 0;
        while (skip > 0 && !at_end_) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(skip, kCapacity));
            const std::size_t got = reader_.read(held_.data(), want);
            if (reader_.failed()) return false;
            start_ += got;
            skip -= got;
            if (got < want) at_end_ = true;
        }
        return true;
    }

    bool read_more() {
        // Move what is held to the front, then read to the end of the buffer.
        if (offset_ > 0) {
            std::copy(held_.begin() + static_cast<std::ptrdiff_t>(offset_),
                      held_.begin() + static_cast<std::ptrdiff_t>(offset_ + count_), held_.begin());
            offset_ = 0;
        }
        const std::size_t want = kCapacity - count_;
        const std::size_t got = reader_.read(held_.data() + count_, want);
        if (reader_.failed()) return false;
        count_ += got;
        if (got < want) at_end_ = true;
        return true;
    }

    WaveReader& reader_;
    std::vector<double> held_;
    std::vector<double> padded_;  // a window that reaches outside the recording
    std::uint64_t start_ = 0;     // sample number of held_[offset_]
    std::size_t offset_ = 0;
    std::size_t count_ = 0;  // samples held from offset_ on
    bool at_end_ = false;
};

}  // namespace

bool analyse_music(WaveReader& reader, const RunSettings& settings, DataFile& out, BandState& bands,
                   const ProgressFn& progress) {
    const FrameClock clock = settings.clock(reader.format().sample_rate);
    const std::uint64_t frames = clock.frames_in(reader.sample_frames());
    MusicLevels music(reader.format().sample_rate, settings.band_count());
    SampleWindow samples(reader);
    std::int32_t values[kMaxBands];

    for (std::uint64_t k = 0; k < frames; ++k) {
        const std::int64_t middle = static_cast<std::int64_t>(clock.frame_middle(k));
        const double* window = samples.fill(middle - kMusicWindow / 2);
        if (window == nullptr) return false;
        music.band_values(window, settings.Delay, bands, values);

        fileout(out, static_cast<double>(k + 1), kNumber);
        fileout(out, 0.0, kTab);
        for (int band = 0; band < music.band_count(); ++band) fileout(out, values[band], kNumber);
        if (!fileout(out, 0.0, kLineEnd)) return false;
        if (progress && (k % kProgressEvery == 0 || k + 1 == frames)) progress(k + 1, frames);
    }
    return true;
}
