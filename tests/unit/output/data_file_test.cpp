/*
 * Checks how numbers become text and how that text reaches a file. Numbers are held against fixed
 * strings and against printf's %g with its exponent widened, and the separate routine for whole
 * numbers must agree with the general one. The file tests follow one cycle: start empties the file
 * and writes a first newline, add gathers text in memory, and commit writes it out. Failures come
 * from a folder in the way, a full device, a size limit set in a child process and a noted signal;
 * a run cut short must leave whole lines behind.
 */
#include "data_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data_file_fixture.h"
#include "file_size_limit.h"
#include "interruption.h"
#include "temp_dir.h"

namespace {

struct NumberCase {
    double value;
    const char* text;
};

class FormatNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumber, GeneralFormatWithThreeExponentDigits) {
    EXPECT_EQ(format_number(GetParam().value), GetParam().text);
}

// Fixed or exponential form is chosen after rounding to six digits: 999999.5 rounds up to 1000000
// and so becomes 1e+006, while 0.000099999951 rounds up to 0.0001 and stays fixed. Halves that are
// exact in binary go to the even digit, as 12345.75 to 12345.8.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatNumber,
    ::testing::Values(
        NumberCase{0.0, "0"}, NumberCase{-0.0, "-0"}, NumberCase{7.0, "7"}, NumberCase{25.0, "25"},
        NumberCase{255.0, "255"}, NumberCase{-3.0, "-3"}, NumberCase{999999.0, "999999"},
        NumberCase{-999999.0, "-999999"}, NumberCase{1e6, "1e+006"}, NumberCase{-1e6, "-1e+006"},
        NumberCase{2000001.0, "2e+006"}, NumberCase{1234567.0, "1.23457e+006"},
        NumberCase{999999.5, "1e+006"}, NumberCase{123456.5, "123456"},  // ties to even
        NumberCase{123457.5, "123458"}, NumberCase{12345.75, "12345.8"}, NumberCase{0.5, "0.5"},
        NumberCase{-2.25, "-2.25"}, NumberCase{0.1, "0.1"}, NumberCase{1.0 / 3.0, "0.333333"},
        NumberCase{2.0 / 3.0, "0.666667"}, NumberCase{0.0001, "0.0001"},
        NumberCase{0.000123456789, "0.000123457"}, NumberCase{0.00001, "1e-005"},
        NumberCase{0.0000123456789, "1.23457e-005"}, NumberCase{0.000099999951, "0.0001"},
        NumberCase{-2147483648.0, "-2.14748e+009"}, NumberCase{4294967295.0, "4.29497e+009"},
        NumberCase{1e100, "1e+100"}, NumberCase{1.5e-300, "1.5e-300"},
        NumberCase{1.7976931348623157e308, "1.79769e+308"},
        NumberCase{4.9406564584124654e-324, "4.94066e-324"}, NumberCase{100000.0, "100000"},
        NumberCase{100.0, "100"}, NumberCase{-96.3296, "-96.3296"}));

// The sign of a NaN is dropped but that of an infinity kept. printf may write "-nan", so these
// values are checked here and not against the reference.
TEST(FormatNumber, NotANumberAndInfinities) {
    EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(format_number(-std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity()), "-inf");
}

// The C library's %g with its exponent widened to three digits.
std::string reference_g(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    std::string text = buffer;
    const std::size_t e = text.find('e');
    // e + 2 skips the 'e' and its sign, so the difference counts the exponent's digits: "1e+06"
    // has two and becomes "1e+006", "1e+100" has three and stays.
    if (e != std::string::npos && text.size() - (e + 2) < 3) text.insert(e + 2, "0");
    return text;
}

TEST(FormatNumber, AgreesWithPrintfAcrossMagnitudes) {
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    // The low end reaches into the subnormal numbers; the high end stays finite, since 10 times
    // 1e305 is still below the largest double.
    std::uniform_int_distribution<int> exponent(-320, 305);
    for (int i = 0; i < 200000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        ASSERT_EQ(format_number(value), reference_g(value)) << value;
    }
    // The range crosses a million, where whole numbers turn exponential. Dividing by 8 is exact in
    // binary, so real ties occur: 8005 / 8 is 1000.625, which must give 1000.62.
    for (int i = -3000000; i <= 3000000; i += 7) {
        const double value = i;
        ASSERT_EQ(format_number(value), reference_g(value)) << value;
        ASSERT_EQ(format_number(value / 8), reference_g(value / 8)) << value / 8;
    }
}

TEST(FormatNumber, WholeNumbersWithABlankAsWriteNumber) {
    char text[kNumberTextSize + 1];
    // Each value between -2000 and 2000 is tried, and only every 997th beyond, to keep the loop
    // short.
    for (std::int64_t v = -3000000; v <= 3000000; v += (v > -2000 && v < 2000) ? 1 : 997) {
        const std::int32_t value = static_cast<std::int32_t>(v);
        const std::size_t length = write_whole_and_blank(value, text);
        ASSERT_EQ(std::string(text, length), format_number(value) + " ") << value;
    }
    // The loop stops far short of these two. INT32_MIN needs its own check because its magnitude
    // does not fit an int32_t, so negating it in 32 bits would overflow.
    for (std::int32_t value : {INT32_MIN, INT32_MAX}) {
        const std::size_t length = write_whole_and_blank(value, text);
        EXPECT_EQ(std::string(text, length), format_number(value) + " ");
    }
}

