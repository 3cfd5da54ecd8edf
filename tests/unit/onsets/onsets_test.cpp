// The onsets of a whole recording: the same whatever the threads and chunks, in the frame
// that holds them; a read failure is reported; music levels stay what they are.
#include "onsets.h"

#include <gtest/gtest.h>

#include <memory>

#include "byte_source.h"
#include "failing_source.h"
#include "groove.h"
#include "music_analysis.h"
#include "music_run.h"
#include "wave_builder.h"

namespace {

std::vector<unsigned char> groove_wave(double bpm = 128.0, int bars = 4) {
    groovetest::GrooveShape shape;
    shape.bpm = bpm;
    shape.bars = bars;
    const groovetest::Groove g = groovetest::make_groove(shape);
    return wavetest::pcm16Wave(g.samples, g.rate);
}

// Only the sample rate is set; the video timing stays at the clock's default.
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

// Runs the onsets' own pass over a source, which is handed to the reader. If opening fails, `ok`
// stays false, the report stays empty and the reader's error is passed on, so callers see both
// kinds of failure in the same fields.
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

using testsupport::MusicRun;

MusicRun music(std::unique_ptr<ByteSource> source, unsigned threads, std::uint32_t chunk,
               bool onsets) {
    const char* const numbers[] = {"1", "2", "0", "0"};
    return testsupport::run_music(std::move(source), settings_from_arguments(numbers), threads,
                                  chunk, onsets);
}

void expect_same(const OnsetReport& a, const OnsetReport& b, const std::string& what) {
    // ASSERT leaves this function when the counts differ, so the loop can't index past the end of
    // `b`. The caller carries on with its next check.
    ASSERT_EQ(a.onsets.size(), b.onsets.size()) << what;
    for (std::size_t i = 0; i < a.onsets.size(); ++i) {
        EXPECT_EQ(a.onsets[i].sample, b.onsets[i].sample) << what << ", onset " << i;
        EXPECT_EQ(a.onsets[i].frame, b.onsets[i].frame) << what << ", onset " << i;
        // Strengths and tempo are compared exactly, without a tolerance: splitting the work
        // differently must not change even the rounding.
        EXPECT_EQ(a.onsets[i].strength, b.onsets[i].strength) << what << ", onset " << i;
    }
    EXPECT_EQ(a.tempo_bpm, b.tempo_bpm) << what;
}

TEST(Onsets, TheSameOnAnyThreadsAndChunks) {
    const auto wave = groove_wave();
    // The reference is one thread with chunks of 4096, a size the loops below don't use. The pass
    // and the music run each have their own reference and are never compared with each other.
    const Found one = pass(memory_source(wave), 1, 4096);
    ASSERT_TRUE(one.ok) << one.error;
    // Two empty reports would also be equal, so the groove must give a fair number of onsets
    // first.
    ASSERT_GT(one.report.onsets.size(), 20u);
    const MusicRun plain = music(memory_source(wave), 1, 256, true);
    ASSERT_TRUE(plain.ok) << plain.error;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        // A chunk of 1 puts a boundary between every two neighbours, and 7 puts boundaries at
        // uneven places.
        for (std::uint32_t chunk : {1u, 7u, 256u}) {
            const std::string what =
                std::to_string(threads) + " threads, chunks of " + std::to_string(chunk);
            const Found f = pass(memory_source(wave), threads, chunk);
            ASSERT_TRUE(f.ok) << f.error;
            expect_same(one.report, f.report, "pass, " + what);
            const MusicRun m = music(memory_source(wave), threads, chunk, true);
            ASSERT_TRUE(m.ok) << m.error;
            expect_same(plain.report, m.report, "music, " + what);
            EXPECT_EQ(m.data, plain.data) << what;
        }
    }
}

TEST(Onsets, MusicLevelsStayTheSameWithOnsets) {
    const auto wave = groove_wave();
    for (unsigned threads : {1u, 3u}) {
        const MusicRun without = music(memory_source(wave), threads, 5, false);
        const MusicRun with = music(memory_source(wave), threads, 5, true);
        ASSERT_TRUE(without.ok && with.ok);
        // Looking for onsets must leave the levels data identical, with one thread and with
        // several.
        EXPECT_EQ(with.data, without.data);
    }
}

TEST(Onsets, EachInTheFrameThatHoldsIt) {
    // Clicks at known samples in silence, at 48 kHz and 30000/1001 fps.
    const std::uint32_t rate = 48000;
    // Three seconds hold 144000 samples, so the last click, ending at 100096, fits. Each click is
    // 96 samples of alternating sign, or 2 ms.
    std::vector<std::int16_t> samples(rate * 3, 0);
    const std::uint64_t clicks[] = {4000, 30001, 61234, 100000};
    for (std::uint64_t c : clicks) {
        for (int i = 0; i < 96; ++i)
            samples[c + i] = static_cast<std::int16_t>(i % 2 ? 12000 : -12000);
    }
    FrameClock clock = pal(rate);
    // A frame is 48000 * 1001 / 30000 = 1601.6 samples, so frame edges mostly fall between
    // samples. The click at 4000 is 2.5 frames in, which makes it frame 3 when counted from 1.
    clock.fps = FrameRate{30000, 1001};
    const Found f = pass(memory_source(wavetest::pcm16Wave(samples, rate)), 2, 64, clock);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.report.onsets.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Onset& o = f.report.onsets[i];
        // The onset may lie up to 4 ms, or 192 samples, from the click.
        EXPECT_NEAR(double(o.sample), double(clicks[i]), 0.004 * rate) << i;
        // The frame is checked against the onset's own sample, since that distance could carry it
        // over a frame edge from the click.
        EXPECT_EQ(o.frame, clock.frames_in(o.sample) + 1) << i;
        EXPECT_DOUBLE_EQ(o.seconds, double(o.sample) / rate) << i;
        EXPECT_GT(o.strength, 0.5) << i;
        EXPECT_LE(o.strength, 1.0) << i;
    }
    EXPECT_EQ(f.report.tempo_bpm, 0.0);  // four clicks, no beat
}

TEST(Onsets, NoneInSilenceOrAnEmptyRecording) {
    // With 0 or 1 samples there is less sound than threads. These runs must still succeed, with an
    // empty report and a tempo of 0, instead of giving an error.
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
    // Halfway through the bytes is well past the wave header, so the trouble lies among the
    // samples.
    const std::uint64_t bad = wave.size() / 2;
    for (unsigned threads : {1u, 4u}) {
        const Found f = pass(std::make_unique<testsupport::FailingSource>(wave, bad), threads, 64);
        EXPECT_FALSE(f.ok) << threads;
        // Only the prefix is fixed here; the check also rejects an empty message, so a failure
        // can't pass silently on one thread or on several.
        EXPECT_EQ(f.error.rfind("Error: ", 0), 0u) << f.error;
    }
}

}  // namespace
