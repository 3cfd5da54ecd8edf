/*
 * Checks the WAVE reader through files built in memory: the helpers assemble chunks, a source
 * hands the bytes to a WaveReader, and the decoded frames are compared exactly with expected
 * doubles. Three tables (sample formats, chunk layouts, refused files) drive parameterised tests,
 * and single tests cover mixdown, positions, copies, false sizes and piecewise reads. Samples are
 * expected on the 16-bit scale, one mean value per frame. Each test opens its reader before
 * reading from it, since open finds the format and the data and sets the error or the warning.
 * Sources that fail or count their reads stand in where the behaviour under test is the reading
 * itself.
 */
#include "wave_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "failing_source.h"
#include "float_bits.h"
#include "temp_dir.h"
#include "wave_builder.h"

namespace {

using namespace wavetest;

// Takes ints so that numbers and character literals can be mixed in one list; each is narrowed to
// its low byte.
Bytes bytes_of(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(static_cast<unsigned char>(v));
    return b;
}

// Stores the bit patterns, so NaN and the infinities reach the reader as they would stand in a
// file.
Bytes float_bytes(const std::vector<float>& values) {
    Bytes b;
    for (float f : values) put32(b, bits(f));
    return b;
}

Bytes double_bytes(const std::vector<double>& values) {
    Bytes b;
    for (double d : values) put64(b, bits(d));
    return b;
}

Bytes words32(const std::vector<std::uint32_t>& values) {
    Bytes b;
    for (std::uint32_t v : values) put32(b, v);
    return b;
}

// Keeps the low 24 bits of each value, lowest byte first: 0x123456 is stored as 56 34 12, and
// 0xFFFFFF is the 24-bit -1.
Bytes words24(const std::vector<std::uint32_t>& values) {
    Bytes b;
    for (std::uint32_t v : values) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
        b.push_back(static_cast<unsigned char>(v >> 16));
    }
    return b;
}

// The format chunk comes before the data chunk here; layout_cases covers the other orders.
Bytes plain_wave(const Bytes& fmt, const Bytes& data) {
    return riff_wave({chunk("fmt ", fmt), chunk("data", data)});
}

// Asks for three frames more than the reader declares, so a reader that runs past its own count
// returns a longer vector and fails the comparison. The fill of -12345 shows up where a frame is
// counted but never written.
std::vector<double> read_all(WaveReader& reader) {
    std::vector<double> out(static_cast<std::size_t>(reader.sample_frames()) + 3, -12345.0);
    out.resize(reader.read(out.data(), out.size()));
    return out;
}

// Opens without a file name, so a failure gives the fixed text and not the line that names the
// file.
bool open_bytes(WaveReader& reader, Bytes bytes) {
    return reader.open(memory_source(std::move(bytes)));
}

using testsupport::FailingSource;

// Counts the bytes asked for, so a test can tell how much work a walk takes; cannot be opened
// again.
class CountingSource : public ByteSource {
public:
    // Passes everything on to a memory source and adds only the count. A reader on it gives no
    // clone, which CopiesReadOnTheirOwn relies on.
    explicit CountingSource(Bytes bytes) : inner_(memory_source(std::move(bytes))) {}
    std::size_t read(void* into, std::size_t size) override {
        // One is added per call, whatever its size, and seeks are not counted; the bound in the
        // ds64 table test is therefore a number of read calls.
        ++reads_;
        return inner_->read(into, size);
    }
    bool seek(std::uint64_t position) override { return inner_->seek(position); }
    std::uint64_t size() const override { return inner_->size(); }
    bool failed() const override { return inner_->failed(); }
    std::uint64_t reads() const { return reads_; }

private:
    std::unique_ptr<ByteSource> inner_;
    std::uint64_t reads_ = 0;
};

// ---- Sample formats ----

struct FormatCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    Bytes fmt;
    Bytes data;
    SampleCoding coding;
    // The bytes one sample takes in the file, which can be more than its declared bits need: 24
    // bits in a 4-byte container gives 4.
    unsigned container_bytes;
    // One value per frame after the mixdown, not per stored sample: the stereo case stores four
    // samples and expects two values.
    std::vector<double> expected;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The expected values follow from the container. Unsigned 8-bit is (v - 128) * 256, so 255 gives
