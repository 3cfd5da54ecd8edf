#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "music_levels.h"

namespace {

std::vector<double> sine(double hz, double dbfs, std::uint32_t rate, double phase = 0.3) {
    std::vector<double> s(kMusicWindow);
    const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
    for (int n = 0; n < kMusicWindow; ++n) {
        s[n] = amplitude * std::sin(2 * M_PI * hz * n / rate + phase);
    }
    return s;
}

// The frequency at the middle (in log frequency) of a band.
double middle_hz(const std::vector<int>& edges, int band, std::uint32_t rate) {
    const double width = static_cast<double>(rate) / kMusicWindow;
    return std::sqrt((edges[band] - 0.5) * width * (edges[band + 1] - 0.5) * width);
}

}  // namespace

TEST(BandEdges, RiseByAtLeastOneBinFrom40HzTo16kHzOrNyquist) {
    for (std::uint32_t rate :
         {1000u, 8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u, 192000u, 4000000u}) {
        const double width = static_cast<double>(rate) / kMusicWindow;
        for (int bands : {8, 16, 32, 64}) {
            const std::vector<int> e = band_edges(rate, bands);
            ASSERT_EQ(e.size(), static_cast<std::size_t>(bands) + 1);
            EXPECT_GE(e.front(), 1) << rate;
            EXPECT_LE(e.back(), kTopBin) << rate;
            for (int i = 0; i < bands; ++i) EXPECT_LT(e[i], e[i + 1]) << rate << " " << i;
            // The outer edges lie within half a bin of 40 Hz (or bin 1) and 16 kHz (or bin 512).
            const double low = (e.front() - 0.5) * width, high = (e.back() - 0.5) * width;
            if (e.front() > 1) {
                EXPECT_NEAR(low, kLowestHz, width / 2 + 1e-9) << rate;
            }
            if (e.back() < kTopBin && e.back() > e.front() + bands) {
                EXPECT_NEAR(high, kHighestHz, width / 2 + 1e-9) << rate;
            }
            if (rate <= 32000) {
                EXPECT_EQ(e.back(), kTopBin) << rate;
            }
        }
    }
}

