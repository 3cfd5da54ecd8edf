#include "onset_flux.h"

#include <gtest/gtest.h>

#include <vector>

#include "onset_novelty.h"

namespace {

// A hop of steady sound in every band, then one whose power rises tenfold in the bands
// `from` to `to` - 1 alone: the share of its strength from the upper bands.
float upper_share_of_rise(std::size_t from, std::size_t to) {
    const OnsetBands bands(44100, 1024, 1, 371);
    OnsetFlux flux(bands, 0.010);
    const std::size_t width = bands.width() + kHopParts;
    std::vector<float> row(width, 0.0f);
    for (std::size_t b = 0; b < bands.count(); ++b) row[b] = float(1e-3 * bands.full_scale());
    for (int h = 0; h < 20; ++h) flux.add(row.data());
    for (std::size_t b = from; b < to; ++b) row[b] *= 10.0f;
    flux.add(row.data());
    flux.finish();
    EXPECT_GT(flux.strengths()[20], 0.0f);
    return flux.upper_share(20);
}

TEST(OnsetFlux, TheUpperBandsShareOfARise) {
    const std::size_t count = OnsetBands(44100, 1024, 1, 371).count();
    EXPECT_FLOAT_EQ(upper_share_of_rise(0, 6), 0.0f);              // a kick's body
    EXPECT_FLOAT_EQ(upper_share_of_rise(count - 8, count), 1.0f);  // a hat
    const float both = upper_share_of_rise(0, count);              // a full hit
    EXPECT_GT(both, 0.6f);
    EXPECT_LT(both, 1.0f);
}

}  // namespace
