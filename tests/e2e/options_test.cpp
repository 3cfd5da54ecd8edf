// Whole runs with options: music levels, frame rates, file names, malformed command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "frame_clock.h"
#include "frame_rate.h"
#include "music_levels.h"
#include "outcome.h"
#include "pages.h"
#include "options_help.h"
#include "usage.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// labels and rows run in parallel, one entry per record line. The header is kept apart from their
// length because the tests compare the two, and classic levels may write one record more than the
// header says.
struct Data {
    std::uint64_t header = 0;
    std::vector<std::uint64_t> labels;
    std::vector<std::vector<int>> rows;  // band values per record
};

// Reads a data file's text: an empty line, a line with the frame count, then one line per record
// made of the label, a blank and a tab, and the band values. std::stoull skips leading blanks, so
// a header line " 7 " gives 7. Text that is not a number makes std::stoull or std::stoi throw,
// which fails the calling test.
Data parse(const std::string& text) {
    Data d;
    const std::vector<std::string> lines = lines_of(text);
    // An ASSERT macro returns without a value and cannot stand in a function that returns Data, so
    // each check here is an EXPECT followed by its own way out.
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2) return d;
    EXPECT_EQ(lines[0], "");
    d.header = std::stoull(lines[1]);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::size_t tab = lines[i].find(" \t");
        EXPECT_NE(tab, std::string::npos) << lines[i];
        // Skipping the whole line, label included, keeps labels and rows the same length.
        if (tab == std::string::npos) continue;
        d.labels.push_back(std::stoull(lines[i].substr(0, tab)));
        std::vector<int> row;
        const std::string rest = lines[i].substr(tab + 2);
        // Each value must be followed by a blank, the last one too, since that is what brings `at`
        // to the end of the text. For "12 7 " it goes 0, 3, 5, and 5 is the size, so the loop
        // stops.
        for (std::size_t at = 0; at < rest.size();) {
            const std::size_t blank = rest.find(' ', at);
            row.push_back(std::stoi(rest.substr(at, blank - at)));
            at = blank + 1;
        }
        d.rows.push_back(row);
    }
    return d;
}

// The values of one 0-based band over all records, in record order. A band outside a row,
// including the -1 of band_of, makes at() throw rather than read past the row.
std::vector<int> column(const Data& d, int band) {
    std::vector<int> c;
    for (const auto& row : d.rows) c.push_back(row.at(static_cast<std::size_t>(band)));
    return c;
}

// Pearson's correlation over the length the two series share, so a surplus record at the end of
// one is ignored. The result does not depend on the scale or offset of either series, which lets
// decibels be compared with band values directly.
double correlation(const std::vector<double>& a, const std::vector<int>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // A series without variation, or an empty one, gives 0 instead of a division by zero, and so
    // fails a check for a high correlation.
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

// Clamps first and rounds second: a peak of 40000 becomes 32767, where a bare cast to 16 bits
// could turn it into a negative sample.
std::vector<std::int16_t> to_pcm(const std::vector<double>& x) {
    std::vector<std::int16_t> s(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        s[i] = static_cast<std::int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, x[i]))));
    }
    return s;
}

// The band (0-based) of 44.1 kHz music levels that holds hz, from the documented edges.
int band_of(double hz, const std::vector<int>& edges) {
    // The position in bins of a 1024-sample transform, each about 43.07 Hz wide: 1000 Hz lies at
    // 23.2 and 50 Hz at 1.16.
    const double bin = hz * 1024 / 44100;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        // A bin reaches half a bin to either side of its centre, so a band begins at its edge less
        // 0.5. 1000 Hz at 23.2 falls between 21.5 and 30.5, which is band 8; 50 Hz at 1.16 falls
        // between 0.5 and 1.5, which is band 0.
        if (bin >= edges[i] - 0.5 && bin < edges[i + 1] - 0.5) return static_cast<int>(i);
    }
    // Frequencies below about 21.5 Hz or from about 16 kHz up belong to no band.
    return -1;
}

// Seventeen edges bound sixteen bands: band i holds the bins from edge i up to, but not including,
// edge i + 1. The first band is bin 1 alone, the last is bins 260 to 371.
const std::vector<int> kEdges16 = {1,  2,  3,  4,  6,   8,   11,  15, 22,
                                   31, 44, 63, 89, 128, 182, 260, 372};

