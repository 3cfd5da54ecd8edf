#include "onsets.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "onset_novelty.h"
#include "onset_picker.h"
#include "reader_pipeline.h"
#include "tempo.h"

namespace {

// One worker's hops: the onset strength and loudness of each hop's window. The samples are
// read forward through a window-long buffer.
class NoveltyProducer : public RecordProducer {
public:
    NoveltyProducer(SampleReader& reader, std::unique_ptr<SampleReader> copy,
                    std::uint32_t sample_rate)
        : copy_(std::move(copy)),
          reader_(copy_ ? *copy_ : reader),
          novelty_(sample_rate),
          window_(novelty_.window()),
          hop_(novelty_.hop()),
          samples_(window_) {}

    std::uint32_t produce(std::uint64_t first, std::uint32_t count, float* rows) override {
        // The strength compares a window with the two before: those before the chunk are
        // transformed again.
        novelty_.reset();
        const std::uint64_t from = first >= kWindowsBefore ? first - kWindowsBefore : 0;
        if (!load(start_of(from))) return 0;
        for (std::uint64_t hop = from; hop < first; ++hop) {
            novelty_.next(samples_.data());
            if (!advance()) return 0;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            rows[2 * i] = novelty_.next(samples_.data());
            rows[2 * i + 1] = novelty_.loudness();
            if (i + 1 < count && !advance()) return i + 1;
        }
        return count;
    }

    std::string error() const override { return error_; }

private:
    std::int64_t start_of(std::uint64_t hop) const {
        return static_cast<std::int64_t>(hop * hop_) - static_cast<std::int64_t>(window_ / 2);
    }

    // Puts the samples from `start` into the buffer, 0.0 outside the recording.
    bool load(std::int64_t start) {
        start_ = start;
        const std::uint64_t first = static_cast<std::uint64_t>(std::max<std::int64_t>(0, start));
        if (!reader_.seek_frame(std::min(first, reader_.sample_frames()))) return failed();
        next_ = std::min(first, reader_.sample_frames());
        std::fill(samples_.begin(), samples_.end(), 0.0);
        return fill(0, window_);
    }

    // Moves the buffer on by one hop.
    bool advance() {
        std::copy(samples_.begin() + hop_, samples_.end(), samples_.begin());
        start_ += hop_;
        std::fill(samples_.end() - hop_, samples_.end(), 0.0);
        return fill(window_ - hop_, window_);
    }

    // Reads the samples of buffer places [low, high) that lie in the recording.
    bool fill(std::uint32_t low, std::uint32_t high) {
        const std::int64_t begin = std::max<std::int64_t>(start_ + low, 0);
        const std::int64_t end = std::min<std::int64_t>(
            start_ + high, static_cast<std::int64_t>(reader_.sample_frames()));
        if (end <= begin) return true;
        const std::size_t want = static_cast<std::size_t>(end - begin);
        double* const into = samples_.data() + (begin - start_);
        const std::size_t got = reader_.read(into, want);
        next_ += got;
        if (got < want) return failed();
        return true;
    }

    bool failed() {
        error_ = reader_.failed() ? reader_.error() : "Error: the input file cannot be read.";
        return false;
    }

    std::unique_ptr<SampleReader> copy_;
    SampleReader& reader_;
    OnsetNovelty novelty_;
    const std::uint32_t window_, hop_;
    std::vector<double> samples_;  // the window's samples from start_
    std::int64_t start_ = 0;
    std::uint64_t next_ = 0;  // the next sample frame the reader delivers
    std::string error_;
};

// Takes the hops' strengths in order into the picker.
class PickerSink : public RecordSink {
public:
    explicit PickerSink(OnsetPicker& picker) : picker_(picker) {}
    bool take(std::uint64_t, const float* row) override {
        picker_.add(row[0], row[1]);
        return true;
    }
    bool flush() override { return true; }
    std::string error() const override { return ""; }

private:
    OnsetPicker& picker_;
};

}  // namespace

std::int64_t onset_offset(std::uint32_t window, double step) {
    return static_cast<std::int64_t>(window / 2) - static_cast<std::int64_t>(std::lround(step / 2));
}

std::uint64_t onset_sample(std::uint64_t hop, std::uint32_t sample_rate, std::uint64_t samples) {
    const std::int64_t at = static_cast<std::int64_t>(hop * onset_hop(sample_rate)) -
                            static_cast<std::int64_t>(onset_window(sample_rate) / 2) +
                            onset_offset(onset_window(sample_rate), onset_hop(sample_rate));
    const std::uint64_t sample = static_cast<std::uint64_t>(std::max<std::int64_t>(0, at));
    return samples == 0 ? 0 : std::min(sample, samples - 1);
}

bool find_onsets(SampleReader& reader, const FrameClock& clock, unsigned threads,
                 std::uint32_t chunk_hops, OnsetReport& report, std::string& error) {
    error.clear();
    report = OnsetReport();
    const std::uint32_t rate = reader.sample_rate();
    const std::uint64_t samples = reader.sample_frames();
    OnsetPicker picker(double(onset_hop(rate)) / rate);
    PickerSink sink(picker);
    ReaderRun run;
    run.records = onset_hops(samples, rate);
    run.width = 2;
    run.chunk_records = chunk_hops;
    run.threads = threads;
    const MakeProducer make = [rate](SampleReader& original, std::unique_ptr<SampleReader> copy) {
        return std::make_unique<NoveltyProducer>(original, std::move(copy), rate);
    };
    if (!run_over_reader(reader, run, make, sink, error)) return false;
    picker.finish();

    report = onset_report(
        picker.peaks(), [&](std::uint64_t hop) { return onset_sample(hop, rate, samples); }, clock);
    return true;
}

OnsetReport onset_report(const std::vector<OnsetPeak>& peaks,
                         const std::function<std::uint64_t(std::uint64_t)>& sample_of,
                         const FrameClock& clock) {
    OnsetReport report;
    float strongest = 0.0f;
    for (const OnsetPeak& peak : peaks) strongest = std::max(strongest, peak.strength);
    std::vector<double> times, strengths;
    for (const OnsetPeak& peak : peaks) {
        Onset onset;
        onset.sample = sample_of(peak.hop);
        onset.frame = clock.frames_in(onset.sample) + 1;
        onset.seconds = double(onset.sample) / clock.sample_rate;
        onset.strength = strongest > 0.0f ? double(peak.strength) / strongest : 0.0;
        if (!report.onsets.empty() && report.onsets.back().sample >= onset.sample) continue;
        report.onsets.push_back(onset);
        times.push_back(onset.seconds);
        strengths.push_back(peak.rise);
    }
    report.tempo_bpm = estimate_tempo(times, strengths);
    return report;
}