TEST(BandEdges, KnownTables) {
    // 44.1 kHz: 43.07 Hz per bin, bin 1 from 21.5 Hz, bins up to 371 (16 kHz).
    EXPECT_EQ(band_edges(44100, 8), (std::vector<int>{1, 2, 5, 9, 19, 40, 84, 176, 372}));
    EXPECT_EQ(band_edges(44100, 16),
              (std::vector<int>{1, 2, 3, 4, 6, 8, 11, 15, 22, 31, 44, 63, 89, 128, 182, 260, 372}));
    EXPECT_EQ(band_edges(48000, 8), (std::vector<int>{1, 2, 4, 9, 18, 37, 77, 162, 342}));
    // 22.05 kHz: up to bin 511, just under 11.025 kHz.
    EXPECT_EQ(band_edges(22050, 8), (std::vector<int>{2, 4, 8, 16, 31, 63, 126, 254, 512}));
    // 4 MHz: 3.9 kHz per bin; the top edge moves up so that each band has one bin.
    EXPECT_EQ(band_edges(4000000, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(BandEdges, WideBandsAreEvenInLogFrequency) {
    // 44.1 kHz, 16 bands: bands 9 to 16 are several bins wide and share one ratio.
    const std::vector<int> e = band_edges(44100, 16);
    const double mean = std::pow((e[16] - 0.5) / (e[8] - 0.5), 1.0 / 8);
    for (int i = 8; i < 16; ++i) {
        EXPECT_NEAR((e[i + 1] - 0.5) / (e[i] - 0.5), mean, 0.03 * mean) << i;
    }
}

TEST(LevelFromPower, MapsMinus72To0dBOnto0To255) {
    const double full = 1e12;
    EXPECT_EQ(level_from_power(0.0, full), 0.0f);
    EXPECT_EQ(level_from_power(-1.0, full), 0.0f);
    EXPECT_EQ(level_from_power(std::nan(""), full), 0.0f);
    EXPECT_FLOAT_EQ(level_from_power(full, full), 255.0f);
    EXPECT_EQ(level_from_power(full * 4, full), 255.0f);  // clamped
    EXPECT_FLOAT_EQ(level_from_power(full * 1e-3, full), 255.0f * 42 / 72);
    EXPECT_NEAR(level_from_power(full * std::pow(10.0, -3.6), full), 127.5f, 1e-3);
    EXPECT_NEAR(level_from_power(full * std::pow(10.0, -7.2), full), 0.0f, 1e-3);
    EXPECT_EQ(level_from_power(full * 1e-9, full), 0.0f);
}

TEST(MusicLevels, SineInTheMiddleOfABandReads255AndMinus36dBReads127) {
    for (std::uint32_t rate : {22050u, 44100u, 48000u}) {
        for (int bands : {8, 16, 32, 64}) {
            MusicLevels music(rate, bands);
            BandState state;
            std::int32_t values[kMaxBands];
            for (int band = 0; band < bands; ++band) {
                // Bands of three bins and more hold all of the window's main lobe.
                if (music.edges()[band + 1] - music.edges()[band] < 3) continue;
                const double hz = middle_hz(music.edges(), band, rate);
                music.band_values(sine(hz, 0.0, rate).data(), 0.0f, state, values);
                EXPECT_NEAR(values[band], 255, 2) << rate << " " << bands << " " << band;
                music.band_values(sine(hz, -36.0, rate).data(), 0.0f, state, values);
                EXPECT_NEAR(values[band], 127, 2) << rate << " " << bands << " " << band;
                // Far bands see little of it.
                if (band >= 2) {
                    EXPECT_LT(values[0], 40) << rate << " " << bands << " " << band;
                }
            }
        }
    }
}

TEST(MusicLevels, OneBinBandsReadTheTonesOwnBin) {
    MusicLevels music(44100, 64);
    ASSERT_EQ(music.edges()[1] - music.edges()[0], 1);
    float levels[kMaxBands];
    // A full-scale sine on bin 2 (86 Hz): 2/3 of its power falls in that bin, -1.76 dB.
    music.levels(sine(2 * 44100.0 / kMusicWindow, 0.0, 44100).data(), levels);
    EXPECT_NEAR(levels[1], 255.0 * (72 - 1.761) / 72, 0.05);
    EXPECT_NEAR(levels[0], 255.0 * (72 - 7.782) / 72, 0.05);  // a sixth in each neighbour
    EXPECT_NEAR(levels[2], 255.0 * (72 - 7.782) / 72, 0.05);
    EXPECT_LT(levels[3], 1.0f);
}

TEST(MusicLevels, SilenceReads0AndTheFollowerHoldsPeaks) {
    MusicLevels music(44100, 8);
    BandState state;
    std::int32_t values[kMaxBands];
    const std::vector<double> silence(kMusicWindow, 0.0);
    music.band_values(silence.data(), 0.0f, state, values);
    for (int band = 0; band < 8; ++band) EXPECT_EQ(values[band], 0) << band;

    // A loud tone in band 7, then silence: with decay 45 the band falls 45 per record.
    const double hz = middle_hz(music.edges(), 6, 44100);
    music.band_values(sine(hz, 0.0, 44100).data(), 45.0f, state, values);
    EXPECT_NEAR(values[6], 255, 2);
    const std::int32_t peak = values[6];
    music.band_values(silence.data(), 45.0f, state, values);
    EXPECT_EQ(values[6], peak - 45);
    music.band_values(silence.data(), 45.0f, state, values);
    EXPECT_EQ(values[6], peak - 90);
}

TEST(MusicLevels, FullScalePowerIsThatOfASineUnderTheWindow) {
    // Hann: sum(w^2) = 3N/8, so A^2 N sum(w^2) / 4 = 3 A^2 N^2 / 32.
    MusicLevels music(44100, 8);
    EXPECT_NEAR(music.full_scale_power(), 3.0 * 32768.0 * 32768.0 * 1024 * 1024 / 32,
                1e-6 * music.full_scale_power());
}
