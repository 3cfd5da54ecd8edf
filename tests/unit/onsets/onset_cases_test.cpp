// Sounds the onsets must tell apart whatever the recording's level: silence and the last bits
// of noise give none, a hit on the first sample is found where it begins, hits 58 ms apart
// and soft hits between louder ones are nearly all found, and a held buzzing or beating tone
// gives none after its start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "groove.h"
#include "onsets.h"
#include "wave_builder.h"

namespace {

const double kPi = 3.14159265358979323846;
constexpr std::uint32_t kRate = 44100;

std::vector<double> onset_seconds(const std::vector<double>& mix, double db_down = 0.0) {
    const double gain = std::pow(10.0, -db_down / 20.0);
    std::vector<std::int16_t> samples(mix.size());
    for (std::size_t n = 0; n < mix.size(); ++n) {
        const double v = std::max(-1.0, std::min(1.0, mix[n] * gain)) * 32767.0;
        samples[n] = static_cast<std::int16_t>(std::lround(v));
    }
    WaveReader reader;
    EXPECT_TRUE(reader.open(memory_source(wavetest::pcm16Wave(samples, kRate))));
    FrameClock clock;
    clock.sample_rate = kRate;
    OnsetReport report;
    std::string error;
    EXPECT_TRUE(find_onsets(reader, clock, 2, 512, report, error)) << error;
    std::vector<double> seconds;
    for (const Onset& o : report.onsets) seconds.push_back(double(o.sample) / kRate);
    return seconds;
}

// Noise hits: `bright` differenced noise (a hi-hat), else a low thump; each dies away over
// ten times its decay.
void add_hit(std::vector<double>& mix, double at, double level, double decay, bool bright,
             std::uint32_t seed) {
    const double longest = 10 * decay;
    groovetest::Random random(seed);
    const std::size_t first = static_cast<std::size_t>(std::lround(at * kRate));
    double last = 0.0;
    for (std::size_t i = 0; first + i < mix.size() && i < std::size_t(longest * kRate); ++i) {
        const double t = double(i) / kRate;
        const double w = random.between(-1.0, 1.0);
        const double v = bright ? w - last : std::sin(2 * kPi * 120.0 * t) + 0.2 * w;
        last = w;
        mix[first + i] += level * std::exp(-t / decay) * v;
    }
}

// Hits found within 10 ms, one to one; and the onsets not matched.
struct Matched {
    int found = 0, extra = 0;
};
Matched matched(const std::vector<double>& truth, const std::vector<double>& onsets) {
    Matched m;
    std::vector<bool> used(onsets.size(), false);
    for (double t : truth) {
        for (std::size_t j = 0; j < onsets.size(); ++j) {
            if (!used[j] && std::fabs(onsets[j] - t) <= 0.010) {
                used[j] = true;
                ++m.found;
                break;
            }
        }
    }
    for (bool u : used) m.extra += u ? 0 : 1;
    return m;
}

TEST(OnsetCases, NoneInSilenceOrInNoiseAtMinus90Dbfs) {
    std::vector<double> noise(3 * kRate);
    groovetest::Random random(9);
    // Gaussian-ish noise of RMS -90 dBFS.
    const double rms = std::pow(10.0, -90.0 / 20.0);
    for (double& v : noise) {
        double sum = 0.0;
        for (int k = 0; k < 12; ++k) sum += random.next();
        v = (sum - 6.0) * rms;
    }
    EXPECT_TRUE(onset_seconds(noise).empty());
    EXPECT_TRUE(onset_seconds(std::vector<double>(3 * kRate, 0.0)).empty());
}

TEST(OnsetCases, AHitOnTheFirstSampleAtAnyLevel) {
    for (const double db : {0.0, 40.0}) {
        std::vector<double> mix(2 * kRate, 0.0);
        add_hit(mix, 0.0, 0.8, 0.1, false, 1);
        add_hit(mix, 1.0, 0.8, 0.1, false, 2);
        const std::vector<double> found = onset_seconds(mix, db);
        ASSERT_EQ(found.size(), 2u) << db;
        EXPECT_LE(found[0], 0.005) << db;
        EXPECT_NEAR(found[1], 1.0, 0.005) << db;
    }
}

TEST(OnsetCases, DenseAndSoftHitsAtAnyLevel) {
    struct Case {
        const char* name;
        std::vector<double> mix, truth;
    };
    std::vector<Case> cases;
    {
        // A fill of 32nds 58 ms apart, every velocity its own, between two kicks.
        Case c{"a fill 58 ms apart", std::vector<double>(3 * kRate, 0.0), {}};
        groovetest::Random random(4);
        add_hit(c.mix, 0.3, 0.9, 0.08, false, 100);
        c.truth.push_back(0.3);
        for (int i = 0; i < 24; ++i) {
            const double at = 0.8 + i * 0.058;
            add_hit(c.mix, at, random.between(0.1, 0.4), 0.03, i % 2 == 0, 200 + i);
            c.truth.push_back(at);
        }
        cases.push_back(c);
    }
    {
        // Soft closed hats on the sixteenths at 127 bpm, a short open hat on every off-beat.
        Case c{"soft hats under open hats", std::vector<double>(5 * kRate, 0.0), {}};
        for (int i = 0; i < 32; ++i) {
            const double at = 0.5 + i * 0.118;
            const bool open = i % 4 == 2;
            add_hit(c.mix, at, open ? 0.5 : 0.15, open ? 0.06 : 0.02, true, 300 + i);
            c.truth.push_back(at);
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        for (const double db : {0.0, 40.0}) {
            const std::vector<double> got = onset_seconds(c.mix, db);
            const Matched m = matched(c.truth, got);
            EXPECT_GE(m.found, 0.9 * double(c.truth.size())) << c.name << ", -" << db;
            EXPECT_EQ(m.extra, 0) << c.name << ", -" << db;
        }
    }
}

TEST(OnsetCases, NoneInsideAHeldBuzzingOrBeatingTone) {
    std::vector<double> buzz(4 * kRate, 0.0), beating(4 * kRate, 0.0);
    for (std::size_t n = 0; n < buzz.size(); ++n) {
        const double t = double(n) / kRate;
        const double attack = std::min(1.0, t / 0.01);
        // A saw at 110 Hz with every harmonic up to 8 kHz, a touch of vibrato.
        const double phase = 110.0 * t + 0.02 * std::sin(2 * kPi * 5.5 * t);
        double saw = 0.0;
        for (int h = 1; h * 110 < 8000; ++h) saw += std::sin(2 * kPi * h * phase) / h;
        buzz[n] = 0.25 * attack * saw;
        // Two organ tones 24 Hz apart: the sound beats every 41 ms.
        double organ = 0.0;
        for (int h = 1; h <= 6; ++h)
            organ += (std::sin(2 * kPi * 440.0 * h * t) + std::sin(2 * kPi * 464.0 * h * t)) / h;
        beating[n] = 0.15 * attack * organ;
    }
    for (const double db : {0.0, 40.0}) {
        for (const auto* mix : {&buzz, &beating}) {
            const std::vector<double> found = onset_seconds(*mix, db);
            ASSERT_LE(found.size(), 1u) << (mix == &buzz ? "buzz" : "beating") << ", -" << db;
            if (!found.empty()) {
                EXPECT_LE(found[0], 0.01);
            }
        }
    }
}

}  // namespace