// 32512. A signed container is divided down to 16 bits: 24-bit by 256, 32-bit by 65536, so
// 0x00018000 = 98304 gives 1.5. Float is multiplied by 32768, so 0.25 gives 8192. Full scale on
// the positive side is 32768 for float, one above the largest 16-bit sample.
std::vector<FormatCase> format_cases() {
    // The same 24 bits in 4 bytes are read in two ways. With tag 1 the low three bytes count and
    // bit 23 is the sign, so 0x00800000 and 0xFF800000 both give -32768. With the extensible tag
    // the whole word counts, so 0x12345600 / 65536 equals 0x123456 / 256. In small_block_align, 2
    // bytes cannot hold 24 bits, so the container becomes 3 bytes and 0x000100 / 256 gives 1.
    return {
        {"pcm8_unsigned",
         fmt_body(1, 1, 8000, 8),
         bytes_of({0, 128, 255, 1, 129}),
         SampleCoding::Unsigned8,
         1,
         {-32768, 0, 32512, -32512, 256}},
        {"pcm16",
         fmt_body(1, 1, 44100, 16),
         pcm16Bytes({-32768, 32767, 0, -1, 12345}),
         SampleCoding::SignedInt,
         2,
         {-32768, 32767, 0, -1, 12345}},
        {"pcm24",
         fmt_body(1, 1, 48000, 24),
         words24({0x7FFFFF, 0x800000, 0x000001, 0xFFFFFF, 0x123456}),
         SampleCoding::SignedInt,
         3,
         {8388607 / 256.0, -32768, 1 / 256.0, -1 / 256.0, 0x123456 / 256.0}},
        {"pcm32",
         fmt_body(1, 1, 96000, 32),
         words32({0x7FFFFFFF, 0x80000000, 1, 0xFFFF0000, 0x00018000}),
         SampleCoding::SignedInt,
         4,
         {2147483647 / 65536.0, -32768, 1 / 65536.0, -1, 1.5}},
        // arecord: 24 bits in 4-byte containers, the low three bytes hold the value.
        {"pcm24_low_in_32",
         fmt_body(1, 1, 44100, 24, 4),
         words32({0x00400000, 0x00FFFFFF, 0xFF800000, 0x00800000, 0x007FFFFF}),
         SampleCoding::Signed24InLow,
         4,
         {16384, -1 / 256.0, -32768, -32768, 8388607 / 256.0}},
        // 16 bits declared in 4-byte containers: left-justified.
        {"pcm16_in_32",
         fmt_body(1, 1, 44100, 16, 4),
         words32({0x12340000, 0xFFFF0000, 0x00008000}),
         SampleCoding::SignedInt,
         4,
         {0x1234, -1, 0.5}},
        // 8 bits declared in 2-byte containers: a signed 16-bit container.
        {"pcm8_in_16",
         fmt_body(1, 1, 44100, 8, 2),
         pcm16Bytes({0x1200, -256}),
         SampleCoding::SignedInt,
         2,
         {0x1200, -256}},
        // A block align that is no whole multiple of the channels falls back to ceil(bits / 8).
        {"odd_block_align",
         fmt_body(1, 2, 44100, 16, 5),
         pcm16Bytes({7, -7, 9, 11}),
         SampleCoding::SignedInt,
         2,
         {0, 10}},
        {"small_block_align",
         fmt_body(1, 1, 44100, 24, 2),
         words24({0x000100}),
         SampleCoding::SignedInt,
         3,
         {1}},
        // Beyond full scale clips to it, as a conversion to 16-bit PCM does; NaN is silence.
        {"float32",
         fmt_body(3, 1, 44100, 32),
         float_bytes({0.5f, -1.0f, 2.0f, float(kNaN), float(kInf), -float(kInf), 1e-3f, 1e33f,
                      -1e33f, 1.0f}),
         SampleCoding::Float,
         4,
         {16384, -32768, 32768, 0, 32768, -32768, double(1e-3f) * 32768, 32768, -32768, 32768}},
        {"float64",
         fmt_body(3, 1, 44100, 64),
         double_bytes({0.25, -0.75, 1e-10, kNaN, kInf, -kInf, 3.0, 1e308, -1.0000001}),
         SampleCoding::Float,
         8,
         {8192, -24576, 1e-10 * 32768, 0, 32768, -32768, 32768, 32768, -32768}},
        {"extensible_pcm16",
         extensible_fmt_body(1, 1, 44100, 16),
         pcm16Bytes({-5, 300}),
         SampleCoding::SignedInt,
         2,
         {-5, 300}},
        {"extensible_pcm24",
         extensible_fmt_body(1, 1, 44100, 24),
         words24({0xFFFF00, 0x010000}),
         SampleCoding::SignedInt,
         3,
         {-1, 256}},
        // Extensible 24 valid bits in 32-bit containers: left-justified, unlike tag 1.
        {"extensible_pcm24_in_32",
         extensible_fmt_body(1, 1, 44100, 32, 24),
         words32({0x12345600, 0xFFFFFF00}),
         SampleCoding::SignedInt,
         4,
         {0x123456 / 256.0, -1 / 256.0}},
        {"extensible_pcm8",
         extensible_fmt_body(1, 1, 22050, 8),
         bytes_of({0, 200}),
         SampleCoding::Unsigned8,
         1,
         {-32768, 72 * 256}},
        {"extensible_float32",
         extensible_fmt_body(3, 1, 44100, 32),
         float_bytes({-0.5f, float(kNaN)}),
         SampleCoding::Float,
         4,
         {-16384, 0}},
        {"extensible_float64",
         extensible_fmt_body(3, 1, 44100, 64),
         double_bytes({0.125, -kInf}),
         SampleCoding::Float,
         8,
         {4096, -32768}},
    };
}

class WaveFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Compares doubles for equality, not nearness: the scale factors are powers of two, so the
// conversions involve no rounding that a tolerance would have to cover.
TEST_P(WaveFormatTest, DecodesToThe16BitScale) {
    const FormatCase& c = GetParam();
    WaveReader reader;
    ASSERT_TRUE(open_bytes(reader, plain_wave(c.fmt, c.data))) << reader.error();
    EXPECT_EQ(reader.format().coding, c.coding);
    EXPECT_EQ(reader.format().container_bytes, c.container_bytes);
    // Checked before reading, so the count from the header and the count delivered are tested
    // separately.
    EXPECT_EQ(reader.sample_frames(), c.expected.size());
    EXPECT_TRUE(reader.warning().empty());
    const std::vector<double> got = read_all(reader);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << "sample " << i;
    EXPECT_FALSE(reader.failed());
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveFormatTest, ::testing::ValuesIn(format_cases()),
                         [](const ::testing::TestParamInfo<FormatCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(WaveReaderFormat, ReportsTheHeaderFields) {
    WaveReader reader;
    ASSERT_TRUE(
        open_bytes(reader, plain_wave(extensible_fmt_body(3, 2, 48000, 32), float_bytes({0, 0}))));
    // The tag stays the extensible one from the header and is not replaced by sub-format 3; the
    // resolved meaning is what the coding field carries.
    EXPECT_EQ(reader.format().format_tag, 0xFFFE);
    EXPECT_EQ(reader.format().channels, 2);
    EXPECT_EQ(reader.format().sample_rate, 48000u);
    EXPECT_EQ(reader.format().bits_per_sample, 32);
    // Two channels of 4 bytes each.
    EXPECT_EQ(reader.format().frame_bytes(), 8u);
}

// ---- Mixdown ----

TEST(WaveReaderMix, StereoIsTheMeanOfTheChannels) {
    WaveReader reader;
    ASSERT_TRUE(
        open_bytes(reader, pcm16Wave({1, 2, -32768, -32768, 32767, -32768, 3, 3}, 44100, 2)));
    // The mean is not rounded to a whole sample: (1 + 2) / 2 gives 1.5 and (32767 - 32768) / 2
    // gives -0.5. Two channels at -32768 stay there, so the sum must not be held in 16 bits.
    EXPECT_EQ(read_all(reader), (std::vector<double>{1.5, -32768, -0.5, 3}));
}

TEST(WaveReaderMix, ThreeChannelsDivideTheSumOnce) {
    WaveReader reader;
    ASSERT_TRUE(open_bytes(reader, pcm16Wave({1, 1, 2, -7, 0, 0}, 44100, 3)));
    // The channels are summed first and the sum is divided: (1 + 1 + 2) / 3. Dividing each channel
    // by 3 before adding rounds several times and could miss this exact comparison.
    EXPECT_EQ(read_all(reader), (std::vector<double>{4.0 / 3.0, -7.0 / 3.0}));
}

TEST(WaveReaderMix, TwentyFourBitStereoKeepsTheFraction) {
    WaveReader reader;
    ASSERT_TRUE(
        open_bytes(reader, plain_wave(fmt_body(1, 2, 44100, 24), words24({0x000001, 0x000002}))));
    // The channels are 1/256 and 2/256 on the 16-bit scale, so their mean is 1.5/256; rounding to
    // 16 bits would give 0.
    EXPECT_EQ(read_all(reader), (std::vector<double>{1.5 / 256.0}));
}

TEST(WaveReaderMix, FloatChannelsInOrderWithNonFiniteAsZero) {
    WaveReader reader;
    ASSERT_TRUE(open_bytes(reader, plain_wave(fmt_body(3, 2, 44100, 32),
                                              float_bytes({0.5f, float(kNaN), 1.0f, -0.25f}))));
    // A NaN channel adds zero but still counts in the divisor: (16384 + 0) / 2 = 8192. The second
    // frame is (32768 - 8192) / 2 = 12288.
    EXPECT_EQ(read_all(reader), (std::vector<double>{8192, 12288}));
}

TEST(WaveReaderMix, PartialTrailingFrameIsDropped) {
    WaveReader reader;
    ASSERT_TRUE(
        open_bytes(reader, plain_wave(fmt_body(1, 2, 44100, 16), pcm16Bytes({1, 3, 5, 7, 9}))));
    // data_bytes reports the chunk's 10 bytes, partial frame included, while the frame count
    // rounds down: 10 / 4 = 2. The lone 9 is never delivered, not even as half a frame.
    EXPECT_EQ(reader.data_bytes(), 10u);
    EXPECT_EQ(reader.sample_frames(), 2u);
    EXPECT_EQ(read_all(reader), (std::vector<double>{2, 6}));
}

// ---- Chunk layouts ----

const std::vector<std::int16_t> kSamples = {1, -2, 3, -4, 5};

struct LayoutCase {
    const char* name;
    Bytes file;
};

// Every file here must open without a warning and deliver kSamples as mono 16-bit at 44100 Hz,
// since one test body checks them all; a layout with other samples or another format needs its own
// test.
std::vector<LayoutCase> layout_cases() {
    const Bytes fmt = chunk("fmt ", fmt_body(1, 1, 44100, 16));
    const Bytes data = chunk("data", pcm16Bytes(kSamples));
    // The 18-byte form: the 16 fixed bytes and a 16-bit extension size of zero.
    Bytes fmt18Body = fmt_body(1, 1, 44100, 16);
    put16(fmt18Body, 0);
    Bytes fmt40Body = fmt_body(1, 1, 44100, 16);
    // With tag 1 the bytes after the first 16 must be ignored; the filler would make nonsense of
    // an extension that was read.
    fmt40Body.resize(40, 0xEE);
    Bytes fmt_odd_body = fmt_body(1, 1, 44100, 16);
    // 19 is odd, so the chunk is followed by a pad byte; a walk that leaves it unskipped looks for
    // the data chunk's header one byte early.
    fmt_odd_body.resize(19, 0x55);
    const Bytes list =
        chunk("LIST", concat({bytes_of({'I', 'N', 'F', 'O'}), chunk("ISFT", bytes_of({'x', 0}))}));
    const Bytes junk = chunk("JUNK", Bytes(28, 0));
    const Bytes odd = chunk("abc ", bytes_of({1, 2, 3}));
    // Differs from the real format in tag, channels, rate and bits, so taking the later chunk
    // would fail the checks on the header as well as on the samples.
    const Bytes other_fmt = chunk("fmt ", fmt_body(3, 2, 8000, 32));
    const Bytes other_data = chunk("data", pcm16Bytes({99, 99}));
    // The 32-bit size is all ones, which in an RF64 or BW64 file sends the reader to the ds64
    // chunk for the real size.
    const Bytes rf64Data = chunk_sized("data", 0xFFFFFFFF, pcm16Bytes(kSamples));
    // Gives the data size as 10 bytes and the sample count as 5; the first argument, zero here, is
    // the size of the whole file, which does not hinder the reading.
    const Bytes ds64 = chunk("ds64", ds64Body(0, kSamples.size() * 2, kSamples.size()));
    // The size in the RIFF header is neither trusted nor warned about, be it 0 or nearly 4 GiB. In
    // rf64_junk_size_from_table the JUNK chunk's 6 bytes are known only from the ds64 table;
    // without that entry its claim would swallow the format and data chunks that follow.
    return {
        {"canonical", riff_wave({fmt, data})},
        {"list_and_junk_before_data", riff_wave({junk, fmt, list, data})},
        {"bext_fact_cue", riff_wave({chunk("bext", Bytes(602, 0)), fmt, chunk("fact", words32({5})),
                                     chunk("cue ", words32({0})), data})},
        {"format_after_data", riff_wave({data, fmt})},
        {"format_after_data_and_list", riff_wave({list, data, junk, fmt})},
        {"odd_chunk_with_pad", riff_wave({odd, fmt, odd, data})},
        {"odd_format_chunk_with_pad", riff_wave({chunk("fmt ", fmt_odd_body), data})},
        {"format_size_18", riff_wave({chunk("fmt ", fmt18Body), data})},
        {"format_size_40", riff_wave({chunk("fmt ", fmt40Body), data})},
        {"first_format_and_data_win", riff_wave({fmt, data, other_fmt, other_data})},
        {"riff_size_zero", riff_wave_sized({fmt, data}, 0)},
        {"riff_size_huge", riff_wave_sized({fmt, data}, 0xFFFFFFF0)},
        {"trailing_bytes_after_data", concat({riff_wave({fmt, data}), bytes_of({1, 2, 3})})},
        {"rf64_with_ds64", riff_wave_sized({ds64, fmt, rf64Data}, 0xFFFFFFFF, "RF64")},
        {"bw64_with_ds64", riff_wave_sized({ds64, fmt, rf64Data}, 0xFFFFFFFF, "BW64")},
        {"rf64_with_32_bit_data_size", riff_wave_sized({ds64, fmt, data}, 0xFFFFFFFF, "RF64")},
        {"rf64_junk_size_from_table",
         riff_wave_sized({chunk("ds64", ds64Body(0, 10, 5, {{"JUNK", 6}})),
                          chunk_sized("JUNK", 0xFFFFFFFF, Bytes(6, 0)), fmt, rf64Data},
                         0xFFFFFFFF, "RF64")},
    };
}

class WaveLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WaveLayoutTest, FindsTheSamples) {
    WaveReader reader;
    ASSERT_TRUE(open_bytes(reader, GetParam().file)) << reader.error();
    EXPECT_EQ(reader.format().channels, 1);
    EXPECT_EQ(reader.format().sample_rate, 44100u);
    // Five samples of 2 bytes: the size from ds64 and the size in the chunk header must come to
    // the same 10.
    EXPECT_EQ(reader.data_bytes(), kSamples.size() * 2);
    EXPECT_TRUE(reader.warning().empty()) << reader.warning();
    EXPECT_EQ(read_all(reader), std::vector<double>(kSamples.begin(), kSamples.end()));
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaveLayoutTest, ::testing::ValuesIn(layout_cases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(WaveReaderLayout, OddDataChunkBeforeTheFormatSkipsItsPad) {
    // Two samples and one byte over, which makes the size 5 and calls for a pad byte after it. The
    // format chunk comes second, so the reader has to step over the data and its pad before it can
    // know the sample format.
    Bytes odd = pcm16Bytes({10, 20});
    odd.push_back(0x7F);
    WaveReader reader;
    ASSERT_TRUE(open_bytes(
        reader, riff_wave({chunk("data", odd), chunk("fmt ", fmt_body(1, 1, 44100, 16))})))
        << reader.error();
    // The pad is not part of the size; 5 / 2 leaves two whole frames.
    EXPECT_EQ(reader.data_bytes(), 5u);
    EXPECT_EQ(read_all(reader), (std::vector<double>{10, 20}));
}

TEST(WaveReaderLayout, EmptyDataChunk) {
    WaveReader reader;
    // A data chunk of size zero is a valid, empty recording: open succeeds, and a read returns 0
    // without setting a failure, unlike a file with no data chunk.
    ASSERT_TRUE(open_bytes(reader, pcm16Wave({})));
    EXPECT_EQ(reader.sample_frames(), 0u);
    double out[4];
    EXPECT_EQ(reader.read(out, 4), 0u);
    EXPECT_FALSE(reader.failed());
}

// ---- Failures ----

struct FailureCase {
    const char* name;
    Bytes file;
    std::string message;  // the whole line, or its start when `prefix_only`
    bool prefix_only;
};

// Works on its own copy, so `canonical` stays intact for the next case and calls can be nested.
// `at` must lie inside the bytes.
Bytes with_byte(Bytes b, std::size_t at, unsigned char value) {
    b[at] = value;
    return b;
}

std::vector<FailureCase> failure_cases() {
    const Bytes fmt = chunk("fmt ", fmt_body(1, 1, 44100, 16));
    const Bytes data = chunk("data", pcm16Bytes({1, 2}));
    const std::string not_riff = "Error: not a RIFF file.";
    const std::string not_wave = "Error: RIFF file but not a wave file.";
    // Puts the given format body in front of a good data chunk, so the format is the only thing
    // the reader can object to.
    auto wave = [&](const Bytes& fmt_body_bytes) {
        return riff_wave({chunk("fmt ", fmt_body_bytes), data});
    };
    Bytes bad_guid = extensible_fmt_body(1, 1, 44100, 16);
    // The sub-format GUID fills bytes 24 to 39 of the body. Changing its last byte leaves the
    // leading 0x0001 intact, so this case fails if only the first two bytes are looked at.
    bad_guid[39] = 0x72;
    const Bytes canonical = riff_wave({fmt, data});
    // The identifier is checked before the form type: fewer than four bytes is not RIFF, while
    // RIFF with nothing after it is not a wave file. In rf64_chunk_size_beyond_64_bits the JUNK
    // size is 2^64 - 1; added to the body's position with the pad byte, it would wrap round to the
    // body's own start, where a complete format and data chunk wait. The walk must end instead of
    // finding them.
    return {
        {"empty", {}, not_riff, false},
        {"three_bytes", bytes_of({'R', 'I', 'F'}), not_riff, false},
        {"lower_case", with_byte(canonical, 0, 'r'), not_riff, false},
        {"rifx", with_byte(canonical, 3, 'X'), not_riff, false},
        {"riff_only", bytes_of({'R', 'I', 'F', 'F'}), not_wave, false},
        {"ends_in_riff_size", bytes_of({'R', 'I', 'F', 'F', 4, 0}), not_wave, false},
        {"ends_in_form_type", bytes_of({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}), not_wave,
         false},
        {"avi",
         with_byte(with_byte(with_byte(with_byte(canonical, 8, 'A'), 9, 'V'), 10, 'I'), 11, ' '),
         not_wave, false},
        {"rf64_not_wave", bytes_of({'R', 'F', '6', '4', 0, 0, 0, 0, 'A', 'V', 'I', ' '}), not_wave,
         false},
        {"no_chunks", riff_wave({}), "Error: the file has no format chunk.", false},
        {"no_format", riff_wave({chunk("LIST", Bytes(4, 0)), data}),
         "Error: the file has no format chunk.", false},
        {"no_data", riff_wave({fmt, chunk("JUNK", Bytes(10, 0))}),
         "Error: the file has no data chunk.", false},
        {"format_too_short", riff_wave({chunk("fmt ", Bytes(14, 0)), data}),
         "Error: the format chunk is shorter than 16 bytes.", false},
        {"format_cut_off", concat({riff_wave({}), chunk_sized("fmt ", 16, Bytes(10, 0))}),
         "Error: the format chunk is cut off by the end of the file.", false},
        {"chunk_header_cut_off", concat({riff_wave({fmt}), bytes_of({'d', 'a', 't', 'a', 0})}),
         "Error: the file ends inside a chunk header.", false},
        {"adpcm", wave(fmt_body(2, 1, 44100, 4)),
         "Error: unsupported format tag 0x0002 (Microsoft ADPCM)", true},
        {"alaw", wave(fmt_body(6, 1, 8000, 8)), "Error: unsupported format tag 0x0006 (A-law)",
         true},
        {"mulaw", wave(fmt_body(7, 1, 8000, 8)), "Error: unsupported format tag 0x0007 (mu-law)",
         true},
        {"unnamed_tag", wave(fmt_body(0x1234, 1, 8000, 8)), "Error: unsupported format tag 0x1234;",
         true},
        {"extensible_alaw", wave(extensible_fmt_body(6, 1, 8000, 8)),
         "Error: unsupported extensible sub-format 0x0006 (A-law)", true},
        {"extensible_foreign_guid", wave(bad_guid),
         "Error: unsupported extensible sub-format 00000001-0000-0010-8000-00AA00389B72.", false},
        {"extensible_too_short", wave(fmt_body(0xFFFE, 1, 44100, 16)),
         "Error: the extensible format chunk is shorter than 40 bytes.", false},
        {"zero_channels", wave(fmt_body(1, 0, 44100, 16, 2)),
         "Error: the format declares 0 channels.", false},
        {"rate_999", wave(fmt_body(1, 1, 999, 16)), "Error: unsupported sample rate of 999 Hz",
         true},
        {"rate_0", wave(fmt_body(1, 1, 0, 16)), "Error: unsupported sample rate of 0 Hz", true},
        {"pcm12", wave(fmt_body(1, 1, 44100, 12)),
         "Error: unsupported sample size of 12 bits for PCM", true},
        {"pcm0", wave(fmt_body(1, 1, 44100, 0, 2)),
         "Error: unsupported sample size of 0 bits for PCM", true},
        {"pcm48", wave(fmt_body(1, 1, 44100, 48)),
         "Error: unsupported sample size of 48 bits for PCM", true},
        {"float16", wave(fmt_body(3, 1, 44100, 16)),
         "Error: unsupported sample size of 16 bits for IEEE float", true},
        {"extensible_float24", wave(extensible_fmt_body(3, 1, 44100, 24)),
         "Error: unsupported sample size of 24 bits for IEEE float", true},
        {"float32_in_8_bytes", wave(fmt_body(3, 1, 44100, 32, 8)),
         "Error: 32-bit float samples in 8-byte containers are not supported.", false},
        {"pcm16_in_8_bytes", wave(fmt_body(1, 2, 44100, 16, 16)),
         "Error: 16-bit PCM samples in 8-byte containers are not supported.", false},
        {"rf64_without_ds64",
         riff_wave_sized({fmt, chunk_sized("data", 0xFFFFFFFF, pcm16Bytes({1}))}, 0xFFFFFFFF,
                         "RF64"),
         "Error: RF64 file without a ds64 chunk before its data.", false},
        {"rf64_chunk_size_beyond_64_bits",
         riff_wave_sized({chunk("ds64", ds64Body(0, 4, 2, {{"JUNK", ~0ull}})),
                          chunk_sized("JUNK", 0xFFFFFFFF, concat({fmt, data}))},
                         0xFFFFFFFF, "RF64"),
         "Error: the file has no format chunk.", false},
        {"ds64_too_short",
         riff_wave_sized({chunk("ds64", Bytes(20, 0)), fmt, data}, 0xFFFFFFFF, "RF64"),
         "Error: the ds64 chunk is shorter than 28 bytes.", false},
        {"ds64_cut_off",
         concat({riff_wave_sized({}, 0xFFFFFFFF, "RF64"), chunk_sized("ds64", 28, Bytes(20, 0))}),
         "Error: the ds64 chunk is cut off by the end of the file.", false},
    };
}

class WaveFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Besides the text, this holds for each case: open returns false, failed() is set, the message has
// no line break, and a later read delivers nothing.
TEST_P(WaveFailureTest, RefusesWithOneLine) {
    const FailureCase& c = GetParam();
    WaveReader reader;
    EXPECT_FALSE(open_bytes(reader, c.file));
    EXPECT_TRUE(reader.failed());
    if (c.prefix_only) {
        // Used where the rest of the message is left open; only its start is fixed, and a shorter
        // message fails the comparison too.
        EXPECT_EQ(reader.error().substr(0, c.message.size()), c.message) << reader.error();
    } else {
        EXPECT_EQ(reader.error(), c.message);
    }
    EXPECT_EQ(reader.error().find('\n'), std::string::npos);
    double out[4];
    EXPECT_EQ(reader.read(out, 4), 0u);
}

// Given the file's name, the reader finds the same problem and its line names the file.
TEST_P(WaveFailureTest, RefusesANamedFileWithTheSameProblemNamingIt) {
    const FailureCase& c = GetParam();
    WaveReader fixed;
    WaveReader named;
    EXPECT_FALSE(fixed.open(memory_source(c.file)));
    EXPECT_FALSE(named.open(memory_source(c.file), "my song.wav"));
    // The fault and its detail are compared apart from the wording, which differs between the two
    // readers by design: one gives the fixed text, the other names the file.
    EXPECT_EQ(named.problem().fault, fixed.problem().fault);
    EXPECT_EQ(named.problem().detail, fixed.problem().detail);
    EXPECT_EQ(named.error().rfind("Error: ", 0), 0u) << named.error();
    EXPECT_NE(named.error().find("the input file my song.wav"), std::string::npos) << named.error();
    EXPECT_EQ(named.warning(), "");
}

INSTANTIATE_TEST_SUITE_P(Failures, WaveFailureTest, ::testing::ValuesIn(failure_cases()),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(WaveReaderFailure, NullSourceIsTheOpenFailure) {
    WaveReader reader;
    // The reader reports a null source itself, so the result of open_file_source can be passed to
    // open without a check in between.
    EXPECT_FALSE(reader.open(nullptr));
    EXPECT_EQ(reader.error(), "Can't open file for reading.");
}

TEST(WaveReaderFailure, ReopeningClearsTheOldState) {
    WaveReader reader;
    // One reader goes through an error, a success, a warning and another success; each open must
    // drop the message, samples and position left by the one before.
    EXPECT_FALSE(open_bytes(reader, Bytes{}));
    ASSERT_TRUE(open_bytes(reader, plain_wave(fmt_body(1, 1, 44100, 16), pcm16Bytes({4}))));
    EXPECT_TRUE(reader.error().empty());
    // Declares 100 bytes with 2 present, which opens but sets the warning that the next open has
    // to clear.
    ASSERT_TRUE(open_bytes(reader, riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                                              chunk_sized("data", 100, pcm16Bytes({4}))})));
    EXPECT_FALSE(reader.warning().empty());
    ASSERT_TRUE(open_bytes(reader, pcm16Wave({1, 2})));
    EXPECT_TRUE(reader.warning().empty());
    EXPECT_EQ(read_all(reader), (std::vector<double>{1, 2}));
}

TEST(WaveReaderFailure, HeaderReadError) {
    WaveReader reader;
    // Byte 20 is where the format chunk's body starts, after 12 bytes of RIFF header and 8 of
    // chunk header. A failing source must be told apart from a file that simply ends there, which
    // gives the cut-off message.
    EXPECT_FALSE(reader.open(std::make_unique<FailingSource>(pcm16Wave({1, 2, 3}), 20)));
    EXPECT_EQ(reader.error(), "Error: read error in the file header.");
}

TEST(WaveReaderFailure, ReadErrorInTheSamplesKeepsTheFramesBefore) {
    // The values repeat after 30000, so the last good sample, 32999, must be 2999.
    std::vector<std::int16_t> samples(40000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 30000);
    // Fails inside sample 33000, past the first buffer fill.
    WaveReader reader;
    // The header takes 44 bytes, so the failure falls on the second byte of sample 33000: its
    // first byte can be read, but the frame is not whole and must not be delivered.
    ASSERT_TRUE(
        reader.open(std::make_unique<FailingSource>(pcm16Wave(samples), 44 + 2 * 33000 + 1)));
    std::vector<double> out(samples.size());
    const std::size_t got = reader.read(out.data(), out.size());
    EXPECT_EQ(got, 33000u);
    EXPECT_EQ(out[32999], 2999);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error(), "Error: read error in the sample data.");
    // The failure lasts: a further read returns nothing and does not try again.
    EXPECT_EQ(reader.read(out.data(), 1), 0u);
}

// ---- Positions and copies ----

TEST(WaveReaderPosition, SkipAndSeekMoveAsReadDoes) {
    std::vector<std::int16_t> samples(70000);
    // The subtraction is done in std::size_t and wraps for small values; the narrowing to 16 bits
    // brings the negative number back, so i = 0 gives -25000. The range is -25000 to 24999, and
    // neighbouring frames differ, so a position off by one shows.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 7 % 50000 - 25000);
    WaveReader reader;
    ASSERT_TRUE(open_bytes(reader, pcm16Wave(samples, 44100, 2)));  // 35000 stereo frames
    const std::uint64_t frames = reader.sample_frames();
    std::vector<double> all(frames);
    {
        // A second reader takes the reference in one read, so the one under test has not moved
        // when the skips begin.
        WaveReader whole;
        ASSERT_TRUE(open_bytes(whole, pcm16Wave(samples, 44100, 2)));
        ASSERT_EQ(whole.read(all.data(), all.size()), frames);
    }
    std::vector<double> out(40000);
    EXPECT_EQ(reader.skip(33000), 33000u);  // past the first buffer fill
    ASSERT_EQ(reader.read(out.data(), 3), 3u);
    EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 3),
              std::vector<double>(all.begin() + 33000, all.begin() + 33003));
    // Returns what was left, 35000 - 33003 = 1997, and not the 40000 asked for. Reaching the end
    // this way is no failure.
    EXPECT_EQ(reader.skip(40000), frames - 33003);  // up to the end
    EXPECT_EQ(reader.read(out.data(), 1), 0u);
    EXPECT_FALSE(reader.failed());

    // Goes back after the end was reached, so the end must not be a lasting state as a read error
    // is.
    ASSERT_TRUE(reader.seek_frame(17));
    ASSERT_EQ(reader.read(out.data(), 2), 2u);
    EXPECT_EQ(out[0], all[17]);
    EXPECT_EQ(out[1], all[18]);
    // The position just after the last frame is a valid target, from which a read gives 0 frames;
    // one further is refused and leaves the error set.
    ASSERT_TRUE(reader.seek_frame(frames));
    EXPECT_EQ(reader.read(out.data(), 1), 0u);
    EXPECT_FALSE(reader.seek_frame(frames + 1));
    EXPECT_EQ(reader.error(), "Error: read error in the sample data.");
}

