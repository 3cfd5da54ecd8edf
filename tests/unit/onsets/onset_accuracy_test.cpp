// The onsets of grooves with known hits, at 90 to 180 bpm and the common frame rates: every
// hit found within one frame, nearly nothing else, and the tempo of the groove.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "byte_source.h"
#include "groove.h"
#include "onsets.h"
#include "wave_builder.h"

namespace {

struct Score {
    int found = 0, detected = 0, truth = 0;
    double precision() const { return detected == 0 ? 0.0 : double(found) / detected; }
    double recall() const { return truth == 0 ? 0.0 : double(found) / truth; }
    double f() const {
        const double p = precision(), r = recall();
        return p + r == 0.0 ? 0.0 : 2 * p * r / (p + r);
    }
};

// One-to-one matches in time order between the frames of the hits and of the onsets, each
// within `tolerance` frames.
Score match(const std::vector<std::uint64_t>& truth, const std::vector<std::uint64_t>& found,
            std::uint64_t tolerance) {
    Score score;
    score.truth = static_cast<int>(truth.size());
    score.detected = static_cast<int>(found.size());
    std::size_t j = 0;
    for (std::uint64_t t : truth) {
        while (j < found.size() && found[j] + tolerance < t) ++j;
        if (j < found.size() && found[j] <= t + tolerance) {
            ++score.found;
            ++j;
        }
    }
    return score;
}

OnsetReport onsets_of(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                      unsigned threads = 1, std::uint32_t chunk = 4096) {
    WaveReader reader;
    EXPECT_TRUE(reader.open(memory_source(wavetest::pcm16Wave(samples, rate))));
    FrameClock clock;
    clock.sample_rate = rate;
    OnsetReport report;
    std::string error;
    EXPECT_TRUE(find_onsets(reader, clock, threads, chunk, report, error)) << error;
    return report;
}

FrameClock clock_at(std::uint32_t rate, std::uint64_t num, std::uint64_t den) {
    FrameClock clock;
    clock.sample_rate = rate;
    clock.fps = FrameRate{num, den};
    return clock;
}

TEST(OnsetAccuracy, GroovesAtEveryTempoAndFrameRate) {
    const double tempos[] = {90.0, 97.0, 120.0, 140.0, 174.0, 180.0};
    const struct {
        const char* name;
        std::uint64_t num, den;
    } rates[] = {{"24", 24, 1}, {"25", 25, 1}, {"29.97", 30000, 1001}, {"60", 60, 1}};
    for (double bpm : tempos) {
        for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
            groovetest::GrooveShape shape;
            shape.bpm = bpm;
            shape.seed = seed;
            const groovetest::Groove groove = groovetest::make_groove(shape);
            const OnsetReport report = onsets_of(groove.samples, groove.rate);
            const double tempo_error = (report.tempo_bpm - bpm) / bpm;
            std::printf("%6.1f bpm seed %u: tempo %6.1f (%+.2f %%)", bpm, seed, report.tempo_bpm,
                        100 * tempo_error);
            EXPECT_LE(std::fabs(tempo_error), 0.02) << bpm << " bpm, seed " << seed;
            for (const auto& r : rates) {
                const FrameClock clock = clock_at(groove.rate, r.num, r.den);
                std::vector<std::uint64_t> truth, found;
                for (std::uint64_t hit : groove.hits) truth.push_back(clock.frames_in(hit) + 1);
                for (const Onset& o : report.onsets) found.push_back(clock.frames_in(o.sample) + 1);
                const Score s = match(truth, found, 1);
                std::printf("  %s fps P %.3f R %.3f F %.3f", r.name, s.precision(), s.recall(),
                            s.f());
                EXPECT_GE(s.f(), 0.95) << bpm << " bpm, seed " << seed << ", " << r.name << " fps";
            }
            std::printf("\n");
        }
    }
}

}  // namespace
