// The beats of grooves with known beats: found within 70 ms, the tempo of the groove, four
// to the bar with the bars where they start; three to the bar for a waltz; none without a
// pulse. The beats are the same at every frame rate but for their frames.
#include "beats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "byte_source.h"
#include "groove.h"
#include "onsets.h"
#include "wave_builder.h"

namespace {

const double kPi = 3.14159265358979323846;

OnsetReport report_of(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                      FrameRate fps = FrameRate{25, 1}) {
    WaveReader reader;
    EXPECT_TRUE(reader.open(memory_source(wavetest::pcm16Wave(samples, rate))));
    FrameClock clock;
    clock.sample_rate = rate;
    clock.fps = fps;
    OnsetReport report;
    std::string error;
    EXPECT_TRUE(find_onsets(reader, clock, 2, 256, report, error)) << error;
    return report;
}

// Beats of `truth` found within 70 ms, one to one.
int found(const std::vector<double>& truth, const std::vector<Beat>& beats) {
    int hits = 0;
    std::size_t j = 0;
    for (double t : truth) {
        while (j < beats.size() && beats[j].seconds < t - 0.070) ++j;
        if (j < beats.size() && beats[j].seconds <= t + 0.070) ++hits, ++j;
    }
    return hits;
}

TEST(Beats, AGroovesBeatsBarsAndTempo) {
    for (const double bpm : {97.0, 120.0, 140.0, 174.0}) {
        groovetest::GrooveShape shape;
        shape.bpm = bpm;
        shape.bars = 12;
        const groovetest::Groove g = groovetest::make_groove(shape);
        const OnsetReport r = report_of(g.samples, g.rate);
        std::vector<double> beats, bars;
        for (std::size_t e = 0; e < g.hits.size(); e += 2) {
            beats.push_back(double(g.hits[e]) / g.rate);
            if (e % 8 == 0) bars.push_back(beats.back());
        }
        const double f = 2.0 * found(beats, r.beats) / double(beats.size() + r.beats.size());
        EXPECT_GE(f, 0.9) << bpm;
        EXPECT_NEAR(r.tempo_bpm, bpm, 0.02 * bpm) << bpm;
        EXPECT_EQ(r.meter, 4) << bpm;
        std::vector<Beat> starts;
        for (const Beat& b : r.beats) {
            EXPECT_GE(b.beat, 1);
            EXPECT_LE(b.beat, r.meter);
            if (b.beat == 1) starts.push_back(b);
        }
        EXPECT_GE(found(bars, starts), static_cast<int>(bars.size()) * 3 / 4) << bpm;
    }
}

TEST(Beats, AWaltzHasThreeToTheBar) {
    // A low note on each bar's first beat, a soft chord of clicks on the two after, 180 bpm.
    const std::uint32_t rate = 44100;
    const double beat = 60.0 / 180.0;
    std::vector<double> mix(static_cast<std::size_t>((48 * beat + 1) * rate), 0.0);
    groovetest::Random random(3);
    for (int b = 0; b < 48; ++b) {
        const std::size_t at = static_cast<std::size_t>(std::lround((0.3 + b * beat) * rate));
        const bool first = b % 3 == 0;
        for (std::size_t i = 0; i < std::size_t(0.25 * rate) && at + i < mix.size(); ++i) {
            const double t = double(i) / rate;
            mix[at + i] += first ? 0.6 * std::exp(-t / 0.08) * std::sin(2 * kPi * 70 * t)
                                 : 0.15 * std::exp(-t / 0.02) * random.between(-1.0, 1.0);
        }
    }
    std::vector<std::int16_t> samples(mix.size());
    for (std::size_t n = 0; n < mix.size(); ++n)
        samples[n] = static_cast<std::int16_t>(std::lround(mix[n] * 32767.0));
    const OnsetReport r = report_of(samples, rate);
    EXPECT_EQ(r.meter, 3);
    EXPECT_NEAR(r.tempo_bpm, 180.0, 180.0 * 0.04);
}

TEST(Beats, NoneWithoutAPulse) {
    // Silence; then seven clicks, too few for a beat.
    EXPECT_TRUE(report_of(std::vector<std::int16_t>(44100 * 3, 0), 44100).beats.empty());
    std::vector<std::int16_t> clicks(44100 * 6, 0);
    for (int c = 0; c < 7; ++c)
        for (int i = 0; i < 40; ++i)
            clicks[std::size_t(20000 + c * 31000 + i)] = i % 2 ? 9000 : -9000;
    const OnsetReport r = report_of(clicks, 44100);
    EXPECT_TRUE(r.beats.empty());
    EXPECT_EQ(r.tempo_bpm, 0.0);
    EXPECT_EQ(r.meter, 0);
}

TEST(Beats, TheSameAtEveryFrameRate) {
    groovetest::GrooveShape shape;
    shape.bpm = 126.0;
    const groovetest::Groove g = groovetest::make_groove(shape);
    const OnsetReport pal = report_of(g.samples, g.rate);
    for (const FrameRate fps : {FrameRate{24, 1}, FrameRate{30000, 1001}, FrameRate{60, 1}}) {
        const OnsetReport r = report_of(g.samples, g.rate, fps);
        ASSERT_EQ(r.beats.size(), pal.beats.size());
        EXPECT_EQ(r.tempo_bpm, pal.tempo_bpm);
        for (std::size_t i = 0; i < r.beats.size(); ++i) {
            EXPECT_EQ(r.beats[i].seconds, pal.beats[i].seconds);
            EXPECT_EQ(r.beats[i].bar, pal.beats[i].bar);
            const double frames = r.beats[i].seconds * double(fps.num) / double(fps.den);
            EXPECT_EQ(r.beats[i].frame, static_cast<std::uint64_t>(std::floor(frames + 1e-9)) + 1);
        }
    }
}

}  // namespace
