/*
 * Checks the starting sines and cosines of a transform stage of length L, taken at one and two
 * steps before angle zero, against long double values and against library_stage_seeds. Lengths 2
 * to 1024 are tried in both directions, then one longer stage.
 */
#include "stage_seeds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The correctly rounded value, from the extended-precision library function.
double rounded(long double x) { return static_cast<double>(x); }

}  // namespace

TEST(StageSeeds, TableHoldsTheCorrectlyRoundedValues) {
    for (std::uint64_t L = 2; L <= 1024; L *= 2) {
        for (bool inverse : {false, true}) {
            const double delta = (inverse ? -6.283185307179586 : 6.283185307179586) / double(L);
            const StageSeeds s = stage_seeds(L, inverse);
            // Doubling happens in double, where it is exact, before widening, so the reference
            // uses the same rounded angle as the seeds.
            const long double twice = static_cast<long double>(delta * -2.0);
            EXPECT_EQ(s.sm2, rounded(std::sin(twice))) << L << inverse;
            EXPECT_EQ(s.sm1, rounded(std::sin(-static_cast<long double>(delta)))) << L << inverse;
            EXPECT_EQ(s.cm2, rounded(std::cos(twice))) << L << inverse;
            // Cosine is even, so delta needs no minus sign here, unlike the sine for sm1.
            EXPECT_EQ(s.cm1, rounded(std::cos(static_cast<long double>(delta)))) << L << inverse;
        }
    }
}

TEST(StageSeeds, TableAgreesWithThisCLibrary) {
    // glibc's sin and cos are correctly rounded; where they are, the table changes nothing.
    for (std::uint64_t L = 2; L <= 1024; L *= 2) {
        for (bool inverse : {false, true}) {
            const StageSeeds t = stage_seeds(L, inverse);
            const StageSeeds c = library_stage_seeds(L, inverse);
            EXPECT_EQ(t.sm2, c.sm2) << L;
            EXPECT_EQ(t.sm1, c.sm1) << L;
            EXPECT_EQ(t.cm2, c.cm2) << L;
            EXPECT_EQ(t.cm1, c.cm1) << L;
        }
    }
}

TEST(StageSeeds, LongerStagesUseTheLibrary) {
    // 4096 lies beyond the lengths tried against the table above, so both calls should agree
    // exactly.
    const StageSeeds t = stage_seeds(4096, false);
    const StageSeeds c = library_stage_seeds(4096, false);
    EXPECT_EQ(t.sm1, c.sm1);
    EXPECT_EQ(t.cm1, c.cm1);
}
