#include "records_head.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The classic bands split bins 1 to 512 evenly: the lower edge of each band's first bin, and
// half the sample rate last.
TEST(BandEdges, ClassicBandsAreTheEvenSplitOfTheBins) {
    const struct {
        std::uint32_t rate;
        int bands;
        double first, second, last;
    } cases[] = {
        {44100, 8, 0.5 * 44100 / 1024, 64.5 * 44100 / 1024, 22050},
        {44100, 32, 0.5 * 44100 / 1024, 16.5 * 44100 / 1024, 22050},
        {44100, 64, 0.5 * 44100 / 1024, 8.5 * 44100 / 1024, 22050},
        {48000, 16, 0.5 * 48000 / 1024, 32.5 * 48000 / 1024, 24000},
        {8000, 16, 0.5 * 8000 / 1024, 32.5 * 8000 / 1024, 4000},
    };
    for (const auto& c : cases) {
        const std::vector<double> edges = classic_band_edges_hz(c.rate, c.bands);
        ASSERT_EQ(edges.size(), static_cast<std::size_t>(c.bands) + 1) << c.rate;
        EXPECT_DOUBLE_EQ(edges[0], c.first) << c.rate << " " << c.bands;
        EXPECT_DOUBLE_EQ(edges[1], c.second) << c.rate << " " << c.bands;
        EXPECT_DOUBLE_EQ(edges.back(), c.last) << c.rate << " " << c.bands;
        for (std::size_t i = 1; i < edges.size(); ++i) EXPECT_LT(edges[i - 1], edges[i]);
    }
}

// The run's edges are those of its levels, and the JSON head carries them for both.
TEST(BandEdges, TheRunsEdgesFollowItsLevels) {
    RunSettings classic;
    classic.bins = 32;  // 16 bands
    RunSettings music = classic;
    music.levels = Levels::Music;
    EXPECT_EQ(band_edges_hz(classic, 44100), classic_band_edges_hz(44100, 16));
    EXPECT_EQ(band_edges_hz(music, 44100), music_band_edges_hz(44100, 16));
    EXPECT_NE(band_edges_hz(classic, 44100), band_edges_hz(music, 44100));
    EXPECT_EQ(records_head(classic, 44100, 10, "1").band_edges_hz,
              classic_band_edges_hz(44100, 16));
    EXPECT_EQ(records_head(music, 48000, 10, "1").band_edges_hz, music_band_edges_hz(48000, 16));
}

}  // namespace
