#include "onsets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "frame_rate.h"
#include "onset_flux.h"
#include "onset_novelty.h"
#include "onset_picker.h"
#include "reader_pipeline.h"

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
          width_(novelty_.width()),
          samples_(window_) {}

    std::uint32_t produce(std::uint64_t first, std::uint32_t count, float* rows) override {
        if (!load(start_of(first))) return 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            novelty_.next(samples_.data(), rows + std::size_t(i) * width_);
            if (i + 1 < count && !advance()) return i + 1;
        }
        return count;
    }

    std::string error() const override { return error_; }

private:
    // Signed, because the first window begins before the recording: with a window of 512 and a hop
    // of 256, hop 0 starts at -256 and hop 1 at 0.
    std::int64_t start_of(std::uint64_t hop) const {
        return static_cast<std::int64_t>(hop * hop_) - static_cast<std::int64_t>(window_ / 2);
    }

    // Puts the samples from `start` into the buffer, 0.0 outside the recording.
    bool load(std::int64_t start) {
        start_ = start;
        const std::uint64_t first = static_cast<std::uint64_t>(std::max<std::int64_t>(0, start));
        if (!reader_.seek_frame(std::min(first, reader_.sample_frames()))) return failed();
        next_ = std::min(first, reader_.sample_frames());
        return fill(0, window_);
    }

    // Moves the buffer on by one hop.
    bool advance() {
        std::copy(samples_.begin() + hop_, samples_.end(), samples_.begin());
        start_ += hop_;
        return fill(window_ - hop_, window_);
    }

    // Reads the samples of buffer places [low, high) that lie in the recording, 0.0 in the
    // others.
    bool fill(std::uint32_t low, std::uint32_t high) {
        const std::int64_t begin = std::max<std::int64_t>(start_ + low, 0);
        const std::int64_t end = std::min<std::int64_t>(
            start_ + high, static_cast<std::int64_t>(reader_.sample_frames()));
        const auto place = [this](std::int64_t at) { return samples_.begin() + (at - start_); };
        if (end <= begin) {
            std::fill(samples_.begin() + low, samples_.begin() + high, 0.0);
            return true;
        }
        std::fill(samples_.begin() + low, place(begin), 0.0);
        std::fill(place(end), samples_.begin() + high, 0.0);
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
    const std::size_t width_;
    std::vector<double> samples_;  // the window's samples from start_
    std::int64_t start_ = 0;
    std::uint64_t next_ = 0;  // the next sample frame the reader delivers
    std::string error_;
};

// Takes the hops' rows in order into the strength, the strengths into the picker, and
// places each peak's onset while the parts around it are held.
class PickerSink : public RecordSink {
public:
    PickerSink(OnsetFlux& flux, OnsetPicker& picker, std::uint32_t hop, std::uint64_t samples)
        : flux_(flux), picker_(picker), hop_(hop), samples_(samples) {}
    bool take(std::uint64_t, const float* row) override {
        if (flux_.add(row)) next();
        return true;
    }
    bool flush() override { return true; }
    std::string error() const override { return ""; }

    void finish() {
        const std::uint64_t known = flux_.ready();
        flux_.finish();
        for (std::uint64_t h = known; h < flux_.ready(); ++h) next();
        picker_.finish();
        place();
    }
    const std::vector<std::uint64_t>& onsets() const { return onsets_; }

private:
    void next() {
        const std::uint64_t hop = flux_.ready() - 1;
        picker_.add(flux_.strengths()[hop], flux_.loudness(hop), flux_.upper_share(hop));
        place();
    }
    void place() {
        const auto part = [this](std::int64_t hop, unsigned p) {
            return hop < 0 ? 0.0f : flux_.part(static_cast<std::uint64_t>(hop), p);
        };
        while (onsets_.size() < picker_.peaks().size())
            onsets_.push_back(
                onset_sample(picker_.peaks()[onsets_.size()].hop, hop_, part, samples_));
    }

    OnsetFlux& flux_;
    OnsetPicker& picker_;
    const std::uint32_t hop_;
    const std::uint64_t samples_;
    std::vector<std::uint64_t> onsets_;
};

// What a pass over the hops' rows keeps: the strength, the picker and the onsets placed,
// and the report made of them at the end.
struct OnsetPass {
    OnsetPass(std::uint32_t sample_rate, std::uint64_t samples)
        : rate(sample_rate),
          hops(onset_hops(samples, sample_rate)),
          hop_seconds(double(onset_hop(sample_rate)) / sample_rate),
          novelty(sample_rate),
          flux(novelty.bands(), hop_seconds),
          picker(hop_seconds),
          sink(flux, picker, onset_hop(sample_rate), samples) {}

    // The report once every hop's row was taken.
    OnsetReport report(const FrameClock& clock, unsigned threads) {
        sink.finish();
        OnsetReport made = onset_report(picker.peaks(), sink.onsets(), clock);
        std::vector<double> times;
        for (const Onset& o : made.onsets) times.push_back(double(o.sample) / rate);
        add_beats(track_beats(flux.strengths(), flux.loudness(), hop_seconds, times, threads),
                  clock, made);
        return made;
    }

