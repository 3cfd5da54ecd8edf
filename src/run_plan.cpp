/*
 * Builds the RunPlan of a parsed command line, with the file names gathered in plan.outputs. The
 * classic plan fills in the default names; the plan with options copies them from the command
 * line.
 */
#include "run_plan.h"

#include "console_text.h"
#include "pages.h"

RunPlan classic_plan(const CommandLine& line) {
    RunPlan plan;
    plan.settings = settings_from_arguments(line.numbers.data());
    plan.outputs_first = true;
    plan.notice = progress_notice();
    plan.outputs.input = kDefaultInput;
    plan.outputs.output = kDefaultOutput;
    return plan;
}

RunPlan options_plan(const CommandLine& line) {
    const Options& options = line.options;
    RunPlan plan;
    plan.settings = settings_from_command_line(line);
    plan.input = options.input;
    plan.inputs = Inputs::Recordings;
    plan.skip = options.skip;
    // The names are shown with their control characters masked, as in the error lines.
    Options shown = options;
    shown.input = printable(options.input);
    shown.output = printable(options.output);
    plan.options_echo = options_echo(shown);
    plan.notice = progress_notice(shown.input, shown.output);
    // The names as given, not the masked ones: shown serves only the echo and the notice.
    plan.outputs.input = options.input;
    plan.outputs.output = options.output;
    plan.outputs.format = options.format;
    plan.outputs.onsets = options.onsets;
    return plan;
}
