#include "run_outputs.h"

#include <utility>
#include <vector>

#include "INOUT.h"
#include "frame_rate.h"
#include "interruption.h"
#include "onset_file.h"
#include "output_names.h"
#include "records_head.h"
#include "usage.h"
#include "utf16_text.h"

namespace {

// The frame rate of the run as the onset file names it.
std::string onset_fps(const RunSettings& settings) {
    if (settings.fps.given()) return frame_rate_text(settings.fps);
    return settings.video == VideoTiming::Ntsc ? "29.97" : "25";
}

}  // namespace

RunOutputs::RunOutputs(const RunSettings& settings)
    : settings_(settings), plain_(settings_.output) {
    if (settings_.format == RecordFormat::Json) json_.emplace(settings_.output, "the output file");
    if (!settings_.onsets.empty()) onsets_.emplace(settings_.onsets, "the onset file");
    if (!settings_.beats.empty()) beats_.emplace(settings_.beats, "the beat file");
}

bool RunOutputs::failed(const std::string& line) {
    error_ = line;
    return false;
}

// An output that is the recording would be emptied before it is read; one that is another
// output would be replaced by it. Refused before any is touched.
bool RunOutputs::check_names() {
    const std::vector<NamedOutput> outputs = {{"the output file", settings_.output},
                                              {"the onset file", settings_.onsets},
                                              {"the beat file", settings_.beats}};
    // Standard output is no file of the folder, and takes one of them at most.
    std::vector<NamedOutput> files;
    std::string piped;
    for (const NamedOutput& output : outputs) {
        if (output.name != kStandardOutput) {
            files.push_back(output);
        } else if (piped.empty()) {
            piped = output.role;
        } else {
            return failed("Error: " + piped + " and " + output.role +
                          " both go to standard output (-); give one of them a file name.");
        }
    }
    const std::string clash = name_clash(settings_.input, files);
    return clash.empty() || failed(clash);
}

bool RunOutputs::start() {
    if (!check_names()) return false;
    if (onsets_ && !onsets_->start("")) return failed(onsets_->error());
    if (beats_ && !beats_->start("")) return failed(beats_->error());
    bool started;
    // CSV and JSON begin with their own first line, not the text form's empty one.
    if (json_)
        started = json_->start("");
    else
        started = settings_.format == RecordFormat::Text ? fileout(plain_, 0.0, kStartFile)
                                                         : plain_.start("");
    if (!started) return failed(json_ ? json_->error() : plain_.error());
    return true;
}

bool RunOutputs::write_head(const RunSettings& settings, std::uint32_t sample_rate,
                            std::uint64_t frames, unsigned channels) {
    DataFile& file = data();
    switch (settings_.format) {
        case RecordFormat::Csv:
            file.add(
                csv_header(band_edges_hz(settings, sample_rate), row_layout(settings, channels)));
            break;
        case RecordFormat::Json:
            file.add(json_head(
                records_head(settings, sample_rate, frames, program_version(), channels)));
            break;
        case RecordFormat::Text:
            if (!print_INFO(file, frames)) return failed(file.error());
            return true;
    }
    return file.commit() || failed(file.error());
}

bool RunOutputs::publish(const RunSettings& settings, const OnsetReport& report) {
    DataFile& file = data();
    if (json_) {
        const bool any = onsets_ || beats_;
        file.add(json_tail(
            members_ +
            (any ? onset_json_members(report, onsets_.has_value(), beats_.has_value()) : "")));
        if (!file.commit()) return failed(file.error());
    }
    if (onsets_) {
        onsets_->file().add(onset_file_text(report, onset_fps(settings)));
        if (!onsets_->file().commit()) return failed(onsets_->error());
    }
    if (beats_) {
        beats_->file().add(beat_file_text(report, onset_fps(settings)));
        if (!beats_->file().commit()) return failed(beats_->error());
    }
    // The moves are one step: a signal until it begins ends the run with nothing moved (the
    // last record written, every file whole), one during it is caught on a completed run.
    const HeldInterruptions held;
    if (const int signal = interruption()) return failed(interruption_line(signal));
    if (onsets_ && !onsets_->publish()) return failed(onsets_->error());
    if (beats_ && !beats_->publish()) return failed(beats_->error());
    if (json_ && !json_->publish()) return failed(json_->error());
    return true;
}
