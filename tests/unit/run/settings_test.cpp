/*
 * Checks how four text arguments become run settings. One parameterised suite feeds single texts
 * to convert_argument, which yields a 32-bit number or a refusal, and another feeds groups of four
 * to settings_from_arguments, where each number selects a table entry or leaves the default. Plain
 * loops then walk the delay and band tables entry by entry, and the last tests pin how
 * feedback_display reduces a delay to a small whole number.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// When in_range is false, value is not compared, so the 0 in those rows is only a filler.
struct ConvertCase {
    const char* text;
    bool in_range;
    std::int32_t value;
};

class ConvertArgument : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertArgument, ReadsLikeAtoiAndRefusesOutOfRange) {
    const ConvertCase& c = GetParam();
    // No row expects 12345, so a conversion that reports success without writing its result fails.
    std::int32_t value = 12345;
    EXPECT_EQ(convert_argument(c.text, value), c.in_range) << '"' << c.text << '"';
    if (c.in_range) {
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

// Reading stops at the first character that does not fit, so "2.9" and "2abc" give 2. Text without
// a leading number gives 0 and still counts as in range; only a number outside 32 bits is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertArgument,
    ::testing::Values(
        ConvertCase{"2", true, 2}, ConvertCase{"2.9", true, 2}, ConvertCase{"+2", true, 2},
        ConvertCase{" 2", true, 2}, ConvertCase{"\t\n\v\f\r 2", true, 2},
        ConvertCase{"2abc", true, 2}, ConvertCase{"abc", true, 0}, ConvertCase{"", true, 0},
        ConvertCase{"-0", true, 0}, ConvertCase{"-", true, 0}, ConvertCase{"+-2", true, 0},
        ConvertCase{"- 2", true, 0}, ConvertCase{"-1", true, -1}, ConvertCase{"10", true, 10},
        ConvertCase{"0003", true, 3}, ConvertCase{"2147483647", true, 2147483647},
        ConvertCase{"-2147483648", true, INT32_MIN}, ConvertCase{"2147483648", false, 0},
        ConvertCase{"-2147483649", false, 0}, ConvertCase{"99999999999", false, 0},
        ConvertCase{"4294967298", false, 0},  // wraps to 2 in 32 bits
        ConvertCase{"000000000000000000000000000001", true, 1}));

TEST(ConvertArgument, VeryLongDigitStringIsOutOfRange) {
    // Ten thousand digits overflow every built-in integer, so a conversion that lets its running
    // value wrap could end up back in range.
    const std::string digits(10000, '9');
    std::int32_t value = 0;
    EXPECT_FALSE(convert_argument(digits.c_str(), value));
    EXPECT_FALSE(convert_argument(("-" + digits).c_str(), value));
}

// The texts in args come in the order of the fields below: mode, bins, video, Delay.
struct TableCase {
    const char* args[4];
    int mode;
    int bins;
    int video;
    float Delay;
};

class ArgumentTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(ArgumentTables, SelectsOrKeepsDefault) {
    const TableCase& c = GetParam();
    const RunSettings s = settings_from_arguments(c.args);
    EXPECT_EQ(static_cast<int>(s.mode), c.mode);
    EXPECT_EQ(s.bins, c.bins);
    EXPECT_EQ(static_cast<int>(s.video), c.video);
    EXPECT_EQ(s.Delay, c.Delay);  // exact: the table's float values
}

// A number outside its table, or one that is refused, leaves the defaults 1, 16, 0 and 0.0, as the
// "7" row shows. "abc" is different: it reads as 0 and so selects entry 0, giving mode 0 and 64
// bins.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentTables,
    ::testing::Values(
        TableCase{{"1", "2", "0", "0"}, 1, 16, 0, 0.0f},
        TableCase{{"0", "3", "1", "9"}, 0, 8, 1, 45.0f},
        TableCase{{"2", "0", "0", "5"}, 2, 64, 0, 4.5f},
        TableCase{{"2", "1", "1", "1"}, 2, 32, 1, 0.1f},
        TableCase{{"7", "7", "7", "7"}, 1, 16, 0, 8.0f},
        TableCase{{"abc", "abc", "abc", "abc"}, 0, 64, 0, 0.0f},
        TableCase{{"-1", "-1", "-1", "-1"}, 1, 16, 0, 0.0f},
        TableCase{{"10", "4", "2", "10"}, 1, 16, 0, 0.0f},
        TableCase{{"2.9", "+2", " 1", "-0"}, 2, 16, 1, 0.0f},
        TableCase{{"4294967296", "4294967297", "4294967297", "4294967298"}, 1, 16, 0, 0.0f},
        TableCase{{"99999999999", "-2147483649", "2147483647", "-2147483648"}, 1, 16, 0, 0.0f}));

TEST(ArgumentTables, FeedbackTableValues) {
    const float expected[10] = {0.0f, 0.1f, 0.5f, 1.0f, 2.0f, 4.5f, 6.0f, 8.0f, 15.0f, 45.0f};
    for (int i = 0; i < 10; ++i) {
        // The named string keeps the buffer alive that args points into during the call.
        const std::string text = std::to_string(i);
        const char* args[4] = {"1", "2", "0", text.c_str()};
        EXPECT_EQ(settings_from_arguments(args).Delay, expected[i]) << i;
    }
}

// Bands and bins per band multiply to 512: argument "0" means 64 bins and 8 bands, "3" means 8
// bins and 64 bands.
TEST(ArgumentTables, BandCount) {
    const int expected[4] = {8, 16, 32, 64};
    for (int i = 0; i < 4; ++i) {
        const std::string text = std::to_string(i);
        const char* args[4] = {"1", text.c_str(), "0", "0"};
        EXPECT_EQ(settings_from_arguments(args).band_count(), expected[i]) << i;
    }
}

// The fraction is dropped, not rounded: 0, 0.1 and 0.5 all show as 0, and 4.5 shows as 4.
TEST(FeedbackDisplay, IntegerPartOfEachTableValue) {
    const float delays[10] = {0.0f, 0.1f, 0.5f, 1.0f, 2.0f, 4.5f, 6.0f, 8.0f, 15.0f, 45.0f};
    const int shown[10] = {0, 0, 0, 1, 2, 4, 6, 8, 15, 45};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(feedback_display(delays[i]), shown[i]) << delays[i];
}

TEST(FeedbackDisplay, KeepsLowEightBitsOfTheTruncatedValue) {
    EXPECT_EQ(feedback_display(300.7f), 44);  // 300 & 0xFF
    EXPECT_EQ(feedback_display(-1.5f), 255);  // -1 -> 0xFFFF -> 0xFF
    EXPECT_EQ(feedback_display(-0.9f), 0);    // truncation toward zero
}

}  // namespace
