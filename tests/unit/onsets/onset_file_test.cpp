/*
 * Compares the whole text of onset_file_text, header lines included, for three onsets and for an
 * empty report.
 */
#include "onset_file.h"

#include <gtest/gtest.h>

namespace {

TEST(OnsetFileText, CommentLinesThenOneLinePerOnset) {
    OnsetReport report;
    report.tempo_bpm = 173.96;
    // The decimals are rounded: 173.96 becomes 174.0 and a strength of 0.0004 becomes 0.000.
    report.onsets = {{0, 1, 0.0, 1.0}, {22050, 13, 0.5, 0.25}, {66203, 38, 1.50120, 0.0004}};
    EXPECT_EQ(onset_file_text(report, "25"),
              "# korval onsets: FRAME SECONDS STRENGTH\n"
              "# tempo 174.0\n"
              "# fps 25\n"
              "1 0.000 1.000\n"
              "13 0.500 0.250\n"
              "38 1.501 0.000\n");
    EXPECT_EQ(onset_file_text(OnsetReport(), "30000/1001"),
              "# korval onsets: FRAME SECONDS STRENGTH\n# tempo 0.0\n# fps 30000/1001\n");
}

}  // namespace
