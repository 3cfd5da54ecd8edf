#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "PEAKFOLLOWER.h"

namespace {

// Feeds `inputs` to one band, one call each, and returns the held level after every call.
std::vector<float> follow(std::vector<float> inputs, float delay, float held = 0.0f, int band = 1) {
    float PLinput[65] = {};
    float peakLevel[65] = {};
    peakLevel[band] = held;
    std::vector<float> out;
    for (float x : inputs) {
        PLinput[band] = x;
        peakfollower(PLinput, peakLevel, 44100, band, delay);
        EXPECT_TRUE(PLinput[band] == x || (std::isnan(x) && std::isnan(PLinput[band])))
            << "input array changed";
        out.push_back(peakLevel[band]);
    }
    return out;
}

}  // namespace

TEST(PeakFollower, Sequences) {
    const struct {
        const char* name;
        float delay;
        float held;
        std::vector<float> inputs;
        std::vector<float> expected;
    } cases[] = {
        {"rise then decay by 2", 2.0f, 0.0f, {10, 3, 3, 3, 3, 3, 3}, {10, 8, 6, 4, 2, 3, 3}},
        {"0.5 is kept, then 0", 0.5f, 1.0f, {0, 0, 0}, {0.5f, 0.0f, 0.0f}},
        {"0.7 decays below the floor", 0.5f, 0.7f, {0}, {0.0f}},
        {"rising input below the floor is held", 0.5f, 0.0f, {0.3f, 0.3f}, {0.3f, 0.3f}},
        {"equal input stays", 2.0f, 5.0f, {5, 5}, {5, 5}},
        {"negative input held by magnitude", 2.0f, 0.0f, {-20, -3}, {20, 18}},
        {"decay may undershoot the input", 8.0f, 10.0f, {9, 9}, {2, 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(follow(c.inputs, c.delay, c.held), c.expected) << c.name;
    }
}

TEST(PeakFollower, DecayOfOneTenthInFloat) {
    const std::vector<float> got = follow({0, 0, 0, 0, 0}, 0.1f, 1.0f);
    // Reference: the same steps in float, each difference rounded to float.
    float h = 1.0f;
    for (int i = 0; i < 4; ++i) {
        h = h - 0.1f;
        EXPECT_EQ(got[static_cast<std::size_t>(i)], h) << i;
    }
    EXPECT_NEAR(got[0], 0.9f, 1e-6f);
    EXPECT_NEAR(got[3], 0.6f, 1e-6f);
    EXPECT_LT(h - 0.1f, 0.5f);  // the fifth difference falls just below the floor
    EXPECT_EQ(got[4], 0.0f);

    EXPECT_EQ(follow({0}, 0.1f, 5.0f)[0], 4.9f);
}

TEST(PeakFollower, NaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN input takes the decay branch.
    EXPECT_EQ(follow({nan}, 2.0f, 10.0f)[0], 8.0f);
    // A NaN held level stays NaN.
    for (float h : follow({5.0f, 0.0f, 100.0f}, 2.0f, nan)) {
        EXPECT_TRUE(std::isnan(h));
    }
}

TEST(PeakFollower, Band64IsIndependent) {
    float PLinput[65] = {};
    float peakLevel[65] = {};
    for (int b = 1; b <= 63; ++b) {
        PLinput[b] = 100.0f;
        peakLevel[b] = 50.0f;
    }
    PLinput[64] = 7.0f;
    peakfollower(PLinput, peakLevel, 44100, 64, 2.0f);
    EXPECT_EQ(peakLevel[64], 7.0f);
    for (int b = 1; b <= 63; ++b) {
        EXPECT_EQ(peakLevel[b], 50.0f) << b;
    }
    EXPECT_EQ(peakLevel[0], 0.0f);
    PLinput[64] = 0.0f;
    peakfollower(PLinput, peakLevel, 44100, 64, 2.0f);
    EXPECT_EQ(peakLevel[64], 5.0f);
}

// All bands in one call give what one call per band gives, for every kind of value on either
// side of each test (negative, zero, NaN, the floor, ties) and every band count.
TEST(PeakFollower, AllBandsInOneCallAsOneCallPerBand) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f,  -0.0f, 0.3f,  0.5f,  0.50001f, 0.7f, 1.0f, 2.5f, -2.5f,
                            10.0f, -20.f, 255.f, 1e30f, -1e30f,   nan,  -nan, 3.0f, 0.6f};
    const int n = static_cast<int>(sizeof values / sizeof values[0]);
    for (float delay : {0.1f, 0.5f, 2.0f, 45.0f}) {
        for (int band_count : {1, 3, 8, 16, 32, 63, 64}) {
            float PLinput[65] = {}, one[65] = {}, all[65] = {};
            for (int step = 0; step < 3 * n; ++step) {
                for (int b = 1; b <= band_count; ++b) {
                    PLinput[b] = values[(b * 7 + step * 5) % n];
                    if (step == 0) one[b] = all[b] = values[(b * 3) % n];
                }
                for (int b = 1; b <= band_count; ++b) peakfollower(PLinput, one, 0, b, delay);
                peakfollower_bands(PLinput, all, band_count, delay);
                for (int b = 0; b <= 64; ++b) {
                    ASSERT_EQ(std::memcmp(&one[b], &all[b], sizeof(float)), 0)
                        << "band " << b << " of " << band_count << ", step " << step << ", delay "
                        << delay << ": " << one[b] << " vs " << all[b];
                }
            }
        }
    }
}
