/*
 * Builds the RunPlan of a parsed command line. The classic plan takes its settings from the
 * numbers and leaves options_echo empty; the other copies the options' settings and prepares its
 * echo as text.
 */
#include "run_plan.h"

#include "console_text.h"
#include "pages.h"
#include "run_summary.h"

RunPlan classic_plan(const CommandLine& line) {
    RunPlan plan;
    plan.settings = settings_from_arguments(line.numbers.data());
    plan.outputs_first = true;
    plan.classic = true;
    plan.notice = progress_notice();
    return plan;
}

RunPlan options_plan(const CommandLine& line) {
    const RunSettings& options = line.settings;
    RunPlan plan;
    plan.settings = options;
    plan.inputs = Inputs::Recordings;
    // The names are shown with their control characters masked, as in the error lines.
    RunSettings shown = options;
    shown.input = printable(options.input);
    shown.output = printable(options.output);
    shown.onsets = printable(options.onsets);
    shown.beats = printable(options.beats);
    plan.options_echo = run_echo(shown);
    // Compared on the name as given, since shown holds the masked one.
    const bool to_stdout = options.output == kStandardOutput;
    plan.notice = progress_notice(shown.input, to_stdout ? "standard output" : shown.output);
    return plan;
}
