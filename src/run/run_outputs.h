// What a run writes: the data file in its format (JSON staged beside its target), the onset
// file and the beat file (staged, staged_file.h). Both start before the analysis, after the checks
// that no output is the recording; both are published together after it, the onset file first, so
// that a failure before the end leaves each as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data_file.h"
#include "onsets.h"
#include "record_formats.h"
#include "settings.h"
#include "staged_file.h"

class RunOutputs {
public:
    // The files of `settings`: its output in its format and its onset file; its input is
    // the recording's name, which no output may be.
    explicit RunOutputs(const RunSettings& settings);

    // The checks, then the onset file, then the data file: an empty line, its first line end
    // in the text format. False with the line in error().
    bool start();
    // The data file's first lines after the start: the header line, the CSV header row, or the
    // JSON object's description of the run.
    // `channels`: the recording's.
    bool write_head(const RunSettings& settings, std::uint32_t sample_rate, std::uint64_t frames,
                    unsigned channels = 1);

    DataFile& data() { return json_ ? json_->file() : plain_; }
    RecordFormat format() const { return settings_.format; }
    bool wants_onsets() const { return onsets_.has_value(); }
    bool wants_beats() const { return beats_.has_value(); }

    // The onsets into the onset file and the JSON document, the JSON document's end, then
    // both files onto their targets.
    bool publish(const RunSettings& settings, const OnsetReport& report);
    // A member of the JSON document after its records ("" for none; each as json_tail takes it).
    void add_json_member(const std::string& member) { members_ += member; }
    const std::string& error() const { return error_; }

private:
    bool check_names();
    bool failed(const std::string& line);

    const RunSettings settings_;
    std::optional<StagedFile> json_;
    std::optional<StagedFile> onsets_;
    std::optional<StagedFile> beats_;
    DataFile plain_;
    std::string members_;
    std::string error_;
};
