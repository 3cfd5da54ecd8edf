// The hop parts' sharpness in vector lanes against the plain four sums side by side, bit for
// bit, on spans of every length mod 4, at every start mod 4, on loud, soft and mixed samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "onset_novelty.h"

namespace {

// The four sums side by side, n - from mod 4 into each, added in pairs.
float plain_energy(const std::vector<double>& x, std::uint32_t from, std::uint32_t end) {
    double e[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::uint32_t n = from; n < end; ++n) {
        const double d = x[n] - x[n - 1];
        e[(n - from) % 4] += d * d;
    }
    return static_cast<float>((e[0] + e[1]) + (e[2] + e[3]));
}

std::vector<double> samples(std::size_t n, double scale, unsigned seed) {
    std::vector<double> x(n);
    std::uint32_t state = seed * 2654435761u + 7u;
    for (double& v : x) {
        state = state * 1664525u + 1013904223u;
        v = std::floor((double(state >> 8) / double(1u << 24) - 0.5) * scale);
    }
    return x;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DifferenceEnergy, LanesGiveThePlainSumsBitForBit) {
    struct Case {
        double scale;
        unsigned seed;
    };
    const Case cases[] = {{65536.0, 1}, {3.0, 2}, {1e-3, 3}, {40000.0, 4}};
    for (const Case& c : cases) {
        const std::vector<double> x = samples(600, c.scale, c.seed);
        for (std::uint32_t from = 1; from <= 8; ++from) {
            for (std::uint32_t length : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 55u, 56u, 441u}) {
                const std::uint32_t end = from + length;
                const float want = plain_energy(x, from, end);
                for (bool avx : {false, true})
                    EXPECT_TRUE(same_bits(difference_energy(x.data(), from, end, avx), want))
                        << "scale " << c.scale << " from " << from << " length " << length
                        << " avx " << avx;
            }
        }
    }
}

}  // namespace
