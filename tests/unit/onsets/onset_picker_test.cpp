#include "onset_picker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kHop = 256.0 / 44100.0;

std::vector<std::uint64_t> peaks_of(const std::vector<float>& strengths) {
    OnsetPicker picker(kHop);
    for (float s : strengths) picker.add(s, 0.0f, 0.5f);
    picker.finish();
    std::vector<std::uint64_t> hops;
    for (const OnsetPeak& p : picker.peaks()) hops.push_back(p.hop);
    return hops;
}

TEST(OnsetPicker, PeaksAboveTheirSurroundings) {
    std::vector<float> s(400, 0.1f);
    s[50] = 2.0f;    // a hit
    s[51] = 1.0f;    // its tail: not a second onset
    s[120] = 1.0f;   // a softer hit
    s[200] = 0.35f;  // within the background's reach: no onset
    s[300] = 1.5f;   // two equal hops: the first is the onset
    s[301] = 1.5f;
    s[399] = 3.0f;  // the last hop, decided at the end
    EXPECT_EQ(peaks_of(s), (std::vector<std::uint64_t>{50, 120, 300, 399}));
}

TEST(OnsetPicker, TheSmallestGapAndTheLargestOfNeighbours) {
    std::vector<float> s(200, 0.0f);
    s[20] = 2.0f;
    s[24] = 1.8f;  // 23 ms later, within the peak span of the larger one: no onset
    s[80] = 2.0f;
    s[87] = 3.0f;  // 41 ms later, past the span and the gap: an onset of its own
    EXPECT_EQ(peaks_of(s), (std::vector<std::uint64_t>{20, 80, 87}));
}

TEST(OnsetPicker, NothingInSilenceOrASteadySound) {
    EXPECT_TRUE(peaks_of(std::vector<float>(500, 0.0f)).empty());
    EXPECT_TRUE(peaks_of(std::vector<float>(500, 0.2f)).empty());
    EXPECT_TRUE(peaks_of({}).empty());
}

TEST(OnsetPicker, TheLoudnessRiseOfTheHit) {
    OnsetPicker picker(kHop);
    for (int h = 0; h < 100; ++h) picker.add(h == 40 ? 2.0f : 0.0f, h < 40 ? 0.1f : 0.6f, 0.5f);
    picker.finish();
    ASSERT_EQ(picker.peaks().size(), 1u);
    EXPECT_NEAR(picker.peaks()[0].rise, std::log(0.6 / 0.1), 1e-5);
}

// A loud hit at hop 20, then a softer rise `after` hops later whose upper bands' share is
// `share`, in 10 ms hops: a tom of a fill (the attack in the upper bands) is an onset of its
// own, the body of the hit (the low bands alone) is not.
TEST(OnsetPicker, SoftAttacksCloseAfterALoudHitButNotItsBody) {
    struct Case {
        const char* name;
        int after;
        float strength, share;
        bool onset;
    };
    const Case cases[] = {
        {"a tom 58 ms after", 6, 0.40f, 0.8f, true},
        {"a tom 70 ms after", 7, 0.35f, 0.6f, true},
        {"a tom 58 ms after, its rise spread", 6, 0.40f, 0.3f, false},
        {"the body 50 ms after", 5, 0.45f, 0.02f, false},
        {"a loud kick 50 ms after", 5, 2.0f, 0.05f, false},
        {"a kick 120 ms after", 12, 0.45f, 0.02f, true},
    };
    for (const Case& c : cases) {
        OnsetPicker picker(0.010);
        for (int h = 0; h < 100; ++h) {
            const float s = h == 20             ? 2.5f
                            : h == 21           ? 2.4f
                            : h == 20 + c.after ? c.strength
                                                : 0.02f;
            picker.add(s, 0.1f, h == 20 + c.after ? c.share : 0.7f);
        }
        picker.finish();
        std::vector<std::uint64_t> want{20};
        if (c.onset) want.push_back(std::uint64_t(20 + c.after));
        std::vector<std::uint64_t> got;
        for (const OnsetPeak& p : picker.peaks()) got.push_back(p.hop);
        EXPECT_EQ(got, want) << c.name;
    }
}

}  // namespace