TEST(FormatNumber, IgnoresTheCurrentLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string that the pointer leads to.
    const std::string saved = previous ? previous : "C";
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    bool switched = false;
    for (const char* name : candidates) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    // A setlocale call that fails leaves the locale as it was, so nothing has to be restored
    // before skipping.
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string fraction = format_number(12345.75);
    const std::string exponential = format_number(1234567.0);
    // Restored before the results are compared, so that later tests, and the printf reference with
    // them, do not run with a decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(fraction, "12345.8");
    EXPECT_EQ(exponential, "1.23457e+006");
}

using testsupport::read_file;

using DataFileTest = testsupport::DataFileFixture;

// The old content is longer than the newline start writes, so a file merely overwritten from its
// beginning would still show the rest of it.
TEST_F(DataFileTest, StartEmptiesAnExistingFile) {
    {
        std::ofstream old(path_, std::ios::binary);
        old << "old content of an earlier run\n1 \t3 4 \n";
    }
    DataFile file(path_);
    ASSERT_TRUE(file.start()) << file.error();
    EXPECT_FALSE(file.failed());
    EXPECT_EQ(file.error(), "");
    EXPECT_EQ(read_file(path_), "\n");
}

TEST_F(DataFileTest, CreatesAMissingFile) {
    DataFile file(path_);
    ASSERT_TRUE(file.start()) << file.error();
    EXPECT_EQ(read_file(path_), "\n");
}

TEST_F(DataFileTest, LinesLandWholeOnCommit) {
    DataFile file(path_);
    ASSERT_TRUE(file.start());
    file.add(" 50 \n");
    ASSERT_TRUE(file.commit());
    file.add("1 ");
    file.add("\t");
    file.add("37 ");
    EXPECT_EQ(read_file(path_), "\n 50 \n");  // the open line waits for its commit
    file.add("52 \n");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(read_file(path_), "\n 50 \n1 \t37 52 \n");
    EXPECT_TRUE(file.commit());  // nothing pending
    EXPECT_EQ(read_file(path_), "\n 50 \n1 \t37 52 \n");
}

// The second start on the same object must not be refused because of the first, and it drops even
// lines already committed.
TEST_F(DataFileTest, StartingAgainBeginsAfresh) {
    DataFile file(path_);
    ASSERT_TRUE(file.start());
    file.add("1 \t2 \n");
    ASSERT_TRUE(file.commit());
    ASSERT_TRUE(file.start());
    file.add(" 0 \n");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(read_file(path_), "\n 0 \n");
}

// Opening a folder for writing fails with EISDIR. Adding text after the failed start is allowed,
// but the commit reports the failure again.
TEST_F(DataFileTest, DirectoryCannotBeCreated) {
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0777), 0);
    DataFile file(dir_ + "/sub");
    EXPECT_FALSE(file.start());
    EXPECT_TRUE(file.failed());
    EXPECT_EQ(file.error(),
              "Error: cannot create " + dir_ + "/sub: " + std::strerror(EISDIR) + ".");
    file.add("1 \n");
    EXPECT_FALSE(file.commit());
}

TEST_F(DataFileTest, MissingFolderCannotBeCreated) {
    DataFile file(dir_ + "/missing/FFTDATA.rtf");
    EXPECT_FALSE(file.start());
    // rfind with position 0 tests only the beginning of the line; the reason that follows is left
    // open.
    EXPECT_EQ(file.error().rfind("Error: cannot create ", 0), 0u) << file.error();
}

// /dev/full opens normally and refuses each write with ENOSPC. The error is therefore "cannot
// write" rather than "cannot create", and it comes from start itself, whose newline must reach the
// device at once.
TEST(DataFileFull, FullDeviceFailsWithOneLine) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    DataFile file("/dev/full");
    EXPECT_FALSE(file.start());
    EXPECT_EQ(file.error(),
              std::string("Error: cannot write /dev/full: ") + std::strerror(ENOSPC) + ".");
    const std::string first = file.error();
    file.add(" 3 \n");
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.error(), first);  // later calls fail fast and keep the first message
}

