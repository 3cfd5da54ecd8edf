#include "run_input.h"

#include <cstdint>
#include <utility>

#include "INOUT.h"
#include "run_console.h"
#include "shifted_reader.h"

namespace {

// The error line of a skip that leaves no sample frame of a recording that has some, else "".
std::string skip_problem(const RunPlan& plan, const SampleReader& reader) {
    const std::uint64_t frames = reader.sample_frames();
    if (plan.settings.skip <= 0 || frames == 0 ||
        static_cast<std::uint64_t>(plan.settings.skip) < frames)
        return "";
    return "Error: --skip=" + std::to_string(plan.settings.skip) +
           " leaves nothing of the input file " + plan.settings.input + " (" +
           std::to_string(frames) + (frames == 1 ? " sample frame)." : " sample frames).");
}

void echo_settings(const RunPlan& plan) {
    if (!plan.classic) {
        console_print(plan.options_echo);
        return;
    }
    const RunSettings& settings = plan.settings;
    print_COMS(static_cast<int>(settings.mode), settings.bins, static_cast<int>(settings.video),
               feedback_display(settings.Delay));
    note_console();
}

}  // namespace

bool open_run_input(const RunPlan& plan, std::unique_ptr<SampleReader>& reader,
                    std::string& error) {
    error.clear();
    echo_settings(plan);
    const bool opened = wavefilein(plan.settings.input.c_str(), reader, plan.inputs);
    note_console();
    if (!opened) return false;
    if (plan.settings.skip == 0) return true;
    error = skip_problem(plan, *reader);
    if (!error.empty()) return false;
    reader = std::make_unique<ShiftedReader>(std::move(reader), plan.settings.skip);
    if (!reader->failed()) return true;
    error = reader->error();
    return false;
}
