// The onsets of a whole recording: the same whatever the threads, chunks and frame rate, in
// the frame that holds their time; a read failure is reported.
#include "onsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "byte_source.h"
#include "failing_source.h"
#include "groove.h"
#include "wave_builder.h"

namespace {

// Only tempo and length are set; the rest of the shape, its seed included, keeps the defaults.
std::vector<unsigned char> groove_wave(double bpm = 128.0, int bars = 4) {
    groovetest::GrooveShape shape;
    shape.bpm = bpm;
    shape.bars = bars;
    const groovetest::Groove g = groovetest::make_groove(shape);
    return wavetest::pcm16Wave(g.samples, g.rate);
}

// The frame rate stays at FrameClock's default; tests that need another one set `fps` on the copy
// they get.
FrameClock pal(std::uint32_t rate = 44100) {
    FrameClock clock;
    clock.sample_rate = rate;
    return clock;
}

struct Found {
    bool ok = false;
    OnsetReport report;
    std::string error;
};

// Takes the source over, so each run needs a new one. `ok` is false both when opening fails and
// when the search fails, with the message of that step in `error`.
Found pass(std::unique_ptr<ByteSource> source, unsigned threads, std::uint32_t chunk,
           const FrameClock& clock = pal()) {
    Found f;
    WaveReader reader;
    if (!reader.open(std::move(source))) {
        f.error = reader.error();
        return f;
    }
    f.ok = find_onsets(reader, clock, threads, chunk, f.report, f.error);
    return f;
}

// Strengths and tempo are compared with exact equality, so splitting the work differently may not
// change even the last bit. A failed ASSERT leaves only this function; the calling test goes on.
void expect_same(const OnsetReport& a, const OnsetReport& b, const std::string& what) {
    ASSERT_EQ(a.onsets.size(), b.onsets.size()) << what;
    for (std::size_t i = 0; i < a.onsets.size(); ++i) {
        EXPECT_EQ(a.onsets[i].sample, b.onsets[i].sample) << what << ", onset " << i;
        EXPECT_EQ(a.onsets[i].frame, b.onsets[i].frame) << what << ", onset " << i;
        EXPECT_EQ(a.onsets[i].strength, b.onsets[i].strength) << what << ", onset " << i;
    }
    EXPECT_EQ(a.tempo_bpm, b.tempo_bpm) << what;
}

TEST(Onsets, TheSameOnAnyThreadsAndChunks) {
    const auto wave = groove_wave();
    // The reference run: one thread, large chunks. The loop below includes one thread again, which
    // shows the effect of the chunk size alone.
    const Found one = pass(memory_source(wave), 1, 4096);
    ASSERT_TRUE(one.ok) << one.error;
    // Without this, two reports with no onsets would count as the same and the test would prove
    // nothing.
    ASSERT_GT(one.report.onsets.size(), 20u);
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        for (std::uint32_t chunk : {1u, 7u, 256u}) {
            const std::string what =
                std::to_string(threads) + " threads, chunks of " + std::to_string(chunk);
            const Found f = pass(memory_source(wave), threads, chunk);
            ASSERT_TRUE(f.ok) << f.error;
            expect_same(one.report, f.report, what);
        }
    }
}

// The samples of a recording fed in pieces of the sizes `pieces` over and over (one piece
// when empty).
OnsetReport fed(const std::vector<unsigned char>& wave, const std::vector<std::size_t>& pieces,
                unsigned threads, const FrameClock& clock = pal()) {
    WaveReader reader;
    EXPECT_TRUE(reader.open(memory_source(wave)));
    std::vector<double> samples(reader.sample_frames());
    EXPECT_EQ(reader.read(samples.data(), samples.size()), samples.size());
    // The feed is told the full length before it gets its first sample.
    OnsetFeed feed(reader.sample_rate(), reader.sample_frames());
    for (std::size_t at = 0, i = 0; at < samples.size(); ++i) {
        // The empty case must be tested first, as `i % 0` is undefined. Sizes must not all be 0,
        // or the loop would never end.
        const std::size_t step = pieces.empty() ? samples.size() : pieces[i % pieces.size()];
        feed.take(samples.data() + at, std::min(step, samples.size() - at));
        // The last piece is cut to what is left: 700 samples in pieces of 441 go in as 441 and
        // 259. A recording with no samples skips the loop and goes straight to finish().
        at += std::min(step, samples.size() - at);
    }
    return feed.finish(clock, threads);
}

TEST(Onsets, FedInOrderTheSameAsTheirOwnPass) {
    std::vector<std::int16_t> click(700, 0);
    for (std::size_t i = 300; i < 340; ++i)
        click[i] = static_cast<std::int16_t>(i % 2 ? 9000 : -9000);
    const struct {
        const char* what;
        std::vector<unsigned char> wave;
    } cases[] = {
        {"a groove", groove_wave(111.0, 6)},
        {"a click shorter than a window", wavetest::pcm16Wave(click)},
        {"one sample", wavetest::pcm16Wave(std::vector<std::int16_t>(1, 20000))},
        {"no samples", wavetest::pcm16Wave({})},
    };
    for (const auto& c : cases) {
        // This run reads through a WaveReader by find_onsets and is the reference for every shape
        // of pieces below.
        const Found own = pass(memory_source(c.wave), 2, 64);
        ASSERT_TRUE(own.ok) << own.error;
        // Short pieces are held whole; long ones give the windows inside them straight.
        const std::vector<std::vector<std::size_t>> shapes = {
            {}, {1}, {441}, {1024}, {20000}, {5000, 3, 9000, 1023, 4096, 700, 4097}};
        for (std::size_t n = 0; n < shapes.size(); ++n) {
            const std::string what = std::string(c.what) + ", pieces " + std::to_string(n);
            // The thread count goes 1, 2, 3, 1, 2, 3 over the six shapes.
            const OnsetReport f = fed(c.wave, shapes[n], 1 + unsigned(n % 3));
            expect_same(own.report, f, what);
            // expect_same leaves out beats and meter, so they are compared here. The sizes must
            // agree before the loop indexes both lists.
            ASSERT_EQ(f.beats.size(), own.report.beats.size()) << what;
            for (std::size_t i = 0; i < f.beats.size(); ++i) {
                EXPECT_EQ(f.beats[i].seconds, own.report.beats[i].seconds) << what << i;
                EXPECT_EQ(f.beats[i].bar, own.report.beats[i].bar) << what << i;
                EXPECT_EQ(f.beats[i].beat, own.report.beats[i].beat) << what << i;
            }
            EXPECT_EQ(f.meter, own.report.meter) << what;
        }
    }
}

