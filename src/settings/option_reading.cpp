// Reading and showing an option by its row of the option table.
#include <cstdint>
#include <cstring>

#include "option_table.h"

namespace {

// The choice an option's value names, or nullptr.
const Choice* named_choice(const Choices& choices, const std::string& value) {
    for (std::size_t i = 0; i < choices.count; ++i) {
        const Choice& c = choices.values[i];
        // The null test comes first because comparing a std::string with a null pointer is
        // undefined, and feedback's digits have no word.
        if (c.word != nullptr && value == c.word) return &c;
        // The digit is compared as text, so "1" matches and "01" or "+1" does not. A table with
        // wordless digits needs takes_digits, or no value could name them.
        if (choices.takes_digits && c.digit >= 0 && value == std::to_string(c.digit)) return &c;
    }
    return nullptr;
}

// The first choice that stores `code`, or nullptr.
const Choice* choice_of_code(const Choices& choices, int code) {
    for (std::size_t i = 0; i < choices.count; ++i) {
        // Two choices may share a code: feedback's 0 and off both store 0, and the table's order
        // makes the default show as 0.
        if (choices.values[i].code == code) return &choices.values[i];
    }
    return nullptr;
}

// A value outside the table; one of the four numbers' digits tells the word it stands for.
std::string refused_choice(const OptionRow& row, const std::string& value) {
    std::string why = row.choices->refusal;
    if (row.number == nullptr) return why;
    for (std::size_t i = 0; i < row.choices->count; ++i) {
        const Choice& c = row.choices->values[i];
        // For --bands=3 the reason ends with "(the second number 3 is --bands=64)": the digit
        // works as a plain number but not as this option's value.
        if (c.word != nullptr && c.digit >= 0 && value == std::to_string(c.digit)) {
            why += std::string(" (the ") + number_ordinal(row.number->index) + " number " + value +
                   " is " + row.name + "=" + c.word + ")";
        }
    }
    return why;
}

// "0|1|2"; with `range`, "0..9" for more than two digits in a row.
std::string digit_list(const std::vector<int>& digits, bool range) {
    // Asking for more than two digits also keeps front() and back() off an empty list. 0 to 9
    // becomes "0..9", while 0 and 1 stay "0|1".
    bool running = range && digits.size() > 2;
    for (std::size_t i = 1; i < digits.size(); ++i)
        running = running && digits[i] == digits[0] + int(i);
    if (running) return std::to_string(digits.front()) + ".." + std::to_string(digits.back());
    std::string list;
    for (int d : digits) list += (list.empty() ? "" : "|") + std::to_string(d);
    return list;
}

}  // namespace

const char* number_ordinal(int index) {
    static const char* const kOrdinals[] = {"first", "second", "third", "fourth"};
    return index >= 0 && index < 4 ? kOrdinals[index] : "";
}

const OptionRow* find_option(const std::string& name) {
    for (const OptionRow& row : option_rows()) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

std::string read_option_value(const OptionRow& row, const std::string& word,
                              const std::string& value, bool has_value, RunSettings& settings) {
    const std::string bad = "Error: " + word + ": ";
    // A table option does not look at has_value: an empty value matches no word and gets the
    // table's refusal.
    if (row.choices != nullptr) {
        const Choice* chosen = named_choice(*row.choices, value);
        if (chosen == nullptr) return bad + refused_choice(row, value) + ".";
        row.choices->set(settings, chosen->code);
        return "";
    }
    // A row with neither a table nor a free value (--quiet, --help, --version) must not reach this
    // dereference.
    const FreeValue& free = *row.value;
    // An empty file name counts as missing; an empty text for another free value goes on to take,
    // which judges it.
    if (!has_value || (free.file && value.empty())) {
        return "Error: " + std::string(row.name) + " needs " +
               (free.file ? "a file name" : "a value") + ", as in " + row.name + "=" +
               free.example + ".";
    }
    const std::string why = free.take(value, settings);
    return why.empty() ? "" : bad + why + ".";
}

void apply_number(const OptionRow& row, const char* text, RunSettings& settings) {
    std::int32_t n = 0;
    // A negative number has to stop here: -1 would otherwise match feedback's off, whose digit -1
    // means none. Text without digits, or a null pointer, converts to 0 and so picks the choice
    // with digit 0.
    if (row.choices == nullptr || !convert_argument(text, n) || n < 0) return;
    for (std::size_t i = 0; i < row.choices->count; ++i) {
        const Choice& c = row.choices->values[i];
        if (c.digit == n) {
            row.choices->set(settings, c.code);
            return;
        }
    }
}

std::string option_synopsis(const OptionRow& row) {
    if (row.value != nullptr) return std::string(row.name) + "=" + row.value->metavar;
    if (row.choices == nullptr) return row.name;
    std::vector<int> bare;     // the digits that are their own words
    std::vector<int> aliases;  // the digits the option takes besides a word
    std::string words;
    for (std::size_t i = 0; i < row.choices->count; ++i) {
        const Choice& c = row.choices->values[i];
        if (c.word == nullptr) {
            bare.push_back(c.digit);
            continue;
        }
        words += (words.empty() ? "" : "|") + std::string(c.word);
        if (row.choices->takes_digits && c.digit >= 0) aliases.push_back(c.digit);
    }
    // Feedback gives "--feedback=0..9|off", with its wordless digits first; scale has none of
    // those and gives "--scale=squared|amplitude|decibels, or 0|1|2".
    std::string text = std::string(row.name) + "=" + digit_list(bare, true);
    if (!bare.empty() && !words.empty()) text += "|";
    text += words;
    return aliases.empty() ? text : text + ", or " + digit_list(aliases, false);
}

std::string option_default(const OptionRow& row) {
    const RunSettings defaults;
    if (row.value != nullptr) return row.value->shown(defaults);
    if (row.choices == nullptr) return "";
    const Choice* c = choice_of_code(*row.choices, row.choices->get(defaults));
    if (c == nullptr) return "";
    return c->word != nullptr ? c->word : std::to_string(c->digit);
}

int default_digit(const OptionRow& row) {
    if (row.choices == nullptr) return -1;
    const int code = row.choices->get(RunSettings());
    for (std::size_t i = 0; i < row.choices->count; ++i) {
        const Choice& c = row.choices->values[i];
        // The digit test passes over a choice such as off, which has a code but no digit. For
        // --bands the default code 16 gives digit 2.
        if (c.code == code && c.digit >= 0) return c.digit;
    }
    return -1;
}

std::string given_word(const std::vector<std::string>& given, const char* name) {
    const std::size_t length = std::strlen(name);
    for (const std::string& w : given) {
        // The name must be followed by the end of the word or '=', so a longer option that begins
        // with the same letters is not taken.
        if (w.compare(0, length, name) == 0 && (w.size() == length || w[length] == '=')) return w;
    }
    return name;
}