// A groove at 120 beats per minute: a 50 Hz kick on the beat, a noise hi-hat above 8 kHz on
// the off-beat, a steady chord in the mids. Envelopes in dB, the peak of each 25 fps frame.
struct Groove {
    std::vector<std::int16_t> samples;
    // One entry per whole 25 fps frame, so entry f belongs to record f of a run with PAL timing.
    std::vector<double> kick_db, hat_db;
};

// Builds the sound and, from the same two envelope functions, the curves its levels are expected
// to follow. The generator has a fixed seed, so one build makes the same noise on every run.
Groove make_groove(double seconds) {
    const double rate = 44100;
    const std::size_t n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> x(n, 0.0);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    double previous = 0.0;
    // The envelope restarts every 0.5 s, the beat at 120 per minute, and loses about 8.7 dB each
    // 70 ms. Just before the next beat it is some 62 dB down.
    auto kick_env = [](double t) { return std::exp(-std::fmod(t, 0.5) / 0.07); };
    auto hat_env = [](double t) {
        // The shift by a quarter second puts the hits at 0.25 s, 0.75 s and so on, midway between
        // the kicks. Without it both envelopes would peak together and a band that follows one
        // would seem to follow the other.
        const double since = std::fmod(t + 0.25, 0.5);
        return std::exp(-since / 0.03);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i / rate;
        const double white = noise(random);
        const double high = white - previous;  // first difference: mostly high frequencies
        previous = white;
        x[i] = 20000 * kick_env(t) * std::sin(2 * M_PI * 50 * t) + 3000 * hat_env(t) * high +
               2500 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) +
                       std::sin(2 * M_PI * 329.6 * t));
    }
    Groove g;
    g.samples = to_pcm(x);
    // A frame's levels are the loudest over the frame: the envelopes' peaks in each frame.
    const std::size_t frames = n * 25 / 44100;
    for (std::size_t f = 0; f < frames; ++f) {
        double kick = 0.0, hat = 0.0;
        // A 25 fps frame is 44100 / 25 = 1764 samples. Twelve seconds make 300 frames; samples
        // after the last whole frame get no entry.
        for (std::size_t i = f * 1764; i < (f + 1) * 1764; ++i) {
            kick = std::max(kick, kick_env(i / rate));
            hat = std::max(hat, hat_env(i / rate));
        }
        // The floor of -72 dB matches the bottom of the 72 dB range that the rising tone test
        // expects of music levels. Between hits the hi-hat's envelope falls far below it, and
        // without the floor those depths, which the levels cannot show, would dominate the
        // correlation.
        g.kick_db.push_back(std::max(-72.0, 20 * std::log10(kick)));
        g.hat_db.push_back(std::max(-72.0, 20 * std::log10(hat)));
    }
    return g;
}

}  // namespace