TEST(WaveReaderPosition, SkipFailsWhereReadFails) {
    std::vector<std::int16_t> samples(40000, 3);
    WaveReader reader;
    ASSERT_TRUE(
        reader.open(std::make_unique<FailingSource>(pcm16Wave(samples), 44 + 2 * 33000 + 1)));
    // Skipping cannot be mere arithmetic on the position: it has to meet the same failure at the
    // same frame as reading, or a skip would report frames that cannot be read.
    EXPECT_EQ(reader.skip(samples.size()), 33000u);
    EXPECT_EQ(reader.error(), "Error: read error in the sample data.");
}

TEST(WaveReaderPosition, CopiesReadOnTheirOwn) {
    const Bytes wave = pcm16Wave({1, 2, 3, 4, 5, 6});
    // Shared by the memory and the disk reader. An ASSERT inside ends only this lambda, so the
    // rest of the test still runs after a failed check.
    const auto check = [](WaveReader& reader) {
        double out[6];
        ASSERT_EQ(reader.read(out, 2), 2u);  // the original moves on alone
        // Taken while the original stands at frame 2, yet the copy begins at frame 0; a caller who
        // wants the original's place must seek.
        std::unique_ptr<SampleReader> copy = reader.clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->sample_rate(), 44100u);
        EXPECT_EQ(copy->sample_frames(), 6u);
        ASSERT_EQ(copy->read(out, 6), 6u);
        EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
        // Four frames are left, beginning with 3: reading the copy to its end has not moved the
        // original, so the two must not share a file position.
        ASSERT_EQ(reader.read(out, 6), 4u);
        EXPECT_EQ(out[0], 3);
    };
    WaveReader in_memory;
    ASSERT_TRUE(open_bytes(in_memory, wave));
    check(in_memory);

    const testsupport::TempDir temp;
    const std::string path = (temp / "audio.wav").string();
    {
        // The inner block closes the stream, so the bytes are in the file before the reader opens
        // it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    }
    WaveReader on_disk;
    ASSERT_TRUE(on_disk.open(open_file_source(path)));
    check(on_disk);
    // A file that changed size since it was opened gives no copy.
    {
        // Appends two bytes, which leaves the header and the samples as they were; the size alone
        // is what tells the reader that the file is no longer the one it opened.
        std::ofstream file(path, std::ios::binary | std::ios::app);
        file << "xx";
    }
    EXPECT_EQ(on_disk.clone(), nullptr);
    std::remove(path.c_str());
    // With the file removed there is nothing to open again, so the result is null here as well;
    // callers of clone must check for it.
    EXPECT_EQ(on_disk.clone(), nullptr);

    // A source that cannot be opened again gives none either.
    WaveReader single;
    ASSERT_TRUE(single.open(std::make_unique<CountingSource>(wave)));
    EXPECT_EQ(single.clone(), nullptr);
}

