/*
 * Turns the rows of the option table into the --help and --version texts, so a row added there
 * appears in both. The help text has two parts, the options sorted by group and the four numbers
 * in table order, and usage_text joins them. No state is kept between calls.
 */
#include "options_help.h"

#include <algorithm>

#include "open_recording.h"
#include "option_table.h"
#include "usage.h"

namespace {

constexpr std::size_t kHelpColumn = 30;  // where an option's help lines begin

const char* group_title(OptionGroup group) {
    switch (group) {
        case OptionGroup::Settings: return "Settings:\n";
        case OptionGroup::Files: return "Files:\n";
        case OptionGroup::Other: break;
    }
    return "Other:\n";
}

// One option's lines: its synopsis, then its help lines in the help column, '@' replaced
// by its default.
std::string option_lines(const OptionRow& row) {
    std::string out = "      " + option_synopsis(row);
    // At least two spaces must part synopsis and help. A synopsis of 22 characters makes 28 with
    // the indent and stays on the line; one of 23 gets a line of its own, which also keeps the
    // subtraction below from wrapping.
    if (out.size() + 2 > kHelpColumn) out += "\n";
    std::string help = row.help;
    const std::size_t at = help.find('@');
    if (at != std::string::npos) help.replace(at, 1, option_default(row));
    for (std::size_t from = 0; from < help.size();) {
        const std::size_t end = std::min(help.find('\n', from), help.size());
        // Without a newline rfind gives npos, and npos + 1 wraps to 0, so the column is the whole
        // length; after a newline it is 0.
        const std::size_t column = out.size() - (out.rfind('\n') + 1);
        out += std::string(kHelpColumn - column, ' ') + help.substr(from, end - from) + "\n";
        from = end + 1;
    }
    return out;
}

// The options by group, each group in the rows' help places.
std::string options_part() {
    std::vector<const OptionRow*> rows;
    for (const OptionRow& row : option_rows()) rows.push_back(&row);
    // Groups come out in the order of the enum's values, and rows of one group must be adjacent
    // for the title test below.
    std::sort(rows.begin(), rows.end(), [](const OptionRow* a, const OptionRow* b) {
        return a->group != b->group ? a->group < b->group : a->help_place < b->help_place;
    });
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i]->group != rows[i - 1]->group) out += group_title(rows[i]->group);
        out += option_lines(*rows[i]);
    }
    return out + "      --                      end of the options (numbers may follow)\n";
}

// The four numbers, one line each: the name, what its digits choose, its default.
std::string numbers_part() {
    std::string out;
    for (const OptionRow& row : option_rows()) {
        if (row.number == nullptr) continue;
        std::string line = "  " + std::string(row.number->name);
        // Cuts as well as pads: a name over ten characters would lose its end.
        line.resize(12, ' ');
        line += row.number->help;
        // The default starts at column 69, or one space after a longer line: 75 characters grow to
        // 76.
        line.resize(std::max<std::size_t>(line.size() + 1, 69), ' ');
        out += line + "(default " + std::to_string(default_digit(row)) + ")\n";
    }
    return out;
}

}  // namespace

std::vector<std::string> option_names() {
    std::vector<std::string> names;
    for (const OptionRow& row : option_rows()) names.push_back(row.name);
    return names;
}

std::string help_text() { return usage_text(options_part(), numbers_part()); }

std::string version_lines() { return version_text(option_names(), recording_formats()); }
