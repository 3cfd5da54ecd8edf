// The autocorrelation's four sums side by side (plain and in AVX lanes where the processor has
// them) against the plain sum, bit for bit, at every
// lag of short and long sequences (the tail the shorter lags have beyond the longest's); the
// tempo path the same on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tempo.h"

namespace {

std::vector<double> sequence(std::size_t n, unsigned seed) {
    std::vector<double> y(n);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (double& v : y) {
        state = state * 1664525u + 1013904223u;
        v = (double(state >> 8) / double(1u << 24) - 0.5) * std::pow(10.0, double(state % 7) - 3);
    }
    return y;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TempoSums, FourSideBySideAreThePlainSumsBitForBit) {
    const std::size_t lengths[] = {4, 5, 7, 8, 31, 152, 400, 401};
    for (std::size_t length : lengths) {
        const std::vector<double> y = sequence(length, static_cast<unsigned>(length));
        for (std::size_t lag = 0; lag + 3 < length; ++lag) {
            for (bool avx : {false, true}) {
                double four[4];
                lagged_sums(y, lag, four, avx);
                for (std::size_t j = 0; j < 4; ++j)
                    EXPECT_TRUE(same_bits(four[j], lagged_sum(y, lag + j)))
                        << "length " << length << " lag " << lag + j << " avx " << avx;
            }
        }
    }
}

// A pulse 0.01 s a value: a beat every `period` values with noise, for `seconds`.
std::vector<float> pulse(double period, double seconds) {
    const std::vector<double> noise = sequence(static_cast<std::size_t>(seconds * 100), 7);
    std::vector<float> out(noise.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double phase = std::fmod(double(i), period);
        out[i] = static_cast<float>((phase < 1.0 ? 1.0 : 0.0) + 0.1 * std::fabs(noise[i]));
    }
    return out;
}

TEST(TempoSums, ThePathIsTheSameOnAnyNumberOfThreads) {
    struct Case {
        double period, seconds;
    };
    const Case cases[] = {{50.0, 5.0}, {43.0, 40.0}, {37.5, 95.0}, {60.0, 300.0}};
    for (const Case& c : cases) {
        const std::vector<float> p = pulse(c.period, c.seconds);
        const TempoPath one = tempo_path(p, 0.01, 1);
        for (unsigned threads : {2u, 3u, 15u, 64u}) {
            const TempoPath many = tempo_path(p, 0.01, threads);
            ASSERT_EQ(many.bpm.size(), one.bpm.size());
            for (std::size_t w = 0; w < one.bpm.size(); ++w) {
                EXPECT_TRUE(same_bits(many.bpm[w], one.bpm[w])) << c.seconds << " s, " << w;
                EXPECT_TRUE(same_bits(many.pulse[w], one.pulse[w])) << c.seconds << " s, " << w;
            }
        }
    }
}

}  // namespace