// ---- Sizes ----

TEST(WaveReaderSize, TruncatedDataWarnsAndReadsWhatIsThere) {
    WaveReader reader;
    // The chunk claims 100 bytes and 6 follow. The size is cut down to what exists, and the
    // mismatch is a warning, not an error.
    ASSERT_TRUE(open_bytes(reader, riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                                              chunk_sized("data", 100, pcm16Bytes({7, 8, 9}))})));
    EXPECT_EQ(reader.data_bytes(), 6u);
    EXPECT_EQ(reader.sample_frames(), 3u);
    EXPECT_EQ(reader.warning().rfind("Warning: ", 0), 0u) << reader.warning();
    EXPECT_EQ(reader.warning().find('\n'), std::string::npos);
    EXPECT_TRUE(reader.error().empty());
    EXPECT_EQ(read_all(reader), (std::vector<double>{7, 8, 9}));
}

TEST(WaveReaderSize, StreamedSizeReadsToTheEndWithoutWarning) {
    WaveReader reader;
    ASSERT_TRUE(
        open_bytes(reader, riff_wave_sized({chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                                            chunk_sized("data", 0xFFFFFFFF, pcm16Bytes({7, 8, 9}))},
                                           0xFFFFFFFF)));
    EXPECT_EQ(reader.data_bytes(), 6u);
    EXPECT_TRUE(reader.warning().empty()) << reader.warning();
    EXPECT_EQ(read_all(reader), (std::vector<double>{7, 8, 9}));
}

