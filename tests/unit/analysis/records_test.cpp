/*
 * Checks which texts parse_thread_cap accepts as a thread cap, and that it sets the cap in
 * accepted and rejected cases alike.
 */
#include "records.h"

#include <gtest/gtest.h>

namespace {

TEST(ThreadCap, DigitsAloneFromOne) {
    const struct {
        const char* text;
        bool ok;
        unsigned cap;
    } cases[] = {
        {nullptr, true, 0},
        {"", true, 0},
        {"1", true, 1},
        {"8", true, 8},
        {"0008", true, 8},
        {"4294967295", true, 4294967295u},
        {"99999999999999999999", true, 4294967295u},  // past the range: no cap in effect
        {"0", false, 0},
        {"-2", false, 0},
        {"+2", false, 0},
        {" 2", false, 0},
        {"2 ", false, 0},
        {"2x", false, 0},
        {"two", false, 0},
        {"2.5", false, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a call that left it untouched would fail, also for
        // null and for rejected text.
        unsigned cap = 12345;
        EXPECT_EQ(parse_thread_cap(c.text, cap), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(cap, c.cap) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
