/*
 * Checks how windows of audio samples become levels from 0 to 255 per frequency band, with
 * synthetic sines, noise and silence as input and 32768 as full scale. The sample rate fixes the
 * window length, and rate and band count together fix the bin edges of the bands. A MusicLevels
 * object gathers band powers over one or more add_window calls, and take_levels turns them into
 * levels over a 72 dB range and starts over, so loudest() has to be read before it. Expected
 * values come from fixed tables, closed formulas and a second, plain double-precision computation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "music_levels.h"
#include "plain_music_levels.h"

namespace {

// Fills exactly one window for the given rate, so the result can go straight to add_window on an
// object of the same rate. The default phase keeps the first sample off a zero crossing.
std::vector<double> sine(double hz, double amplitude, std::uint32_t rate, double phase = 0.3) {
    std::vector<double> s(window_length(rate));
    for (std::size_t n = 0; n < s.size(); ++n) {
        s[n] = amplitude * std::sin(2 * M_PI * hz * double(n) / rate + phase);
    }
    return s;
}

// Turns decibels relative to full scale into a peak amplitude: 0 gives 32768 and -6 gives about
// 16423.
double dbfs(double db) { return 32768.0 * std::pow(10.0, db / 20.0); }

// The frequency at the middle (in log frequency) of a band.
double middle_hz(const std::vector<int>& edges, int band, std::uint32_t rate) {
    // Bin k covers k - 0.5 to k + 0.5 bin widths, so a band's borders sit half a bin below its
    // edge numbers. For edges 84 and 176 at 44.1 kHz the result is sqrt(83.5 * 175.5) * 43.07,
    // about 5213 Hz.
    const double width = static_cast<double>(rate) / window_length(rate);
    return std::sqrt((edges[band] - 0.5) * width * (edges[band + 1] - 0.5) * width);
}

// The levels of one window.
std::vector<int> levels_of(MusicLevels& music, const std::vector<double>& samples) {
    // Sized for the largest band count; only the first band_count() entries go into the result.
    // Because take_levels starts over, one object can serve several calls without carrying a
    // window into the next.
    float levels[kMaxBands];
    music.add_window(samples.data());
    music.take_levels(levels);
    return std::vector<int>(levels, levels + music.band_count());
}

int loudest_band(const std::vector<int>& levels) {
    // Counts bands from 0, and on a tie the lowest band wins.
    return static_cast<int>(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

}  // namespace

// The switch points are the geometric means of neighbouring lengths, measured against 1024 samples
// at 44.1 kHz. Between 256 and 512 that is 362.04 samples, or 15591.7 Hz, so 15591 still gets 256
// and 15592 gets 512. The first and last rows pin the limits of 256 and 16384.
TEST(WindowLength, ThePowerOfTwoNearest23Milliseconds) {
    const struct {
        std::uint32_t rate, window;
    } cases[] = {
        {1000, 256},    {8000, 256},    {11025, 256},    {15591, 256},     {15592, 512},
        {22050, 512},   {24000, 512},   {31183, 512},    {31184, 1024},    {32000, 1024},
        {44100, 1024},  {48000, 1024},  {62366, 1024},   {62367, 2048},    {88200, 2048},
        {96000, 2048},  {124733, 2048}, {124734, 4096},  {176400, 4096},   {192000, 4096},
        {384000, 8192}, {498934, 8192}, {498935, 16384}, {4000000, 16384}, {4294967295u, 16384},
    };
    for (const auto& c : cases) EXPECT_EQ(window_length(c.rate), c.window) << c.rate;
}

TEST(BandEdges, RiseByAtLeastOneBinFrom40HzTo16kHzOrNyquist) {
    for (std::uint32_t rate :
         {1000u, 8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u, 192000u, 4000000u}) {
        // The window length is unsigned; the cast keeps the comparisons with the int edges signed.
        const int n = static_cast<int>(window_length(rate));
        const double width = static_cast<double>(rate) / n;
        for (int bands : {8, 16, 32, 64}) {
            const std::vector<int> e = band_edges(rate, bands);
            ASSERT_EQ(e.size(), static_cast<std::size_t>(bands) + 1);
            // Bin 0, the constant offset of the signal, belongs to no band.
            EXPECT_GE(e.front(), 1) << rate;
            EXPECT_LE(e.back(), n / 2) << rate;
            for (int i = 0; i < bands; ++i) EXPECT_LT(e[i], e[i + 1]) << rate << " " << i;
            // The outer edges lie within half a bin of 40 Hz (or bin 1) and 16 kHz (or Nyquist).
            const double low = (e.front() - 0.5) * width, high = (e.back() - 0.5) * width;
            // An edge held at bin 1 can be far from 40 Hz: at 44.1 kHz it lies at 21.5 Hz. Only a
            // start above bin 1 is a free choice that can be measured against the target.
            if (e.front() > 1) {
                EXPECT_NEAR(low, kLowestHz, width / 2 + 1e-9) << rate;
            }
            // Skips tables that end at the Nyquist limit and those where each band is a single
            // bin, since there the band count may set the end instead of 16 kHz.
            if (e.back() < n / 2 && e.back() > e.front() + bands) {
                EXPECT_NEAR(high, kHighestHz, width / 2 + 1e-9) << rate;
            }
            // Up to this rate Nyquist is no higher than 16 kHz, so the bands run to the end of the
            // spectrum. The last edge is exclusive, which makes n / 2 - 1 the last bin used.
            if (rate <= 32000) {
                EXPECT_EQ(e.back(), n / 2) << rate;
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
    // 22.05 kHz: 512 samples, 43.07 Hz per bin, up to bin 255, just under 11.025 kHz.
    EXPECT_EQ(band_edges(22050, 8), (std::vector<int>{1, 2, 4, 8, 16, 32, 63, 127, 256}));
    // 4 MHz: 16384 samples, 244 Hz per bin; 16 kHz is bin 66, and each band has one bin.
    EXPECT_EQ(band_edges(4000000, 64).back(), 66);
    // Edges 65 and 66 leave bin 65 alone in the last band.
    EXPECT_EQ(band_edges(4000000, 64)[63], 65);
}

// Doubling the rate here also doubles the window, so the bin width in Hz stays the same and the
// bin numbers must match exactly: 44100 / 1024 and 88200 / 2048 are both 43.07 Hz.
TEST(BandEdges, TheSameInHzAtTwiceAndFourTimesTheRate) {
    for (int bands : {8, 16, 32, 64}) {
        EXPECT_EQ(band_edges(88200, bands), band_edges(44100, bands)) << bands;
        EXPECT_EQ(band_edges(176400, bands), band_edges(44100, bands)) << bands;
        EXPECT_EQ(band_edges(96000, bands), band_edges(48000, bands)) << bands;
        EXPECT_EQ(band_edges(192000, bands), band_edges(48000, bands)) << bands;
    }
}

TEST(BandEdges, WideBandsAreEvenInLogFrequency) {
    // 44.1 kHz, 16 bands: bands 9 to 16 are several bins wide and share one ratio.
    const std::vector<int> e = band_edges(44100, 16);
    // The total ratio is 371.5 / 21.5, and its eighth root is about 1.428.
    const double mean = std::pow((e[16] - 0.5) / (e[8] - 0.5), 1.0 / 8);
    // Edges are whole bins, so single ratios stray a little from the mean; 3 percent allows for
    // that. The first is 30.5 / 21.5, about 1.419. Narrower bands below would stray much further.
    for (int i = 8; i < 16; ++i) {
        EXPECT_NEAR((e[i + 1] - 0.5) / (e[i] - 0.5), mean, 0.03 * mean) << i;
    }
}

TEST(MusicLevels, SinesLandInTheSameBandAtEveryMultipleOfTheRate) {
    // Bands 3, 5, 7, 10, 12 and 14 of 16 (from 1) at 48 kHz.
    const double hz[] = {148, 313, 661, 1397, 2954, 6246};
    // The same bands counted from 0, as loudest_band returns them.
    const int at48k[] = {2, 4, 6, 9, 11, 13};
    for (const auto& family : {std::vector<std::uint32_t>{44100, 88200, 176400},
                               std::vector<std::uint32_t>{48000, 96000, 192000}}) {
        for (int i = 0; i < 6; ++i) {
            std::vector<int> bands;
            // The lowest rate of each family comes first, so bands[0] is the reference for the two
            // higher rates.
            for (std::uint32_t rate : family) {
                MusicLevels music(rate, 16);
                bands.push_back(loudest_band(levels_of(music, sine(hz[i], dbfs(-6), rate))));
            }
            EXPECT_EQ(bands[1], bands[0]) << hz[i] << " Hz at " << family[1];
            EXPECT_EQ(bands[2], bands[0]) << hz[i] << " Hz at " << family[2];
            if (family[0] == 48000) {
                EXPECT_EQ(bands[0], at48k[i]) << hz[i];
            }
        }
    }
}

TEST(MusicLevels, A40HzBassStaysInTheLowestBandsAtEveryRate) {
    // At 48 kHz: band 1 and the window's leakage into the one-bin bands 2 to 6.
    MusicLevels at48k(48000, 16);
    const std::vector<int> low = levels_of(at48k, sine(40, dbfs(-3), 48000));
    // A level of 230 is about 7 dB below full scale. The sine itself is 3 dB down, and the rest
    // leaves room for the power that falls outside this one-bin band.
    EXPECT_GE(low[0], 230);
    for (int b = 1; b < 6; ++b) EXPECT_LT(low[b], low[b - 1]) << "band " << b + 1;
    for (int b = 6; b < 16; ++b) EXPECT_EQ(low[b], 0) << "band " << b + 1;
    for (std::uint32_t rate : {96000u, 192000u}) {
        MusicLevels music(rate, 16);
        const std::vector<int> v = levels_of(music, sine(40, dbfs(-3), rate));
        // The bin width is 46.875 Hz at all three rates, so even the leakage pattern must repeat,
        // give or take one level.
        for (int b = 0; b < 16; ++b) EXPECT_NEAR(v[b], low[b], 1) << rate << " band " << b + 1;
    }
}

TEST(MusicLevels, AFullScaleSineReads255AndOneAtMinus36dBFS127Or128) {
    for (std::uint32_t rate : {22050u, 44100u, 48000u, 96000u, 192000u}) {
        for (int bands : {8, 16, 32, 64}) {
            MusicLevels music(rate, bands);
            for (int band = 0; band < bands; ++band) {
                // Bands of three bins and more hold all of the window's main lobe.
                if (music.edges()[band + 1] - music.edges()[band] < 3) continue;
                const double hz = middle_hz(music.edges(), band, rate);
                for (double phase : {0.0, 0.3, 1.1}) {
                    // The loudest sine of a 16-bit file, and of a float file.
                    for (double amplitude : {32767.0, 32768.0}) {
                        EXPECT_EQ(levels_of(music, sine(hz, amplitude, rate, phase))[band], 255)
                            << rate << " " << bands << " " << band << " " << amplitude;
                    }
                    // -36 dB is the exact middle of the 72 dB range: 255 * 36 / 72 = 127.5. Tiny
                    // errors decide which way it rounds, so both neighbours are accepted.
                    const std::vector<int> v = levels_of(music, sine(hz, dbfs(-36), rate, phase));
                    EXPECT_TRUE(v[band] == 127 || v[band] == 128)
                        << rate << " " << bands << " " << band << ": " << v[band];
                    // Far bands see little of it.
                    if (band >= 2) {
                        EXPECT_LT(v[0], 20) << rate << " " << bands << " " << band;
                    }
                }
            }
        }
    }
}

TEST(LevelFromPower, RoundsTheDoubleLevelToTheNearestWholeNumber) {
    // Levels depend on the ratio of power to full scale, so a round number serves here. The lambda
    // below inverts the level formula: x = 127.5 gives -36 dB, and x = 255 gives full itself.
    const double full = 1e12;
    // The power whose level is exactly x (up to double rounding).
    auto power_at = [full](double x) { return full * std::pow(10.0, (x * 72 / 255 - 72) / 10); };
    // Zero, negative and NaN powers have no usable logarithm and must read as silence.
    EXPECT_EQ(level_from_power(0.0, full), 0);
    EXPECT_EQ(level_from_power(-1.0, full), 0);
    EXPECT_EQ(level_from_power(std::nan(""), full), 0);
    EXPECT_EQ(level_from_power(full, full), 255);
    EXPECT_EQ(level_from_power(full * 4, full), 255);  // clamped
    // This is -90 dB, below the -72 dB floor, so it clamps to 0 instead of going negative.
    EXPECT_EQ(level_from_power(full * 1e-9, full), 0);
    const struct {
        double x;
        int level;
    } cases[] = {
        {0.4, 0},
        {0.6, 1},
        {99.49, 99},
        {99.51, 100},
        {127.5 - 1e-6, 127},
        {127.5 + 1e-6, 128},
        {199.6, 200},
        {200.4, 200},
        {254.4, 254},
        {254.5 + 1e-6, 255},
        {254.999, 255},
        // Within a float step of the half: a float32 step before the rounding would give 128.
        {127.5 - 3e-6, 127},
    };
    for (const auto& c : cases) EXPECT_EQ(level_from_power(power_at(c.x), full), c.level) << c.x;
    // 32767 against the full scale of 32768: -0.00027 dB.
    EXPECT_EQ(level_from_power(full * (32767.0 / 32768) * (32767.0 / 32768), full), 255);
}

TEST(MusicLevels, TheFloatTransformAgreesWithThePlainDoubleForm) {
    // A fixed seed makes the generator give the same sequence on each run, so a failure can be
    // repeated with the same build.
    std::mt19937 random(19);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
        for (int bands : {8, 64}) {
            MusicLevels music(rate, bands);
            const double full = plainmusic::full_scale_power(rate);
            EXPECT_NEAR(music.full_scale_power(), full, 1e-9 * full);
            int differ = 0, values = 0;
            for (int trial = 0; trial < 60; ++trial) {
                // Noise and a few tones at levels from -90 to 0 dBFS.
                std::vector<double> x(music.window(), 0.0);
                // The noise spans -90 to -10 dBFS, so some trials are nearly silent and others
                // loud.
                const double noise_level = dbfs(-90 + 80 * uniform(random));
                for (double& v : x) v = noise_level * noise(random);
                for (int tone = 0; tone < 4; ++tone) {
                    // Spreads tones evenly in log frequency from 30 Hz to Nyquist, so low bands
                    // get as much attention as high ones. At 48 kHz a draw of 0.5 gives about 849
                    // Hz.
                    const double hz = 30 * std::pow(rate / 2.0 / 30, uniform(random));
                    // The division by 4 keeps the sum of the four tones within full scale, before
                    // noise is added.
                    const std::vector<double> s =
                        sine(hz, dbfs(-60 * uniform(random)) / 4, rate, 6.28 * uniform(random));
                    for (std::size_t i = 0; i < x.size(); ++i) x[i] += s[i];
                }
                // Clamping and rounding give whole sample values in the 16-bit range, whatever the
                // noise adds.
                for (double& v : x) v = std::round(std::max(-32768.0, std::min(32767.0, v)));
                const std::vector<double> plain =
                    plainmusic::band_powers(x.data(), rate, music.band_count());
                music.add_window(x.data());
                // Copied before take_levels, which resets the gathered powers.
                const std::vector<double> fast(music.loudest(), music.loudest() + bands);
                float levels[kMaxBands];
                music.take_levels(levels);
                // The error of a float transform scales with the whole window's power, not with
                // the band's own. A quiet band beside a loud one therefore needs a tolerance based
                // on the total.
                double total = 0.0;
                for (double p : plain) total += p;
                for (int b = 0; b < bands; ++b) {
                    // Float arithmetic: within about 1e-6 of the window's power.
                    EXPECT_NEAR(fast[b], plain[b], 1e-5 * plain[b] + 1e-6 * total)
                        << rate << " " << bands << " " << b;
                    const int expected = level_from_power(plain[b], full);
                    EXPECT_NEAR(levels[b], expected, 1) << rate << " " << bands << " " << b;
                    // A power close to a rounding border may land one level off, so such cases are
                    // counted rather than rejected one by one.
                    differ += levels[b] != expected;
                    ++values;
                }
            }
            // At most one percent may differ: 4 of the 480 values with 8 bands, 38 of the 3840
            // with 64.
            EXPECT_LE(differ, values / 100) << rate << " " << bands;
        }
    }
}

TEST(MusicLevels, EachBandTakesTheLoudestOfItsWindows) {
    MusicLevels music(44100, 16);
    const std::vector<double> low = sine(100, dbfs(-20), 44100);
    const std::vector<double> high = sine(5000, dbfs(-10), 44100);
    std::vector<double> both(low.size());
    for (std::size_t i = 0; i < both.size(); ++i) both[i] = low[i] + high[i];
    // Both calls end in take_levels, so these single-window references leave nothing behind for
    // the windows added next.
    const std::vector<int> alone_low = levels_of(music, low), alone_high = levels_of(music, high);
    music.add_window(low.data());
    music.add_window(high.data());
    // A silent window at the end shows that a later, quieter window does not lower a band. The
    // temporary vector lives until the call returns.
    music.add_window(std::vector<double>(low.size(), 0.0).data());
    float levels[kMaxBands];
    music.take_levels(levels);
    for (int b = 0; b < 16; ++b) {
        // Rounding keeps order, so the level of the larger power equals the larger of the two
        // separate levels.
        EXPECT_EQ(levels[b], std::max(alone_low[b], alone_high[b])) << b;
    }
    // take_levels starts over.
    EXPECT_EQ(levels_of(music, std::vector<double>(low.size(), 0.0)), std::vector<int>(16, 0));
}

TEST(MusicLevels, OneBinBandsReadTheTonesOwnBin) {
    MusicLevels music(44100, 64);
    // The powers below are per bin, so they only match if the lowest band holds a single bin.
    ASSERT_EQ(music.edges()[1] - music.edges()[0], 1);
    // A full-scale sine on bin 2 (86 Hz): 2/3 of its power falls in that bin, -1.76 dB.
    music.add_window(sine(2 * 44100.0 / 1024, 32768, 44100).data());
    const double full = music.full_scale_power();
    // A Hann window spreads a tone centred on a bin over three bins with amplitudes 1/2, 1/4 and
    // 1/4 of the sum. Squared, that is 4 : 1 : 1, hence 2/3 of the power in the middle and 1/6 on
    // each side.
    EXPECT_NEAR(10 * std::log10(music.loudest()[1] / full), -1.761, 1e-3);
    EXPECT_NEAR(10 * std::log10(music.loudest()[0] / full), -7.782, 1e-3);  // a sixth each side
    EXPECT_NEAR(10 * std::log10(music.loudest()[2] / full), -7.782, 1e-3);
    float levels[kMaxBands];
    music.take_levels(levels);
    // 255 * 70.239 / 72 is 248.76, which rounds to 249.
    EXPECT_EQ(levels[1], std::round(255.0 * (72 - 1.761) / 72));
    // Two bins from the tone the Hann spectrum is zero, so only rounding noise remains, far below
    // the floor.
    EXPECT_EQ(levels[3], 0.0f);
}

TEST(MusicLevels, SilenceReads0AndTheFollowerHoldsPeaks) {
    MusicLevels music(44100, 8);
    // Carries the followed values from one record to the next, so the order of the record calls
    // matters.
    BandState state;
    std::int32_t values[kMaxBands];
    float levels[kMaxBands];
    const std::vector<double> silence(music.window(), 0.0);
    // Runs one record through the whole chain: window, levels, then follower. Capturing by
    // reference lets each call update the shared state and leave its result in values.
    auto record = [&](const std::vector<double>& x, float delay) {
        music.add_window(x.data());
        music.take_levels(levels);
        follow_levels(levels, 8, delay, state, values);
    };
    record(silence, 0.0f);
    for (int band = 0; band < 8; ++band) EXPECT_EQ(values[band], 0) << band;

    // A loud tone in band 7, then silence: with decay 45 the band falls 45 per record.
    const double hz = middle_hz(music.edges(), 6, 44100);
    record(sine(hz, 32767, 44100), 45.0f);
    // The rise from 0 to 255 takes a single record; the decay limits only the fall.
    EXPECT_EQ(values[6], 255);
    record(silence, 45.0f);
    EXPECT_EQ(values[6], 255 - 45);
    record(silence, 45.0f);
    EXPECT_EQ(values[6], 255 - 90);
}

TEST(MusicLevels, FullScalePowerIsThatOfASineUnderTheWindow) {
    // Hann: sum(w^2) = 3N/8, so A^2 N sum(w^2) / 4 = 3 A^2 N^2 / 32.
    for (std::uint32_t rate : {8000u, 44100u, 192000u}) {
        MusicLevels music(rate, 8);
        const double n = music.window();
        // For 1024 samples this is 3 * 2^45, about 1.06e14. The power grows with the square of the
        // window length, so each rate needs its own reference.
        EXPECT_NEAR(music.full_scale_power(), 3.0 * 32768.0 * 32768.0 * n * n / 32,
                    1e-6 * music.full_scale_power());
    }
}
