#include "run_outputs.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "INOUT.h"
#include "frame_rate.h"
#include "onset_file.h"
#include "records_head.h"
#include "usage.h"
#include "utf16_text.h"

namespace {

// Whether two names lead to the same file, or would once the file exists.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(file_path(a), file_path(b), ec)) return true;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(file_path(a), ec);
    if (ec) return false;
    const std::filesystem::path pb = std::filesystem::weakly_canonical(file_path(b), ec);
    return !ec && pa == pb;
}

bool is_input(const std::string& input, const std::string& name) {
    std::error_code ec;
    return std::filesystem::equivalent(file_path(input), file_path(name), ec);
}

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
}

bool RunOutputs::failed(const std::string& line) {
    error_ = line;
    return false;
}

// A data file that is the recording (a link to it) would be emptied before it is read; an
// onset file that is either would be replaced.
bool RunOutputs::check_names() {
    for (const std::string& name : {settings_.output, data().path()}) {
        if (name == kStandardOutput) continue;
        if (is_input(settings_.input, name))
            return failed("Error: the output file " + name + " is the input file.");
    }
    if (!onsets_) return true;
    if (same_file(settings_.onsets, settings_.input))
        return failed("Error: the onset file " + settings_.onsets + " is the input file.");
    if (same_file(settings_.onsets, settings_.output))
        return failed("Error: the onset file " + settings_.onsets + " is the output file.");
    return true;
}

bool RunOutputs::start() {
    if (!check_names()) return false;
    if (onsets_ && !onsets_->start("")) return failed(onsets_->error());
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
                            std::uint64_t frames) {
    DataFile& file = data();
    switch (settings_.format) {
        case RecordFormat::Csv: file.add(csv_header(settings.band_count())); break;
        case RecordFormat::Json:
            file.add(json_head(records_head(settings, sample_rate, frames, program_version())));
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
        file.add(json_tail(onsets_ ? onset_json_members(report) : ""));
        if (!file.commit()) return failed(file.error());
    }
    if (onsets_) {
        onsets_->file().add(onset_file_text(report, onset_fps(settings)));
        if (!onsets_->file().commit() || !onsets_->publish()) return failed(onsets_->error());
    }
    if (json_ && !json_->publish()) return failed(json_->error());
    return true;
}
