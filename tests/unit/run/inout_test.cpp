/*
 * Pins, character by character, the texts of the settings echo, the data file and the messages for
 * a missing input. The file tests drive fileout() with selectors, kStartFile first and then, where
 * a header is wanted, print_INFO(), and read the file back from disk. The last test captures
 * standard output.
 */
#include "INOUT.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "data_file_fixture.h"
#include "temp_dir.h"

namespace {

// The bins printed are 512 divided by bins_per_band: 16 gives 32 and 64 gives 8. The Decibels line
// has no blank before its newline, unlike the other two modes. An fback of 45 must print as a
// number, not as the character with that code.
TEST(SettingsEcho, ExactTexts) {
    const struct {
        int mode, bins_per_band, video;
        unsigned char fback;
        const char* text;
    } cases[] = {
        {1, 16, 0, 0,
         "\n KORVAL By Brevik \n\n Mode   = Amplitude Scaled \n Bins   = 32 \n"
         " Video  = PAL \n F-back = 0\n"},
        {0, 8, 1, 45,
         "\n KORVAL By Brevik \n\n Mode   = Magnitude Squared \n Bins   = 64 \n"
         " Video  = NTSC \n F-back = 45\n"},
        {2, 64, 0, 4,
         "\n KORVAL By Brevik \n\n Mode   = Decibels db\n Bins   = 8 \n"
         " Video  = PAL \n F-back = 4\n"},
        {1, 32, 1, 255,
         "\n KORVAL By Brevik \n\n Mode   = Amplitude Scaled \n Bins   = 16 \n"
         " Video  = NTSC \n F-back = 255\n"},
        // Values outside the tables print no line of their own.
        {5, 12, 3, 8, "\n KORVAL By Brevik \n\n F-back = 8\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_echo(c.mode, c.bins_per_band, c.video, c.fback), c.text);
    }
}

using testsupport::read_file;

using DataFileWrites = testsupport::DataFileFixture;

// Values gather until kLineEnd, which brings the record into the file with its newline. 1e6 comes
// out in exponent form with three exponent digits, where printf on Linux gives two.
TEST_F(DataFileWrites, HeaderAndRecordLayout) {
    DataFile file(path_);
    ASSERT_TRUE(fileout(file, 0.0, kStartFile));
    ASSERT_TRUE(print_INFO(file, 50));
    EXPECT_TRUE(fileout(file, 1.0, kNumber));
    EXPECT_TRUE(fileout(file, 0.0, kTab));
    EXPECT_TRUE(fileout(file, 37.0, kNumber));
    EXPECT_TRUE(fileout(file, 52.0, kNumber));
    EXPECT_EQ(read_file(path_), "\n 50 \n");  // the record is still open
    EXPECT_TRUE(fileout(file, 0.0, kLineEnd));
    EXPECT_TRUE(fileout(file, 1e6, kNumber));
    EXPECT_TRUE(fileout(file, 0.0, kTab));
    EXPECT_TRUE(fileout(file, -3.0, kNumber));
    EXPECT_TRUE(fileout(file, 0.0, kLineEnd));
    EXPECT_EQ(read_file(path_), "\n 50 \n1 \t37 52 \n1e+006 \t-3 \n");
}

// A count is written in full, unlike the record value 1e6; 4294967295 is the largest unsigned
// 32-bit number. Each round must start the same path afresh, or the headers would pile up.
TEST_F(DataFileWrites, HeaderWritesAllDigits) {
    const struct {
        std::uint64_t frames;
        const char* text;
    } cases[] = {{0, "\n 0 \n"},
                 {50, "\n 50 \n"},
                 {2000001, "\n 2000001 \n"},
                 {4294967295u, "\n 4294967295 \n"}};
    for (const auto& c : cases) {
        DataFile file(path_);
        ASSERT_TRUE(fileout(file, 0.0, kStartFile));
        ASSERT_TRUE(print_INFO(file, c.frames));
        EXPECT_EQ(read_file(path_), c.text);
    }
}

// The first newline is from kStartFile and the second from kLineEnd, which would also bring out a
// 99 left waiting.
TEST_F(DataFileWrites, OtherSelectorsDoNothing) {
    DataFile file(path_);
    ASSERT_TRUE(fileout(file, 0.0, kStartFile));
    for (int selector : {0, 2, 3, 4, 8, 500, -1}) EXPECT_TRUE(fileout(file, 99.0, selector));
    EXPECT_TRUE(fileout(file, 0.0, kLineEnd));
    EXPECT_EQ(read_file(path_), "\n\n");
}

TEST_F(DataFileWrites, FailureReported) {
    DataFile file(dir_);  // a directory cannot be the data file
    EXPECT_FALSE(fileout(file, 0.0, kStartFile));
    EXPECT_FALSE(fileout(file, 3.0, kNumber));
    EXPECT_FALSE(print_INFO(file, 3));
    // The later calls fail too, yet the message is still the one about creating the file.
    EXPECT_EQ(file.error().rfind("Error: cannot create ", 0), 0u) << file.error();
}

TEST_F(DataFileWrites, MissingWaveFileHasItsFixedLineOrOneThatNamesIt) {
    const std::string missing = dir_ + "/audio.wav";
    std::unique_ptr<SampleReader> reader;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(wavefilein(missing.c_str(), reader));
    // Moves text held in the C library's buffer into the capture before it is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open file for reading.\n");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(wavefilein(missing.c_str(), reader, Inputs::Recordings));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: cannot open the input file " + missing + ": there is no such file.\n");
}

}  // namespace
