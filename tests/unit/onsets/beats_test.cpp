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

// Pieces built voice by voice, each with the beat a listener taps.
class Mix {
public:
    Mix(double seconds, std::uint32_t seed)
        : mix_(std::size_t(seconds * kRate), 0.0), random_(seed) {}
    static constexpr std::uint32_t kRate = 44100;

    // A kick: a falling low sweep.
    void kick(double at, double gain) {
        add(at, 0.3, [&](double t) {
            const double phase = 2 * kPi * (50.0 * t + 100.0 * 0.03 * (1 - std::exp(-t / 0.03)));
            return gain * std::exp(-t / 0.1) * std::sin(phase);
        });
    }
    // A tone of `hz` with one overtone, decaying over `decay` seconds.
    void tone(double at, double hz, double gain, double decay) {
        add(at, 3 * decay, [&](double t) {
            return gain * std::exp(-t / decay) *
                   (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t));
        });
    }
    // A cymbal: differenced noise, bright, decaying over `decay` seconds.
    void cymbal(double at, double gain, double decay) {
        double last = 0.0;
        add(
            at, 3 * decay,
            [&](double) {
                const double w = random_.between(-1.0, 1.0);
                const double v = w - last;
                last = w;
                return gain * v;
            },
            decay);
    }
    std::vector<std::int16_t> samples() const {
        std::vector<std::int16_t> out(mix_.size());
        for (std::size_t n = 0; n < mix_.size(); ++n)
            out[n] = static_cast<std::int16_t>(
                std::lround(std::max(-1.0, std::min(1.0, mix_[n])) * 32767.0));
        return out;
    }

private:
    template <typename Voice>
    void add(double at, double seconds, Voice&& voice, double decay = 0.0) {
        const std::size_t from = static_cast<std::size_t>(std::lround(at * kRate));
        for (std::size_t i = 0; i < std::size_t(seconds * kRate) && from + i < mix_.size(); ++i) {
            const double t = double(i) / kRate;
            mix_[from + i] += voice(t) * (decay > 0.0 ? std::exp(-t / decay) : 1.0);
        }
    }
    std::vector<double> mix_;
    groovetest::Random random_;
};

struct Piece {
    std::vector<std::int16_t> samples;
    std::vector<double> beats;  // the beats a listener taps
};

// Swing at 200: a walking bass and the ride on every beat, the ride's skip note and the
// pedal hat on two and four. Its half (100) is as periodic; its beats are the level to tap.
Piece swing_at_200() {
    const double beat = 60.0 / 200.0, lead = 0.3;
    Mix mix(lead + 64 * beat + 1.0, 5);
    groovetest::Random random(6);
    const double walk[] = {55.0, 61.7, 65.4, 73.4, 82.4, 73.4, 65.4, 61.7};
    Piece piece;
    for (int b = 0; b < 64; ++b) {
        const double at = lead + b * beat;
        piece.beats.push_back(at);
        mix.tone(at, walk[b % 8], 0.35, 0.2);
        mix.cymbal(at, random.between(0.06, 0.09), 0.12);
        if (b % 2 == 1) {
            mix.cymbal(at + beat * 2 / 3, random.between(0.03, 0.05), 0.08);
            mix.cymbal(at, 0.05, 0.02);
        }
        // The piano's chords on two of the bar's beats and pushed beats.
        const double pushes[] = {0.0, 5.0 / 3, 2.0, 11.0 / 3};
        if (b % 4 == 0)
            for (int c = 0; c < 2; ++c)
                mix.tone(at + pushes[std::size_t(random.next() * 4)] * beat,
                         random.between(260.0, 400.0), 0.12, 0.3);
    }
    piece.samples = mix.samples();
    return piece;
}

// Soft piano at 72: a tone on most eighths at random pitches, a low note on each bar's first
// beat. Its eighths (144) are as periodic; the bars of four quarters are what repeats.
Piece piano_at_72() {
    const double beat = 60.0 / 72.0, lead = 0.3;
    Mix mix(lead + 48 * beat + 1.0, 7);
    groovetest::Random random(8);
    Piece piece;
    for (int b = 0; b < 48; ++b) {
        const double at = lead + b * beat;
        piece.beats.push_back(at);
        if (b % 4 == 0) mix.tone(at, random.between(65.0, 100.0), 0.3, 1.2);
        for (int e = 0; e < 2; ++e)
            if (random.next() < 0.85)
                mix.tone(at + e * beat / 2, random.between(250.0, 800.0),
                         random.between(0.06, 0.15), 0.4);
    }
    piece.samples = mix.samples();
    return piece;
}

// House at 124: a kick on every beat; a bass note and an open hat on every off-beat, the bass
// rising from silence there as much as the kick does on the beat.
Piece house_at_124() {
    const double beat = 60.0 / 124.0, lead = 0.3;
    Mix mix(lead + 64 * beat + 1.0, 9);
    Piece piece;
    for (int b = 0; b < 64; ++b) {
        const double at = lead + b * beat;
        piece.beats.push_back(at);
        mix.kick(at, 0.7);
        mix.tone(at + beat / 2, 55.0, 0.4, 0.15);
        mix.cymbal(at + beat / 2, 0.08, 0.06);
    }
    piece.samples = mix.samples();
    return piece;
}

TEST(Beats, TheLevelListenersTapAndItsPhase) {
    struct Case {
        const char* name;
        Piece (*make)();
        double bpm;
        int meter;
    };
    const Case cases[] = {{"swing at 200", swing_at_200, 200.0, 4},
                          {"piano at 72", piano_at_72, 72.0, 4},
                          {"house at 124", house_at_124, 124.0, 4}};
    for (const Case& c : cases) {
        const Piece piece = c.make();
        const OnsetReport r = report_of(piece.samples, Mix::kRate);
        EXPECT_NEAR(r.tempo_bpm, c.bpm, 0.04 * c.bpm) << c.name;
        EXPECT_EQ(r.meter, c.meter) << c.name;
        const double f =
            2.0 * found(piece.beats, r.beats) / double(piece.beats.size() + r.beats.size());
        EXPECT_GE(f, 0.9) << c.name;
    }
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
