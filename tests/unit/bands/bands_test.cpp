/*
 * Feeds hand-made spectra through band_values and compares the truncated band values, and in some
 * tests the follower state, with numbers worked out by hand. A test fills bins of an empty
 * spectrum, picks the bins per band and delay with settings_with, and calls run with a BandState
 * it owns. That state carries the held peaks, so passing the same one again plays successive
 * records. Bins and state arrays count from 1, while the returned values count from 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bands.h"

#include "../band_values.h"

namespace {

struct BandSetup {
    int bins_per_band;
    float delay;
};

// The scale (mode) only says how the spectrum was made; the bands do not read it.
BandSetup settings_with(int bins_per_band, float delay = 0.0f, int /*mode*/ = 1) {
    return {bins_per_band, delay};
}

std::vector<std::int32_t> run(const std::vector<double>& spectrum, const BandSetup& s,
                              BandState& state) {
    // The filler -999 makes a band that was not written stand out. The buffer has room for
    // kMaxBands and is then cut to the bands in use, 8 for 64 bins and 64 for 8.
    std::vector<std::int32_t> values(kMaxBands, -999);
    band_values(spectrum.data(), s.bins_per_band, s.delay, state, values.data());
    values.resize(static_cast<std::size_t>(512 / s.bins_per_band));
    return values;
}

std::vector<double> empty_spectrum() { return std::vector<double>(1024, 0.0); }

}  // namespace

// Band n covers bins (n - 1) * bins + 1 to n * bins, and its average is cut to a whole number: 255
// / 64 = 3.98 gives 3, and 255 / 8 = 31.875 gives 31.
TEST(BandValues, AveragesOfWholeNumbers) {
    const struct {
        const char* name;
        int bins;
        std::vector<std::pair<int, double>> set;  // bin, value
        int band;
        std::int32_t expected;
    } cases[] = {
        {"one bin at 255 of 64", 64, {{5, 255}}, 1, 3},
        {"one bin at 255 of 8", 8, {{5, 255}}, 1, 31},
        {"all 255",
         8,
         {{1, 255}, {2, 255}, {3, 255}, {4, 255}, {5, 255}, {6, 255}, {7, 255}, {8, 255}},
         1,
         255},
        {"band 2 of 64 bins", 64, {{65, 128}}, 2, 2},
        {"last band of 8 takes bin 512", 64, {{512, 255}}, 8, 3},
        {"band 64 takes bin 512", 8, {{512, 255}}, 64, 31},
        {"bin 0 belongs to no band", 8, {{0, 255}}, 1, 0},
    };
    for (const auto& c : cases) {
        std::vector<double> spectrum = empty_spectrum();
        for (const auto& [bin, value] : c.set) {
            spectrum[static_cast<std::size_t>(bin)] = value;
        }
        BandState state;
        const std::vector<std::int32_t> values = run(spectrum, settings_with(c.bins), state);
        // The other bands must be 0, so a bin counted in a neighbouring band as well is caught.
        for (int n = 1; n <= static_cast<int>(values.size()); ++n) {
            EXPECT_EQ(values[static_cast<std::size_t>(n - 1)], n == c.band ? c.expected : 0)
                << c.name << " band " << n;
        }
    }
}

TEST(BandValues, RampInBandOne) {
    std::vector<double> spectrum = empty_spectrum();
    for (int k = 1; k <= 64; ++k) {
        spectrum[static_cast<std::size_t>(k)] = k;  // average 32.5
    }
    BandState state;
    const auto values = run(spectrum, settings_with(64), state);
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0], 32);
    EXPECT_EQ(state.peakLevel[1], 0.0f);  // feedback off leaves the state alone
    EXPECT_EQ(state.PLinput[1], 0.0f);
}

