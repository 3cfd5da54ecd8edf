/*
 * Tests a reader that wraps another and moves its start: a positive shift drops that many leading
 * frames, a negative one puts that many frames of silence first. Each test builds a small mono
 * WAVE in memory, wraps it in a ShiftedReader, and compares what comes out with a vector computed
 * directly from the samples. Reading, skipping, seeking and cloning are checked over one shared
 * table of shifts. The remaining tests cover a partial last frame, the largest shifts, and a
 * source that fails part way.
 */
#include "shifted_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "failing_source.h"
#include "wave_builder.h"
#include "wave_reader.h"

namespace {

using namespace wavetest;
using testsupport::FailingSource;

// Sample values run up to this count, so it has to stay at or below 32767 for each to fit 16 bits
// and remain distinct.
constexpr std::size_t kFrames = 2500;
constexpr std::uint32_t kRate = 48000;
// Where the first sample's bytes lie in the built WAVE; the failing-source test works out its bad
// byte from this.
constexpr std::size_t kHeaderBytes = 44;

// Sample i is i + 1: every frame of the recording differs from the silence and from the others.
std::vector<std::int16_t> recording() {
    std::vector<std::int16_t> s(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) s[i] = static_cast<std::int16_t>(i + 1);
    return s;
}

std::unique_ptr<SampleReader> open_wave(Bytes bytes) {
    auto wave = std::make_unique<WaveReader>();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(wave->open(memory_source(std::move(bytes))));
    return wave;
}

// What the shifted reader delivers, from the samples themselves.
std::vector<double> expected_frames(std::int64_t shift) {
    std::vector<double> out;
    // A shift of -312 gives 312 zeros and then all 2500 samples, 2812 frames in total.
    if (shift < 0) out.assign(static_cast<std::size_t>(-shift), 0.0);
    const std::vector<std::int16_t> samples = recording();
    // The cap keeps a shift beyond the end, such as 9000, from starting past the samples; the
    // result is then empty. A shift of 37 starts at the sample whose value is 38.
    const std::size_t first = shift > 0 ? std::min<std::size_t>(shift, kFrames) : 0;
    for (std::size_t i = first; i < kFrames; ++i) out.push_back(samples[i]);
    return out;
}

// Every frame from the reader's position, `chunk` at a time.
std::vector<double> read_in_chunks(SampleReader& reader, std::size_t chunk) {
    std::vector<double> out;
    std::vector<double> buffer(chunk);
    for (;;) {
        const std::size_t got = reader.read(buffer.data(), chunk);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        // A short read marks the end or a failure, so callers check failed() to tell them apart.
        // When the length is a multiple of the chunk, one more read returning 0 ends the loop.
        if (got < chunk) return out;
    }
}

// The values around 2500 leave one frame, none, and none with a frame to spare; -2500 makes the
// silence as long as the recording.
const std::int64_t kShifts[] = {0, 1, 37, 1105, -1, -312, -1500, 2499, 2500, 2501, 9000, -2500};

TEST(ShiftedReader, DeliversTheFramesFromTheShiftInAnyChunkSize) {
    for (const std::int64_t shift : kShifts) {
        const std::vector<double> expected = expected_frames(shift);
        // With 5000, one read spans the silence and the samples together; at shift -2500 it fills
        // exactly and the end shows only on the next read.
        for (const std::size_t chunk : {1u, 7u, 64u, 1023u, 5000u}) {
            SCOPED_TRACE("shift " + std::to_string(shift) + ", chunk " + std::to_string(chunk));
            ShiftedReader reader(open_wave(pcm16Wave(recording(), kRate)), shift);
            EXPECT_EQ(reader.sample_rate(), kRate);
            EXPECT_EQ(reader.sample_frames(), expected.size());
            EXPECT_EQ(reader.frames_begun(), expected.size());
            EXPECT_EQ(read_in_chunks(reader, chunk), expected);
            EXPECT_FALSE(reader.failed());
            double one = -1.0;
            // A read at the end returns 0 and is not a failure.
            EXPECT_EQ(reader.read(&one, 1), 0u);
        }
    }
}

TEST(ShiftedReader, SkipsPassOverTheFramesReadsWouldDeliver) {
    for (const std::int64_t shift : kShifts) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        const std::vector<double> expected = expected_frames(shift);
        ShiftedReader reader(open_wave(pcm16Wave(recording(), kRate)), shift);
        std::vector<double> got;
        std::size_t at = 0;
        double buffer[5];
        for (;;) {
            // Each round passes 11 frames and checks 5. At shift 0, 156 rounds reach frame 2496,
            // and the next skip returns the last 4.
            const std::size_t skipped = reader.skip(11);
            at += skipped;
            if (skipped < 11) break;
            const std::size_t read = reader.read(buffer, 5);
            for (std::size_t i = 0; i < read; ++i) {
                ASSERT_LT(at + i, expected.size());
                EXPECT_EQ(buffer[i], expected[at + i]) << "frame " << at + i;
            }
            at += read;
            if (read < 5) break;
        }
        EXPECT_EQ(at, expected.size());
        EXPECT_FALSE(reader.failed());
    }
}

