// UTF-8 text, as the program keeps names, to UTF-16 and back, for the wide-character calls of
// Windows (command line, files, console).
//
// A lone surrogate, which a Windows file name may hold, is kept in its three-byte form (as
// WTF-8 does), so every name read from the wide command line opens the same file again.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Each byte that does not start or continue a UTF-8 sequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

std::string utf8_from_utf16(std::u16string_view text);

// A name as std::filesystem takes it: on Windows from the wide form above (which, unlike
// std::filesystem::u8path, takes every name and throws nothing but std::bad_alloc), elsewhere
// the bytes themselves.
std::filesystem::path file_path(const std::string& utf8);

#ifdef _WIN32
// The same with the wide characters of the Windows calls.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);
#endif
