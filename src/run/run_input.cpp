/*
 * Opens a run's recording after echoing its settings, and hands back a reader that starts past the
 * skip. The plan picks the form of the echo and the channels asked of wavefilein. Limits that
 * depend on the recording, its channel count and its length, are tested on the opened reader,
 * before a non-zero skip wraps it in a ShiftedReader.
 */
#include "run_input.h"

#include <cstdint>
#include <utility>

#include "INOUT.h"
#include "run_console.h"
#include "shifted_reader.h"

namespace {

// The error line of a skip that leaves no sample frame of a recording that has some, else "".
std::string skip_problem(const RunPlan& plan, const SampleReader& reader) {
    // The sign is tested before the cast, which would turn a negative skip into a huge count. A
    // skip of 999 in 1000 frames passes and leaves one; 1000 is refused.
    const std::uint64_t frames = reader.sample_frames();
    if (plan.settings.skip <= 0 || frames == 0 ||
        static_cast<std::uint64_t>(plan.settings.skip) < frames)
        return "";
    return "Error: --skip=" + std::to_string(plan.settings.skip) +
           " leaves nothing of the input file " + plan.settings.input + " (" +
           std::to_string(frames) + (frames == 1 ? " sample frame)." : " sample frames).");
}

// The error line of --channels=each on a recording of more channels than it writes, else "".
std::string channels_problem(const RunPlan& plan, const SampleReader& reader) {
    if (plan.settings.channels != Channels::Each || reader.channels() <= kMaxEachChannels)
        return "";
    return "Error: --channels=each writes at most " + std::to_string(kMaxEachChannels) +
           " channels; the input file " + plan.settings.input + " has " +
           std::to_string(reader.channels()) + ".";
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

// The channels the readers deliver: music levels that mix by power take every channel.
ChannelPick channel_pick(const RunSettings& settings) {
    switch (settings.channels) {
        case Channels::Left: return ChannelPick::one(0);
        case Channels::Right: return ChannelPick::one(1);
        case Channels::Each: return ChannelPick::all();
        case Channels::Mix: break;
    }
    // Classic levels get the mix even when power_mix is set.
    const bool power = settings.levels == Levels::Music && settings.power_mix;
    return power ? ChannelPick::all() : ChannelPick::mix();
}

}  // namespace

bool open_run_input(const RunPlan& plan, std::unique_ptr<SampleReader>& reader,
                    std::string& error) {
    // A failed open returns with this still empty, so the clearing must come first.
    error.clear();
    echo_settings(plan);
    const bool opened =
        wavefilein(plan.settings.input.c_str(), reader, plan.inputs, channel_pick(plan.settings));
    note_console();
    if (!opened) return false;
    error = channels_problem(plan, *reader);
    if (!error.empty()) return false;
    if (plan.settings.skip == 0) return true;
    error = skip_problem(plan, *reader);
    if (!error.empty()) return false;
    // The wrapper takes ownership of the opened reader. A negative skip would reach this point
    // too, since only zero returns early and skip_problem lets it pass.
    reader = std::make_unique<ShiftedReader>(std::move(reader), plan.settings.skip);
    if (!reader->failed()) return true;
    error = reader->error();
    return false;
}
