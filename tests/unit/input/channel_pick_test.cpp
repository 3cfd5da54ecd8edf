// The channels a reader delivers (ChannelPick): the mix, one channel, every channel
// interleaved, through the WAVE reader, its copies, a shifted reader and the mix of a reader
// of every channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "byte_source.h"
#include "mixed_reader.h"
#include "open_recording.h"
#include "shifted_reader.h"
#include "wave_builder.h"

namespace {

// Three channels, four frames: channel c of frame f is (c + 1) * 100 + f, the second
// channel negative.
std::vector<std::int16_t> three_channels() {
    std::vector<std::int16_t> samples;
    // Frames outside and channels inside give the interleaved order of a WAVE data chunk: 100,
    // -200, 300, 101, -201, 301 and so on.
    for (int f = 0; f < 4; ++f) {
        for (int c = 0; c < 3; ++c)
            samples.push_back(static_cast<std::int16_t>((c == 1 ? -1 : 1) * ((c + 1) * 100 + f)));
    }
    return samples;
}

// Opens a four-frame recording built in memory. Any channel count but 3 gets the four samples 7 to
// 10, which make four frames only when the count is 1.
std::unique_ptr<SampleReader> opened(ChannelPick pick, unsigned channels = 3) {
    const std::vector<std::int16_t> samples =
        channels == 3 ? three_channels() : std::vector<std::int16_t>{7, 8, 9, 10};
    return open_recording(memory_source(wavetest::pcm16Wave(samples, 8000, channels)), "x.wav",
                          Inputs::Recordings, pick);
}

// The buffer is sized in values while read() counts in frames, hence the factor on both sides: 4
// frames of 3 values need 12 doubles. A short read shrinks the result, so missing frames show up
// as a difference in length.
std::vector<double> read_all(SampleReader& reader, std::size_t frames) {
    std::vector<double> out(frames * reader.values_per_frame());
    out.resize(reader.read(out.data(), frames) * reader.values_per_frame());
    return out;
}

}  // namespace

// Samples are expected in 16-bit units, not scaled to 1. The mix is the mean of the channels:
// frame 0 gives (100 - 200 + 300) / 3 = 200 / 3, and the comparison allows no rounding difference.
TEST(ChannelPick, EachPickDeliversItsChannels) {
    struct Case {
        const char* what;
        ChannelPick pick;
        // The count in the file, which channels() must report whatever the pick; `values` is what
        // one frame delivers, so the mix of three channels has 3 here and 1 there.
        unsigned channels;
        unsigned values;
        std::vector<double> samples;
    } cases[] = {
        {"mix", ChannelPick::mix(), 3, 1, {200.0 / 3, 201.0 / 3, 202.0 / 3, 203.0 / 3}},
        {"first", ChannelPick::one(0), 3, 1, {100, 101, 102, 103}},
        {"second", ChannelPick::one(1), 3, 1, {-200, -201, -202, -203}},
        {"past the last reads the last", ChannelPick::one(7), 3, 1, {300, 301, 302, 303}},
        {"all",
         ChannelPick::all(),
         3,
         3,
         {100, -200, 300, 101, -201, 301, 102, -202, 302, 103, -203, 303}},
        {"right of mono", ChannelPick::one(1), 1, 1, {7, 8, 9, 10}},
        {"all of mono", ChannelPick::all(), 1, 1, {7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<SampleReader> reader = opened(c.pick, c.channels);
        ASSERT_FALSE(reader->failed()) << c.what << reader->error();
        EXPECT_EQ(reader->channels(), c.channels) << c.what;
        EXPECT_EQ(reader->values_per_frame(), c.values) << c.what;
        EXPECT_EQ(read_all(*reader, 4), c.samples) << c.what;
        // A copy and a seek deliver the same channels.
        const std::unique_ptr<SampleReader> copy = reader->clone();
        // The seek counts frames, so what is left starts at value 2 * values of the expected list:
        // index 2 for one channel, index 6 for all three.
        ASSERT_TRUE(copy && copy->seek_frame(2)) << c.what;
        EXPECT_EQ(read_all(*copy, 2),
                  std::vector<double>(c.samples.begin() + 2 * c.values, c.samples.end()))
            << c.what;
    }
}

// A negative shift puts silence in front: -2 gives 2 frames of 3 zeros, and a read of four frames
// then reaches only frames 0 and 1 of the recording.
TEST(ChannelPick, AShiftedReaderPadsEveryChannelWithSilence) {
    ShiftedReader shifted(opened(ChannelPick::all()), -2);
    EXPECT_EQ(shifted.values_per_frame(), 3u);
    const std::vector<double> expected = {0, 0, 0, 0, 0, 0, 100, -200, 300, 101, -201, 301};
    EXPECT_EQ(read_all(shifted, 4), expected);
    // A positive shift drops frames from the start. With 3 of the 4 gone, a request for four
    // frames returns the single frame left.
    ShiftedReader dropped(opened(ChannelPick::all()), 3);
    EXPECT_EQ(read_all(dropped, 4), (std::vector<double>{103, -203, 303}));
}

TEST(ChannelPick, TheMixOfEveryChannelIsTheReadersMix) {
    const std::unique_ptr<SampleReader> all = opened(ChannelPick::all());
    MixedReader mixed(*all);
    EXPECT_EQ(mixed.values_per_frame(), 1u);
    const std::unique_ptr<SampleReader> mix = opened(ChannelPick::mix());
    EXPECT_EQ(read_all(mixed, 4), read_all(*mix, 4));
    // The copy is made after `mixed` was read to its end and is read without a seek, so it must
    // begin at frame 0 and not at the position of `mixed`.
    const std::unique_ptr<SampleReader> copy = mixed.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(read_all(*copy, 4),
              (std::vector<double>{200.0 / 3, 201.0 / 3, 202.0 / 3, 203.0 / 3}));
}
