/*
 * Checks the text of the CSV and JSON outputs: head, rows, tail and the numbers in them. A row is
 * written into a caller's buffer from a record index counted from zero, and the format decides
 * what surrounds the values. The JSON pieces are made to be joined in order, head, rows, tail, and
 * only together form a whole document. Times and other fractions are held to exact doubles, since
 * a reader must get the same value back.
 */
#include "record_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace {

// The buffer has exactly the size the rows promise to stay within, and the returned length bounds
// the text.
std::string row(const RecordRows& rows, std::uint64_t record, std::vector<std::int32_t> values) {
    char text[kMaxRowSize];
    return std::string(text,
                       rows.write(record, values.data(), static_cast<int>(values.size()), text));
}

TEST(CsvRows, FrameFromOneTheFramesStartAndTheValues) {
    // Each band named by its edges in whole Hz, rounded to the nearest.
    EXPECT_EQ(csv_header({21.533203125, 40.4, 60.6, 22050}),
              "frame,time_s,band_1_22_40hz,band_2_40_61hz,band_3_61_22050hz\n");
    const RecordRows pal(RecordFormat::Csv, 25, 1);
    EXPECT_EQ(row(pal, 0, {0, 37, 255}), "1,0,0,37,255\n");
    // Record 3 is frame 4, and its start is 3 * 1 / 25 = 0.12 s.
    EXPECT_EQ(row(pal, 3, {-3233, 150, -1}), "4,0.12,-3233,150,-1\n");
    // A frame past a million stays a plain whole number (the data file's label does not).
    EXPECT_EQ(row(pal, 1000000, {1}), "1000001,40000,1\n");
    const RecordRows ntsc(RecordFormat::Csv, 30000, 1001);
    EXPECT_EQ(row(ntsc, 1, {5}), "2,0.03336666666666667,5\n");
    // The longest row fits.
    const std::vector<std::int32_t> widest(kMaxRowValues, std::numeric_limits<std::int32_t>::min());
    // One below the largest index, because the frame number adds one and would wrap to 0 at the
    // maximum. With the slowest rate and the longest negative values, each part of the row is near
    // its widest.
    const RecordRows slow(RecordFormat::Csv, 1, 999999999);
    EXPECT_LT(row(slow, std::numeric_limits<std::uint64_t>::max() - 1, widest).size(), kMaxRowSize);
}

TEST(CsvRows, TimesAreTheDoublesNearestTheExactRatio) {
    const struct {
        std::uint64_t num, den;
    } rates[] = {{25, 1}, {30000, 1001}, {2997, 125}, {24, 1}, {1000, 1}, {1, 1}};
    for (const auto& r : rates) {
        for (std::uint64_t record : {0ull, 1ull, 3ull, 7ull, 1234567ull, 987654321ull}) {
            // The product is formed before the division, so at most the division rounds where long
            // double has 64 bits of precision.
            const long double exact = static_cast<long double>(record) * r.den / r.num;
            // The neighbours on both sides may be equally far but not nearer. For record 0 the
            // lower neighbour is 0 itself, which is why equality has to pass.
            const double t = frame_start_seconds(record, r.num, r.den);
            // No double lies nearer to the exact value.
            EXPECT_LE(std::fabs(static_cast<long double>(t) - exact),
                      std::fabs(static_cast<long double>(std::nextafter(t, 0.0)) - exact));
            EXPECT_LE(std::fabs(static_cast<long double>(t) - exact),
                      std::fabs(static_cast<long double>(std::nextafter(t, 1e300)) - exact));
        }
    }
    EXPECT_EQ(frame_start_seconds(3, 25, 1), 0.12);
    // The product is about 2^92, far beyond 64 bits, so the time cannot be computed in plain
    // 64-bit integers. The expected value is exact before its last rounding, as one factor is a
    // power of two.
    EXPECT_EQ(frame_start_seconds(std::uint64_t(1) << 62, 1, 999999999),
              static_cast<double>(static_cast<long double>(std::uint64_t(1) << 62) * 999999999));
}

// The comma comes before each row but the first, so the writer need not know which row is the
// last. The tail then closes the array the head opened.
TEST(JsonRows, OneArrayPerLineSeparatedByCommas) {
    const RecordRows json(RecordFormat::Json, 25, 1);
    EXPECT_EQ(row(json, 0, {1, -2, 255}), "\n    [1, -2, 255]");
    EXPECT_EQ(row(json, 1, {0}), ",\n    [0]");
    EXPECT_EQ(json_tail(), "\n  ]\n}\n");
}

TEST(JsonHead, EveryFieldAndNullWhereNothingIsKnown) {
    RecordsHead head;
    head.version = "9.8.7";
    head.levels = "classic";
    head.scale = "decibels";
    head.rate_num = 30000;
    head.rate_den = 1001;
    head.sample_rate = 48000;
    head.band_count = 2;
    // A float, printed as its own shortest text: widened to double first, it would read
    // 0.10000000149011612.
    head.feedback = 0.1f;
    head.frame_count = 12;
    EXPECT_EQ(json_head(head),
              "{\n  \"program\": \"korval\",\n  \"version\": \"9.8.7\",\n  \"levels\": "
              "\"classic\",\n  \"scale\": \"decibels\",\n  \"frame_rate\": {\"num\": 30000, "
              "\"den\": 1001, \"fps\": 29.97002997002997},\n  \"sample_rate\": 48000,\n  "
              "\"bands\": 2,\n  \"band_edges_hz\": null,\n  \"feedback\": 0.1,\n  "
              "\"frame_count\": 12,\n  \"records\": [");
    head.scale = "";
    // With edges present the null becomes an array, and each edge keeps all its digits.
    head.band_edges_hz = {21.533203125, 100, 15999.5};
    const std::string music = json_head(head);
    EXPECT_NE(music.find("\"scale\": null,\n"), std::string::npos);
    EXPECT_NE(music.find("\"band_edges_hz\": [21.533203125, 100, 15999.5],\n"), std::string::npos);
    // The skip, after the sample rate, only when there is one.
    EXPECT_EQ(music.find("skip_samples"), std::string::npos);
    // The skip may be negative and may exceed 32 bits (the last is -2^40). Searching for its
    // neighbours too fixes its place between the sample rate and the bands.
    for (const auto& [skip, member] : {std::pair<std::int64_t, const char*>{1105, "1105"},
                                       {-312, "-312"},
                                       {-1099511627776, "-1099511627776"}}) {
        head.skip_samples = skip;
        EXPECT_NE(json_head(head).find("  \"sample_rate\": 48000,\n  \"skip_samples\": " +
                                       std::string(member) + ",\n  \"bands\": 2,\n"),
                  std::string::npos)
            << json_head(head);
    }
}

// JSON has no NaN or infinity, so both become null.
TEST(JsonNumbers, ShortestTextThatReadsBackAndNullForWhatJsonLacks) {
    EXPECT_EQ(json_number(25.0), "25");
    EXPECT_EQ(json_number(0.1), "0.1");
    EXPECT_EQ(json_number(-0.5), "-0.5");
    EXPECT_EQ(json_number(1e300), "1e+300");
    EXPECT_EQ(json_number(std::nan("")), "null");
    EXPECT_EQ(json_number(-HUGE_VAL), "null");
    // Six digits, enough for the data file, would fail here: 123456789.123 would read back as
    // 123457000.
    for (double v : {1.0 / 3.0, 29.97002997002997, 1e-7, 123456789.123}) {
        EXPECT_EQ(std::stod(json_number(v)), v) << json_number(v);
    }
}

}  // namespace
