#include <gtest/gtest.h>

#include <cmath>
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