    const std::uint32_t rate;
    const std::uint64_t hops;
    const double hop_seconds;
    OnsetNovelty novelty;  // its bands, and the rows of a pass fed in order
    OnsetFlux flux;
    OnsetPicker picker;
    PickerSink sink;
};

// Chunks of at most `most` hops, small enough that every thread has a few (rows do not
// depend on the chunks: each chunk reads its first window whole).
std::uint32_t chunk_hops_for(std::uint64_t hops, std::uint32_t most, unsigned threads) {
    constexpr std::uint64_t kChunksPerThread = 4;
    constexpr std::uint64_t kFewestHops = 256;
    const std::uint64_t even = hops / (std::max(1u, threads) * kChunksPerThread) + 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(most, std::max(kFewestHops, even)));
}

// A sound rises clearly when its sharpness grows this many times.
constexpr double kPartRise = 4.0;

}  // namespace

std::uint64_t onset_sample(std::uint64_t hop, std::uint32_t hop_samples,
                           const std::function<float(std::int64_t, unsigned)>& part,
                           std::uint64_t samples) {
    // Window `hop` reaches from hop - 2 to hop + 1; its rise over the windows before begins
    // in hops hop - 2 .. hop, the hop before them tells the sound before.
    const std::int64_t first = static_cast<std::int64_t>(hop) - 3;
    const int count = 4 * static_cast<int>(kHopParts);
    std::vector<double> e(static_cast<std::size_t>(count), 0.0);
    for (int i = 0; i < count; ++i) {
        const std::int64_t index = first * kHopParts + i;
        if (index >= 0)
            e[std::size_t(i)] = part(index / kHopParts, static_cast<unsigned>(index % kHopParts));
    }
    // The sound rises from the typical part before the loudest (their median) to the
    // loudest; it begins where the parts back from the loudest stay halfway there in
    // decibels.
    const int loudest = static_cast<int>(std::max_element(e.begin(), e.end()) - e.begin());
    const double floor = 1e-9 * e[std::size_t(loudest)] + 1e-30;
    int begins = -1;
    if (loudest > 0) {
        std::vector<double> before(e.begin(), e.begin() + loudest);
        std::nth_element(before.begin(), before.begin() + loudest / 2, before.end());
        const double low = before[std::size_t(loudest / 2)] + floor;
        const double high = e[std::size_t(loudest)] + floor;
        if (high >= kPartRise * low) {
            const double halfway = std::sqrt(low * high);
            begins = loudest;
            while (begins > 0 && e[std::size_t(begins - 1)] + floor >= halfway) --begins;
        }
    }
    const std::int64_t centre = static_cast<std::int64_t>(hop * hop_samples) - hop_samples / 2;
    std::int64_t sample = centre;
    if (begins >= 0) {
        const std::int64_t found = (first + begins / static_cast<int>(kHopParts)) * hop_samples +
                                   hop_part(hop_samples, static_cast<unsigned>(begins) % kHopParts);
        // A rise far from the window's is another sound's.
        if (std::llabs(found - centre) <= std::int64_t(hop_samples) * 3 / 2) sample = found;
    }
    const std::uint64_t clipped = static_cast<std::uint64_t>(std::max<std::int64_t>(0, sample));
    return samples == 0 ? 0 : std::min(clipped, samples - 1);
}

Onset onset_at(std::uint64_t sample, const FrameClock& clock) {
    Onset onset;
    onset.sample = sample;
    const std::uint64_t rate = clock.sample_rate;
    const std::uint64_t ms = (sample * 1000 + rate / 2) / rate;
    onset.seconds = double(ms) / 1000.0;
    std::uint64_t mul, div;
    clock.ratio(mul, div);
    // floor(ms / 1000 * rate * mul / div), exactly.
    onset.frame = (div == 0 ? 0 : mul_div_floor(ms * rate, mul, div) / 1000) + 1;
    return onset;
}

bool find_onsets(SampleReader& reader, const FrameClock& clock, unsigned threads,
                 std::uint32_t chunk_hops, OnsetReport& report, std::string& error,
                 const std::function<void()>& hops_done) {
    error.clear();
    report = OnsetReport();
    const std::uint32_t rate = reader.sample_rate();
    OnsetPass pass(rate, reader.sample_frames());
    ReaderRun run;
    run.records = pass.hops;
    run.width = static_cast<std::uint32_t>(pass.novelty.width());
    run.chunk_records = chunk_hops_for(run.records, chunk_hops, threads);
    run.threads = threads;
    const MakeProducer make = [rate](SampleReader& original, std::unique_ptr<SampleReader> copy) {
        return std::make_unique<NoveltyProducer>(original, std::move(copy), rate);
    };
    if (!run_over_reader(reader, run, make, pass.sink, error)) return false;
    if (hops_done) hops_done();
    report = pass.report(clock, threads);
    return true;
}

