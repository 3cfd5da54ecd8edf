/*
 * Takes a run through its steps in order, each returning early with an exit status when it fails,
 * so a later step can rely on the earlier ones. Opening steps report through Stop, where an empty
 * value means go on; the rest return false and leave an error line for fail_run.
 */
#include "run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame_clock.h"
#include "run_analysis.h"
#include "run_console.h"
#include "run_input.h"
#include "run_outputs.h"
#include "run_summary.h"

namespace {

// The exit status of a run that a step ends; nothing while the run goes on.
using Stop = std::optional<int>;

// An input step may end the run without an error line, which is not reported as a failure.
Stop stopped(const std::string& error_line) {
    return error_line.empty() ? finish_run(false) : fail_run(error_line);
}

Stop open_input(const RunPlan& plan, std::unique_ptr<SampleReader>& reader) {
    std::string error;
    if (open_run_input(plan, reader, error)) return std::nullopt;
    return stopped(error);
}

Stop start_outputs(RunOutputs& outputs) {
    if (outputs.start()) return std::nullopt;
    return fail_run(outputs.error());
}

// The one place where the order of the runs differs.
Stop open_and_start(const RunPlan& plan, std::unique_ptr<SampleReader>& reader,
                    RunOutputs& outputs) {
    // The order decides which fault is reported when both steps would fail, and the second step is
    // not tried after the first stops.
    if (plan.outputs_first) {
        if (const Stop stop = start_outputs(outputs)) return stop;
        return open_input(plan, reader);
    }
    if (const Stop stop = open_input(plan, reader)) return stop;
    return start_outputs(outputs);
}

}  // namespace

int run(const RunPlan& plan, const AnalysisOptions& analysis) {
    RunOutputs outputs(plan.settings);
    std::unique_ptr<SampleReader> reader;
    // From here on reader is used without a null check.
    if (const Stop stop = open_and_start(plan, reader, outputs)) return *stop;

    const RunSettings& settings = plan.settings;
    const std::uint32_t sample_rate = reader->sample_rate();
    const std::uint64_t frames = settings.clock(sample_rate).frames_in(reader->sample_frames());
    print_frame_count(frames);
    if (!outputs.write_head(settings, sample_rate, frames, reader->channels()))
        return fail_run(outputs.error());
    console_print(plan.notice);
    // Flushed so that these lines show before the long analysis begins.
    flush_console();

    OnsetReport report;
    std::string error;
    if (!analyse_run(*reader, settings, analysis, outputs, report, error)) return fail_run(error);
    // Reached only after a complete analysis, so a failed one publishes nothing.
    if (!outputs.publish(settings, report)) return fail_run(outputs.error());
    if (plan.classic) return finish_run(true);
    // The cast keeps fractions: 66150 frames at 44100 give 1.5 seconds, not 1.
    const double seconds = sample_rate == 0 ? 0.0 : double(reader->sample_frames()) / sample_rate;
    return finish_run(true, closing_line(settings, frames, seconds));
}