// A size limit met inside a batch of lines: the lines of the batch before it stay.
TEST_F(DataFileTest, SizeLimitInABatchKeepsItsWholeLines) {
    const std::string line = "12 \t37 52 21 14 9 6 3 1 255 254 253 \n";  // 37 bytes
    const rlim_t limit = 990;  // the 27th line is cut short by the limit
    // The limit applies to a child process, which cannot report through gtest, so each failed step
    // leaves with its own exit code. _exit runs no destructors: what the parent reads back is what
    // commit itself left in the file.
    const int status = testsupport::run_with_file_size_limit(limit, [&]() -> int {
        DataFile file(path_);
        if (!file.start()) _exit(11);
        for (int i = 0; i < 10; ++i) file.add(line);
        if (!file.commit()) _exit(12);
        for (int i = 0; i < 40; ++i) file.add(line);
        // pending counts the bytes added since the last commit, here 40 * 37 = 1480.
        if (file.pending() != 40 * line.size()) _exit(13);
        if (file.commit()) _exit(14);
        // A failed commit also drops the lines that did not fit; they are not kept for another
        // try.
        _exit(file.pending() == 0 ? 0 : 15);
    });
    ASSERT_NE(status, -1) << "fork or waitpid failed";
    // Exceeding the size limit raises SIGXFSZ, which by default kills the process. A normal exit
    // shows that the child met a write error instead.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string content = read_file(path_);
    // One byte goes to the first newline: 989 / 37 gives 26 whole lines, 963 bytes in all. Ten
    // came from the first commit and 16 from the batch; the piece of the 27th that would fit below
    // 990 must be gone.
    const std::size_t whole = (limit - 1) / line.size();
    ASSERT_EQ(content.size(), 1 + whole * line.size());
    for (std::size_t i = 0; i < whole; ++i) {
        EXPECT_EQ(content.substr(1 + i * line.size(), line.size()), line) << "line " << i;
    }
}

// A size limit met mid-way: the file keeps only whole lines.
TEST_F(DataFileTest, SizeLimitLeavesOnlyWholeLines) {
    const std::string line = "12 \t37 52 21 14 9 6 3 1 255 254 253 \n";  // 37 bytes
    const rlim_t limit = 990;  // the 27th line is cut short by the limit
    const int status = testsupport::run_with_file_size_limit(limit, [&]() -> int {
        DataFile file(path_);
        if (!file.start()) _exit(11);
        for (int i = 0; i < 1000; ++i) {
            // The cut falls inside the number 37, so the line is whole only if both pieces are
            // joined before the commit.
            file.add(line.substr(0, 5));
            file.add(line.substr(5));
            if (!file.commit()) {
                const std::string expected =
                    "Error: cannot write " + path_ + ": " + std::strerror(EFBIG) + ".";
                if (file.error() != expected) _exit(12);
                // The failure is final: a further line is refused as well.
                file.add(line);
                if (file.commit()) _exit(13);
                _exit(0);
            }
        }
        _exit(14);
    });
    ASSERT_NE(status, -1) << "fork or waitpid failed";
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string content = read_file(path_);
    const std::size_t whole = (limit - 1) / line.size();
    ASSERT_EQ(content.size(), 1 + whole * line.size());
    EXPECT_EQ(content[0], '\n');
    for (std::size_t i = 0; i < whole; ++i) {
        EXPECT_EQ(content.substr(1 + i * line.size(), line.size()), line) << "line " << i;
    }
}

// Once a run is interrupted, nothing more reaches the file: it keeps its whole lines, an
// existing file is not emptied, and the error line names the signal.
TEST_F(DataFileTest, AnInterruptionEndsTheFileWithItsLastWholeLine) {
    // The noted signal is shared by the whole process, so it is cleared even when an ASSERT
    // returns early; otherwise later tests could not start a file. Declared first, it is destroyed
    // after the files below.
    struct Reset {
        ~Reset() { note_interruption(0); }
    } reset;
    {
        DataFile file(path_);
        ASSERT_TRUE(file.start());
        file.add("1 \t5 \n");
        ASSERT_TRUE(file.commit());
        file.add("2 \t7 \n");
        // Only noted, not raised. The commit that follows must drop its waiting line although the
        // disk could take it.
        note_interruption(SIGTERM);
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.error(), "Error: interrupted by SIGTERM.");
        EXPECT_EQ(read_file(path_), "\n1 \t5 \n");
    }
    // The lock went with the failure: another file object can start, unless interrupted.
    DataFile again(path_);
    // The interruption has to be noticed before the file is emptied, or the line kept from the
    // first run would be lost.
    EXPECT_FALSE(again.start());
    EXPECT_EQ(again.error(), "Error: interrupted by SIGTERM.");
    EXPECT_EQ(read_file(path_), "\n1 \t5 \n");
    note_interruption(0);
    // The refused object is still alive here, so this start also shows that it holds no lock.
    DataFile after(path_);
    EXPECT_TRUE(after.start());
}

// The status is 128 plus the signal's number, as shells report it: SIGINT is 2 and gives 130.
TEST(Interruption, LinesAndStatusesNameTheSignal) {
    EXPECT_EQ(interruption_line(SIGINT), "Error: interrupted by SIGINT.");
    EXPECT_EQ(interruption_line(SIGHUP), "Error: interrupted by SIGHUP.");
    EXPECT_EQ(interruption_status(SIGINT), 130);
    EXPECT_EQ(interruption_status(SIGHUP), 129);
    EXPECT_EQ(interruption_status(SIGTERM), 143);
}

}  // namespace