struct OnsetFeed::State {
    State(std::uint32_t rate, std::uint64_t samples)
        : pass(rate, samples),
          window(pass.novelty.window()),
          hop(pass.novelty.hop()),
          row(pass.novelty.width()),
          held(window / 2, 0.0),
          held_from(-static_cast<std::int64_t>(window / 2)) {}

    std::int64_t start_of(std::uint64_t h) const {
        return static_cast<std::int64_t>(h * hop) - window / 2;
    }
    std::int64_t held_end() const { return held_from + static_cast<std::int64_t>(held.size()); }
    // The row of the next hop from its window's samples.
    void row_of(const double* samples) {
        pass.novelty.next(samples, row.data());
        pass.sink.take(next, row.data());
        ++next;
    }

    // Rows for every hop whose window the samples held reach to the end (or, with `all`,
    // whose window begins in the recording, the samples after its end 0.0).
    void rows(bool all) {
        while (next < pass.hops) {
            const std::int64_t start = start_of(next);
            const std::int64_t end = start + static_cast<std::int64_t>(window);
            if (end > held_end()) {
                if (!all) break;
                held.resize(held.size() + static_cast<std::size_t>(end - held_end()), 0.0);
            }
            row_of(held.data() + (start - held_from));
        }
        // Drops the samples no later window reaches, now and then.
        const std::int64_t drop = start_of(next) - held_from;
        if (drop >= static_cast<std::int64_t>(kDropAfter)) {
            held.erase(held.begin(), held.begin() + drop);
            held_from = start_of(next);
        }
    }

    // A piece of at least kLong frames: the windows that begin before it from the samples
    // held and its first window's worth, those inside it straight from it; then only the
    // samples the next windows begin with are held.
    void take_long(const double* piece, std::size_t count) {
        const std::int64_t from = held_end(), end = from + static_cast<std::int64_t>(count);
        held.insert(held.end(), piece, piece + window);
        while (next < pass.hops && start_of(next) < from)
            row_of(held.data() + (start_of(next) - held_from));
        while (next < pass.hops && start_of(next) + static_cast<std::int64_t>(window) <= end)
            row_of(piece + (start_of(next) - from));
        const std::int64_t keep = next < pass.hops ? std::min(end, start_of(next)) : end;
        held.assign(piece + (keep - from), piece + count);
        held_from = keep;
    }

    static constexpr std::size_t kDropAfter = 16 * 1024;
    static constexpr std::size_t kLong = 4096;
    OnsetPass pass;
    const std::uint32_t window, hop;
    std::vector<float> row;
    std::vector<double> held;  // the samples from held_from on, 0.0 before the first
    std::int64_t held_from;
    std::uint64_t next = 0;  // the next hop to compute
};

OnsetFeed::OnsetFeed(std::uint32_t sample_rate, std::uint64_t samples)
    : state_(std::make_unique<State>(sample_rate, samples)) {}

OnsetFeed::~OnsetFeed() = default;

void OnsetFeed::take(const double* samples, std::size_t count) {
    if (count >= State::kLong && count >= state_->window) {
        state_->take_long(samples, count);
        return;
    }
    state_->held.insert(state_->held.end(), samples, samples + count);
    state_->rows(false);
}

OnsetReport OnsetFeed::finish(const FrameClock& clock, unsigned threads) {
    state_->rows(true);
    return state_->pass.report(clock, threads);
}

OnsetReport onset_report(const std::vector<OnsetPeak>& peaks,
                         const std::vector<std::uint64_t>& samples, const FrameClock& clock) {
    OnsetReport report;
    float strongest = 0.0f;
    for (const OnsetPeak& peak : peaks) strongest = std::max(strongest, peak.strength);
    for (std::size_t i = 0; i < peaks.size() && i < samples.size(); ++i) {
        Onset onset = onset_at(samples[i], clock);
        onset.strength = strongest > 0.0f ? double(peaks[i].strength) / strongest : 0.0;
        if (!report.onsets.empty() && report.onsets.back().sample >= onset.sample) continue;
        report.onsets.push_back(onset);
    }
    return report;
}

void add_beats(const BeatTrack& track, const FrameClock& clock, OnsetReport& report) {
    report.beats.clear();
    report.tempo_bpm = track.tempo_bpm;
    report.meter = track.meter;
    for (std::size_t i = 0; i < track.seconds.size(); ++i) {
        const double exact = track.seconds[i] * clock.sample_rate;
        const Onset at =
            onset_at(static_cast<std::uint64_t>(std::llround(std::max(0.0, exact))), clock);
        Beat beat;
        beat.frame = at.frame;
        beat.seconds = at.seconds;
        beat.bar = track.bar[i];
        beat.beat = track.beat[i];
        report.beats.push_back(beat);
    }
}
