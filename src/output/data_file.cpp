#include "data_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "interruption.h"
#include "settings.h"

#include "held_file.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace {

// The digits of 0 to 999 without leading zeros, then a blank, in four characters each, and
// the digit counts.
struct SmallDigits {
    char text[1000][4];
    unsigned char length[1000];

    constexpr SmallDigits() : text{}, length{} {
        for (int n = 0; n < 1000; ++n) {
            const int hundreds = n / 100, tens = n / 10 % 10, ones = n % 10;
            int count = 0;
            if (hundreds != 0) text[n][count++] = static_cast<char>('0' + hundreds);
            if (hundreds != 0 || tens != 0) text[n][count++] = static_cast<char>('0' + tens);
            text[n][count++] = static_cast<char>('0' + ones);
            length[n] = static_cast<unsigned char>(count);
            while (count < 4) text[n][count++] = ' ';
        }
    }
};

constexpr SmallDigits kSmallDigits;

// A whole number of magnitude below 10^6, with its sign.
std::size_t write_small_whole(long whole, bool negative, char* out) {
    unsigned long magnitude = static_cast<unsigned long>(whole < 0 ? -whole : whole);
    char* o = out;
    if (negative) *o++ = '-';
    if (magnitude < 1000) {
        std::memcpy(o, kSmallDigits.text[magnitude], 4);  // out has room for 16
        return static_cast<std::size_t>(o - out) + kSmallDigits.length[magnitude];
    }
    char text[8];
    char* p = text + sizeof text;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t length = static_cast<std::size_t>(text + sizeof text - p);
    std::memcpy(o, p, length);
    return static_cast<std::size_t>(o - out) + length;
}

std::size_t write_text(const char* text, char* out) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

// A finite value's six significant digits, correctly rounded, without trailing zeros, and its
// decimal exponent: the value is digits[0].digits[1]... times 10^exponent.
struct SignificantDigits {
    bool negative = false;
    char digits[6] = {};
    int count = 0;
    int exponent = 0;
};

// Read from the locale-independent "d.ddddde[+-]xx[x]" of std::to_chars; false only if that
// does not fit its buffer, which cannot happen.
bool significant_digits(double value, SignificantDigits& number) {
    char buffer[32];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 5);
    if (r.ec != std::errc()) return false;
    const char* p = buffer;
    const char* const end = r.ptr;
    number.negative = (*p == '-');
    if (number.negative) ++p;
    for (; p != end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && number.count < 6) number.digits[number.count++] = *p;
    }
    if (p != end) {
        ++p;  // 'e'
        const bool exponent_negative = (*p == '-');
        ++p;  // sign
        for (; p != end; ++p) number.exponent = number.exponent * 10 + (*p - '0');
        if (exponent_negative) number.exponent = -number.exponent;
    }
    while (number.count > 1 && number.digits[number.count - 1] == '0') --number.count;
    return true;
}

// %g's fixed form, for exponents -4 to 5: "0.000ddd", "ddd.ddd" or "ddd000". Returns the end.
char* write_fixed(const SignificantDigits& number, char* o) {
    const char* const digits = number.digits;
    const int count = number.count;
    if (number.exponent < 0) {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -number.exponent - 1; ++i) *o++ = '0';
        for (int i = 0; i < count; ++i) *o++ = digits[i];
        return o;
    }
    const int int_digits = number.exponent + 1;
    for (int i = 0; i < int_digits; ++i) *o++ = (i < count) ? digits[i] : '0';
    if (count > int_digits) {
        *o++ = '.';
        for (int i = int_digits; i < count; ++i) *o++ = digits[i];
    }
    return o;
}

// %g's exponent form, "d.ddddde+ddd", with three exponent digits on every C library (a
// double's exponent has at most three). Returns the end.
char* write_exponential(const SignificantDigits& number, char* o) {
    *o++ = number.digits[0];
    if (number.count > 1) {
        *o++ = '.';
        for (int i = 1; i < number.count; ++i) *o++ = number.digits[i];
    }
    *o++ = 'e';
    *o++ = number.exponent < 0 ? '-' : '+';
    const int magnitude = number.exponent < 0 ? -number.exponent : number.exponent;
    *o++ = static_cast<char>('0' + magnitude / 100);
    *o++ = static_cast<char>('0' + magnitude / 10 % 10);
    *o++ = static_cast<char>('0' + magnitude % 10);
    return o;
}

