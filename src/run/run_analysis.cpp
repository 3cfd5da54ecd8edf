#include "run_analysis.h"

#include <cstdint>

#include "classic_analysis.h"
#include "frame_clock.h"
#include "music_analysis.h"
#include "onset_novelty.h"
#include "progress_meter.h"

namespace {

constexpr std::uint32_t kOnsetChunkHops = 4096;  // about 24 s at 44.1 kHz

// The onsets and beats of a run: a pass of their own over the whole recording, whatever the
// levels.
bool find_run_onsets(SampleReader& reader, const RunSettings& settings,
                     const AnalysisOptions& options, OnsetReport& report, std::string& error) {
    const FrameClock clock = settings.clock(reader.sample_rate());
    const std::uint64_t hops = onset_hops(reader.sample_frames(), reader.sample_rate());
    // A hop's transform is about as large as a record's.
    const unsigned threads = analysis_threads(options, hops);
    return find_onsets(reader, clock, threads, kOnsetChunkHops, report, error);
}

}  // namespace

bool analyse_run(SampleReader& reader, const RunSettings& settings, AnalysisOptions options,
                 RunOutputs& outputs, OnsetReport& report, std::string& error) {
    const FrameRate rate = settings.clock(reader.sample_rate()).rate();
    const RecordRows rows(outputs.format(), rate.num, rate.den);
    if (outputs.format() != RecordFormat::Text) options.rows = &rows;
    BandState bands;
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
    if (!analysed) return false;
    if (outputs.wants_onsets() || outputs.wants_beats())
        return find_run_onsets(reader, settings, options, report, error);
    return true;
}