TEST(ShiftedReader, SeeksInsideTheSilenceAndAfterIt) {
    for (const std::int64_t shift : kShifts) {
        const std::vector<double> expected = expected_frames(shift);
        ShiftedReader reader(open_wave(pcm16Wave(recording(), kRate)), shift);
        // Forwards and back: into the silence, across its end and at it, in the samples, to
        // the end.
        const std::uint64_t size = expected.size();
        const std::uint64_t silence = shift < 0 ? static_cast<std::uint64_t>(-shift) : 0;
        // For shift -312 these are 1406, 0, 2812, 937, 0 and 312, so the position moves both ways
        // over the end of the silence.
        std::vector<std::uint64_t> frames = {size / 2, 0, size, size / 3, 0, silence};
        // The guards here and below keep the unsigned subtractions from wrapping when the length
        // or the silence is very short.
        if (size > 3) frames.insert(frames.end(), {size - 3, 1});
        if (silence > 3) frames.insert(frames.end(), {silence - 3, silence / 2, silence + 1});
        for (const std::uint64_t frame : frames) {
            SCOPED_TRACE("shift " + std::to_string(shift) + ", frame " + std::to_string(frame));
            ASSERT_TRUE(reader.seek_frame(frame));
            // The filler of -1 never occurs in the expected frames, so a frame counted as read but
            // left unwritten shows up.
            std::vector<double> got(40, -1.0);
            got.resize(reader.read(got.data(), got.size()));
            // Fewer than 40 frames remain near the end: seeking to size - 3 expects 3 frames, and
            // seeking to size itself succeeds and expects none.
            const std::size_t end = std::min<std::size_t>(frame + 40, expected.size());
            EXPECT_EQ(got,
                      std::vector<double>(expected.begin() + static_cast<std::ptrdiff_t>(frame),
                                          expected.begin() + static_cast<std::ptrdiff_t>(end)));
        }
        EXPECT_FALSE(reader.failed());
    }
}

TEST(ShiftedReader, ASeekPastTheEndFailsAsTheWrappedReadersDoes) {
    for (const std::int64_t shift :
         {std::int64_t(0), std::int64_t(100), std::int64_t(-100), std::int64_t(9000)}) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        ShiftedReader reader(open_wave(pcm16Wave(recording(), kRate)), shift);
        // The frame count itself is a valid target, so the first one refused is one beyond it. At
        // shift 9000 the length is 0 and frame 1 already fails.
        EXPECT_FALSE(reader.seek_frame(reader.sample_frames() + 1));
        EXPECT_EQ(reader.error(), "Error: read error in the sample data.");
    }
}

TEST(ShiftedReader, ClonesStartAtTheFirstFrameWithAPositionOfTheirOwn) {
    for (const std::int64_t shift : kShifts) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        const std::vector<double> expected = expected_frames(shift);
        ShiftedReader reader(open_wave(pcm16Wave(recording(), kRate)), shift);
        double some[100];
        // Moves the original off frame 0 first, so a clone that copied the position would be
        // caught.
        reader.read(some, 100);
        std::unique_ptr<SampleReader> copy = reader.clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->sample_frames(), expected.size());
        EXPECT_EQ(read_in_chunks(*copy, 333), expected);
        // The original goes on from where it was.
        const std::vector<double> rest = read_in_chunks(reader, 333);
        EXPECT_EQ(rest, std::vector<double>(
                            expected.begin() + std::min<std::ptrdiff_t>(100, expected.size()),
                            expected.end()));
    }
}