TEST(MusicLevels, ARisingToneNeverFallsAndSpansTheScale) {
    // 1 kHz from -80 to 0 dBFS over 8 seconds.
    TempDir dir;
    // Eight seconds at 25 frames per second give the 200 records asserted below, so record 100
    // begins at 4 s, where the tone passes -40 dBFS.
    const double rate = 44100, seconds = 8;
    std::vector<double> x(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = i / rate;
        x[i] =
            32767 * std::pow(10.0, (-80 + 80 * t / seconds) / 20) * std::sin(2 * M_PI * 1000 * t);
    }
    write_file(dir / "audio.wav", pcm16Wave(to_pcm(x)));
    // The four numbers are scale, bands, video timing and feedback. Bands 1 means 16 of them,
    // video 0 is PAL at 25 fps, and feedback 0 is off.
    const RunResult r = run_korval(dir.path(), {"--levels=music", "1", "1", "0", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Data d = parse(read_data_file(dir.path()));
    ASSERT_EQ(d.rows.size(), 200u);
    const int band = band_of(1000, kEdges16);
    ASSERT_GE(band, 0);
    const std::vector<int> v = column(d, band);
    // Each record is compared with the one before it; equal neighbours pass, since the tone rises
    // by just 0.4 dB per record.
    for (std::size_t i = 1; i < v.size(); ++i) ASSERT_GE(v[i], v[i - 1]) << i;
    // The first record hears the tone near -80 dBFS, below the 72 dB range, so it must read close
    // to zero.
    EXPECT_LE(v.front(), 2);
    EXPECT_GE(v.back(), 250);
    // About 3.2 steps per dB: halfway (-40 dBFS) reads near 113.
    EXPECT_NEAR(v[100], 255.0 * 32 / 72, 4);
}

TEST(MusicLevels, ASteadyBassToneLeavesTheUpperBandsNearZero) {
    TempDir dir;
    std::vector<double> x(44100 * 3);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 30000 * std::sin(2 * M_PI * 80 * i / 44100.0);
    write_file(dir / "audio.wav", pcm16Wave(to_pcm(x)));
    // The bands number n stands for 8 << n bands, so the four runs cover 8, 16, 32 and 64. Each
    // run replaces the data file of the one before.
    for (const char* bands : {"0", "1", "2", "3"}) {
        const RunResult r = run_korval(dir.path(), {"--levels=music", "2", bands, "0", "0"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Data d = parse(read_data_file(dir.path()));
        ASSERT_EQ(d.rows.size(), 75u);
        const std::size_t count = d.rows[0].size();
        ASSERT_EQ(count, 8u << std::stoi(bands));
        for (std::size_t f = 1; f + 1 < d.rows.size(); ++f) {  // the ends see the file's edges
            int loudest = 0;
            for (std::size_t b = 0; b < count; ++b) loudest = std::max(loudest, d.rows[f][b]);
            // An amplitude of 30000 is about 0.8 dB under full scale, so some band has to read
            // near the top of the scale. Which one depends on the number of bands, hence the
            // search.
            EXPECT_GE(loudest, 240) << bands << " " << f;
            // The upper half of the bands lies far above 80 Hz; anything they show is leakage from
            // the tone, and 5 of 255 is all that is allowed.
            for (std::size_t b = count / 2; b < count; ++b) {
                EXPECT_LE(d.rows[f][b], 5) << bands << " band " << b + 1 << " record " << f;
            }
        }
    }
}

TEST(MusicLevels, OnAGrooveALowBandFollowsTheKickAndAHighBandTheHiHat) {
    TempDir dir;
    const Groove g = make_groove(12);
    write_file(dir / "audio.wav", pcm16Wave(g.samples));
    const int low = band_of(50, kEdges16);
    const int high = 15;  // 11.2 to 16 kHz

    const RunResult r = run_korval(dir.path(), {"--levels=music", "1", "1", "0", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Data music = parse(read_data_file(dir.path()));
    // correlation() cuts to the shorter series without a word, so the equal length has to be
    // asserted here for record f to be known to stand beside frame f.
    ASSERT_EQ(music.rows.size(), g.kick_db.size());
    const double kick = correlation(g.kick_db, column(music, low));
    const double hat = correlation(g.hat_db, column(music, high));
    EXPECT_GT(kick, 0.9);
    EXPECT_GT(hat, 0.9);

    // The classic scales, on the same bands by number, fall short of that bar.
    for (const char* scale : {"0", "1", "2"}) {
        // Without an option the run uses classic levels; the first number now picks the scale, and
        // the data file is written anew for each one.
        const RunResult c = run_korval(dir.path(), {scale, "1", "0", "0"});
        ASSERT_EQ(c.exit_code, 0);
        const Data classic = parse(read_data_file(dir.path()));
        const double ck = correlation(g.kick_db, column(classic, 0));
        const double ch = correlation(g.hat_db, column(classic, high));
        // One of the two bands missing the bar is enough: a scale may follow the kick well and
        // still lose the hi-hat.
        EXPECT_TRUE(ck < 0.9 || ch < 0.9) << "scale " << scale << ": " << ck << " " << ch;
    }
}

// A click of 4 ms: a 3 kHz cosine under a Hann envelope, even about its centre sample.
void add_click(std::vector<double>& x, std::int64_t centre, std::uint32_t rate) {
    // Half the click's length in samples: 88 at 44.1 kHz, 96 at 48 kHz, 192 at 96 kHz. The click
    // then covers 2 * half + 1 samples, one of them the centre.
    const std::int64_t half = std::lround(0.002 * rate);
    for (std::int64_t i = -half; i <= half; ++i) {
        // Dividing by half + 1 puts the envelope's zeros one sample beyond either end, so every
        // sample written here carries some of the click.
        const double envelope = 0.5 + 0.5 * std::cos(M_PI * double(i) / double(half + 1));
        // There is no range check: the caller must keep centre - half and centre + half inside x.
        x[std::size_t(centre + i)] += 30000 * envelope * std::cos(2 * M_PI * 3000 * i / rate);
    }
}

// 60 clicks in silence, one in each 250 ms: 20 on the first sample of a 24 fps frame, 20 on
// its last, 20 anywhere. Every click shows in the frame that holds its centre: there its
// loudest band reads at least 128 and at most a quarter window's loss (6 dB, 21 steps) below
// a window centred on the click, and neither neighbouring record reads more in any band.
TEST(MusicLevels, EveryClickShowsInItsOwnFrameAndThereTheLoudest) {
    const struct {
        std::uint32_t rate;
        const char* fps;  // "" for PAL, "N" for NTSC
    } cases[] = {{44100, "24"}, {44100, ""},   {44100, "N"},
                 {44100, "60"}, {96000, "24"}, {48000, "30000/1001"}};
    for (const auto& c : cases) {
        // The clock is set up to match the options of the run, so that the test can work out for
        // itself which record holds a given sample.
        FrameClock clock;
        clock.sample_rate = c.rate;
        std::vector<std::string> args = {"--levels=music", "1", "1", "0", "0"};
        if (c.fps[0] == 'N') {
            clock.video = VideoTiming::Ntsc;
            // Index 3 is the video number, as --levels=music stands before the four numbers.
            args[3] = "1";
        } else if (c.fps[0] != 0) {
            ASSERT_EQ(parse_frame_rate(c.fps, clock.fps), "");
            // Options have to come before the numbers, so this one goes to the front of the list.
            args.insert(args.begin(), std::string("--fps=") + c.fps);
        }
        // A slot is 11025 samples at 44.1 kHz. The half second of silence at the end leaves room
        // for the records and the window after the last click.
        const std::size_t clicks = 60, slot = std::size_t(0.25 * c.rate);
        std::vector<double> x(clicks * slot + c.rate / 2, 0.0);
        std::mt19937 random(19);
        std::vector<std::int64_t> centres;
        for (std::size_t i = 0; i < clicks; ++i) {
            const std::uint64_t from = i * slot + slot * 2 / 5;
            // The first 24 fps frame start from `from`, frame k at ceil(k r / 24).
            const std::uint64_t k = (from * 24 + c.rate - 1) / c.rate + 1;
            // Adding 23 before dividing by 24 rounds up to a whole sample. In the first slot at
            // 44.1 kHz `from` is 4410, k comes to 4 and the frame starts at 7350, well inside the
            // 11025 samples, so clicks of neighbouring slots do not overlap.
            const std::uint64_t frame_start = (k * c.rate + 23) / 24;
            // The draw is made in every slot, even where the next lines replace the result. At
            // 44.1 kHz it puts the centre 0 to 2204 samples after `from`.
            std::int64_t centre = std::int64_t(from + random() % (slot / 5));
            if (i % 3 == 0) centre = std::int64_t(frame_start);
            // One sample before a frame's start is the last sample of the frame before it, so the
            // click straddles the boundary while its centre belongs to the earlier frame.
            if (i % 3 == 1) centre = std::int64_t(frame_start) - 1;
            centres.push_back(centre);
            add_click(x, centre, c.rate);
        }
        std::vector<std::int16_t> pcm(x.size());
        // No clamping is needed: a click peaks at 30000 and no two overlap.
        for (std::size_t i = 0; i < x.size(); ++i) pcm[i] = std::int16_t(std::lround(x[i]));
        TempDir dir;
        write_file(dir / "audio.wav", pcm16Wave(pcm, c.rate));
        const RunResult r = run_korval(dir.path(), args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Data d = parse(read_data_file(dir.path()));
        ASSERT_EQ(d.rows.size(), clock.frames_in(x.size()));

        MusicLevels music(c.rate, 16);
        std::size_t shown = 0;
        for (const std::int64_t centre : centres) {
            // The number of whole frames before the centre is also the 0-based index of the frame
            // that holds it. A centre on the first sample of frame f has f frames before it.
            const std::size_t f = clock.frames_in(std::uint64_t(centre));
            // Keeps record f + 1 in range for the loop below. Record f - 1 exists as well, because
            // the first click comes about 0.1 s in, at least two frames from the start at each of
            // these rates.
            ASSERT_LT(f + 2, d.rows.size());
            // The levels of a window centred on the click.
            music.add_window(x.data() + centre - music.window() / 2);
            float centred[kMaxBands];
            music.take_levels(centred);
            const std::vector<int>& own = d.rows[f];
            // The first of equal maxima wins, here and in the search for `top`, so a tie resolves
            // to the lower band in both.
            const int band = int(std::max_element(own.begin(), own.end()) - own.begin());
            bool loudest = true;
            for (std::size_t g = f - 1; g <= f + 1; ++g) {
                for (int b = 0; b < 16; ++b) {
                    EXPECT_LE(d.rows[g][b], own[b])
                        << c.rate << " " << c.fps << ": click at " << centre << ", record " << g + 1
                        << " of " << f + 1 << ", band " << b + 1;
                    // Repeats the check above as a value, so that the click can be counted as well
                    // as reported.
                    loudest = loudest && d.rows[g][b] <= own[b];
                }
            }
            EXPECT_GE(own[band], 128) << c.rate << " " << c.fps << ": click at " << centre;
            const float* top = std::max_element(centred, centred + 16);
            EXPECT_EQ(band, top - centred) << c.rate << " " << c.fps << ": click at " << centre;
            EXPECT_LE(own[band], *top);
            // The tolerance is the 21 steps of a quarter window's loss and one more, as the record
            // holds whole numbers and `top` is a float.
            EXPECT_GE(own[band], *top - 22) << c.rate << " " << c.fps << ": click at " << centre;
            shown += loudest && own[band] >= 128;
        }
        EXPECT_EQ(shown, clicks) << c.rate << " " << c.fps;
    }
}

TEST(MusicLevels, OneRecordPerFrameAtEveryRate) {
    // `frames` is the count of whole frames with PAL timing or the given --fps. Two seconds at
    // 30000/1001 are 59.94 frames and give 59, ten seconds are 299.7 and give 299, and 1000
    // samples do not fill one PAL frame and give none.
    const struct {
        std::uint32_t rate;
        std::size_t samples;
        std::vector<std::string> options;
        std::uint64_t frames;
    } cases[] = {
        {44100, 44100 * 2, {}, 50},  // PAL
        {44100, 44100 * 2, {"--fps=24"}, 48},
        {44100, 44100 * 2 + 1838, {"--fps=24"}, 49},  // frame 49 starts at 90037.5
        {44100, 44100 * 2 + 1837, {"--fps=24"}, 48},
        {48000, 48000 * 2, {"--fps=30000/1001"}, 59},
        {48000, 48000 * 10, {"--fps=30000/1001"}, 299},
        {22050, 22050 * 2, {"--fps=60"}, 120},
        {8000, 8000, {"--fps=1000"}, 1000},
        {44100, 44100 * 3 - 1, {"--fps=1"}, 2},
        {44100, 1000, {}, 0},
    };
    for (const auto& c : cases) {
        for (const char* video : {"0", "1"}) {
            TempDir dir;
            std::vector<std::int16_t> s(c.samples);
            // The product passes the 16-bit range and wraps around, which makes a sawtooth; the
            // test looks at counts and not at levels.
            for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i * 37);
            write_file(dir / "audio.wav", pcm16Wave(s, c.rate));
            std::vector<std::string> args = c.options;
            args.insert(args.begin(), "--levels=music");
            for (const char* n : {"1", "0", video, "0"}) args.push_back(n);
            const RunResult r = run_korval(dir.path(), args);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const Data d = parse(read_data_file(dir.path()));
            // NTSC timing applies where no --fps is given: 88200 samples at 44.1 kHz make 88200 *
            // 2997 / 4410000 = 59.94, so 59 frames. With --fps the count must be the same for both
            // video numbers.
            const std::uint64_t expected =
                c.options.empty() && video[0] == '1' ? c.samples * 2997 / (c.rate * 100) : c.frames;
            EXPECT_EQ(d.header, expected) << c.rate << " " << c.samples << " " << video;
            ASSERT_EQ(d.labels.size(), d.header) << c.rate << " " << c.samples << " " << video;
            // Labels count from 1 without a gap, so the last one equals the header.
            for (std::size_t i = 0; i < d.labels.size(); ++i) ASSERT_EQ(d.labels[i], i + 1);
            for (const auto& row : d.rows) ASSERT_EQ(row.size(), 8u);
        }
    }
}

TEST(FrameRateOption, ClassicLevelsWriteOneLinePerFrameOfTheNewClock) {
    TempDir dir;
    std::vector<std::int16_t> s(44100 * 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    }
    write_file(dir / "audio.wav", pcm16Wave(s));
    // Records: floor(1024 * blocks * M / D) with 87 blocks, but at most the header + 1; the
    // header counts the samples.
    const struct {
        const char* fps;
        // At 60 fps the 87 blocks of 1024 samples hold 121.2 frames while the 88200 samples hold
        // 120, so 121 records stand under a header of 120. At 1000 fps the blocks would allow 2020
        // records, and the limit of header + 1 makes it 2001.
        std::uint64_t header, records;
    } cases[] = {{"24", 48, 48},       {"60", 120, 121}, {"30000/1001", 59, 60},
                 {"1000", 2000, 2001}, {"1", 2, 2},      {"25", 50, 50}};
    for (const auto& c : cases) {
        const RunResult r =
            run_korval(dir.path(), {std::string("--fps=") + c.fps, "1", "2", "0", "0"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Data d = parse(read_data_file(dir.path()));
        EXPECT_EQ(d.header, c.header) << c.fps;
        ASSERT_EQ(d.labels.size(), c.records) << c.fps;
        for (std::size_t i = 0; i < d.labels.size(); ++i) ASSERT_EQ(d.labels[i], i + 1) << c.fps;
        EXPECT_NE(r.err.find(std::string(" Fps    = ") + c.fps + " \n"), std::string::npos);
    }
    // --fps=25 gives the same file as PAL timing.
    run_korval(dir.path(), {"--fps=25", "1", "2", "1", "4"});
    // Both runs write the same file, so the first result is read before the second run replaces
    // it. The first run also asks for NTSC with its third number, which shows that --fps takes
    // precedence over it.
    const std::string with_fps = read_data_file(dir.path());
    run_korval(dir.path(), {"1", "2", "0", "4"});
    EXPECT_EQ(with_fps, read_data_file(dir.path()));
}

// The data file is the classic run's; the console is that of a run with options, on standard
// error.
TEST(Options, DefaultsGiveTheClassicRunByteForByte) {
    TempDir dir;
    std::vector<std::int16_t> s(44100 * 2);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 7919) % 20000);
    write_file(dir / "audio.wav", pcm16Wave(s));
    // The reference run has no options at all; its exit code and data are what the runs below must
    // reproduce.
    const RunResult classic = run_korval(dir.path(), {"0", "3", "1", "9"});
    const std::string classic_data = read_data_file(dir.path());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--", "0", "3", "1", "9"},
                                               {"--levels=classic", "--input=audio.wav",
                                                "--output=FFTDATA.rtf", "0", "3", "1", "9"}}) {
        const RunResult r = run_korval(dir.path(), args);
        EXPECT_EQ(r.exit_code, classic.exit_code);
        EXPECT_EQ(r.out, "");
        // The search from the end cuts off the echo and the progress text before the closing line.
        // Should "Wrote" be absent, substr throws and the test fails.
        EXPECT_EQ(
            r.err.substr(r.err.rfind("Wrote")),
            "Wrote FFTDATA.rtf: 59 frames at 29.97 fps, 64 classic bands (magnitude squared), "
            "2.0 s of sound.\n");
        EXPECT_EQ(read_data_file(dir.path()), classic_data);
    }
}

// The blanks in both names show that each is taken as one argument and printed whole. One second
// of sound at 23.976 fps holds 23 whole frames.
TEST(Options, NamedFilesAndTheEcho) {
    TempDir dir;
    std::vector<std::int16_t> s(44100);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 31) % 9000);
    write_file(dir / "song one.wav", pcm16Wave(s));
    const RunResult r =
        run_korval(dir.path(), {"--levels=music", "--fps=23.976", "--input=song one.wav",
                                "--output=song one.rtf", "2", "0", "1", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf"));
    ASSERT_TRUE(fs::exists(dir / "song one.rtf"));
    // Only the settings that apply: no scale beside music levels, no video timing beside --fps.
    const std::string echo =
        "\n KORVAL By Brevik \n\n Bands  = 8 \n F-back = 0\n Levels = Music dBFS \n"
        " Fps    = 23.976 \n Input  = song one.wav\n Output = song one.rtf\n Frames = 23 \n";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, echo.size()), echo);
    // With the echo checked above, this accounts for all of the console output, so an extra line
    // anywhere would fail.
    EXPECT_EQ(r.err.substr(echo.size()),
              progress_notice("song one.wav", "song one.rtf") +
                  "Wrote song one.rtf: 23 frames at 23.976 fps, 8 music bands, 1.0 s of sound.\n");
    EXPECT_NE(r.err.find("         Analysing song one.wav       \n"), std::string::npos);
    std::string data = read_file(dir / "song one.rtf");
    // read_file gives the stored bytes, so the carriage returns of such a platform have to go
    // before parse looks for an empty first line.
    if (crlf_platform()) data.erase(std::remove(data.begin(), data.end(), '\r'), data.end());
    EXPECT_EQ(parse(data).rows.size(), 23u);
}

TEST(Options, MalformedCommandLinesEndInOneErrorLineAndTouchNoFile) {
    TempDir dir;
    write_file(dir / "audio.wav", pcm16Wave(std::vector<std::int16_t>(44100, 100)));
    const std::string before = "\n 7 \nold content\n";
    const struct {
        std::vector<std::string> args;
        // Text that the error line must contain, so that the message points at the argument that
        // caused it.
        const char* names;
    } cases[] = {
        {{"--nope", "1", "2", "0", "0"}, "--nope"},
        {{"--levels=loud", "1", "2", "0", "0"}, "--levels=loud"},
        {{"--fps=0", "1", "2", "0", "0"}, "--fps=0"},
        {{"--fps=abc", "1", "2", "0", "0"}, "--fps=abc"},
        {{"--fps=1001", "1", "2", "0", "0"}, "--fps=1001"},
        {{"--input=", "1", "2", "0", "0"}, "--input"},
        {{"--fps=24", "1", "2", "0"}, "3 given"},
        {{"--fps=24", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, "11 given"},
        {{"--fps=24", "1", "2", "0", "0", "--levels=music"}, "--levels=music"},
        {{"--input=missing.wav", "1", "2", "0", "0"}, "missing.wav"},
        {{"--input=.", "1", "2", "0", "0"}, "."},
        {{"--output=audio.wav", "1", "2", "0", "0"}, "audio.wav"},
        {{"--output=./audio.wav", "--levels=music", "1", "2", "0", "0"}, "./audio.wav"},
        {{"--output=audio.wav", "--format=json"}, "audio.wav"},
        {{"--output=audio.wav", "--format=csv"}, "audio.wav"},
        {{"--scale=3"}, "--scale=3"},
        {{"--bands=2"}, "--bands=2"},
        {{"--bands=12", "--format=csv"}, "--bands=12"},
        {{"--video=secam"}, "--video=secam"},
        {{"--feedback=10"}, "--feedback=10"},
        {{"--format=xml"}, "--format=xml"},
        {{"--format=json", "--format=csv"}, "--format"},
        {{"--bands=16", "1", "1", "0", "0"}, "--bands=16"},
        {{"--video=ntsc", "--fps=24"}, "--video=ntsc"},
        {{"--levels=music", "--scale=decibels"}, "--scale=decibels"},
        {{"--help=me"}, "--help=me"},
    };
    for (const auto& c : cases) {
        // The old output is put back before each case, so damage done by one case does not show up
        // in the next.
        write_file(dir / "FFTDATA.rtf", before);
        // The line on standard input lets a run that wrongly ends at the help page get past its
        // wait, so the mistake shows as a failed check.
        const RunResult r = run_korval(dir.path(), c.args, {"x\n"});
        EXPECT_EQ(r.exit_code, 1) << c.names << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.names;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
        for (const std::string& line : lines_of(r.err)) {
            if (line.rfind("Error: ", 0) == 0) {
                EXPECT_NE(line.find(c.names), std::string::npos) << line;
            }
        }
        EXPECT_EQ(read_file(dir / "FFTDATA.rtf"), before) << c.names;
        std::size_t files = 0;
        // Counts everything except directories. The two expected are audio.wav and the old
        // FFTDATA.rtf.
        for (const auto& entry : fs::directory_iterator(dir.path())) files += !entry.is_directory();
        EXPECT_EQ(files, 2u) << c.names << ": a file was created";
        // A 44-byte header and 44100 samples of two bytes each. This matters most for the cases
        // that name the input as the output.
        EXPECT_EQ(read_file(dir / "audio.wav").size(), 44u + 88200u) << c.names;
    }
    // Nothing is created either.
    fs::remove(dir / "FFTDATA.rtf");
    // The same kind of failure with no old output in place: the run must not leave a new, empty
    // file behind.
    const RunResult r = run_korval(dir.path(), {"--fps=x", "1", "2", "0", "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf"));
}

TEST(Options, HelpAndVersionPrintTheirTextsAndWaitForNothing) {
    TempDir dir;
    // Standard input stays empty: the historical page's wait would read it, these do not.
    RunResult r = run_korval(dir.path(), {"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, help_text());
    // Three numbers are too few for a run, yet --help takes precedence and the exit code stays 0.
    r = run_korval(dir.path(), {"--levels=music", "--help", "1", "2", "0"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, help_text());
    r = run_korval(dir.path(), {"--version"});
    EXPECT_EQ(r.exit_code, 0);
    // KORVAL.exe reads WAVE files only, whatever the build the tests come from reads.
    EXPECT_EQ(r.out,
              runs_under_emulator() ? version_text(option_names(), {"wav"}) : version_lines());
    EXPECT_EQ(r.out.rfind(std::string("korval ") + program_version() + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("GPL-3.0-or-later"), std::string::npos);
    // A malformed option is reported, --help or not.
    r = run_korval(dir.path(), {"--foo=1", "--help"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 matches at the start of the text or not at all, so the error must be
    // the first thing printed.
    EXPECT_EQ(r.err.rfind("Error: unknown option --foo ", 0), 0u) << r.err;
    EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
    // Without options the historical page, as before.
    r = run_korval(dir.path(), {"x", "--help"}, {"x\n"});
    EXPECT_EQ(r.out, help_page(2));
    // Options after the four numbers are five arguments, as before: the help page.
    r = run_korval(dir.path(), {"1", "2", "0", "0", "--fps=24"}, {"x\n"});
    EXPECT_EQ(r.out, help_page(5));
    // None of the runs above may have left a file, whether it printed help, the version or an
    // error.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Options, NamedSettingsRunAsTheFourNumbersDo) {
    TempDir dir;
    std::vector<std::int16_t> s(44100 * 2);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 7919) % 20000);
    write_file(dir / "song.wav", pcm16Wave(s));
    // Each pair must come to the same settings. --bands takes the count itself where the numbers
    // take an index, so --bands=64 pairs with 3; --scale and --video accept a word or the number.
    const struct {
        std::vector<std::string> named, numbered;
    } cases[] = {
        // The README's first command, and the same with the numbers.
        {{"--levels=music", "--bands=16", "--fps=24", "--input=song.wav", "--output=song.rtf"},
         {"--levels=music", "--fps=24", "--input=song.wav", "--output=song.rtf", "1", "1", "0",
          "0"}},
        {{"--scale=decibels", "--bands=64", "--video=ntsc", "--feedback=9", "--input=song.wav",
          "--output=song.rtf"},
         {"--input=song.wav", "--output=song.rtf", "2", "3", "1", "9"}},
        {{"--scale=0", "--bands=8", "--video=1", "--feedback=off", "--input=song.wav",
          "--output=song.rtf"},
         {"--input=song.wav", "--output=song.rtf", "0", "0", "1", "0"}},
        // No settings at all: music levels on the bands, timing and feedback of 1 2 0 0.
        {{"--input=song.wav", "--output=song.rtf"},
         {"--levels=music", "--input=song.wav", "--output=song.rtf", "1", "2", "0", "0"}},
        // --scale alone: the classic levels of the numbers' defaults.
        {{"--scale=amplitude", "--input=song.wav", "--output=song.rtf"},
         {"--input=song.wav", "--output=song.rtf", "1", "2", "0", "0"}},
    };
    for (const auto& c : cases) {
        const RunResult numbered = run_korval(dir.path(), c.numbered);
        ASSERT_EQ(numbered.exit_code, 0) << numbered.err;
        const std::string expected = read_file(dir / "song.rtf");
        // Without the removal, a named run that wrote nothing would pass by leaving the numbered
        // run's file in place.
        fs::remove(dir / "song.rtf");
        const RunResult named = run_korval(dir.path(), c.named);
        EXPECT_EQ(named.exit_code, 0) << named.err;
        // The console must match too, so the echoed settings and the closing line are the same
        // however the settings were given.
        EXPECT_EQ(named.err, numbered.err);
        EXPECT_EQ(read_file(dir / "song.rtf"), expected) << c.named.front();
    }
}
