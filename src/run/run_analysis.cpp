#include "run_analysis.h"

#include <cstdint>
#include <functional>
#include <memory>

#include "classic_analysis.h"
#include "frame_clock.h"
#include "mixed_reader.h"
#include "music_analysis.h"
#include "onset_novelty.h"
#include "pass_beside.h"
#include "progress_meter.h"
#include "sample_tee.h"

namespace {

constexpr std::uint32_t kOnsetChunkHops = 4096;  // about 24 s at 44.1 kHz

// The onsets and beats of a run: a pass of their own over the whole recording, whatever the
// levels.
bool find_run_onsets(SampleReader& reader, const RunSettings& settings,
                     const AnalysisOptions& options, OnsetReport& report, std::string& error,
                     const std::function<void()>& hops_done = nullptr) {
    if (reader.values_per_frame() > 1) {
        // The onsets of the channels' mix, as a reader of the mix gives it.
        MixedReader mixed(reader);
        return find_run_onsets(mixed, settings, options, report, error, hops_done);
    }
    const FrameClock clock = settings.clock(reader.sample_rate());
    const std::uint64_t hops = onset_hops(reader.sample_frames(), reader.sample_rate());
    // A hop's transform is about as large as a record's.
    const unsigned threads = analysis_threads(options, hops);
    return find_onsets(reader, clock, threads, kOnsetChunkHops, report, error, hops_done);
}

// The onsets beside the records when the run may take every core (a cap keeps them after),
// and the samples are read, not decoded in order (one decoding shared by two passes at
// different places would hold the samples between them). The records wait for the onsets'
// hops, which take every core, and run beside the beat tracker, which takes fewer.
std::unique_ptr<PassBeside> onsets_beside(SampleReader& reader, const RunSettings& settings,
                                          const AnalysisOptions& options, OnsetReport& report) {
    if (options.threads != 0 || options.thread_cap != 0 || available_cores() < 2 ||
        reader.decoded_in_order())
        return nullptr;
    auto beside = std::make_unique<PassBeside>(
        reader, [&settings, &options, &report](SampleReader& copy, std::string& error,
                                               const PassBeside::Ready& ready) {
            return find_run_onsets(copy, settings, options, report, error, ready);
        });
    if (!beside->started()) return nullptr;
    return beside;
}

// The records of a run, by the music loop or the classic loop, under a progress meter.
bool analyse_records(SampleReader& reader, const RunSettings& settings,
                     const AnalysisOptions& options, RunOutputs& outputs, std::string& error) {
    BandState bands;
    ProgressMeter meter;
    const ProgressFn progress = [&meter](std::uint64_t done, std::uint64_t total) {
        meter.update(done, total);
    };
    return settings.levels == Levels::Music
               ? analyse_music(reader, settings, outputs.data(), bands, error, options, progress)
               : analyse_recording(reader, settings, outputs.data(), bands, error, options,
                                   progress);
}

// Whether the records are read by one reader in order: on one thread, or from a song decoded
// in order. (A run of one thread for the hops has one for the records, which are fewer.)
bool records_in_order(const SampleReader& reader, const AnalysisOptions& options) {
    const std::uint64_t hops = onset_hops(reader.sample_frames(), reader.sample_rate());
    return reader.decoded_in_order() || analysis_threads(options, hops) == 1;
}

// The records, and the onsets from the samples the records' reads pass: read once for both.
bool analyse_fed(SampleReader& reader, const RunSettings& settings, const AnalysisOptions& options,
                 RunOutputs& outputs, OnsetReport& report, std::string& error) {
    OnsetFeed feed(reader.sample_rate(), reader.sample_frames());
    SampleTee tee(reader,
                  [&feed](const double* samples, std::size_t count) { feed.take(samples, count); });
    if (!analyse_records(tee, settings, options, outputs, error)) return false;
    if (!tee.finish()) {
        error = reader.failed() ? reader.error() : "Error: the input file cannot be read.";
        return false;
    }
    const std::uint64_t hops = onset_hops(reader.sample_frames(), reader.sample_rate());
    report = feed.finish(settings.clock(reader.sample_rate()), analysis_threads(options, hops));
    return true;
}

// The records and, when the run writes them, the onsets: read once for both where the records
// are read in order, else by a pass of their own beside the records or after them.
bool analyse_records_and_onsets(SampleReader& reader, const RunSettings& settings,
                                const AnalysisOptions& options, RunOutputs& outputs,
                                OnsetReport& report, std::string& error) {
    const bool wants_onsets = outputs.wants_onsets() || outputs.wants_beats();
    if (!wants_onsets) return analyse_records(reader, settings, options, outputs, error);
    const std::unique_ptr<PassBeside> beside = onsets_beside(reader, settings, options, report);
    if (!beside && records_in_order(reader, options))
        return analyse_fed(reader, settings, options, outputs, report, error);
    if (beside) beside->wait_ready();
    const bool analysed = analyse_records(reader, settings, options, outputs, error);
    if (beside) {
        std::string onsets_error;
        const bool found = beside->wait(onsets_error);
        if (!analysed) return false;
        if (!found) error = onsets_error;
        return found;
    }
    if (!analysed) return false;
    return find_run_onsets(reader, settings, options, report, error);
}

}  // namespace

bool analyse_run(SampleReader& reader, const RunSettings& settings, AnalysisOptions options,
                 RunOutputs& outputs, OnsetReport& report, std::string& error) {
    const FrameRate rate = settings.clock(reader.sample_rate()).rate();
    RecordRows rows(outputs.format(), rate.num, rate.den);
    if (outputs.format() != RecordFormat::Text) options.rows = &rows;
    if (settings.levels == Levels::Music) rows.keep_levels();
    if (!analyse_records_and_onsets(reader, settings, options, outputs, report, error))
        return false;
    outputs.add_json_member(rows.level_member());
    return true;
}
