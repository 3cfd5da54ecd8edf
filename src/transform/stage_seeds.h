// The four sine and cosine values that start each stage's twiddle recurrence.
//
// For a stage of length L, with delta = +-6.283185307179586 / L (negative for the inverse):
// sm2 = sin(delta * -2), sm1 = sin(-delta), cm2 = cos(delta * -2), cm1 = cos(delta).
// Up to L = 1024 they come from a table of the correctly rounded values, so every platform
// starts from the same numbers (some C libraries are off by millions of ulps near sin(pi));
// longer stages call the C library.
#pragma once

#include <cstdint>

struct StageSeeds {
    double sm2, sm1, cm2, cm1;
};

StageSeeds stage_seeds(std::uint64_t L, bool inverse);

// The same four values from the C library's sin and cos, for any L.
StageSeeds library_stage_seeds(std::uint64_t L, bool inverse);

// The twiddle factors of one group of a stage, m = 0, 1, ..., from the stage's seeds:
// c = w * c1 - c2 and s = w * s1 - s2 with w = 2 * cm1, each product and difference rounded
// to double. The plain transform and the plan both take their factors from here.
class TwiddleRecurrence {
public:
    explicit TwiddleRecurrence(const StageSeeds& seeds)
        : w_(seeds.cm1 + seeds.cm1),
          c1_(seeds.cm1),
          c2_(seeds.cm2),
          s1_(seeds.sm1),
          s2_(seeds.sm2) {}

    // The next factor pair.
    void next(double& c, double& s) {
        c = w_ * c1_ - c2_;
        c2_ = c1_;
        c1_ = c;
        s = w_ * s1_ - s2_;
        s2_ = s1_;
        s1_ = s;
    }

private:
    double w_, c1_, c2_, s1_, s2_;
};
