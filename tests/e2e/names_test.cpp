// Whole runs on files whose names lie outside ASCII, and on devices in place of the data file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "outcome.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// A rising ramp from 0 to at most 11999 that starts over, within 16 bits and the same on each
// call, so the runs in a test can be compared byte for byte.
std::vector<unsigned char> test_wave() {
    std::vector<std::int16_t> s(44100);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 37) % 12000);
    return pcm16Wave(s);
}

// Names reach Wine through its locale's character set: UTF-8 whatever the caller's locale.
RunOptions utf8_locale() {
    // LC_ALL overrides LANG and the other LC_ variables, so this one entry is enough. It is handed
    // over in the options and leaves the test's own environment alone.
    RunOptions options;
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    return options;
}

}  // namespace

TEST(Names, NamesInAnyScriptAreReadAndWritten) {
    TempDir dir;
    const std::vector<unsigned char> wave = test_wave();
    write_file(dir / "audio.wav", wave);
    const RunResult plain =
        run_korval(dir.path(), {"--input=audio.wav", "--output=plain.rtf", "1", "2", "0", "0"});
    ASSERT_EQ(plain.exit_code, 0) << plain.out;
    const std::string expected = read_file(dir / "plain.rtf");
    const struct {
        std::string input, output;
    } cases[] = {
        {"Яблоко.wav", "日本語.rtf"},
        {"日本語.wav", "Яблоко.rtf"},
        {"café 😀.wav", "ñandú 😀.rtf"},  // outside the Basic Multilingual Plane as well
    };
    for (const auto& c : cases) {
        write_file(dir / c.input, wave);
        const RunResult r = run_korval(
            dir.path(), {"--input=" + c.input, "--output=" + c.output, "1", "2", "0", "0"},
            utf8_locale());
        EXPECT_EQ(r.exit_code, 0) << c.input << "\n" << r.err;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
        ASSERT_TRUE(fs::exists(dir / c.output)) << c.output;
        EXPECT_EQ(read_file(dir / c.output), expected) << c.output;
        // On Windows the echo shows the names in the console's code page.
        if (!crlf_platform()) {
            EXPECT_NE(r.err.find(" Input  = " + c.input + "\n Output = " + c.output + "\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

// The files a run writes besides the data file: the JSON document (written under a part name
// and renamed) and the onset file.
TEST(Names, JsonAndOnsetFilesTakeNamesInAnyScript) {
    TempDir dir;
    write_file(dir / "Яблоко.wav", test_wave());
    const RunResult r = run_korval(dir.path(),
                                   {"--input=Яблоко.wav", "--format=json", "--output=日本語.json",
                                    "--onsets=ñandú 😀.txt", "1", "2", "0", "0"},
                                   utf8_locale());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "日本語.json"));
    EXPECT_TRUE(fs::exists(dir / "ñandú 😀.txt"));
    EXPECT_EQ(part_files(dir.path()), "");
}

TEST(Names, AnInputNamedAgainAsTheOutputIsRefusedInAnyScript) {
    TempDir dir;
    const std::vector<unsigned char> wave = test_wave();
    for (const std::string name : {"Яблоко.wav", "日本語.wav"}) {
        write_file(dir / name, wave);
        const RunResult r = run_korval(
            dir.path(), {"--input=" + name, "--output=" + name, "1", "2", "0", "0"}, utf8_locale());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("Error: the output file "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" is the input file.\n"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir / name), std::string(wave.begin(), wave.end())) << name;
    }
}

TEST(Devices, TheNullDeviceTakesTheDataFile) {
    TempDir dir;
    write_file(dir / "audio.wav", test_wave());
    const std::vector<std::string> devices = crlf_platform()
                                                 ? std::vector<std::string>{"NUL", "nul"}
                                                 : std::vector<std::string>{"/dev/null"};
    for (const std::string& device : devices) {
        const RunResult r = run_korval(dir.path(), {"--output=" + device, "1", "2", "0", "0"});
        EXPECT_EQ(r.exit_code, 0) << device << "\n" << r.err;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << r.err;
        EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf"));
    }
    // Nothing in the folder but the recording.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"audio.wav"});
}
