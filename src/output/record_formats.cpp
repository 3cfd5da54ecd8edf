/*
 * Builds the CSV and JSON text of a run from its description and records. A CSV document is the
 * header and then the rows; a JSON document is json_head, which leaves the records array open, the
 * rows, and json_tail, which closes it. JSON rows bring their own separators, and only record 0
 * goes without a comma, so rows are made in order from 0. Levels cannot stand among the JSON
 * records, so append gathers them aside and level_member gives them as text for json_tail to add.
 */
#include "record_formats.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

char* put(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

// No error is looked at: the longest shortest-form double, such as -2.2250738585072014e-308, takes
// 24 characters and a 64-bit integer at most 20.
template <typename Number>
char* put_number(char* out, Number value) {
    // The buffers hold any 64-bit integer or shortest double.
    return std::to_chars(out, out + 32, value).ptr;
}

std::string number_text(std::uint64_t value) { return std::to_string(value); }

// Stays in float, because widening to double would show the float's rounding: 0.1f would come out
// as 0.10000000149011612 and not 0.1.
std::string shortest(float value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Each band's column name: its number and its edges in whole Hz, "band_1_40_61hz".
std::vector<std::string> band_names(const std::vector<double>& edges_hz) {
    std::vector<std::string> names;
    // Starts at 1 because a band needs the edge before it; no edges, or a single one, give no
    // names.
    for (std::size_t band = 1; band < edges_hz.size(); ++band) {
        names.push_back("band_" + std::to_string(band) + "_" +
                        std::to_string(std::llround(edges_hz[band - 1])) + "_" +
                        std::to_string(std::llround(edges_hz[band])) + "hz");
    }
    return names;
}

}  // namespace

std::string json_number(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

double frame_start_seconds(std::uint64_t record, std::uint64_t rate_num, std::uint64_t rate_den) {
    constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
    if (rate_num == 0) return 0.0;
    // Below 2^53 the product is exact as a double, so only the division rounds: record 3 at 25/1
    // gives 3 / 25 = 0.12. A zero rate_den is tested first, as it would divide by zero in the
    // bound.
    if (rate_den == 0 || record < kExact / rate_den) {
        return static_cast<double>(record * rate_den) / static_cast<double>(rate_num);
    }
    // Multiplied in floating point, since the integer product could wrap past 64 bits.
    return static_cast<double>(static_cast<long double>(record) * rate_den / rate_num);
}

std::string csv_header(const std::vector<double>& edges_hz) {
    RowLayout bands_alone;
    // Tested for empty first: size() - 1 is unsigned and would wrap.
    bands_alone.bands = static_cast<int>(edges_hz.empty() ? 0 : edges_hz.size() - 1);
    return csv_header(edges_hz, bands_alone);
}

std::string csv_header(const std::vector<double>& edges_hz, const RowLayout& layout) {
    // The names come from the edges, not from layout.bands, so the two must agree or the header
    // and the rows differ in their number of columns.
    const std::vector<std::string> names = band_names(edges_hz);
    std::string header = "frame,time_s";
    for (int g = 0; g < layout.groups; ++g) {
        const std::string prefix = layout.per_channel ? "ch" + std::to_string(g + 1) + "_" : "";
        for (const std::string& name : names) header += "," + prefix + name;
        if (layout.level) header += "," + prefix + "level";
    }
    return header + "\n";
}

std::string json_head(const RecordsHead& head) {
    std::string out = "{\n";
    auto field = [&out](const char* name, const std::string& value) {
        out += "  \"" + std::string(name) + "\": " + value + ",\n";
    };
    // The text goes in unescaped, so it must hold no quote, backslash or control character.
    auto word = [](const std::string& text) { return text.empty() ? "null" : '"' + text + '"'; };
    field("program", "\"korval\"");
    field("version", word(head.version));
    field("levels", word(head.levels));
    field("scale", word(head.scale));
    // 30000/1001 gives an fps of 29.97002997002997, and a rate_num of 0 gives 0.
    field("frame_rate",
          "{\"num\": " + number_text(head.rate_num) + ", \"den\": " + number_text(head.rate_den) +
              ", \"fps\": " +
              json_number(head.rate_num == 0 ? 0.0
                                             : static_cast<double>(head.rate_num) /
                                                   static_cast<double>(head.rate_den)) +
              "}");
    field("sample_rate", number_text(head.sample_rate));
    if (head.skip_samples != 0) field("skip_samples", std::to_string(head.skip_samples));
    field("bands", std::to_string(head.band_count));
    std::string edges = "null";
    if (!head.band_edges_hz.empty()) {
        edges = "[";
        for (std::size_t i = 0; i < head.band_edges_hz.size(); ++i) {
            edges += (i == 0 ? "" : ", ") + json_number(head.band_edges_hz[i]);
        }
        edges += "]";
    }
    field("band_edges_hz", edges);
    if (!head.channels.empty()) field("channels", word(head.channels));
    if (head.channels == "each") field("channel_count", std::to_string(head.channel_count));
    field("feedback", shortest(head.feedback));
    field("frame_count", number_text(head.frame_count));
    // Each field above ends in a comma, which is valid JSON only because this member follows them.
    out += "  \"records\": [";
    return out;
}

std::string json_tail(const std::string& members) { return "\n  ]" + members + "\n}\n"; }

// Knows no groups or levels: each of the count values is written alike, and levels_ is left
// untouched.
std::size_t RecordRows::write(std::uint64_t record, const std::int32_t* values, int count,
                              char* out) const {
    char* o = out;
    if (format_ == RecordFormat::Json) {
        o = put(o, record == 0 ? "\n    [" : ",\n    [");
        for (int i = 0; i < count; ++i) {
            if (i != 0) o = put(o, ", ");
            o = put_number(o, values[i]);
        }
        *o++ = ']';
        return static_cast<std::size_t>(o - out);
    }
    o = put_number(o, record + 1);
    *o++ = ',';
    o = put_number(o, frame_start_seconds(record, rate_num_, rate_den_));
    for (int i = 0; i < count; ++i) {
        *o++ = ',';
        o = put_number(o, values[i]);
    }
    *o++ = '\n';
    return static_cast<std::size_t>(o - out);
}

// For JSON, values 1 2 3 4 5 6 with two channels of two bands and a level add the row [[1, 2], [4,
// 5]] and keep [3, 6] for the level array. CSV writes all six in order.
void RecordRows::append(std::uint64_t record, const std::int32_t* values, const RowLayout& layout,
                        std::string& out) {
    char number[32];
    const auto add = [&number, &out](auto value) { out.append(number, put_number(number, value)); };
    const int width = layout.group_width();
    if (format_ != RecordFormat::Json) {
        add(record + 1);
        out += ',';
        add(frame_start_seconds(record, rate_num_, rate_den_));
        for (int i = 0; i < layout.width(); ++i) {
            out += ',';
            add(values[i]);
        }
        out += '\n';
        return;
    }
    out += record == 0 ? "\n    [" : ",\n    [";
    if (layout.level) {
        // The comma hangs on kept_ and not on the record number, so the first level kept never has
        // one before it.
        levels_ += kept_ ? ", " : "";
        levels_ += layout.per_channel ? "[" : "";
        kept_ = true;
    }
    for (int g = 0; g < layout.groups; ++g) {
        const std::int32_t* group = values + std::size_t(g) * std::size_t(width);
        if (g != 0) out += ", ";
        if (layout.per_channel) out += '[';
        for (int i = 0; i < layout.bands; ++i) {
            if (i != 0) out += ", ";
            add(group[i]);
        }
        if (layout.per_channel) out += ']';
        if (layout.level) {
            if (g != 0) levels_ += ", ";
            // The level sits right behind its group's bands, which is why groups are group_width()
            // apart and not layout.bands.
            levels_.append(number, put_number(number, group[layout.bands]));
        }
    }
    out += ']';
    if (layout.level && layout.per_channel) levels_ += "]";
}

std::string RecordRows::level_member() const {
    // Asks for keep_levels() and not for kept levels, so a music run without records still gets an
    // empty array. Called after the last append, or later levels are left out.
    if (!keeps_levels_) return "";
    return ",\n  \"level\": [" + levels_ + "]";
}
