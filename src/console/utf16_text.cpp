/*
 * Converts text between UTF-8 and UTF-16 by way of single code points. Towards UTF-16, decode
 * checks and reads one sequence and the caller splits large code points into surrogate pairs;
 * towards UTF-8, pairs are joined first and append_utf8 writes the bytes. Neither direction
 * reports an error: bad bytes are replaced and lone surrogates kept. The Windows wrappers and
 * file_path build on these two conversions.
 */
#include "utf16_text.h"

#include <cstddef>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the sequence at text[i], its length in `length`; 0 for an invalid one.
// The allowed second bytes exclude overlong forms and code points past U+10FFFF; the
// surrogates' three-byte forms are allowed.
char32_t decode(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    const std::size_t left = text.size() - i;
    // The lead byte narrows this range: E0 9F BF would spell U+07FF, which fits two bytes, so E0
    // needs A0 or more; F4 8F BF BF is U+10FFFF, the last code point.
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    char32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off at the end of the text is refused before
    // byte(1) reads past it.
    if (left < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!continues(byte(k))) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(k) & 0x3F);
    }
    return code;
}

void append_utf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    // Enough for any input: a sequence of one to three bytes gives one unit, four bytes give two,
    // and a bad byte gives one.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        std::size_t length = 1;
        const char32_t code = decode(text, i, length);
        // 0 is free to mean invalid, since a real NUL byte took the ASCII branch above.
        if (code == 0) {
            out += kReplacement;
            // Just one byte is skipped, so valid text after a broken sequence survives: E2 82 41
            // gives U+FFFD twice, then "A".
            ++i;
            continue;
        }
        if (code < 0x10000) {
            out += static_cast<char16_t>(code);
        } else {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        i += length;
    }
    return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    // A starting size only: a single unit can take three bytes, and the string then grows.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (high_surrogate(unit) && i + 1 < text.size() && low_surrogate(text[i + 1])) {
            const char32_t code =
                0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            append_utf8(code, out);
            ++i;
        } else {
            append_utf8(unit, out);  // a lone surrogate keeps its three-byte form
        }
    }
    return out;
}

std::filesystem::path file_path(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(wide_from_utf8(utf8));
#else
    return std::filesystem::path(utf8);
#endif
}

#ifdef _WIN32
std::wstring wide_from_utf8(std::string_view text) {
    const std::u16string wide = utf16_from_utf8(text);
    // wchar_t has 16 bits on Windows, so the units are copied one for one.
    return std::wstring(wide.begin(), wide.end());
}

std::string utf8_from_wide(std::wstring_view text) {
    return utf8_from_utf16(std::u16string(text.begin(), text.end()));
}
#endif