TEST(ShiftedReader, APartialLastFrameBeginsOneFrameMore) {
    // A mono 16-bit data chunk of an odd byte count: the last byte begins a frame.
    Bytes data = pcm16Bytes(recording());
    data.push_back(0x7F);
    const Bytes wave = riff_wave({chunk("fmt ", fmt_body(1, 1, kRate, 16)), chunk("data", data)});
    // A shift of 2500 drops every whole frame but leaves the one the odd byte begins, hence 0 and
    // 1; 2501 passes that one too.
    const struct {
        std::int64_t shift;
        std::uint64_t frames, begun;
    } cases[] = {
        {0, kFrames, kFrames + 1},
        {100, kFrames - 100, kFrames - 99},
        {-100, kFrames + 100, kFrames + 101},
        {2500, 0, 1},
        {2501, 0, 0},
        {3000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("shift " + std::to_string(c.shift));
        ShiftedReader reader(open_wave(wave), c.shift);
        EXPECT_EQ(reader.sample_frames(), c.frames);
        EXPECT_EQ(reader.frames_begun(), c.begun);
    }
}

TEST(ShiftedReader, TheLargestShiftsKeepTheirArithmetic) {
    ShiftedReader later(open_wave(pcm16Wave(recording(), kRate)), kMaxShiftFrames);
    EXPECT_EQ(later.sample_frames(), 0u);
    EXPECT_TRUE(later.seek_frame(0));
    double one = -1.0;
    EXPECT_EQ(later.read(&one, 1), 0u);
    EXPECT_FALSE(later.failed());

    ShiftedReader earlier(open_wave(pcm16Wave(recording(), kRate)), -kMaxShiftFrames);
    const std::uint64_t silence = static_cast<std::uint64_t>(kMaxShiftFrames);
    EXPECT_EQ(earlier.sample_frames(), silence + kFrames);
    // Two frames before the silence ends, so one read of four has to cross into the samples: 0, 0,
    // 1, 2.
    ASSERT_TRUE(earlier.seek_frame(silence - 2));
    double four[4];
    ASSERT_EQ(earlier.read(four, 4), 4u);
    EXPECT_EQ(std::vector<double>(four, four + 4), (std::vector<double>{0, 0, 1, 2}));
}

TEST(ShiftedReader, AFailingRecordingStaysFailed) {
    // The bytes of sample 1200 on cannot be read.
    const Bytes wave = pcm16Wave(recording(), kRate);
    // 44 + 2400 = 2444, the first byte of sample 1200, two bytes to a sample.
    const std::uint64_t bad = kHeaderBytes + 2 * 1200;
    for (const std::int64_t shift : {std::int64_t(300), std::int64_t(-300), std::int64_t(0)}) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        auto wave_reader = std::make_unique<WaveReader>();
        ASSERT_TRUE(wave_reader->open(std::make_unique<FailingSource>(wave, bad)));
        ShiftedReader reader(std::move(wave_reader), shift);
        ASSERT_FALSE(reader.failed());
        const std::vector<double> got = read_in_chunks(reader, 64);
        // The frames before the bad bytes, whole, then the failure.
        const std::size_t before = static_cast<std::size_t>(1200 - shift);
        // 900, 1500 and 1200 frames for the three shifts. None is a multiple of 64, so the read
        // that meets the bad bytes still delivers the good frames before them. ASSERT, because the
        // comparison below relies on this length.
        ASSERT_EQ(got.size(), before);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected_frames(shift).begin()));
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.error(), "Error: read error in the sample data.");
        // Nothing more: no silence, no seek back, no copy.
        double some[8];
        // At shift -300 frame 0 lies in the silence, which needs no bytes from the source, yet the
        // seek is still refused once the reader has failed.
        EXPECT_FALSE(reader.seek_frame(0));
        EXPECT_EQ(reader.read(some, 8), 0u);
        EXPECT_EQ(reader.skip(8), 0u);
        EXPECT_EQ(reader.clone(), nullptr);
        EXPECT_TRUE(reader.failed());
    }
}

}  // namespace