TEST(WaveReaderSize, HugeClaimsOnASmallFile) {
    const Bytes fmt = chunk("fmt ", fmt_body(1, 2, 44100, 16));
    const Bytes samples = pcm16Bytes({1, 3, 5, 7});
    // Covers the 32-bit claim and two 64-bit ones. Adding the data's position to a size of 2^64 -
    // 1 would overflow, so the claim has to be compared with the bytes left in the file.
    const std::vector<Bytes> files = {
        riff_wave({fmt, chunk_sized("data", 0xFFFFFFFE, samples)}),
        riff_wave_sized({chunk("ds64", ds64Body(~0ull, ~0ull, ~0ull)), fmt,
                         chunk_sized("data", 0xFFFFFFFF, samples)},
                        0xFFFFFFFF, "RF64"),
        riff_wave_sized({chunk("ds64", ds64Body(0, 1ull << 62, 1ull << 60)), fmt,
                         chunk_sized("data", 0xFFFFFFFF, samples)},
                        0xFFFFFFFF, "BW64"),
    };
    for (const Bytes& file : files) {
        WaveReader reader;
        ASSERT_TRUE(open_bytes(reader, file)) << reader.error();
        // Each claim is cut to the 8 bytes present, two stereo frames with the means 2 and 6.
        EXPECT_EQ(reader.data_bytes(), 8u);
        EXPECT_EQ(reader.warning().rfind("Warning: ", 0), 0u);
        EXPECT_EQ(read_all(reader), (std::vector<double>{2, 6}));
    }
}

