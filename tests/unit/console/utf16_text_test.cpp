/*
 * Checks the conversions between UTF-8 and UTF-16 with tables of byte strings and code units.
 * Valid text and surrogates without a partner must survive both directions. Bytes that form no
 * valid sequence are tested from UTF-8 only, since a replacement character does not tell which
 * byte it stood for.
 */
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text that goes both ways unchanged.
TEST(Utf16Text, EveryScriptAndLoneSurrogatesGoBothWays) {
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"empty", "", u""},
        {"ASCII with a control", "audio.wav\t1", u"audio.wav\t1"},
        {"Latin", "caf\xC3\xA9", u"caf\u00E9"},
        {"Cyrillic", "\xD0\xAF\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE.wav",
         u"\u042F\u0431\u043B\u043E\u043A\u043E.wav"},
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
        {"last of the plane", "\xEF\xBF\xBF", u"\uFFFF"},
        {"surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"lone high surrogate", "a\xED\xA0\x80z", std::u16string{u'a', 0xD800, u'z'}},
        {"lone low surrogate at the end", "\xED\xBF\xBF", std::u16string{0xDFFF}},
        {"low before high", "\xED\xB0\x80\xED\xA0\x80", std::u16string{0xDC00, 0xD800}},
    };
    // A lone surrogate takes the three-byte form, 0xD800 as ED A0 80; a low one before a high one
    // is not joined into a pair.
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.name;
    }
}

// Replacements are counted per byte, not per sequence: E0 80 AF gives three. Decoding resumes at
// the next byte, so D0 D0 AF gives one replacement and then U+042F.
TEST(Utf16Text, EachByteOutsideAValidSequenceBecomesOneReplacement) {
    const char16_t r = 0xFFFD;
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"stray continuation", "a\x80z", {u'a', r, u'z'}},
        {"byte never used", "\xFF\xFE", {r, r}},
        {"overlong two bytes", "\xC0\xAF", {r, r}},
        {"overlong three bytes", "\xE0\x80\xAF", {r, r, r}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {r, r, r, r}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {r, r, r, r}},
        {"cut at the end", "ab\xE6\x97", {u'a', u'b', r, r}},
        {"cut before ASCII", "\xE6\x97z", {r, r, u'z'}},
        {"lead after lead", "\xD0\xD0\xAF", {r, 0x042F}},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.name;
}

}  // namespace
