/*
 * Checks frame rate parsing and printing, the wide multiply-and-divide, and the count of frames in
 * a number of samples. The parser is fed texts that it must read as a reduced ratio or refuse with
 * a message, and the printer must give back exact text. The arithmetic and the clock are then held
 * against 128-bit integers, so that no expected value suffers from overflow or floating-point
 * rounding.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "frame_clock.h"
#include "frame_rate.h"

namespace {

// The __extension__ mark keeps pedantic builds from warning about a type that is not in ISO C++.
__extension__ typedef unsigned __int128 uint128;

FrameClock clock_at(std::uint32_t rate, std::uint64_t num, std::uint64_t den) {
    FrameClock clock;
    clock.sample_rate = rate;
    clock.fps = FrameRate{num, den};
    return clock;
}

}  // namespace

// An empty string from the parser means success. A decimal becomes digits over a power of ten and
// is then reduced: 23.976 is 23976/1000, and dividing both by 8 gives 2997/125.
TEST(FrameRate, ReadsDecimalsAndRatiosReduced) {
    const struct {
        const char* text;
        std::uint64_t num, den;
    } cases[] = {
        {"24", 24, 1},
        {"23.976", 2997, 125},
        {"29.97", 2997, 100},
        {"59.94", 2997, 50},
        {"60", 60, 1},
        {"30000/1001", 30000, 1001},
        {"1", 1, 1},
        {"1000", 1000, 1},
        {"1000.000", 1000, 1},
        {"0024", 24, 1},
        {"48/2", 24, 1},
        {"25.0", 25, 1},
        {"1/1", 1, 1},
        {"2000/2", 1000, 1},
        {"999.999999999", 999999999999, 1000000000},
        {"000000000001", 1, 1},
        {"24000/1001", 24000, 1001},
    };
    for (const auto& c : cases) {
        FrameRate rate;
        EXPECT_EQ(parse_frame_rate(c.text, rate), "") << c.text;
        EXPECT_EQ(rate.num, c.num) << c.text;
        EXPECT_EQ(rate.den, c.den) << c.text;
    }
}

// 24.1234567890 lies within the range, so its ten fraction digits are what gets it refused;
// 999.999999999, with nine, is read.
TEST(FrameRate, RefusesEveryMalformedForm) {
    const char* const malformed[] = {
        "",
        "abc",
        "24.",
        ".5",
        "24fps",
        "+24",
        "-24",
        " 24",
        "24 ",
        "1e3",
        "24/",
        "/24",
        "24.0.0",
        "24/1/1",
        "1/0",
        "24,5",
        "0x18",
        "2 4",
        "1234567890",
        "24.1234567890",
        "30000/1001.5",
        "24/1234567890",
        "\t24",
        "٢٤",
    };
    for (const char* text : malformed) {
        // Starting from 7/3, a value that no text here spells, shows any write to the result on a
        // refused text.
        FrameRate rate{7, 3};
        EXPECT_NE(parse_frame_rate(text, rate), "") << text;
        EXPECT_EQ(rate.num, 7u) << text;  // unchanged
        EXPECT_EQ(rate.den, 3u) << text;
    }
    // The form is judged before the divisor: a divisor that is not a whole number is no
    // form, whatever its first digits.
    for (const char* text : {"1000/0.5", "24/0x", "1/00.1"}) {
        FrameRate rate;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // message's prefix.
        EXPECT_EQ(parse_frame_rate(text, rate).rfind("not a frame rate", 0), 0u) << text;
    }
    FrameRate zero;
    // This text is well formed, so the message must name the zero divisor and not the form.
    EXPECT_EQ(parse_frame_rate("24/000", zero), "the ratio's divisor is 0");
    // Both ends of the range are allowed, as 1 and 1000 are read above; these values fall outside
    // it, some by as little as a billionth.
    const char* const out_of_range[] = {"0",      "0.5", "0.999999999", "1000.001", "1001",
                                        "2001/2", "1/2", "999/1000",    "000"};
    for (const char* text : out_of_range) {
        FrameRate rate;
        const std::string why = parse_frame_rate(text, rate);
        EXPECT_NE(why.find("from 1 to 1000"), std::string::npos) << text << ": " << why;
        EXPECT_FALSE(rate.given()) << text;
    }
}

// A ratio prints as a decimal only where that is exact and short. 2997/125 ends after three
// places, while 1000/3 never ends. 2000/536870912 would end, but only after 25 places, so it stays
// a ratio, printed just as given and not reduced.
TEST(FrameRate, TextIsExact) {
    const struct {
        std::uint64_t num, den;
        const char* text;
    } cases[] = {{24, 1, "24"},
                 {2997, 125, "23.976"},
                 {2997, 100, "29.97"},
                 {2997, 50, "59.94"},
                 {30000, 1001, "30000/1001"},
                 {51, 2, "25.5"},
                 {1001, 8, "125.125"},
                 {999999999999, 1000000000, "999.999999999"},
                 {1000, 3, "1000/3"},
                 {2000, 536870912, "2000/536870912"}};
    for (const auto& c : cases) EXPECT_EQ(frame_rate_text({c.num, c.den}), c.text);
}

TEST(FrameRate, MulDivFloorMatches128BitArithmetic) {
    std::mt19937_64 random(12);
    const std::uint64_t max = UINT64_MAX;
    // ASSERT_EQ leaves only this lambda, so the loops go on to further triples after a mismatch.
    auto check = [](std::uint64_t a, std::uint64_t b, std::uint64_t d) {
        const uint128 q = static_cast<uint128>(a) * b / d;
        if (q > UINT64_MAX) return;  // outside the routine's contract
        ASSERT_EQ(mul_div_floor(a, b, d), static_cast<std::uint64_t>(q))
            << a << " " << b << " " << d;
    };
    const std::uint64_t as[] = {0, 1, 2, max, max - 1, 1ull << 63, (1ull << 32) - 1};
    const std::uint64_t bs[] = {0, 1, 3, max, 1ull << 32, 1000000000000ull};
    // No divisor may be 0, since the 128-bit reference divides by it too. The last one is the
    // sample rate times the ratio's divisor for 44100 Hz at 30000/1001.
    const std::uint64_t ds[] = {1, 2, 3, max, max - 1, 1ull << 63, 44100ull * 1001};
    for (std::uint64_t a : as) {
        for (std::uint64_t b : bs) {
            for (std::uint64_t d : ds) check(a, b, d);
        }
    }
    for (int i = 0; i < 200000; ++i) {
        // Shifting by a random 0 to 63 bits spreads the operands over all magnitudes; unshifted,
        // nearly all would be close to 64 bits long. Setting the lowest bit of d keeps it from
        // being 0.
        const std::uint64_t a = random() >> (random() % 64);
        const std::uint64_t b = random() >> (random() % 64);
        const std::uint64_t d = (random() >> (random() % 64)) | 1;
        check(a, b, d);
    }
}

// Frame starts at exact multiples: frame f begins at sample ceil(f * r * den / num).
TEST(FrameClock, FrameRatesAreExactOverHours) {
    const struct {
        std::uint32_t rate;
        std::uint64_t num, den;
    } clocks[] = {{44100, 24, 1},       {48000, 24, 1},   {44100, 30000, 1001},
                  {48000, 30000, 1001}, {44100, 60, 1},   {48000, 60, 1},
                  {22050, 2997, 125},   {96000, 1000, 1}, {44100, 1, 1}};
    for (const auto& c : clocks) {
        const FrameClock clock = clock_at(c.rate, c.num, c.den);
        const uint128 div = static_cast<uint128>(c.rate) * c.den;
        // Every frame boundary over the first minute, then around each hour up to 100 hours.
        for (std::uint64_t hour = 0; hour <= 100; hour = hour == 0 ? 1 : hour * 10) {
            // The hours visited are 0, 1, 10 and 100, and from each one the frames of about a
            // minute are checked. Frame 0 is left out because it starts at sample 0, which has no
            // sample before it for the second check.
            const std::uint64_t f0 = static_cast<std::uint64_t>(hour * 3600 * c.num / c.den);
            for (std::uint64_t f = f0 == 0 ? 1 : f0; f < f0 + 60 * c.num / c.den + 2; ++f) {
                const uint128 product = static_cast<uint128>(f) * div;
                // Adding num - 1 before dividing rounds up. At 44100 Hz and 30000/1001, frame 1
                // falls at 44144100/30000 = 1471.47, so it starts at 1472: 1472 samples hold one
                // frame and 1471 none.
                const std::uint64_t start =
                    static_cast<std::uint64_t>((product + c.num - 1) / c.num);
                ASSERT_EQ(clock.frames_in(start), f) << c.rate << " " << c.num << " " << f;
                ASSERT_EQ(clock.frames_in(start - 1), f - 1) << c.rate << " " << c.num << " " << f;
            }
        }
    }
    // One hour at 24 fps is 86 400 frames at any rate; at 30000/1001, 107 892.
    EXPECT_EQ(clock_at(44100, 24, 1).frames_in(44100ull * 3600), 86400u);
    EXPECT_EQ(clock_at(48000, 24, 1).frames_in(48000ull * 3600), 86400u);
    EXPECT_EQ(clock_at(48000, 30000, 1001).frames_in(48000ull * 3600), 107892u);
    // Ten hours hold 1078921.08 frames, one whole frame more than ten times the 107892 of a single
    // hour, so rounding hour by hour would fail here.
    EXPECT_EQ(clock_at(44100, 30000, 1001).frames_in(44100ull * 3600 * 10), 1078921u);
    EXPECT_EQ(clock_at(44100, 60, 1).frames_in(44100ull * 3600 * 1000), 216000000u);
    // The product with 24 does not fit in 64 bits although the quotient does, so a plain 64-bit
    // multiplication would wrap.
    EXPECT_EQ(clock_at(44100, 24, 1).frames_in(UINT64_MAX),
              static_cast<std::uint64_t>(static_cast<uint128>(UINT64_MAX) * 24 / 44100));
}

TEST(FrameClock, FrameRateReplacesTheVideoTiming) {
    FrameClock clock = clock_at(44100, 24, 1);
    clock.video = VideoTiming::Ntsc;
    EXPECT_EQ(clock.frames_in(44100), 24u);
    // An empty rate counts as not given, so the clock goes back to its video timing, where one
    // second holds 29 whole frames.
    clock.fps = FrameRate{};
    EXPECT_EQ(clock.frames_in(44100), 29u);
}
