#include "tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Eighths at `bpm` for `seconds`: beats of strength `beat`, the eighths between of `between`.
void eighths(double bpm, double seconds, double beat, double between, std::vector<double>& times,
             std::vector<double>& strengths) {
    for (int e = 0; e * 30.0 / bpm < seconds; ++e) {
        times.push_back(0.3 + e * 30.0 / bpm + 0.004 * std::sin(e * 1.7));
        strengths.push_back(e % 2 == 0 ? beat : between);
    }
}

TEST(Tempo, TheBeatOfStrongBeatsAndSoftEighths) {
    for (double bpm : {60.0, 90.0, 97.0, 120.0, 133.3, 174.0, 180.0, 200.0}) {
        std::vector<double> t, s;
        eighths(bpm, 20.0, 1.0, 0.15, t, s);
        EXPECT_NEAR(estimate_tempo(t, s), bpm, bpm * 0.01) << bpm;
    }
}

TEST(Tempo, EvenPulsesAreTheBeatWhereTheyFit) {
    // Equal onsets 0.5 s apart: 120 bpm, not 60.
    std::vector<double> t, s;
    for (int i = 0; i < 40; ++i) {
        t.push_back(i * 0.5);
        s.push_back(1.0);
    }
    EXPECT_NEAR(estimate_tempo(t, s), 120.0, 0.5);
    // Equal onsets 0.2 s apart (300 per minute): their half, 150 bpm.
    t.clear();
    s.clear();
    for (int i = 0; i < 100; ++i) {
        t.push_back(i * 0.2);
        s.push_back(1.0);
    }
    EXPECT_NEAR(estimate_tempo(t, s), 150.0, 0.5);
}

TEST(Tempo, NoneWithoutEnoughOnsets) {
    EXPECT_EQ(estimate_tempo({}, {}), 0.0);
    // Seven beats are too few; eight make a tempo.
    std::vector<double> t, s;
    for (int i = 0; i < 7; ++i) {
        t.push_back(i * 0.5);
        s.push_back(1.0);
    }
    EXPECT_EQ(estimate_tempo(t, s), 0.0);
    t.push_back(3.5);
    s.push_back(1.0);
    EXPECT_NEAR(estimate_tempo(t, s), 120.0, 0.5);
    // Onsets too far apart for any lag in range.
    for (double& x : t) x *= 20;
    EXPECT_EQ(estimate_tempo(t, s), 0.0);
    // No strength.
    for (double& x : t) x /= 20;
    EXPECT_EQ(estimate_tempo(t, std::vector<double>(8, 0.0)), 0.0);
}

}  // namespace
