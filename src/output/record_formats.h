// The data file's other forms, for scripts: CSV and JSON.
//
// CSV: a header row "frame,time_s,band_1_LO_HIhz,...", then one row per record: the frame
// (from 1), the time the frame starts in seconds, and the band values. JSON: one object that
// describes the run and holds the records as arrays of band values, one record per line.
// The band values are those of the data file's record lines. Music levels add each frame's
// level: CSV's last column, JSON's "level" array after the records; with --channels=each
// every channel has its bands and level (RowLayout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record_format.h"

// The values of a record: `groups` groups of `bands` band values, each followed by its
// level when `level`; per_channel: a group per channel (--channels=each), named "chN_" in
// CSV and an array each in JSON, even for one channel.
struct RowLayout {
    int bands = 0;
    int groups = 1;
    bool level = false;
    bool per_channel = false;

    int group_width() const { return bands + (level ? 1 : 0); }
    int width() const { return groups * group_width(); }
};

// What the JSON object says of the run, before its records.
struct RecordsHead {
    std::string version;          // the program's
    std::string levels;           // "classic" or "music"
    std::string scale;            // classic levels: "squared", "amplitude" or "decibels"
    std::uint64_t rate_num = 25;  // frames per second, a reduced ratio
    std::uint64_t rate_den = 1;
    std::uint32_t sample_rate = 0;  // of the recording
    // Sample frames the analysis started into the recording (negative: frames of silence
    // before it); named only when not 0.
    std::int64_t skip_samples = 0;
    int band_count = 0;
    std::vector<double> band_edges_hz;  // band_count + 1 edges; empty: none known (null)
    // The --channels word ("left", "right", "each"); empty for the mix (then not named).
    std::string channels;
    unsigned channel_count = 0;     // named with "each": the recording's channels
    float feedback = 0.0f;          // the peak follower's fall per frame; 0 for off
    std::uint64_t frame_count = 0;  // the data file header's frame count
};

// The CSV header row: "frame,time_s", then each band named with its edges in whole Hz
// ("band_1_40_61hz"); `edges_hz` holds the band count + 1 edges.
std::string csv_header(const std::vector<double>& edges_hz);
// The same for `layout`: each group's bands ("ch2_band_1_40_61hz" per channel), then its
// "level" ("ch2_level").
std::string csv_header(const std::vector<double>& edges_hz, const RowLayout& layout);
std::string json_head(const RecordsHead& head);
// Closes the records array, adds `members` (each ",\n  \"name\": value"), closes the object.
std::string json_tail(const std::string& members = "");

constexpr int kMaxRowValues = 64;
// Room for the longest row: frame, time and kMaxRowValues 32-bit values with their separators.
constexpr std::size_t kMaxRowSize = 64 + kMaxRowValues * 13;

// The rows of the records in CSV or JSON.
class RecordRows {
public:
    RecordRows(RecordFormat format, std::uint64_t rate_num, std::uint64_t rate_den)
        : format_(format), rate_num_(rate_num), rate_den_(rate_den) {}

    // The row of record `record` (from 0) with values[0 .. count - 1] (count at most
    // kMaxRowValues) into out, which holds kMaxRowSize characters; returns its length. A
    // JSON row starts with the line end (and comma) that separates it from what comes before.
    std::size_t write(std::uint64_t record, const std::int32_t* values, int count, char* out) const;
    // The row of record `record` with values laid out as `layout` says, appended to out. A
    // JSON row holds the bands (an array per channel with per_channel); its levels are kept
    // for level_member().
    void append(std::uint64_t record, const std::int32_t* values, const RowLayout& layout,
                std::string& out);
    // The JSON document names the levels (music levels), even when there is no record.
    void keep_levels() { keeps_levels_ = true; }
    // ",\n  \"level\": [...]", the levels kept by append (an array per record with
    // per_channel), or "" without keep_levels().
    std::string level_member() const;

private:
    RecordFormat format_;
    std::uint64_t rate_num_;
    std::uint64_t rate_den_;
    std::string levels_;  // the kept levels' text, each after ", " (the first after "")
    bool keeps_levels_ = false;
    bool kept_ = false;  // some level is in levels_
};

// The time frame record + 1 starts at, record * den / num seconds, the double nearest to it
// (for every record whose product with den stays below 2^53).
double frame_start_seconds(std::uint64_t record, std::uint64_t rate_num, std::uint64_t rate_den);

// A double as the shortest text that reads back as the same double ("0.04", "29.97002997002997",
// "25"); NaN and infinities, which JSON lacks, as null.
std::string json_number(double value);