TEST(BandValues, BandCounts) {
    std::vector<double> spectrum = empty_spectrum();
    for (int k = 1; k <= 512; ++k) {
        spectrum[static_cast<std::size_t>(k)] = (k - 1) / 8;  // bins of band n hold n - 1
    }
    for (int bins : {64, 32, 16, 8}) {
        BandState state;
        const auto values = run(spectrum, settings_with(bins), state);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(512 / bins));
        for (std::size_t n = 0; n < values.size(); ++n) {
            // Average of (n*bins/8) .. ((n+1)*bins/8 - 1), each 8 times.
            const double first = static_cast<double>(n) * bins / 8;
            const double last = first + bins / 8 - 1;
            // With 64 bins, band index 1 holds the values 8 to 15, whose average 11.5 is cut to
            // 11.
            EXPECT_EQ(values[n], static_cast<std::int32_t>((first + last) / 2)) << bins << " " << n;
        }
    }
}

// A cast to integer drops the fraction, so -2.5 becomes -2 and -37.9 becomes -37. Rounding down
// would give -3 and -38.
TEST(BandValues, DecibelAveragesTruncateTowardZero) {
    std::vector<double> spectrum = empty_spectrum();
    for (int k = 1; k <= 8; ++k) {
        spectrum[static_cast<std::size_t>(k)] = -2.5;
        spectrum[static_cast<std::size_t>(k + 8)] = 2.5;
        spectrum[static_cast<std::size_t>(k + 16)] = -37.9;
    }
    BandState state;
    const auto values = run(spectrum, settings_with(8, 0.0f, 2), state);
    EXPECT_EQ(values[0], -2);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], -37);
}

TEST(BandValues, FloatPartialSums) {
    // 8.1 as a float, added eight times with a float rounding after each step.
    std::vector<double> spectrum = empty_spectrum();
    // Built with the same float steps as the code under test, because the results are compared
    // exactly. A sum kept in double could differ in the last bit.
    float sum = 0.0f;
    for (int k = 1; k <= 8; ++k) {
        spectrum[static_cast<std::size_t>(k)] = 8.1;
        sum = sum + 8.1f;
    }
    BandState state;
    // The delay must not be 0 here, since the follower state is then left alone and there would be
    // nothing to compare.
    const BandSetup s = settings_with(8, 0.5f, 2);
    run(spectrum, s, state);
    EXPECT_EQ(state.PLinput[1], sum / 8.0f);
    EXPECT_EQ(state.peakLevel[1], sum / 8.0f);
}

// With feedback on, the value written is the held level. PLinput keeps the sign of the average,
// while the peak and the output take its magnitude.
TEST(BandValues, FeedbackHoldsMagnitudeOfNegativeAverage) {
    std::vector<double> spectrum = empty_spectrum();
    for (int k = 1; k <= 16; ++k) {
        spectrum[static_cast<std::size_t>(k)] = -20.0;
    }
    BandState state;
    const auto values = run(spectrum, settings_with(16, 2.0f, 2), state);
    EXPECT_EQ(values[0], 20);
    EXPECT_EQ(state.PLinput[1], -20.0f);
    EXPECT_EQ(state.peakLevel[1], 20.0f);
}

TEST(BandValues, FeedbackDecaysFromRecordToRecord) {
    const float averages[] = {10, 3, 3, 3, 3, 3, 3};
    // The level drops by 2 a record while it is above the input. From 4 it goes to 2, below the
    // input of 3, and the next record lifts it back to 3.
    const std::int32_t expected[] = {10, 8, 6, 4, 2, 3, 3};
    BandState state;
    const BandSetup s = settings_with(8, 2.0f);
    for (int record = 0; record < 7; ++record) {
        std::vector<double> spectrum = empty_spectrum();
        for (int k = 505; k <= 512; ++k) {  // band 64
            spectrum[static_cast<std::size_t>(k)] = averages[record];
        }
        const auto values = run(spectrum, s, state);
        EXPECT_EQ(values[63], expected[record]) << record;
        EXPECT_EQ(values[0], 0) << record;
    }
}

TEST(BandValues, FeedbackOfOneTenth) {
    BandState state;
    // Starts from a held peak with no input, so a single decay step shows: 5.0 - 0.1 = 4.9,
    // written as 4.
    state.peakLevel[1] = 5.0f;
    const auto values = run(empty_spectrum(), settings_with(64, 0.1f), state);
    EXPECT_EQ(state.peakLevel[1], 4.9f);
    EXPECT_EQ(values[0], 4);
}
