/*
 * Turns the four plain number arguments into RunSettings and supplies the small tables and
 * conversions behind them. settings_from_arguments walks the option table and hands each numbered
 * row its argument; apply_number then calls back into convert_argument here, and feedback choices
 * fetch their delay from feedback_delay.
 */
#include "settings.h"

#include <cstdint>

#include "option_table.h"

namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool convert_argument(const char* text, std::int32_t& value) {
    // Set first, so value is 0 on the null and out-of-range returns too.
    value = 0;
    if (text == nullptr) return true;
    const char* p = text;
    while (is_c_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    // Magnitude limit: 2147483647, or 2147483648 for a negative number.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    std::uint64_t magnitude = 0;
    bool outside = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Stopping the arithmetic here keeps a very long run of digits from wrapping back into
        // range.
        if (outside) continue;  // keep reading the digits, the result is settled
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
        if (magnitude > limit) outside = true;
    }
    if (outside) return false;
    // The negation is done in 64 bits because 2147483648 does not fit in 32 before its sign
    // changes.
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

float feedback_delay(int argument) {
    static const float kDelays[kFeedbackArguments] = {0.0f, 0.1f, 0.5f, 1.0f,  2.0f,
                                                      4.5f, 6.0f, 8.0f, 15.0f, 45.0f};
    return argument >= 0 && argument < kFeedbackArguments ? kDelays[argument] : 0.0f;
}

const char* default_output(RecordFormat format) {
    switch (format) {
        case RecordFormat::Csv: return "FFTDATA.csv";
        case RecordFormat::Json: return "FFTDATA.json";
        case RecordFormat::Text: break;
    }
    return kDefaultOutput;
}

RunSettings settings_from_arguments(const char* const args[4]) {
    RunSettings s;
    for (const OptionRow& row : option_rows()) {
        if (row.number != nullptr) apply_number(row, args[row.number->index], s);
    }
    return s;
}

unsigned char feedback_display(float Delay) {
    // Truncation toward zero into 16 bits; values past that range (never from the table)
    // are clamped first so the conversion stays defined.
    float d = Delay;
    // NaN is the one value unequal to itself, and converting it to an integer is undefined.
    if (!(d == d)) d = 0.0f;
    if (d > 32767.0f) d = 32767.0f;
    if (d < -32768.0f) d = -32768.0f;
    const std::int16_t whole = static_cast<std::int16_t>(d);
    // 45.0 gives 45, 0.5 gives 0 and -1.5 gives 255.
    return static_cast<unsigned char>(static_cast<std::uint16_t>(whole) & 0xFFu);
}