TEST(WaveReaderSize, HugeSkippedChunkEndsTheWalk) {
    WaveReader reader;
    // The claim of nearly 4 GiB covers the format chunk that follows, so the walk ends at the end
    // of the file. The reader does not search the skipped bytes for a chunk it recognises.
    EXPECT_FALSE(open_bytes(reader, riff_wave({chunk_sized("JUNK", 0xFFFFFFF0, Bytes(4, 0)),
                                               chunk("fmt ", fmt_body(1, 1, 44100, 16))})));
    EXPECT_EQ(reader.error(), "Error: the file has no format chunk.");
}

TEST(WaveReaderSize, Rf64DataSizeFromDs64ShorterThanTheChunk) {
    // The ds64 size rules, not the bytes that follow.
    WaveReader reader;
    ASSERT_TRUE(open_bytes(
        reader,
        riff_wave_sized({chunk("ds64", ds64Body(0, 4, 2)), chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                         chunk_sized("data", 0xFFFFFFFF, pcm16Bytes({1, 2, 3, 4}))},
                        0xFFFFFFFF, "RF64")));
    // Four of the eight bytes count. The file holds more than was declared, not less, so there is
    // nothing to warn about.
    EXPECT_EQ(reader.data_bytes(), 4u);
    EXPECT_TRUE(reader.warning().empty());
    EXPECT_EQ(read_all(reader), (std::vector<double>{1, 2}));
}

// An RF64 file whose chunks all say 0xFFFFFFFF and take their size from a ds64 table of
// `entries` entries: "junk" (size 2) at `junk_at`, the rest under another id.
Bytes rf64WithLongTable(std::size_t entries, std::size_t junk_at, std::size_t chunks) {
    // `junk_at` must be below `entries`; it decides how far down the table the only useful entry
    // stands.
    std::vector<Ds64Entry> table(entries, Ds64Entry{"LIST", 2});
    table[junk_at] = Ds64Entry{"junk", 2};
    // The ds64 chunk has to be first, since the sizes of the later chunks depend on it.
    std::vector<Bytes> parts = {chunk("ds64", ds64Body(0, 8, 4, table)),
                                chunk("fmt ", fmt_body(1, 1, 44100, 16))};
    for (std::size_t i = 0; i < chunks; ++i) parts.push_back(chunk_sized("junk", ~0u, Bytes(2, 0)));
    // The data chunk takes its 8 bytes from the ds64 chunk's own data size, not from the table, so
    // it is found wherever the junk entry stands.
    parts.push_back(chunk_sized("data", ~0u, pcm16Bytes({1, 2, 3, 4})));
    return riff_wave_sized(parts, ~0u, "RF64");
}

TEST(WaveReaderSize, Ds64TableIsReadOnceWhateverTheChunkCount) {
    // A table entry found first serves every chunk; one beyond the kept entries serves none,
    // and the first chunk that then claims 4 GiB ends the walk. Either way the reads grow
    // with the chunks, not with chunks times entries.
    struct Case {
        const char* name;
        std::size_t junk_at;
        bool opens;
    } cases[] = {{"entry first", 0, true}, {"entry last", 2999, false}};
    for (const Case& c : cases) {
        auto source = std::make_unique<CountingSource>(rf64WithLongTable(3000, c.junk_at, 3000));
        // The reader takes ownership, but the object stays where it is, so the reference can still
        // give the count. This needs the reader to hold on to its source even after an open that
        // fails, as in the second case.
        const CountingSource& counted = *source;
        WaveReader reader;
        EXPECT_EQ(reader.open(std::move(source)), c.opens) << c.name << ": " << reader.error();
        // Allows two read calls per junk chunk and 100 for the rest, 6100 in all. Going through
        // the table again for each chunk would come to 3000 * 3000 entries, far beyond that.
        EXPECT_LT(counted.reads(), 2u * 3000 + 100) << c.name;
        if (c.opens) {
            EXPECT_EQ(read_all(reader), (std::vector<double>{1, 2, 3, 4})) << c.name;
        } else {
            // The format chunk stands before the junk and has been found by then, so the message
            // is about the data.
            EXPECT_EQ(reader.error(), "Error: the file has no data chunk.") << c.name;
        }
    }
}

