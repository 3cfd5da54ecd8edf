// --channels and the frame level: a stereo file whose right channel is the left inverted, mono
// and six-channel files built here, the CSV and JSON layouts, the refusals, the level against
// a known RMS, and the same files on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

constexpr std::uint32_t kRate = 44100;

// `seconds` of `channels` interleaved channels; channel c's sample i is tone(c, i).
template <typename Tone>
Bytes wave_of(unsigned channels, double seconds, Tone tone) {
    std::vector<std::int16_t> samples;
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c)
            samples.push_back(static_cast<std::int16_t>(std::lround(tone(c, i))));
    }
    return pcm16Wave(samples, kRate, static_cast<std::uint16_t>(channels));
}

double sine(double amplitude, double hz, std::size_t i) {
    return amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate);
}

// Left a 1 kHz sine at half scale, right the same inverted.
Bytes inverted_stereo() {
    return wave_of(
        2, 1.0, [](unsigned c, std::size_t i) { return (c == 0 ? 1 : -1) * sine(16384, 1000, i); });
}

// Channel c a sine of its own: 100 Hz, 1 kHz, 5 kHz, 200 Hz, 2 kHz, 10 kHz.
Bytes six_channels() {
    static const double kHz[] = {100, 1000, 5000, 200, 2000, 10000};
    return wave_of(6, 1.0, [](unsigned c, std::size_t i) { return sine(16384, kHz[c], i); });
}

// The run's data file in `dir` (the one `args` name) with its status and error text.
struct Ran {
    RunResult run;
    std::string data;
};

Ran run_in(const TempDir& dir, std::vector<std::string> args, const char* threads = nullptr) {
    args.insert(args.begin(), "--output=out");
    RunOptions options;
    if (threads != nullptr) options.environment.push_back({"KORVAL_THREADS", threads});
    Ran r;
    r.run = run_korval(dir.path(), args, options);
    if (fs::exists(dir / "out")) r.data = read_file(dir / "out");
    if (crlf_platform()) {
        std::string lf;
        for (char ch : r.data)
            if (ch != '\r') lf += ch;
        r.data = lf;
    }
    fs::remove(dir / "out");
    return r;
}

