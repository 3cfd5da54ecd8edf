/*
 * Pins the plain scaling of frequency bins: truncation to 32 bits first, then single bins on the
 * squared, amplitude and decibel scales, then scale_spectrum over whole arrays. The last two tests
 * pass the output of fft_double to scale_spectrum, so they also depend on the size of the
 * transform's results. Values on the two wrapped scales are compared exactly, while most decibel
 * levels are allowed a tiny tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "FOURIER.h"
#include "spectrum_scale.h"

namespace {

// Decibel value computed independently, from the exact square in long double.
double reference_decibels(double re, double im) {
    // The parts are not narrowed to float here, so the result is comparable with scale_bin only
    // for parts that a float holds exactly, as those in the table are.
    const long double s = static_cast<long double>(re) * re + static_cast<long double>(im) * im;
    return static_cast<double>(10.0L * std::log10(s));
}

}  // namespace

// Truncation goes toward zero, so 2147483647.75 still fits. Everything beyond the range on either
// side, both infinities and NaN give INT32_MIN.
TEST(TruncateToInt32, EdgeValues) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const struct {
        long double x;
        std::int32_t expected;
    } cases[] = {
        {0.0L, 0},
        {-0.0L, 0},
        {37.9L, 37},
        {-2.7L, -2},
        {0.999999L, 0},
        {2147483647.0L, INT32_MAX},
        {2147483647.75L, INT32_MAX},
        {2147483648.0L, INT32_MIN},
        {4294967296.0L, INT32_MIN},
        {1e30L, INT32_MIN},
        {-2147483648.0L, INT32_MIN},
        {-2147483648.5L, INT32_MIN},
        {-2147483649.0L, INT32_MIN},
        {-1e30L, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<long double>::quiet_NaN(), INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truncate_to_int32(c.x), c.expected) << static_cast<double>(c.x);
    }
}

// mode0 is the low eight bits of the truncated squared magnitude: 20 gives 400, and 400 - 256 =
// 144. From 2^31 on it is 0, like the low byte of INT32_MIN: 46341 gives 0, although its true
// square would leave 25. mode1 is the magnitude divided by 1024, truncated and then wrapped in the
// same way: 46340 / 1024 = 45.25 gives 45.
TEST(ScaleBin, Table) {
    const struct {
        double re;
        double im;
        double mode0;
        double mode1;
    } cases[] = {
        {0, 0, 0, 0},
        {3, 4, 25, 0},
        {-3, -4, 25, 0},
        {10, 0, 100, 0},
        {0, 10, 100, 0},
        {16, 0, 0, 0},
        {20, 0, 144, 0},
        {0.5, 0, 0, 0},
        {1023, 0, 1, 0},
        {5120, 0, 0, 5},
        {46340, 0, 16, 45},
        {46341, 0, 0, 45},        // square of 2^31 or more
        {300 * 1024, 0, 0, 44},   // 300 mod 256
        {1024 * 32768, 0, 0, 0},  // largest 16-bit magnitude: 32768 mod 256
        {-5120, 1, 1, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale_bin(c.re, c.im, Scale::MagnitudeSquared), c.mode0) << c.re << " " << c.im;
        EXPECT_EQ(scale_bin(c.re, c.im, Scale::AmplitudeScaled), c.mode1) << c.re << " " << c.im;
        // A zero bin is defined as 0.0 decibels; the reference would return minus infinity for it.
        if (c.re == 0 && c.im == 0) {
            EXPECT_EQ(scale_bin(c.re, c.im, Scale::Decibels), 0.0);
        } else {
            EXPECT_NEAR(scale_bin(c.re, c.im, Scale::Decibels), reference_decibels(c.re, c.im),
                        1e-12)
                << c.re << " " << c.im;
        }
    }
    EXPECT_EQ(scale_bin(10, 0, Scale::Decibels), 20.0);
    // Squared magnitudes below 1 give negative levels, here about -6.02 for 0.25, so the 0.0 of a
    // silent bin is not the lowest level.
    EXPECT_LT(scale_bin(0.5, 0, Scale::Decibels), 0.0);
    EXPECT_EQ(scale_bin(-0.0, -0.0, Scale::Decibels), 0.0);
}

TEST(ScaleBin, PartsAreNarrowedToFloat) {
    // 0.1 becomes the float nearest to 0.1.
    const double v = scale_bin(0.1, 0.0, Scale::Decibels);
    // The nearest float lies slightly above 0.1, which lifts the level by about 1.3e-7. The
    // tolerance is far smaller, so squaring the double itself would fail.
    EXPECT_NEAR(v, -19.99999987057016, 1e-12);
    EXPECT_GT(v, -20.0);
    // Parts that narrow to float zero count as zero.
    EXPECT_EQ(scale_bin(1e-50, -1e-50, Scale::Decibels), 0.0);
    // Just below 16 as a double, exactly 16 as a float: 256 mod 256.
    EXPECT_EQ(scale_bin(16.0 - 1e-9, 0.0, Scale::MagnitudeSquared), 0.0);
    // Just below 5 * 1024 as a double, exactly 5120 as a float.
    EXPECT_EQ(scale_bin(5120.0 - 1e-9, 0.0, Scale::AmplitudeScaled), 5.0);
}

TEST(ScaleBin, SquaredMagnitudeSumsInExtendedPrecision) {
    // The exact sum lies just below 49958; rounded to double it would be 49958 (38 mod 256),
    // with a 64-bit significand it stays below (49957, 37 mod 256).
    const float re = 0x1.bf0696p+7f;
    const float im = 0x1.94e8ecp-10f;
    // This confirms that the inputs are sharp enough: doubles just below 49958 are 2^-37 apart,
    // too coarse to keep the difference, while a 64-bit significand resolves 2^-48. Without it the
    // next check could pass with either precision.
    EXPECT_EQ(static_cast<double>(re) * re + static_cast<double>(im) * im, 49958.0);
    EXPECT_EQ(scale_bin(re, im, Scale::MagnitudeSquared), 37.0);
}

// This is the bare magnitude, neither divided by 1024 nor wrapped to eight bits: 33554432 comes
// back whole, while the amplitude scale turns the same bin into 0.
TEST(ScaleBin, GetFrequencyIntensity) {
    EXPECT_EQ(GetFrequencyIntensity(3.0, 4.0), 5.0);
    EXPECT_EQ(GetFrequencyIntensity(-3.0, -4.0), 5.0);
    EXPECT_EQ(GetFrequencyIntensity(0.0, 0.0), 0.0);
    EXPECT_EQ(GetFrequencyIntensity(33554432.0, 0.0), 33554432.0);
}

TEST(ScaleSpectrum, FillsEntriesOneTo512) {
    std::vector<double> re(1024, 10.0);
    std::vector<double> im(1024, 0.0);
    // The squared scale yields 0 to 255, so an entry still at -1 was not written. Entries 0 and
    // 513 must stay that way.
    std::vector<double> spectrum(1024, -1.0);
    scale_spectrum(re.data(), im.data(), Scale::MagnitudeSquared, spectrum.data());
    EXPECT_EQ(spectrum[0], -1.0);
    for (int k = 1; k <= 512; ++k) {
        ASSERT_EQ(spectrum[static_cast<std::size_t>(k)], 100.0) << k;
    }
    EXPECT_EQ(spectrum[513], -1.0);
}

// The logarithm of zero must not reach the spectrum: silent bins are exactly 0.0 in decibels too.
TEST(ScaleSpectrum, SilenceIsZeroOnEveryScale) {
    const std::vector<double> block(1024, 0.0);
    std::vector<double> re(1024), im(1024);
    fft_double(1024, false, block.data(), nullptr, re.data(), im.data());
    for (int mode : {0, 1, 2}) {
        std::vector<double> spectrum(1024, -1.0);
        scale_spectrum(re.data(), im.data(), static_cast<Scale>(mode), spectrum.data());
        for (int k = 1; k <= 512; ++k) {
            ASSERT_EQ(spectrum[static_cast<std::size_t>(k)], 0.0) << mode << " " << k;
        }
    }
}

// A cosine with 37 whole cycles in 1024 samples puts half the block length times its amplitude,
// 512 * amplitude, into bin 37.
TEST(ScaleSpectrum, ToneOnABin) {
    constexpr int kBin = 37;
    for (int amplitude : {1, 3, 91, 95, 100, 511, 513, 1023, 32767}) {
        std::vector<double> block(1024);
        for (int n = 0; n < 1024; ++n) {
            block[static_cast<std::size_t>(n)] =
                amplitude * std::cos(2.0 * 3.14159265358979323846 * kBin * n / 1024.0);
        }
        std::vector<double> re(1024), im(1024);
        fft_double(1024, false, block.data(), nullptr, re.data(), im.data());
        EXPECT_NEAR(std::hypot(re[kBin], im[kBin]), 512.0 * amplitude, 1e-6 * amplitude);

        std::vector<double> mode0(1024), mode1(1024);
        scale_spectrum(re.data(), im.data(), Scale::MagnitudeSquared, mode0.data());
        scale_spectrum(re.data(), im.data(), Scale::AmplitudeScaled, mode1.data());
        // From amplitude 91 on, the square passes 2^31 and the result is 0: 512 * 91 = 46592,
        // whose square is 2170814464. With 90 it would still be below the limit.
        if (amplitude >= 91) {
            EXPECT_EQ(mode0[kBin], 0.0) << amplitude;
        }
        // Dividing 512 * amplitude by 1024 leaves half the amplitude, truncated and wrapped: 1023
        // gives 511, then 255, and 513 gives 256, then 0. For even amplitudes the quotient is a
        // whole number, and narrowing to float keeps a tiny transform error from truncating it to
        // one less.
        EXPECT_EQ(mode1[kBin], (amplitude / 2) % 256) << amplitude;
        EXPECT_EQ(mode1[kBin + 1], 0.0) << amplitude;
    }
}