// ---- Reading in pieces ----

Bytes long_stereo_file(std::size_t frames) {
    std::vector<std::int16_t> samples(frames * 2);
    // A fixed seed gives the same bytes on each call, so two files of one length can be compared
    // with each other.
    std::uint32_t x = 12345;
    for (std::int16_t& s : samples) {
        x = x * 1664525u + 1013904223u;
        // Takes the upper half of the state, because the low bits of such a generator repeat after
        // short periods.
        s = static_cast<std::int16_t>(x >> 16);
    }
    return pcm16Wave(samples, 44100, 2);
}

TEST(WaveReaderPieces, PiecesAcrossBufferBoundariesMatchOneRead) {
    const Bytes file = long_stereo_file(50000);  // about 200 KB: several buffer fills
    WaveReader whole;
    ASSERT_TRUE(open_bytes(whole, file));
    const std::vector<double> expected = read_all(whole);
    ASSERT_EQ(expected.size(), 50000u);

    // 16384 stereo frames are 65536 bytes; 16383 falls one frame short, so its calls begin at
    // shifting offsets. A piece of 1 makes each frame a call of its own, and 40000 asks for far
    // more than 64 KiB at once.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1024), std::size_t(16383),
                              std::size_t(16384), std::size_t(40000)}) {
        WaveReader reader;
        ASSERT_TRUE(open_bytes(reader, file));
        std::vector<double> got;
        std::vector<double> out(piece);
        for (;;) {
            const std::size_t n = reader.read(out.data(), piece);
            got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
            // Fewer frames than asked for means the end. When the piece divides 50000, as 1 does,
            // the last call returns 0 and adds nothing.
            if (n < piece) break;
        }
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(got, expected) << "piece " << piece;
    }
}

TEST(WaveReaderPieces, FramesLargerThanTheBuffer) {
    // 9000 channels of 64-bit float: 72000-byte frames.
    const unsigned channels = 9000;
    // The signs alternate over an even number of channels, so each frame sums to zero until one
    // value is changed. A frame put together from the wrong bytes would hardly cancel out.
    std::vector<double> values;
    for (unsigned f = 0; f < 3; ++f)
        for (unsigned c = 0; c < channels; ++c)
            values.push_back((c % 2 ? -1.0 : 1.0) * (f + 1) / 8.0);
    values[5] = 0.5;  // frame 0: one channel raised from 1/8 to 1/2
    WaveReader reader;
    // 72000 does not fit the 16-bit block align field, so the frame size can only come from the
    // channel count and the sample size.
    ASSERT_TRUE(
        open_bytes(reader, plain_wave(fmt_body(3, channels, 44100, 64, 0), double_bytes(values))));
    EXPECT_EQ(reader.sample_frames(), 3u);
    double out[3];
    // Read in two calls, so the place within the data must carry over between frames that are each
    // larger than the buffer.
    EXPECT_EQ(reader.read(out, 1), 1u);
    EXPECT_EQ(reader.read(out + 1, 2), 2u);
    // Channel 5 held -1/8 among channels that cancel, so putting 1/2 there moves the sum from 0 to
    // 1/2 + 1/8. The terms are eighths and add exactly; the division by 9000 is the one step that
    // rounds, here as in the reader.
    EXPECT_EQ(out[0], (0.5 + 1.0 / 8.0) * 32768 / channels);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
}

// ---- Files ----

class WaveFileTest : public ::testing::Test {
protected:
    testsupport::TempDir temp_;
    // Refers to temp_, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(WaveFileTest, ReadsAFile) {
    const Bytes file = long_stereo_file(30000);
    const std::string path = (dir_ / "audio.wav").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    std::unique_ptr<ByteSource> source = open_file_source(path);
    ASSERT_NE(source, nullptr);
    // The size must be known before anything is read, as the reader measures the declared sizes
    // against it.
    EXPECT_EQ(source->size(), file.size());

    WaveReader from_file;
    WaveReader from_memory;
    ASSERT_TRUE(from_file.open(std::move(source))) << from_file.error();
    ASSERT_TRUE(open_bytes(from_memory, file));
    EXPECT_EQ(read_all(from_file), read_all(from_memory));
    EXPECT_FALSE(from_file.failed());
}

TEST_F(WaveFileTest, EmptyFileIsNotRiff) {
    const std::string path = (dir_ / "audio.wav").string();
    { std::ofstream out(path, std::ios::binary); }
    WaveReader reader;
    std::unique_ptr<ByteSource> source = open_file_source(path);
    // An empty file still opens as a source; it is the reader that refuses it, with the message
    // for foreign files and not the one for a file that cannot be opened.
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(reader.open(std::move(source)));
    EXPECT_EQ(reader.error(), "Error: not a RIFF file.");
}

TEST_F(WaveFileTest, ManySmallChunksReadAsFromMemory) {
    // Every chunk header is a seek; the file's own buffer must serve them as memory does.
    std::vector<Bytes> parts = {chunk("fmt ", fmt_body(1, 1, 44100, 16))};
    const Bytes odd = chunk("LIST", Bytes(3, 0x78)), even = chunk("LIST", Bytes(6, 0x78));
    // Odd and even sizes take turns, so a pad byte is due after every second chunk and the header
    // positions drift against the buffer. A pair takes 12 + 14 bytes, about 260 KB in all; one
    // missed pad would lose the data chunk at the end.
    for (int i = 0; i < 20000; ++i) parts.push_back(i % 2 ? odd : even);
    parts.push_back(chunk("data", pcm16Bytes({5, -6, 7})));
    const Bytes file = riff_wave(parts);
    ASSERT_GT(file.size(), 200000u);  // several buffer fills
    const std::string path = (dir_ / "audio.wav").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    WaveReader reader;
    ASSERT_TRUE(reader.open(open_file_source(path))) << reader.error();
    EXPECT_EQ(read_all(reader), (std::vector<double>{5, -6, 7}));
}

}  // namespace
