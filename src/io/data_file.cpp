/*
 * Turns doubles into short, locale-independent text and writes text to a file so that a failed
 * write does not leave a torn line behind. start() creates or empties the file, add() gathers text
 * in pending_, and commit() sends the gathered text to the descriptor. committed_ holds the file
 * length after the last successful commit, which is the point a failed commit cuts back to. A
 * failure is kept in error_ and turns later calls into no-ops, so a caller may go on and check
 * afterwards. The number formatting shares no state with the writer.
 */
#include "data_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

void close_file(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}

// A whole number of magnitude below 10^6, with its sign.
std::size_t write_small_whole(long whole, bool negative, char* out) {
    // Six digits and a sign take 7 of the 8 bytes. The text is filled from the end because the
    // lowest digit comes out first.
    char text[8];
    char* p = text + sizeof text;
    unsigned long magnitude = static_cast<unsigned long>(whole < 0 ? -whole : whole);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // The sign is passed in separately because negative zero arrives as whole 0 and is still
    // written "-0".
    if (negative) *--p = '-';
    const std::size_t length = static_cast<std::size_t>(text + sizeof text - p);
    std::memcpy(out, p, length);
    return length;
}

std::size_t write_text(const char* text, char* out) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

}  // namespace

// NaN is written "nan" whatever its sign, infinities "inf" and "-inf".
std::size_t write_number(double value, char* out) {
    // Whole numbers of up to six digits: the common case, written directly.
    if (value > -1e6 && value < 1e6) {
        // NaN fails both comparisons above, and a magnitude below one million fits even a 32-bit
        // long, so this cast is defined.
        const long whole = static_cast<long>(value);
        if (static_cast<double>(whole) == value)
            return write_small_whole(whole, std::signbit(value), out);
    }
    if (std::isnan(value)) return write_text("nan", out);
    if (std::isinf(value)) return write_text(value < 0 ? "-inf" : "inf", out);

    // Six significant digits, correctly rounded, independent of any locale:
    // "d.ddddde[+-]xx[x]".
    char buffer[32];
    // Rounding happens before the layout is chosen: 999999.7 becomes 1.00000e+06 here and is
    // written "1e+006", not as a seven-digit number.
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 5);
    if (r.ec != std::errc()) return write_text("nan", out);  // cannot happen with this buffer
    const char* p = buffer;
    const char* const end = r.ptr;
    const bool negative = (*p == '-');
    if (negative) ++p;
    char digits[6];
    int count = 0;
    for (; p != end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && count < 6) digits[count++] = *p;
    }
    int exponent = 0;
    if (p != end) {
        ++p;  // 'e'
        const bool exponent_negative = (*p == '-');
        ++p;  // sign
        for (; p != end; ++p) exponent = exponent * 10 + (*p - '0');
        if (exponent_negative) exponent = -exponent;
    }
    while (count > 1 && digits[count - 1] == '0') --count;  // trailing zeros go

    char* o = out;
    if (negative) *o++ = '-';
    // Fixed notation covers exponents -4 to 5: 0.00012345 has exponent -4, so three zeros follow
    // "0." before the digits 12345.
    if (exponent >= -4 && exponent < 6) {
        if (exponent < 0) {
            *o++ = '0';
            *o++ = '.';
            for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
            for (int i = 0; i < count; ++i) *o++ = digits[i];
        } else {
            const int int_digits = exponent + 1;
            // Trailing zeros dropped above must return when they stand before the point: 100000.2
            // leaves the single digit 1 with exponent 5, and five zeros pad it to 100000.
            for (int i = 0; i < int_digits; ++i) *o++ = (i < count) ? digits[i] : '0';
            if (count > int_digits) {
                *o++ = '.';
                for (int i = int_digits; i < count; ++i) *o++ = digits[i];
            }
        }
    } else {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            for (int i = 1; i < count; ++i) *o++ = digits[i];
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        // A double's exponent has at most three digits; always write three.
        *o++ = static_cast<char>('0' + magnitude / 100);
        *o++ = static_cast<char>('0' + magnitude / 10 % 10);
        *o++ = static_cast<char>('0' + magnitude % 10);
    }
    return static_cast<std::size_t>(o - out);
}

std::string format_number(double value) {
    char text[kNumberTextSize];
    return std::string(text, write_number(value, text));
}

DataFile::DataFile(std::string path) : path_(std::move(path)) {}

DataFile::~DataFile() {
    if (fd_ >= 0) {
        close_file(fd_);
    }
}

bool DataFile::fail(const std::string& what) {
    // errno is saved first because building the message may change it. Callers must have set it by
    // then.
    const int err = errno;
    error_ = "Error: " + what + " " + path_ + ": " + std::strerror(err) + ".";
    return false;
}

// Calling this again starts the file over: the old descriptor is closed, uncommitted text is
// dropped and the contents are truncated.
bool DataFile::start() {
    if (failed()) return false;
    if (fd_ >= 0) {
        close_file(fd_);
        fd_ = -1;
    }
    pending_.clear();
    committed_ = 0;
#ifdef _WIN32
    fd_ = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
#else
    int flags = O_WRONLY | O_CREAT | O_TRUNC;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    do {
        fd_ = ::open(path_.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
#endif
    if (fd_ < 0) return fail("cannot create");
    // The file opens with an empty line, committed at once so that an unwritable target shows up
    // here.
    pending_ = "\n";
    return commit();
}

void DataFile::add(std::string_view text) {
    if (failed()) return;
    pending_.append(text.data(), text.size());
}

bool DataFile::commit() {
    if (failed()) return false;
    if (fd_ < 0) {
        errno = EBADF;
        return fail("cannot write");
    }
    const char* data = pending_.data();
    std::size_t left = pending_.size();
    while (left > 0) {
#ifdef _WIN32
        // _write reports its result as an int, so one call is held to 1 GiB. The loop sends the
        // rest.
        const unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
        const int written = _write(fd_, data, chunk);
#else
        const ssize_t written = ::write(fd_, data, left);
#endif
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that stores nothing sets no errno, so the failure is reported as a full
            // disk.
            if (written == 0) errno = ENOSPC;
            const int err = errno;
            // Take back the torn piece so the file ends with its last whole line.
#ifdef _WIN32
            _chsize_s(fd_, static_cast<__int64>(committed_));
            _lseeki64(fd_, static_cast<__int64>(committed_), SEEK_SET);
#else
            // The offset must follow the cut, since writing from the old offset would leave a gap
            // of zero bytes.
            if (::ftruncate(fd_, static_cast<off_t>(committed_)) == 0) {
                ::lseek(fd_, static_cast<off_t>(committed_), SEEK_SET);
            }
#endif
            pending_.clear();
            // Truncating and seeking may have overwritten errno, and fail() builds its message
            // from it.
            errno = err;
            return fail("cannot write");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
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
