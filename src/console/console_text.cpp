#include "console_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstddef>
#include <string>

#include "utf16_text.h"
#endif

#ifdef _WIN32
namespace {

bool plain_ascii(const char* text) {
    for (; *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    }
    return true;
}

// Writes to a console window line by line, each line end as CR LF. Returns where the text
// not written starts: its end when all went through, 0 when the stream is no console, the
// start of the line that failed otherwise.
std::size_t write_console(const std::wstring& text, std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return 0;
    std::fflush(stream);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? end : end - start);
        if (end != std::wstring::npos) line += L"\r\n";
        for (std::size_t written = 0; written < line.size();) {
            DWORD now = 0;
            if (!WriteConsoleW(handle, line.data() + written,
                               static_cast<DWORD>(line.size() - written), &now, nullptr) ||
                now == 0) {
                return start;
            }
            written += now;
        }
        start = end == std::wstring::npos ? text.size() : end + 1;
    }
    return start;
}

// The text in the console's code page (without a console, the ANSI code page); characters
// the page lacks become '?'.
std::string in_code_page(const std::wstring& text) {
    UINT page = GetConsoleOutputCP();
    if (page == 0) page = GetACP();
    if (page == CP_UTF8) return utf8_from_wide(text);
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                           0, "?", nullptr);
    if (length > 0) {
        std::string out(static_cast<std::size_t>(length), '\0');
        WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, text.data(), size, &out[0], length, "?",
                            nullptr);
        return out;
    }
    // A code page that takes no default character: ASCII, and '?' for everything else.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) ++i;
    }
    return out;
}

}  // namespace

void put_console_text(const char* text, std::FILE* stream) {
    if (plain_ascii(text)) {
        std::fputs(text, stream);
        return;
    }
    const std::wstring wide = wide_from_utf8(text);
    const std::size_t shown = write_console(wide, stream);
    // What a console did not take goes the way of a file, so a failure shows on the stream.
    if (shown < wide.size()) std::fputs(in_code_page(wide.substr(shown)).c_str(), stream);
}
#else
void put_console_text(const char* text, std::FILE* stream) { std::fputs(text, stream); }
#endif

std::string printable(std::string line) {
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return line;
}
