// A tee over a reader: whatever the reads through it (pieces, seeks back over frames already
// handed, seeks forward past frames, skips, nothing at all), the consumer gets every sample
// frame once and in order, and the reads deliver what the reader alone delivers; a read
// failure stops the frames where it lies.
#include "sample_tee.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "failing_source.h"
#include "mixed_reader.h"
#include "wave_builder.h"

namespace {

// Steps of 37 wrap at 65536: frame 0 is -32768, frame 1 is -32731, frame 1772 is back at -32740.
// As 37 is odd, no value returns within 65536 frames, so a lost, doubled or moved frame shows.
std::vector<std::int16_t> ramp(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(int(i * 37 % 65536) - 32768);
    return samples;
}

// One step of a reading: read or skip `count` frames, or seek to frame `count`.
struct Step {
    enum Kind { Read, Skip, Seek } kind;
    std::size_t count;
};

// Two readers over the same bytes take the same steps, one through the tee and one alone, and must
// agree; finish() then hands on what the steps left. In "back over frames handed", the second read
// delivers frames 1000 to 4999 but adds only 3000 to 4999 to handed, and finish() brings the last
// 15000.
TEST(SampleTee, EveryFrameOnceAndInOrderWhateverTheReads) {
    const std::size_t total = 20000;
    const std::vector<std::int16_t> samples = ramp(total);
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing read", {}},
        {"all in one read", {{Step::Read, total}}},
        {"pieces", {{Step::Read, 1}, {Step::Read, 1023}, {Step::Read, 5000}, {Step::Read, 9}}},
        {"back over frames handed",
         {{Step::Read, 3000},
          {Step::Seek, 1000},
          {Step::Read, 4000},
          {Step::Seek, 0},
          {Step::Read, 10}}},
        {"forward past frames",
         {{Step::Read, 100},
          {Step::Seek, 9000},
          {Step::Read, 500},
          {Step::Seek, 15000},
          {Step::Read, 1}}},
        {"skips, small and large",
         {{Step::Skip, 7}, {Step::Read, 1024}, {Step::Skip, 12000}, {Step::Read, 100}}},
        {"to the end and past it", {{Step::Read, 19990}, {Step::Read, 100}, {Step::Skip, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WaveReader reader, plain;
        ASSERT_TRUE(reader.open(memory_source(wavetest::pcm16Wave(samples))));
        ASSERT_TRUE(plain.open(memory_source(wavetest::pcm16Wave(samples))));
        std::vector<double> handed;
        SampleTee tee(reader, [&handed](const double* s, std::size_t n) {
            handed.insert(handed.end(), s, s + n);
        });
        EXPECT_EQ(tee.clone(), nullptr);
        EXPECT_EQ(tee.sample_frames(), total);
        for (const Step& step : c.steps) {
            if (step.kind == Step::Seek) {
                ASSERT_TRUE(tee.seek_frame(step.count));
                ASSERT_TRUE(plain.seek_frame(step.count));
                continue;
            }
            // The fill makes places that a short read leaves alone equal on both sides, so whole
            // buffers can be compared; after a skip both are still all -1.0. In the last case the
            // second read asks for 100 frames with 10 left.
            std::vector<double> got(step.count, -1.0), want(step.count, -1.0);
            const std::size_t n =
                step.kind == Step::Read ? tee.read(got.data(), step.count) : tee.skip(step.count);
            const std::size_t m = step.kind == Step::Read ? plain.read(want.data(), step.count)
                                                          : plain.skip(step.count);
            ASSERT_EQ(n, m);
            EXPECT_EQ(got, want);
        }
        // Needed even when nothing was read: in the first case all 20000 frames come from this
        // call.
        ASSERT_TRUE(tee.finish());
        EXPECT_EQ(tee.handed(), total);
        ASSERT_EQ(handed.size(), total);
        // The doubles keep the 16-bit scale and hold such values exactly, so equality needs no
        // tolerance.
        for (std::size_t i = 0; i < total; ++i) ASSERT_EQ(handed[i], double(samples[i])) << i;
    }
}

TEST(SampleTee, AReadFailureStopsTheFramesWhereItLies) {
    const std::vector<std::int16_t> samples = ramp(8000);
    const auto wave = wavetest::pcm16Wave(samples);
    // Counted from the end, as the samples are last in the file: 8000 - 3000 = 5000 frames of two
    // bytes lie before the first unreadable byte.
    const std::uint64_t bad = wave.size() - 2 * 3000;  // frame 5000 on
    for (const bool read_first : {false, true}) {
        SCOPED_TRACE(read_first ? "reads, then finish" : "finish alone");
        WaveReader reader;
        ASSERT_TRUE(reader.open(std::make_unique<testsupport::FailingSource>(wave, bad)));
        std::vector<double> handed;
        SampleTee tee(reader, [&handed](const double* s, std::size_t n) {
            handed.insert(handed.end(), s, s + n);
        });
        if (read_first) {
            std::vector<double> into(8000);
            EXPECT_LT(tee.read(into.data(), into.size()), into.size());
            EXPECT_TRUE(tee.failed());
        }
        EXPECT_FALSE(tee.finish());
        EXPECT_EQ(tee.error().rfind("Error: ", 0), 0u) << tee.error();
        // Only an upper limit is set: frames 0 to 4999 are readable, but how many of them are
        // handed on before the failure is left open.
        ASSERT_LE(handed.size(), 5000u);
        for (std::size_t i = 0; i < handed.size(); ++i) ASSERT_EQ(handed[i], double(samples[i]));
    }
}

// Reads give three values per frame while the consumer gets one, the mix. It is compared with what
// a MixedReader makes of a third reader over the same bytes.
TEST(SampleTee, EveryChannelDeliveredAndTheirMixHandedOn) {
    // Three channels, apart enough that a mix of the wrong values shows.
    const std::size_t frames = 9000;
    std::vector<std::int16_t> interleaved;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 3; ++c)
            interleaved.push_back(static_cast<std::int16_t>(int(i * (7 + 5 * c) % 60000) - 30000));
    }
    const auto wave =
        wavetest::riff_wave({wavetest::chunk("fmt ", wavetest::fmt_body(1, 3, 44100, 16)),
                             wavetest::chunk("data", wavetest::pcm16Bytes(interleaved))});
    WaveReader reader, plain, for_mix;
    for (WaveReader* r : {&reader, &plain, &for_mix}) {
        r->pick_channels(ChannelPick::all());
        ASSERT_TRUE(r->open(memory_source(wave)));
    }
    std::vector<double> handed;
    SampleTee tee(reader, [&handed](const double* s, std::size_t n) {
        handed.insert(handed.end(), s, s + n);
    });
    EXPECT_EQ(tee.values_per_frame(), 3u);
    EXPECT_EQ(tee.channels(), 3u);
    // A read, a skip, a seek forward past frames, a read.
    std::vector<double> got(3 * 1000), want(3 * 1000);
    ASSERT_EQ(tee.read(got.data(), 1000), 1000u);
    ASSERT_EQ(plain.read(want.data(), 1000), 1000u);
    EXPECT_EQ(got, want);
    EXPECT_EQ(tee.skip(2500), 2500u);
    // The tee stands at frame 3500 here and plain at 1000, but a seek names an absolute frame, so
    // both read 7000 to 7999 next. Frames 3500 to 6999 must still reach the consumer.
    ASSERT_TRUE(tee.seek_frame(7000) && plain.seek_frame(7000));
    ASSERT_EQ(tee.read(got.data(), 1000), 1000u);
    ASSERT_EQ(plain.read(want.data(), 1000), 1000u);
    EXPECT_EQ(got, want);
    ASSERT_TRUE(tee.finish());
    MixedReader mixed(for_mix);
    std::vector<double> mix(frames);
    ASSERT_EQ(mixed.read(mix.data(), frames), frames);
    EXPECT_EQ(handed, mix);
}

}  // namespace
