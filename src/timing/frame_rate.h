// A video frame rate as an exact ratio, and the integer arithmetic of frame positions.
#pragma once

#include <cstdint>
#include <string>

// num / den frames per second, reduced; num 0 means "not given".
struct FrameRate {
    std::uint64_t num = 0;
    std::uint64_t den = 1;

    bool given() const { return num != 0; }
};

constexpr std::uint64_t kMinFramesPerSecond = 1;
constexpr std::uint64_t kMaxFramesPerSecond = 1000;
// Digits allowed in each number of a rate's text (so den <= 10^9 and num <= 1000 * den).
constexpr int kMaxRateDigits = 9;

// Reads a rate written as a decimal ("24", "23.976") or a ratio ("30000/1001"), digits only,
// at most kMaxRateDigits per number, from 1 to 1000 frames per second. Returns an empty
// string and sets rate, or returns what is wrong with the text (rate unchanged).
std::string parse_frame_rate(const std::string& text, FrameRate& rate);

// The rate as text: "24", "23.976" (when the decimal is exact) or "30000/1001".
std::string frame_rate_text(const FrameRate& rate);

// floor(a * b / d) for d > 0, exact for every 64-bit a and b whose result fits 64 bits
// (the product is formed in 128 bits).
std::uint64_t mul_div_floor(std::uint64_t a, std::uint64_t b, std::uint64_t d);
// floor((a * b + c) / d), the same for a * b + c.
std::uint64_t mul_add_div_floor(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d);

// Whether a * b < c * d, exact for every 64-bit a, b, c and d (the products in 128 bits).
bool product_less(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d);
