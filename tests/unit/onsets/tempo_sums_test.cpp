// The autocorrelation's four sums side by side against the plain sum, bit for bit, at every
// lag of short and long sequences (the tail the shorter lags have beyond the longest's).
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
            double four[4];
            lagged_sums(y, lag, four);
            for (std::size_t j = 0; j < 4; ++j)
                EXPECT_TRUE(same_bits(four[j], lagged_sum(y, lag + j)))
                    << "length " << length << " lag " << lag + j;
        }
    }
}

}  // namespace
