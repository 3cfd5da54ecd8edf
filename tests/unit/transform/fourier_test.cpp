/*
 * Checks fft_double and its bit helpers against hand-worked results, a slow direct sum and
 * properties of the transform. The convention throughout is a positive exponent going forward and
 * a negative one, with division by n, going back. Most tests call through forward, which sizes the
 * outputs from the input; those for refused arguments and the inverse call fft_double directly.
 * Random inputs come from fixed seeds, so failures repeat.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "FOURIER.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Transform {
    std::vector<double> re;
    std::vector<double> im;
};

// Passes a null imaginary pointer when xi is left out, the way real input is given to fft_double.
// A given xi must be as long as xr, since its length is not checked.
Transform forward(const std::vector<double>& xr, const std::vector<double>* xi = nullptr) {
    const auto n = static_cast<std::uint32_t>(xr.size());
    Transform out{std::vector<double>(n), std::vector<double>(n)};
    fft_double(n, false, xr.data(), xi ? xi->data() : nullptr, out.re.data(), out.im.data());
    return out;
}

// Direct DFT in long double with the kernel e^(+-2*pi*i*k*m/n).
Transform direct_dft(const std::vector<double>& xr, const std::vector<double>& xi, bool inverse) {
    const std::size_t n = xr.size();
    Transform out{std::vector<double>(n), std::vector<double>(n)};
    // The sign is the only difference in the kernel between the two directions; the inverse also
    // divides by n below.
    const long double sign = inverse ? -1.0L : 1.0L;
    for (std::size_t k = 0; k < n; ++k) {
        long double sr = 0.0L;
        long double si = 0.0L;
        for (std::size_t m = 0; m < n; ++m) {
            // Reducing k * m modulo n leaves the angle the same up to whole turns but keeps it
            // below one turn, where the sine and cosine lose less precision. For n = 8, k = 3, m =
            // 5 the product 15 becomes 7, an angle of 7/8 turn.
            const long double phase = sign * 2.0L * 3.14159265358979323846264338327950288L *
                                      static_cast<long double>((k * m) % n) /
                                      static_cast<long double>(n);
            const long double c = std::cos(phase);
            const long double s = std::sin(phase);
            // This is the complex product (xr + i * xi) * (c + i * s), split into its real and
            // imaginary parts.
            sr += xr[m] * c - xi[m] * s;
            si += xr[m] * s + xi[m] * c;
        }
        if (inverse) {
            sr /= static_cast<long double>(n);
            si /= static_cast<long double>(n);
        }
        out.re[k] = static_cast<double>(sr);
        out.im[k] = static_cast<double>(si);
    }
    return out;
}

std::vector<double> random_values(std::size_t n, unsigned seed, double range) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-range, range);
    std::vector<double> v(n);
    for (double& x : v) {
        x = dist(gen);
    }
    return v;
}

}  // namespace

// 1 counts as false although it is 2^0, which matches fft_double refusing a size of 1.
TEST(SupportRoutines, IsPowerOfTwo) {
    const struct {
        std::uint32_t x;
        bool expected;
    } cases[] = {{0, false},    {1, false},          {2, true},           {3, false},
                 {4, true},     {6, false},          {1000, false},       {1024, true},
                 {1025, false}, {0x80000000u, true}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsPowerOfTwo(c.x), c.expected) << c.x;
    }
}

// For a power of two the lowest set bit is its base-2 logarithm, so 1024 gives 10. Other values
// show the rule: 12 is binary 1100 and gives 2, and 0, with no bit set, gives 0.
TEST(SupportRoutines, NumberOfBitsNeededIsLowestSetBit) {
    const struct {
        std::uint32_t x;
        std::uint32_t expected;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {8, 3}, {12, 2}, {1024, 10}, {0x80000000u, 31}};
    for (const auto& c : cases) {
        EXPECT_EQ(NumberOfBitsNeeded(c.x), c.expected) << c.x;
    }
}

// The low bits are mirrored within the given width: 6 is 110 in three bits and becomes 011, or 3,
// while 1 in ten bits moves to the top as 512. Widths 0 and 32 are the extremes, where a shift by
// the full width would be undefined in C++.
TEST(SupportRoutines, ReverseBits) {
    const struct {
        std::uint32_t v;
        std::uint32_t bits;
        std::uint32_t expected;
    } cases[] = {
        {1, 10, 512},        {2, 10, 256},         {3, 10, 768},
        {1023, 10, 1023},    {1024 + 1, 10, 512},  // bits above the count do not reach the result
        {0xFFFFFFFFu, 0, 0}, {1, 32, 0x80000000u}, {0xFFFFFFFFu, 32, 0xFFFFFFFFu},
        {6, 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReverseBits(c.v, c.bits), c.expected) << c.v << " " << c.bits;
    }
}

TEST(FftDouble, RejectedSizesWriteNothing) {
    std::vector<double> in(1024, 1.0);
    for (std::uint32_t n : {0u, 1u, 3u, 6u, 1000u}) {
        std::vector<double> re(1024, 7.0);
        std::vector<double> im(1024, -7.0);
        // Both directions are tried with outputs prefilled with 7 and -7, so a write of zeros or
        // of a swapped part would be seen.
        fft_double(n, false, in.data(), nullptr, re.data(), im.data());
        fft_double(n, true, in.data(), in.data(), re.data(), im.data());
        EXPECT_EQ(re, std::vector<double>(1024, 7.0)) << n;
        EXPECT_EQ(im, std::vector<double>(1024, -7.0)) << n;
    }
}

TEST(FftDouble, NullPointersWriteNothing) {
    std::vector<double> in(8, 1.0);
    std::vector<double> re(8, 7.0);
    std::vector<double> im(8, -7.0);
    // The three calls leave out the real input, the real output and the imaginary output in turn.
    // A null imaginary input is no reason to refuse, as it stands for zeros.
    fft_double(8, false, nullptr, nullptr, re.data(), im.data());
    fft_double(8, false, in.data(), nullptr, nullptr, im.data());
    fft_double(8, false, in.data(), nullptr, re.data(), nullptr);
    EXPECT_EQ(re, std::vector<double>(8, 7.0));
    EXPECT_EQ(im, std::vector<double>(8, -7.0));
}

TEST(FftDouble, TwoPoints) {
    const Transform t = forward({3.0, 5.0});
    EXPECT_DOUBLE_EQ(t.re[0], 8.0);
    EXPECT_DOUBLE_EQ(t.re[1], -2.0);
    EXPECT_NEAR(t.im[0], 0.0, 1e-15);
    EXPECT_NEAR(t.im[1], 0.0, 1e-14);
}

TEST(FftDouble, FourPointsAndBack) {
    const Transform t = forward({1.0, 2.0, 3.0, 4.0});
    // Bin 1 is 1 + 2i - 3 - 4i = -2 - 2i. With a negative exponent its imaginary part would be +2,
    // so these values also fix the sign of the kernel.
    const double er[] = {10.0, -2.0, -2.0, -2.0};
    const double ei[] = {0.0, -2.0, 0.0, 2.0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(t.re[k], er[k], 1e-12) << k;
        EXPECT_NEAR(t.im[k], ei[k], 1e-12) << k;
    }
    std::vector<double> br(4);
    std::vector<double> bi(4);
    // Getting 1, 2, 3, 4 back rather than 4, 8, 12, 16 shows that the inverse divides by n.
    fft_double(4, true, t.re.data(), t.im.data(), br.data(), bi.data());
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(br[k], k + 1.0, 1e-12) << k;
        EXPECT_NEAR(bi[k], 0.0, 1e-12) << k;
    }
}

TEST(FftDouble, ImpulseGivesPositiveExponentKernel) {
    std::vector<double> x(8, 0.0);
    // With a single 1 at index 1, bin k is the kernel itself, e^(2 * pi * i * k / 8), so the
    // outputs trace one turn of the circle.
    x[1] = 1.0;
    const Transform t = forward(x);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(t.re[k], std::cos(2.0 * kPi * k / 8.0), 1e-12) << k;
        EXPECT_NEAR(t.im[k], std::sin(2.0 * kPi * k / 8.0), 1e-12) << k;
    }
    EXPECT_GT(t.im[1], 0.0);
}

TEST(FftDouble, ConstantInputOnlyInBinZero) {
    const Transform t = forward(std::vector<double>(1024, 2.5));
    // Bin 0 is the plain sum, 1024 * 2.5 = 2560; in the other bins the equal terms cancel round
    // the circle.
    EXPECT_NEAR(t.re[0], 2560.0, 1e-9);
    for (int k = 1; k < 1024; ++k) {
        EXPECT_NEAR(t.re[k], 0.0, 1e-9) << k;
        EXPECT_NEAR(t.im[k], 0.0, 1e-9) << k;
    }
}

TEST(FftDouble, NullImaginaryInputEqualsZeros) {
    const std::vector<double> x = random_values(1024, 1, 32768.0);
    const std::vector<double> zeros(1024, 0.0);
    const Transform a = forward(x);
    const Transform b = forward(x, &zeros);
    // The comparison is exact, with no tolerance: leaving the imaginary input out must not change
    // the rounding.
    EXPECT_EQ(a.re, b.re);
    EXPECT_EQ(a.im, b.im);
}

TEST(FftDouble, MatchesDirectDft) {
    for (std::size_t n : {2u, 16u, 64u, 1024u}) {
        const std::vector<double> xr = random_values(n, 2, 32768.0);
        const std::vector<double> xi = random_values(n, 3, 32768.0);
        for (bool inverse : {false, true}) {
            Transform t{std::vector<double>(n), std::vector<double>(n)};
            fft_double(static_cast<std::uint32_t>(n), inverse, xr.data(), xi.data(), t.re.data(),
                       t.im.data());
            const Transform d = direct_dft(xr, xi, inverse);
            // Errors grow with n and with the signal's total size.
            const double tolerance = (inverse ? 1e-9 : 1e-9 * static_cast<double>(n)) * 32768.0;
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_NEAR(t.re[k], d.re[k], tolerance) << n << " " << inverse << " " << k;
                ASSERT_NEAR(t.im[k], d.im[k], tolerance) << n << " " << inverse << " " << k;
            }
        }
    }
}

TEST(FftDouble, RoundTripGivesInputBack) {
    const std::vector<double> xr = random_values(1024, 4, 32768.0);
    const std::vector<double> xi = random_values(1024, 5, 32768.0);
    std::vector<double> fr(1024), fi(1024), br(1024), bi(1024);
    fft_double(1024, false, xr.data(), xi.data(), fr.data(), fi.data());
    fft_double(1024, true, fr.data(), fi.data(), br.data(), bi.data());
    for (int k = 0; k < 1024; ++k) {
        ASSERT_NEAR(br[k], xr[k], 1e-6) << k;
        ASSERT_NEAR(bi[k], xi[k], 1e-6) << k;
    }
}

TEST(FftDouble, RealInputIsConjugateSymmetric) {
    const Transform t = forward(random_values(1024, 6, 32768.0));
    // Magnitudes reach about 1e6; the recurrence's rounding stays far below 1e-4.
    EXPECT_NEAR(t.im[0], 0.0, 1e-4);
    // Bins 0 and 512 are their own mirror images, since 1024 - 512 is 512, so conjugate symmetry
    // forces their imaginary parts to zero. The loop pairs the rest, 1 with 1023 up to 511 with
    // 513.
    EXPECT_NEAR(t.im[512], 0.0, 1e-4);
    for (int k = 1; k < 512; ++k) {
        ASSERT_NEAR(t.re[1024 - k], t.re[k], 1e-4) << k;
        ASSERT_NEAR(t.im[1024 - k], -t.im[k], 1e-4) << k;
    }
}
