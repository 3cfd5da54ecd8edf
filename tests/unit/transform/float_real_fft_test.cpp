/*
 * Tests the real-input float transform's power output in two ways. The powers must match a
 * directly summed Fourier transform within a tolerance, and the AVX loops must match the plain
 * ones bit for bit. Seeded generators make each run use the same samples.
 */
#include "float_real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Gives whole numbers in the 16-bit sample range. The generator is taken by reference, so
// successive calls go on with its sequence and do not repeat the samples.
std::vector<double> random_samples(std::uint32_t n, std::mt19937& random) {
    std::uniform_real_distribution<double> u(-32768.0, 32767.0);
    std::vector<double> x(n);
    for (double& v : x) v = std::round(u(random));
    return x;
}

}  // namespace

TEST(FloatRealFft, PowersAreThoseOfTheDefinitionToFloatPrecision) {
    std::mt19937 random(7);
    for (std::uint32_t n : {16u, 32u, 64u, 128u, 512u, 1024u, 2048u}) {
        FloatRealFft fft(n);
        const std::vector<double> x = random_samples(n, random);
        std::vector<float> window(n);
        // The weights run from 0.25 to 0.85 with period 7, which divides none of the sizes, so a
        // window applied out of step with the samples would show.
        for (std::uint32_t i = 0; i < n; ++i) window[i] = static_cast<float>(0.25 + i % 7 * 0.1);
        // A power cannot be negative, so -1 marks a bin that was never written.
        std::vector<float> power(n / 2, -1.0f);
        fft.power(x.data(), window.data(), 1, n / 2, power.data());
        EXPECT_EQ(power[0], -1.0f);  // bins below `from` are left alone
        double loudest = 0.0;
        std::vector<double> exact(n / 2);
        for (std::uint32_t k = 1; k < n / 2; ++k) {
            long double re = 0, im = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                const long double v = x[i] * static_cast<double>(window[i]);
                re += v * std::cos(2 * M_PI * double(k) * i / n);
                im -= v * std::sin(2 * M_PI * double(k) * i / n);
            }
            exact[k] = double(re * re + im * im);
            loudest = std::max(loudest, exact[k]);
        }
        for (std::uint32_t k = 1; k < n / 2; ++k) {
            // The tolerance is scaled by the loudest bin because float rounding errors follow the
            // level of the whole signal; a quiet bin may be far off relative to its own power.
            EXPECT_NEAR(power[k], exact[k], 1e-6 * loudest) << n << " " << k;
        }
    }
}

TEST(FloatRealFft, TheAvxLoopsGiveThePlainLoopsBits) {
    if (!FloatRealFft::avx_available()) GTEST_SKIP() << "no AVX in this build or processor";
    std::mt19937 random(11);
    for (std::uint32_t n : {16u, 32u, 256u, 1024u, 4096u, 16384u}) {
        FloatRealFft fft(n);
        std::vector<float> window(n, 1.0f);
        for (int trial = 0; trial < 5; ++trial) {
            // A flat window, then uneven ones (the samples' products with it).
            if (trial > 0)
                for (float& w : window)
                    w = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            const std::vector<double> x = random_samples(n, random);
            // Both vectors start as zeros, so bin 0, which the calls leave alone, compares equal
            // in the memcmp below.
            std::vector<float> plain(n / 2), avx(n / 2);
            fft.power(x.data(), window.data(), 1, n / 2, plain.data(), false);
            fft.power(x.data(), window.data(), 1, n / 2, avx.data(), true);
            EXPECT_EQ(std::memcmp(plain.data(), avx.data(), n / 2 * sizeof(float)), 0) << n;
        }
    }
}
