// The fast decibel levels against the C library: the approximation's accuracy, the vector
// form equal to the scalar one, and every level equal to the library value narrowed, on
// random, boundary and consecutive inputs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "decibel_level.h"
#include "float_bits.h"

namespace {

float library_level(double s) {
    if (s == 0.0) return 0.0f;
    return static_cast<float>(10.0 * std::log10(s));
}

// Inputs that stress the range reduction: around 1, sqrt(2), powers of two and the ends of
// the normal range, and log-uniform doubles over the range squared float magnitudes reach
// (2^-298 to 2^257).
std::vector<double> stress_inputs() {
    std::vector<double> s;
    for (double centre :
         {1.0, std::sqrt(2.0), std::sqrt(0.5), 2.0, 0.5, 0x1p-298, 0x1p+256, DBL_MIN, DBL_MAX}) {
        double up = centre, down = centre;
        for (int i = 0; i < 5000; ++i) {
            s.push_back(up);
            s.push_back(down);
            up = std::nextafter(up, DBL_MAX);
            down = std::nextafter(down, DBL_MIN);
        }
    }
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> exponent(-298.0, 257.0);
    for (int i = 0; i < 2000000; ++i) s.push_back(std::exp2(exponent(gen)));
    return s;
}

// Squared magnitudes as the bins make them: every float from 2^10 to 2^12 squared, and sums
// of two random float squares.
std::vector<double> squares_of_floats() {
    std::vector<double> s;
    for (std::uint32_t b = bits(1024.0f); b < bits(4096.0f); ++b) {
        float f;
        std::memcpy(&f, &b, sizeof f);
        s.push_back(static_cast<double>(f) * static_cast<double>(f));
    }
    std::mt19937_64 gen(6);
    std::uniform_real_distribution<float> part(-40000000.0f, 40000000.0f);
    for (int i = 0; i < 2000000; ++i) {
        const double re = part(gen), im = part(gen) * 1e-3f;
        s.push_back(re * re + im * im);
    }
    return s;
}

// Both level forms against the library; an odd count leaves one input to the scalar tail.
void expect_library_levels(const std::vector<double>& s) {
    std::vector<float> batch(s.size());
    decibel_levels(s.data(), batch.data(), static_cast<int>(s.size()));
    int mismatches = 0;
    for (std::size_t j = 0; j < s.size(); ++j) {
        const float want = library_level(s[j]);
        for (float got : {batch[j], decibel_level(s[j])}) {
            if (bits(want) == bits(got) || (std::isnan(want) && std::isnan(got))) continue;
            if (++mismatches <= 10)
                ADD_FAILURE() << "s " << s[j] << ": library " << want << ", fast " << got;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Inputs whose level lies within a few ulps of a midpoint between two floats: where the
// approximation alone would narrow either way.
std::vector<double> next_to_float_midpoints() {
    std::vector<double> s;
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<float> level(-890.0f, 770.0f);
    for (int i = 0; i < 200000; ++i) {
        const float f = level(gen);
        const long double midpoint =
            (static_cast<long double>(f) + std::nextafter(f, HUGE_VALF)) / 2.0L;
        s.push_back(static_cast<double>(std::pow(10.0L, midpoint / 10.0L)));
    }
    return s;
}

TEST(DecibelLevel, ApproximationIsFarWithinTheMargin) {
    const std::vector<double> s = stress_inputs();
    std::vector<double> y(s.size());
    decibel_approximations(s.data(), y.data(), static_cast<int>(s.size()));
    long double worst = 0.0L;
    double worst_input = 0.0;
    for (std::size_t j = 0; j < s.size(); ++j) {
        ASSERT_EQ(bits(y[j]), bits(decibel_approximation(s[j]))) << "vector lanes at " << s[j];
        const long double exact = 10.0L * std::log10(static_cast<long double>(s[j]));
        if (exact == 0.0L) {
            EXPECT_EQ(y[j], 0.0) << s[j];
            continue;
        }
        const long double error = std::fabs((static_cast<long double>(y[j]) - exact) / exact);
        if (error > worst) {
            worst = error;
            worst_input = s[j];
        }
    }
    // A level keeps the approximation when 2^-36 around it narrows to one float.
    EXPECT_LT(worst, 0x1p-48L) << "worst relative error " << static_cast<double>(worst) << " at "
                               << worst_input;
}

TEST(DecibelLevel, NarrowsAsTheLibraryValueDoes) {
    std::vector<double> s = stress_inputs();
    const double inf = std::numeric_limits<double>::infinity();
    for (double special : {0.0, inf, -inf, -1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min(), 1e-310})
        s.push_back(special);
    expect_library_levels(s);
}

TEST(DecibelLevel, NarrowsAsTheLibraryValueDoesNextToMidpointsOfFloats) {
    expect_library_levels(next_to_float_midpoints());
}

TEST(DecibelLevel, NarrowsAsTheLibraryValueDoesOnSquaresOfFloats) {
    std::vector<double> s = squares_of_floats();
    s.push_back(2.0);  // an odd count
    expect_library_levels(s);
}

}  // namespace