TEST(Onsets, TheSameAtEveryFrameRateBarTheFrames) {
    const auto wave = groove_wave(97.0);
    // Samples, seconds and tempo must not depend on the frame rate; only the frame numbers may
    // differ from this run.
    const Found pal_run = pass(memory_source(wave), 2, 64);
    ASSERT_TRUE(pal_run.ok) << pal_run.error;
    for (const FrameRate rate : {FrameRate{24, 1}, FrameRate{30000, 1001}, FrameRate{60, 1}}) {
        FrameClock clock = pal();
        clock.fps = rate;
        const Found f = pass(memory_source(wave), 3, 100, clock);
        ASSERT_TRUE(f.ok) << f.error;
        ASSERT_EQ(f.report.onsets.size(), pal_run.report.onsets.size()) << rate.num;
        for (std::size_t i = 0; i < f.report.onsets.size(); ++i) {
            const Onset& o = f.report.onsets[i];
            EXPECT_EQ(o.sample, pal_run.report.onsets[i].sample) << i;
            EXPECT_EQ(o.seconds, pal_run.report.onsets[i].seconds) << i;
            // The frame that holds the time written, as a script counts it.
            const double frames = o.seconds * double(rate.num) / double(rate.den);
            // The 1e-9 keeps a time right on a frame's start from falling into the frame before
            // through rounding. At 24 fps, 0.5 s is 12 frames, so frame 13.
            EXPECT_EQ(o.frame, static_cast<std::uint64_t>(std::floor(frames + 1e-9)) + 1) << i;
        }
        EXPECT_EQ(f.report.tempo_bpm, pal_run.report.tempo_bpm) << rate.num;
    }
}

TEST(Onsets, EachInTheFrameThatHoldsIt) {
    // Clicks at known samples in silence, at 48 kHz and 30000/1001 fps.
    const std::uint32_t rate = 48000;
    std::vector<std::int16_t> samples(rate * 3, 0);
    const std::uint64_t clicks[] = {4000, 30001, 61234, 100000};
    // Each click is 96 samples, 2 ms at 48 kHz, with the sign changing at every sample.
    for (std::uint64_t c : clicks) {
        for (int i = 0; i < 96; ++i)
            samples[c + i] = static_cast<std::int16_t>(i % 2 ? 12000 : -12000);
    }
    FrameClock clock = pal(rate);
    clock.fps = FrameRate{30000, 1001};
    const Found f = pass(memory_source(wavetest::pcm16Wave(samples, rate)), 2, 64, clock);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.report.onsets.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Onset& o = f.report.onsets[i];
        // The limit is 96 samples, 2 ms either way.
        EXPECT_NEAR(double(o.sample), double(clicks[i]), 0.002 * rate) << i;
        // The seconds are rounded to milliseconds, so they may be half of one away from the
        // sample's own time.
        EXPECT_NEAR(o.seconds, double(o.sample) / rate, 0.0005 + 1e-9) << i;
        // The frame follows from the rounded seconds, not from the sample. An onset at sample 4000
        // is written as 0.083 s, which is 2.49 frames, so frame 3.
        EXPECT_EQ(o.frame, clock.frames_in(std::uint64_t(std::lround(o.seconds * rate))) + 1) << i;
        EXPECT_GT(o.strength, 0.5) << i;
        EXPECT_LE(o.strength, 1.0) << i;
    }
    EXPECT_EQ(f.report.tempo_bpm, 0.0);  // four clicks, no beat
}

TEST(Onsets, NoneInSilenceOrAnEmptyRecording) {
    // No samples at all is still a valid recording: the pass must succeed and report nothing.
    for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(44100)}) {
        const Found f =
            pass(memory_source(wavetest::pcm16Wave(std::vector<std::int16_t>(count, 0))), 3, 16);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_TRUE(f.report.onsets.empty()) << count;
        EXPECT_EQ(f.report.tempo_bpm, 0.0) << count;
    }
}

TEST(Onsets, AReadFailureIsReported) {
    auto wave = groove_wave(120.0, 2);
    // Half way through the bytes is well past the header, among the samples, so the failure is
    // aimed at the search and not at opening.
    const std::uint64_t bad = wave.size() / 2;
    for (unsigned threads : {1u, 4u}) {
        const Found f = pass(std::make_unique<testsupport::FailingSource>(wave, bad), threads, 64);
        EXPECT_FALSE(f.ok) << threads;
        // rfind from position 0 can match only at the very start, so this asks that the message
        // begins with the prefix.
        EXPECT_EQ(f.error.rfind("Error: ", 0), 0u) << f.error;
    }
}

}  // namespace