// The bytes on disk of the whole lines in [begin, end): up to the last line end, each line
// end stored as CR LF in text mode on Windows.
std::uint64_t whole_lines_stored(const char* begin, const char* end) {
    const char* cut = end;
    while (cut != begin && cut[-1] != '\n') --cut;
    std::uint64_t bytes = static_cast<std::uint64_t>(cut - begin);
#ifdef _WIN32
    for (const char* p = begin; p != cut; ++p) bytes += (*p == '\n');
#endif
    return bytes;
}

}  // namespace

// NaN is written "nan" whatever its sign, infinities "inf" and "-inf".
std::size_t write_number(double value, char* out) {
    // Whole numbers of up to six digits: the common case, written directly.
    if (value > -1e6 && value < 1e6) {
        const long whole = static_cast<long>(value);
        if (static_cast<double>(whole) == value)
            return write_small_whole(whole, std::signbit(value), out);
    }
    if (std::isnan(value)) return write_text("nan", out);
    if (std::isinf(value)) return write_text(value < 0 ? "-inf" : "inf", out);

    SignificantDigits number;
    if (!significant_digits(value, number)) return write_text("nan", out);
    char* o = out;
    if (number.negative) *o++ = '-';
    const bool fixed = number.exponent >= -4 && number.exponent < 6;
    o = fixed ? write_fixed(number, o) : write_exponential(number, o);
    return static_cast<std::size_t>(o - out);
}

std::size_t write_whole_and_blank(std::int32_t value, char* out) {
    if (value >= 0 && value < 1000) {
        std::memcpy(out, kSmallDigits.text[value], 4);
        return kSmallDigits.length[value] + 1u;
    }
    const std::size_t length = write_number(value, out);
    out[length] = ' ';
    return length + 1;
}

std::string format_number(double value) {
    char text[kNumberTextSize];
    return std::string(text, write_number(value, text));
}

DataFile::DataFile(std::string path, std::string name)
    : path_(std::move(path)), name_(name.empty() ? path_ : std::move(name)) {
    if (name_ == kStandardOutput) name_ = "standard output";
}

DataFile::~DataFile() { close(); }

void DataFile::close() { close_held(fd_); }

bool DataFile::fail(const std::string& what) {
    const int err = errno;
    error_ = "Error: " + what + " " + name_ + ": " + std::strerror(err) + ".";
    close();
    return false;
}

bool DataFile::interrupted(int signal) {
    close();
    error_ = interruption_line(signal);
    return false;
}

bool DataFile::held_by_another_run() {
    close();
    error_ = "Error: " + path_ + " is held by another program, such as a run still writing it.";
    return false;
}

bool DataFile::start(std::string_view first_text) {
    if (failed()) return false;
    if (const int signal = interruption()) return interrupted(signal);
    close();
    // The file is held for the run's whole life: a second run in the same folder is refused
    // before it touches the file. It is emptied only once it is held.
    HeldFile file;
    const bool opened = open_held(path_, file);
    return begin(file, opened, first_text);
}

bool DataFile::take_over(std::string path, const HeldFile& file, std::string_view first_text) {
    close();
    path_ = std::move(path);
    if (failed()) return false;
    fd_ = file.fd;
    if (const int signal = interruption()) return interrupted(signal);
    return begin(file, true, first_text);
}

bool DataFile::begin(const HeldFile& file, bool opened, std::string_view first_text) {
    pending_.clear();
    committed_ = 0;
    fd_ = file.fd;
    if (file.busy) return held_by_another_run();
    if (!opened) return fail("cannot create");
    // Anything but a regular file (a terminal, /dev/null, a pipe) is written as it is.
    if (file.regular && !empty_file(fd_)) return fail("cannot create");
    pending_.assign(first_text.data(), first_text.size());
    return commit();
}

void DataFile::add(std::string_view text) {
    if (failed()) return;
    pending_.append(text.data(), text.size());
}

bool DataFile::commit() {
    if (failed()) return false;
    if (const int signal = interruption()) return interrupted(signal);
    if (fd_ < 0) {
        errno = EBADF;
        return fail("cannot write");
    }
    const char* data = pending_.data();
    if (!write_all(fd_, data, pending_.size())) {
        const int err = errno;
        // Take back the torn piece so the file ends with the last whole line it got.
        cut_file(fd_, committed_ + whole_lines_stored(pending_.data(), data));
        pending_.clear();
        errno = err;
        return fail("cannot write");
    }
#ifdef _WIN32
    // Text mode stores more bytes than given; the position tells the true length.
    const __int64 position = _lseeki64(fd_, 0, SEEK_CUR);
    if (position >= 0) committed_ = static_cast<std::uint64_t>(position);
#else
    committed_ += pending_.size();
#endif
    pending_.clear();
    return true;
}