std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> parts;
    std::string part;
    for (char ch : line) {
        if (ch == by) {
            parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    parts.push_back(part);
    return parts;
}

// The values of CSV row `row` (from 1, after the header) from column 3 on.
std::vector<int> csv_values(const std::string& csv, std::size_t row) {
    const std::vector<std::string> rows = lines_of(csv);
    std::vector<int> values;
    const std::vector<std::string> fields = split(rows.at(row), ',');
    for (std::size_t i = 2; i < fields.size(); ++i) values.push_back(std::stoi(fields[i]));
    return values;
}

const std::vector<std::string> kCsv = {"--format=csv", "--bands=8", "--fps=24"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

// The mix of a phase-inverted stereo file is not cancelled; each channel alone reads the same.
TEST(Channels, AnInvertedChannelIsNotCancelled) {
    TempDir dir;
    write_file(dir / "audio.wav", inverted_stereo());
    const std::vector<int> left = csv_values(run_in(dir, with(kCsv, {"--channels=left"})).data, 12);
    // A 1 kHz sine at -6 dBFS: its band (797 .. 1701 Hz) near the top, the level -9 dB.
    ASSERT_EQ(left.size(), 9u);
    EXPECT_GE(left[4], 230);
    EXPECT_EQ(left[8], 223);
    for (const char* channels : {"--channels=mix", "--channels=right"}) {
        EXPECT_EQ(csv_values(run_in(dir, with(kCsv, {channels})).data, 12), left) << channels;
    }
    EXPECT_EQ(csv_values(run_in(dir, kCsv).data, 12), left) << "the default mix";
    std::vector<int> both = left;
    both.insert(both.end(), left.begin(), left.end());
    EXPECT_EQ(csv_values(run_in(dir, with(kCsv, {"--channels=each"})).data, 12), both);

    // The four numbers without --channels keep the mix of the samples, which cancels.
    const Ran classic_mix = run_in(dir, {"--levels=music", "1", "0", "0", "0"});
    ASSERT_EQ(classic_mix.run.exit_code, 0) << classic_mix.run.err;
    const std::vector<std::string> lines = lines_of(classic_mix.data);
    ASSERT_GT(lines.size(), 12u);
    EXPECT_EQ(lines[12], "11 \t0 0 0 0 0 0 0 0 ");
    const Ran named = run_in(dir, {"--levels=music", "--channels=mix", "1", "0", "0", "0"});
    EXPECT_NE(lines_of(named.data).at(12), lines[12]);
}

// What each --channels value gives for mono, stereo and six channels, and what is refused.
TEST(Channels, EachValueOnMonoStereoAndSixChannels) {
    TempDir dir;
    write_file(dir / "mono.wav",
               wave_of(1, 1.0, [](unsigned, std::size_t i) { return sine(16384, 1000, i); }));
    write_file(dir / "stereo.wav", inverted_stereo());
    write_file(dir / "six.wav", six_channels());
    write_file(dir / "many.wav", wave_of(65, 0.01, [](unsigned c, std::size_t) { return c; }));
    const std::string bands =
        "band_1_22_65hz,band_2_65_194hz,band_3_194_366hz,band_4_366_797hz,band_5_797_1701hz,"
        "band_6_1701_3596hz,band_7_3596_7558hz,band_8_7558_15999hz";
    const auto prefixed = [&bands](int channel) {
        std::string out;
        for (const std::string& name : split(bands, ','))
            out += ",ch" + std::to_string(channel) + "_" + name;
        return out + ",ch" + std::to_string(channel) + "_level";
    };
    struct Case {
        const char* input;
        std::vector<std::string> args;
        int status;
        std::string first_line;  // the data file's header row, or the error line
    } cases[] = {
        {"mono.wav", kCsv, 0, "frame,time_s," + bands + ",level"},
        {"mono.wav", with(kCsv, {"--channels=right"}), 0, "frame,time_s," + bands + ",level"},
        {"mono.wav", with(kCsv, {"--channels=each"}), 0, "frame,time_s" + prefixed(1)},
        {"stereo.wav", with(kCsv, {"--channels=each"}), 0,
         "frame,time_s" + prefixed(1) + prefixed(2)},
        {"six.wav", with(kCsv, {"--channels=each"}), 0,
         "frame,time_s" + prefixed(1) + prefixed(2) + prefixed(3) + prefixed(4) + prefixed(5) +
             prefixed(6)},
        {"six.wav", {"--channels=left", "--format=text", "--bands=8"}, 0, ""},
        {"stereo.wav",
         {"--channels=each"},
         1,
         "Error: --channels=each writes bands per channel, which the text data file cannot "
         "hold; give --format=csv or --format=json."},
        {"stereo.wav",
         {"--channels=each", "--format=csv", "--scale=decibels"},
         1,
         "Error: --channels=each needs music levels; the classic levels (the four numbers, "
         "--scale or --levels=classic) read one mix."},
        {"many.wav", with(kCsv, {"--channels=each"}), 1,
         "Error: --channels=each writes at most 64 channels; the input file many.wav has 65."},
        {"many.wav", with(kCsv, {"--channels=right"}), 0, "frame,time_s," + bands + ",level"},
        {"stereo.wav",
         {"--channels=both"},
         1,
         "Error: --channels=both: the channels are mix, left, right or each."},
    };
    for (const Case& c : cases) {
        const Ran r = run_in(dir, with(c.args, {std::string("--input=") + c.input}));
        const std::string what = std::string(c.input) + " " + c.args.back();
        ASSERT_EQ(r.run.exit_code, c.status) << what << "\n" << r.run.err;
        if (c.status != 0) {
            // One error line, the last (after the settings echo once the recording is open).
            const std::vector<std::string> lines = lines_of(r.run.err);
            ASSERT_FALSE(lines.empty()) << what;
            EXPECT_EQ(lines.back(), c.first_line) << what;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("Error", 0) == 0; }),
                      1)
                << what;
            EXPECT_EQ(r.data, "") << what;
        } else {
            EXPECT_EQ(lines_of(r.data).at(0), c.first_line) << what;
        }
    }
    // Left and right of the six channels are its first two: 100 Hz in band 2, 1 kHz in band 5.
    const std::vector<int> left =
        csv_values(run_in(dir, with(kCsv, {"--channels=left", "--input=six.wav"})).data, 12);
    const std::vector<int> right =
        csv_values(run_in(dir, with(kCsv, {"--channels=right", "--input=six.wav"})).data, 12);
    EXPECT_GT(left[1], 200);
    EXPECT_LT(left[4], 100);
    EXPECT_GT(right[4], 200);
    EXPECT_LT(right[1], 100);
    // Each channel's group is what that channel alone gives.
    const std::vector<int> each =
        csv_values(run_in(dir, with(kCsv, {"--channels=each", "--input=six.wav"})).data, 12);
    ASSERT_EQ(each.size(), 54u);
    EXPECT_EQ(std::vector<int>(each.begin(), each.begin() + 9), left);
    EXPECT_EQ(std::vector<int>(each.begin() + 9, each.begin() + 18), right);
    // A mono file's one channel is its left and its right.
    EXPECT_EQ(run_in(dir, with(kCsv, {"--channels=right", "--input=mono.wav"})).data,
              run_in(dir, with(kCsv, {"--input=mono.wav"})).data);
}

