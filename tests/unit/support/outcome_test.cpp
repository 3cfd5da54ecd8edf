// The outcome check the end-to-end tests and the fuzz targets rely on: it must refuse each
// way a console text can go wrong, or those suites pass on a broken program.
#include "outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::closing_message;
using testsupport::outcome_problem;

// The closing message must match the exit status, which is 0 or 1. A completed run may carry one
// warning but no error line. A failed run needs exactly one error line, directly before the
// closing message, or the fixed line in its place, and no warning.
TEST(OutcomeProblem, AcceptsTheRightEndingsAndRefusesTheWrongOnes) {
    const std::string echo = "\n KORVAL By Brevik \n\n F-back = 0\n";
    const std::string ok = closing_message(0), failed = closing_message(1);
    // Most refused rows break a single rule, so each rule is seen to act by itself. The last one,
    // for example, would be a proper failed run if its status were 1.
    const struct {
        const char* name;
        std::string console;
        int status;
        bool good;
    } cases[] = {
        {"completed run", echo + " Frames = 3 \n" + ok, 0, true},
        {"completed run with a warning", echo + "Warning: short.\n" + ok, 0, true},
        {"failed run", echo + "Error: no data chunk.\n" + failed, 1, true},
        {"fixed line of a missing file", echo + "Can't open file for reading.\n" + failed, 1, true},
        {"no closing message", echo, 0, false},
        {"closing message of the other status", echo + "Error: x.\n" + ok, 1, false},
        {"error line in a completed run", echo + "Error: x.\n" + ok, 0, false},
        {"two warnings", echo + "Warning: a.\nWarning: b.\n" + ok, 0, false},
        {"failed run without an error line", echo + failed, 1, false},
        {"two error lines", echo + "Error: a.\nError: b.\n" + failed, 1, false},
        {"error line not last", "Error: a.\n Frames = 3 \n" + failed, 1, false},
        {"warning in a failed run", "Warning: a.\nError: b.\n" + failed, 1, false},
        {"fixed line beside an error line", "Error: a.\nCan't open file for reading.\n" + failed, 1,
         false},
        {"exit status 2", echo + "Error: x.\n" + failed, 2, false},
    };
    for (const auto& c : cases) {
        // An empty result means the text is in order. The wording of a problem is not compared,
        // only printed when a row fails.
        EXPECT_EQ(outcome_problem(c.console, c.status).empty(), c.good)
            << c.name << ": " << outcome_problem(c.console, c.status);
    }
}

}  // namespace
