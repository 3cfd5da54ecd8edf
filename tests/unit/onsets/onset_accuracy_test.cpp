// The onsets of grooves with known hits, at 90 to 180 bpm and the common frame rates: every
// hit found within one frame, nearly nothing else, and the tempo of the groove, at full
// level and 40 dB down alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "byte_source.h"
#include "groove.h"
#include "onsets.h"
#include "wave_builder.h"

namespace {

// The rate stays a fraction of two whole numbers, so 29.97 goes in as 30000/1001 with nothing
// rounded.
FrameClock clock_at(std::uint32_t rate, std::uint64_t num, std::uint64_t den) {
    FrameClock clock;
    clock.sample_rate = rate;
    clock.fps = FrameRate{num, den};
    return clock;
}

// The groove `db` decibels down (0 as it is).
std::vector<std::int16_t> quieter(const std::vector<std::int16_t>& samples, double db) {
    // 0 dB gives a gain of 1 and leaves the samples as they are; 40 dB gives 0.01, so 12000
    // becomes 120. A negative `db` would amplify, and the cast to 16 bits below has no clamp.
    const double gain = std::pow(10.0, -db / 20.0);
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t n = 0; n < samples.size(); ++n)
        out[n] = static_cast<std::int16_t>(std::lround(samples[n] * gain));
    return out;
}

// The zero guards make a run with no onsets score 0 instead of NaN. Counts are ints, so each ratio
// casts to double first.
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
    // Both lists must be in ascending order, since `j` only moves forward.
    Score score;
    score.truth = static_cast<int>(truth.size());
    score.detected = static_cast<int>(found.size());
    std::size_t j = 0;
    for (std::uint64_t t : truth) {
        while (j < found.size() && found[j] + tolerance < t) ++j;
        // The tolerance is added on either side and never subtracted, as an unsigned frame near 0
        // would wrap.
        if (j < found.size() && found[j] <= t + tolerance) {
            ++score.found;
            // A matched onset is used up: with hits in frames 10 and 11 and one onset in 11, the
            // first hit takes it and the second counts as missed.
            ++j;
        }
    }
    return score;
}

struct Timing {
    double mean_ms = 0.0;     // onset minus hit, over the hits with an onset within 30 ms
    double largest_ms = 0.0;  // the largest distance of those
};

// Each hit looks for its nearest onset by itself, so one onset may serve two hits, unlike in
// match(). Hits with nothing within 30 ms are left out here and show only in the recall.
Timing timing(const std::vector<std::uint64_t>& hits, const std::vector<Onset>& onsets,
              std::uint32_t rate) {
    Timing t;
    int count = 0;
    for (std::uint64_t hit : hits) {
        double nearest = 1e9;
        for (const Onset& o : onsets) {
            // Both go to double before the subtraction, so an early onset comes out negative. At
            // 44100 Hz, 441 samples late is 10 ms.
            const double d = (double(o.sample) - double(hit)) * 1000.0 / rate;
            if (std::fabs(d) < std::fabs(nearest)) nearest = d;
        }
        if (std::fabs(nearest) > 30.0) continue;
        t.mean_ms += nearest;
        t.largest_ms = std::max(t.largest_ms, std::fabs(nearest));
        ++count;
    }
    if (count > 0) t.mean_ms /= count;
    return t;
}

// The pass of their own, frames on `clock`.
OnsetReport onsets_of(const std::vector<std::int16_t>& samples, const FrameClock& clock,
                      unsigned threads = 1, std::uint32_t chunk = 4096) {
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    WaveReader reader;
    EXPECT_TRUE(reader.open(memory_source(wavetest::pcm16Wave(samples, clock.sample_rate))));
    OnsetReport report;
    std::string error;
    EXPECT_TRUE(find_onsets(reader, clock, threads, chunk, report, error)) << error;
    return report;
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
            for (const auto& r : rates) {
                const FrameClock clock = clock_at(groove.rate, r.num, r.den);
                for (const double db : {0.0, 40.0}) {
                    const OnsetReport report = onsets_of(quieter(groove.samples, db), clock);
                    std::vector<std::uint64_t> truth, found;
                    // Frames count from 1 in the report, hence the 1 added to the hit's frame.
                    for (std::uint64_t hit : groove.hits) truth.push_back(clock.frames_in(hit) + 1);
                    for (const Onset& o : report.onsets) found.push_back(o.frame);
                    // One frame at 24 fps is almost 42 ms, so the limits on `t` in milliseconds
                    // are the strict test of time.
                    const Score s = match(truth, found, 1);
                    const double tempo_error = (report.tempo_bpm - bpm) / bpm;
                    const Timing t = timing(groove.hits, report.onsets, groove.rate);
                    std::printf(
                        "%2.0f dB down, %5.1f bpm seed %u %5s fps: P %.3f R %.3f F %.3f, tempo "
                        "%6.2f "
                        "(%+.2f %%), offset mean %+.1f ms, largest %.1f ms\n",
                        db, bpm, seed, r.name, s.precision(), s.recall(), s.f(), report.tempo_bpm,
                        100 * tempo_error, t.mean_ms, t.largest_ms);
                    const std::string what = "-" + std::to_string(db) + " dB, " +
                                             std::to_string(bpm) + " bpm, seed " +
                                             std::to_string(seed) + ", " + r.name + " fps";
                    // With 100 hits and no extra onsets, 91 found gives 0.953 and passes, 90 gives
                    // 0.947 and fails.
                    EXPECT_GE(s.f(), 0.95) << what;
                    EXPECT_LE(std::fabs(tempo_error), 0.02) << what;
                    // The mean is signed, so early and late onsets cancel in it; the largest
                    // distance catches that scatter.
                    EXPECT_LE(std::fabs(t.mean_ms), 2.0) << what;
                    EXPECT_LE(t.largest_ms, 5.0) << what;
                }
            }
        }
    }
}

}  // namespace
