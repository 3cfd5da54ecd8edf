#include "run_analysis.h"

#include <cstdint>
#include <memory>

#include "classic_analysis.h"
#include "frame_clock.h"
#include "mixed_reader.h"
#include "music_analysis.h"
#include "onset_novelty.h"
#include "pass_beside.h"
#include "progress_meter.h"

namespace {

constexpr std::uint32_t kOnsetChunkHops = 4096;  // about 24 s at 44.1 kHz

// The onsets and beats of a run: a pass of their own over the whole recording, whatever the
// levels.
bool find_run_onsets(SampleReader& reader, const RunSettings& settings,
                     const AnalysisOptions& options, OnsetReport& report, std::string& error) {
    if (reader.values_per_frame() > 1) {
        // The onsets of the channels' mix, as a reader of the mix gives it.
        MixedReader mixed(reader);
        return find_run_onsets(mixed, settings, options, report, error);
    }
    const FrameClock clock = settings.clock(reader.sample_rate());
    const std::uint64_t hops = onset_hops(reader.sample_frames(), reader.sample_rate());
    // A hop's transform is about as large as a record's.
    const unsigned threads = analysis_threads(options, hops);
    return find_onsets(reader, clock, threads, kOnsetChunkHops, report, error);
}

// The onsets beside the records when the run may take every core (a cap keeps them after),
// and the samples are read, not decoded in order (one decoding shared by two passes at
// different places would hold the samples between them).
std::unique_ptr<PassBeside> onsets_beside(SampleReader& reader, const RunSettings& settings,
                                          const AnalysisOptions& options, OnsetReport& report) {
    if (options.threads != 0 || options.thread_cap != 0 || available_cores() < 2 ||
        reader.decoded_in_order())
        return nullptr;
    auto beside = std::make_unique<PassBeside>(
        reader, [&settings, &options, &report](SampleReader& copy, std::string& error) {
            return find_run_onsets(copy, settings, options, report, error);
        });
    if (!beside->started()) return nullptr;
    return beside;
}

}  // namespace

bool analyse_run(SampleReader& reader, const RunSettings& settings, AnalysisOptions options,
                 RunOutputs& outputs, OnsetReport& report, std::string& error) {
    const FrameRate rate = settings.clock(reader.sample_rate()).rate();
    RecordRows rows(outputs.format(), rate.num, rate.den);
    if (outputs.format() != RecordFormat::Text) options.rows = &rows;
    if (settings.levels == Levels::Music) rows.keep_levels();
    BandState bands;
    const bool wants_onsets = outputs.wants_onsets() || outputs.wants_beats();
    const std::unique_ptr<PassBeside> beside =
        wants_onsets ? onsets_beside(reader, settings, options, report) : nullptr;
    bool analysed;
    {
        ProgressMeter meter;
        const ProgressFn progress = [&meter](std::uint64_t done, std::uint64_t total) {
            meter.update(done, total);
        };
        analysed =
            settings.levels == Levels::Music
                ? analyse_music(reader, settings, outputs.data(), bands, error, options, progress)
                : analyse_recording(reader, settings, outputs.data(), bands, error, options,
                                    progress);
    }
    if (analysed) outputs.add_json_member(rows.level_member());
    if (beside) {
        std::string onsets_error;
        const bool found = beside->wait(onsets_error);
        if (!analysed) return false;
        if (!found) error = onsets_error;
        return found;
    }
    if (!analysed) return false;
    if (wants_onsets) return find_run_onsets(reader, settings, options, report, error);
    return true;
}