// JSON: the channels named, an array of band values per channel, the levels after the records.
TEST(Channels, JsonHoldsAnArrayPerChannelAndTheLevels) {
    TempDir dir;
    write_file(dir / "audio.wav", six_channels());
    const Ran each = run_in(dir, {"--channels=each", "--format=json", "--bands=8", "--fps=2"});
    ASSERT_EQ(each.run.exit_code, 0) << each.run.err;
    EXPECT_NE(each.data.find("  \"channels\": \"each\",\n  \"channel_count\": 6,\n  \"feedback\""),
              std::string::npos)
        << each.data;
    // Two frames; each record six arrays of eight, each level an array of six.
    const std::vector<std::string> lines = lines_of(each.data);
    std::size_t at = 0;
    while (at < lines.size() && lines[at] != "  \"records\": [") ++at;
    ASSERT_LT(at + 4, lines.size());
    for (std::size_t record = 1; record <= 2; ++record) {
        const std::string& line = lines[at + record];
        EXPECT_EQ(line.rfind("    [[", 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '['), 7) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 6 * 7 + 5 + (record == 1 ? 1 : 0))
            << line;
    }
    EXPECT_EQ(lines[at + 3], "  ],");
    EXPECT_EQ(lines[at + 4],
              "  \"level\": [[223, 223, 223, 223, 223, 223], [223, 223, 223, 223, 223, 223]]");

    const Ran left = run_in(dir, {"--channels=left", "--format=json", "--bands=8", "--fps=2"});
    EXPECT_NE(left.data.find("  \"channels\": \"left\",\n  \"feedback\""), std::string::npos);
    EXPECT_NE(left.data.find("\n  ],\n  \"level\": [223, 223]\n}\n"), std::string::npos)
        << left.data;
    const Ran mix = run_in(dir, {"--format=json", "--bands=8", "--fps=2"});
    EXPECT_EQ(mix.data.find("\"channels\""), std::string::npos);
}

// The level is the frame's RMS in dB of full scale on 0 .. 255.
TEST(Channels, TheLevelIsTheFramesRms) {
    TempDir dir;
    struct Case {
        const char* what;
        double (*tone)(unsigned, std::size_t);
        int level;
    } cases[] = {
        // 255 * (dB + 72) / 72, rounded.
        {"full-scale sine, -3.01 dB", [](unsigned, std::size_t i) { return sine(32767, 997, i); },
         244},
        {"half-scale sine, -9.03 dB", [](unsigned, std::size_t i) { return sine(16384, 997, i); },
         223},
        {"full-scale square, 0 dB",
         [](unsigned, std::size_t i) { return sine(1, 441, i) >= 0 ? 32767.0 : -32767.0; }, 255},
        {"-40 dB sine, -43.01 dB", [](unsigned, std::size_t i) { return sine(327.68, 997, i); },
         103},
        {"silence", [](unsigned, std::size_t) { return 0.0; }, 0},
    };
    for (const Case& c : cases) {
        write_file(dir / "audio.wav", wave_of(1, 1.0, c.tone));
        const Ran r = run_in(dir, kCsv);
        ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
        for (std::size_t row : {2u, 12u, 24u})
            EXPECT_EQ(csv_values(r.data, row).back(), c.level) << c.what;
    }
}

// Every thread count writes the file of one thread, for the mix, a channel and each.
TEST(Channels, EveryThreadCountWritesTheSameFile) {
    TempDir dir;
    // Three seconds at 1000 fps: 3000 frames, several threads' worth, with a beat on the left.
    write_file(dir / "audio.wav", wave_of(2, 3.0, [](unsigned c, std::size_t i) {
                   const double beat = (i / 2205) % 4 == 0 ? sine(20000, 60, i) : 0.0;
                   return c == 0 ? beat + sine(3000, 440, i) : -sine(6000, 440, i);
               }));
    for (const char* channels : {"--channels=mix", "--channels=right", "--channels=each"}) {
        for (const char* format : {"--format=csv", "--format=json"}) {
            const std::vector<std::string> args = {channels, format, "--fps=1000", "--bands=16"};
            const Ran one = run_in(dir, args, "1");
            ASSERT_EQ(one.run.exit_code, 0) << one.run.err;
            for (const char* threads : {"2", "5", "16"})
                EXPECT_EQ(run_in(dir, args, threads).data, one.data) << channels << " " << threads;
        }
    }
}
