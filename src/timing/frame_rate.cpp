/*
 * Parses and prints frame rates as exact ratios, and does the wide multiply-and-divide behind
 * frame positions. parse_frame_rate gathers digits with read_digits, checks the range and reduces
 * by gcd; frame_rate_text turns the ratio back into a decimal where a short exact one exists.
 * product_less and mul_add_div_floor both start from wide_product, which keeps all 128 bits of a
 * product. Everything is integer arithmetic, so no rounding enters before a final floor.
 */
#include "frame_rate.h"

namespace {

// Euclid's algorithm: gcd(a, 0) is a, so the result is nonzero whenever either input is, and
// dividing by it is then defined.
std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        const std::uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at text[at...]; false when there are none or more than kMaxRateDigits
// significant ones. `at` moves past them; `count` gets their number.
bool read_digits(const std::string& text, std::size_t& at, std::uint64_t& value, int& count) {
    value = 0;
    count = 0;
    int significant = 0;
    for (; at < text.size() && is_digit(text[at]); ++at, ++count) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Leading zeros leave value at 0 and are not counted as significant, so 0024 has two such
        // digits. Stopping at the tenth keeps value far from wrapping.
        if (value != 0 && ++significant > kMaxRateDigits) return false;
    }
    return count > 0;
}

}  // namespace

std::string parse_frame_rate(const std::string& text, FrameRate& rate) {
    const std::string form = "not a frame rate (write it as 24, 23.976 or 30000/1001)";
    std::size_t at = 0;
    std::uint64_t num = 0, den = 1;
    int digits = 0;
    if (!read_digits(text, at, num, digits)) return form;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::uint64_t fraction = 0;
        if (!read_digits(text, at, fraction, digits)) return form;
        // Each fraction digit, zeros included, multiplies den by 10, so the full length needs its
        // own cap: .0000000001 has one significant digit but ten places, and fails here.
        if (digits > kMaxRateDigits) return form;
        for (int i = 0; i < digits; ++i) den *= 10;
        if (num > (UINT64_MAX - fraction) / den) return form;
        // For 23.976 this gives 23 * 1000 + 976 = 23976 over 1000, reduced below to 2997/125.
        num = num * den + fraction;
    } else if (at < text.size() && text[at] == '/') {
        ++at;
        if (!read_digits(text, at, den, digits)) return form;
    }
    if (at != text.size()) return form;
    if (den == 0) return "the ratio's divisor is 0";

    // 1 <= num / den <= 1000, compared without division.
    if (num < kMinFramesPerSecond * den || num / kMaxFramesPerSecond > den ||
        (num / kMaxFramesPerSecond == den && num % kMaxFramesPerSecond != 0)) {
        // 1001/1 ends here because its quotient by 1000 equals den with 1 left over; 1000/1 leaves
        // nothing over and passes.
        return "the frame rate must lie from 1 to 1000 frames per second";
    }
    const std::uint64_t g = gcd(num, den);
    rate.num = num / g;
    rate.den = den / g;
    return "";
}

std::string frame_rate_text(const FrameRate& rate) {
    if (rate.den == 1) return std::to_string(rate.num);
    // A denominator of only 2s and 5s has an exact decimal.
    std::uint64_t d = rate.den, scale = 1;
    int places = 0;
    // Each pass adds one decimal place and keeps rate.den * scale == d * 10^places. For 2997/125,
    // d goes 125, 25, 5, 1 while scale reaches 8, so the value becomes 23976 with three places.
    while ((d % 2 == 0 || d % 5 == 0) && places < kMaxRateDigits) {
        if (d % 10 == 0) {
            d /= 10;
        } else if (d % 2 == 0) {
            d /= 2;
            scale *= 5;
        } else {
            d /= 5;
            scale *= 2;
        }
        ++places;
    }
    // A leftover factor, as with 1001, or a need for more than nine places falls back to the ratio
    // form.
    if (d != 1) return std::to_string(rate.num) + "/" + std::to_string(rate.den);
    // rate.num / rate.den == rate.num * scale / 10^places; rate.num * scale stays below
    // 1000 * 10^places, since rate.den * scale == 10^places.
    const std::uint64_t value = rate.num * scale;
    std::uint64_t power = 1;
    for (int i = 0; i < places; ++i) power *= 10;
    std::string fraction = std::to_string(value % power);
    // Puts back the leading zeros that to_string drops: 21/20 gives value 105 with two places,
    // remainder 5, padded to 05 for 1.05.
    fraction.insert(0, static_cast<std::size_t>(places) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(value / power) + "." + fraction;
}

namespace {

// The 128-bit product a * b as hi:lo, from 32-bit halves.
void wide_product(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) {
    const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const std::uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
    // Three values below 2^32 cannot overflow this sum; what exceeds 32 bits is the carry that hi
    // takes in.
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    lo = (middle << 32) | (ll & 0xFFFFFFFFu);
    hi = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
}

}  // namespace

bool product_less(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    std::uint64_t ab_hi, ab_lo, cd_hi, cd_lo;
    wide_product(a, b, ab_hi, ab_lo);
    wide_product(c, d, cd_hi, cd_lo);
    return ab_hi < cd_hi || (ab_hi == cd_hi && ab_lo < cd_lo);
}

std::uint64_t mul_div_floor(std::uint64_t a, std::uint64_t b, std::uint64_t d) {
    return mul_add_div_floor(a, b, 0, d);
}

std::uint64_t mul_add_div_floor(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                std::uint64_t d) {
    std::uint64_t hi, lo;
    wide_product(a, b, hi, lo);
    lo += c;
    // An unsigned sum smaller than an addend has wrapped, so the carry moves into hi.
    if (lo < c) ++hi;
    if (hi == 0) return lo / d;

    // Long division of hi:lo by d, one bit at a time; the remainder stays below d.
    hi %= d;
    std::uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // With d above 2^63 the shift can push out the remainder's top bit. The carry then marks a
        // true value of at least 2^64, which exceeds d, and the wrapping subtraction still leaves
        // the right remainder.
        const bool carry = (hi >> 63) != 0;
        hi = (hi << 1) | ((lo >> bit) & 1u);
        quotient <<= 1;
        if (carry || hi >= d) {
            hi -= d;
            quotient |= 1u;
        }
    }
    return quotient;
}
