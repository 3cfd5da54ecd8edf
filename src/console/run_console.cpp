/*
 * Sends a run's messages to standard output or standard error and turns a failed write on standard
 * output into the exit status. Two variables of this file link the functions: the mode picks the
 * stream and what is dropped, and the stored error keeps the first failure noted after a print or
 * flush. finish_run and fail_run give a status, which console_checked can still overrule with 1.
 */
#include "run_console.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console_text.h"

namespace {

// The reason standard output first failed, 0 while every write went through.
int console_error = 0;
Messages shown = Messages::Classic;

std::FILE* message_stream() { return shown == Messages::Classic ? stdout : stderr; }

}  // namespace

void reset_console() {
    console_error = 0;
    shown = Messages::Classic;
    // The stream's error flag stays set until cleared; left alone, the next note_console would
    // record the old failure again.
    std::clearerr(stdout);
}

void set_messages(Messages messages) { shown = messages; }

Messages messages() { return shown; }

void note_console() {
    // errno is read here, so a call made in between could replace the reason. EIO stands in for 0,
    // which would mean no failure.
    if (console_error == 0 && std::ferror(stdout)) console_error = errno != 0 ? errno : EIO;
}

void error_print(const char* text) {
    put_console_text(text, message_stream());
    note_console();
}

void error_print(const std::string& text) { error_print(text.c_str()); }

void console_print(const char* text) {
    if (shown != Messages::Quiet) error_print(text);
}

void console_print(const std::string& text) { console_print(text.c_str()); }

void flush_console() {
    std::fflush(message_stream());
    note_console();
}

void print_frame_count(std::uint64_t frames) {
    if (shown == Messages::Quiet) return;
    std::fprintf(message_stream(), " Frames = %" PRIu64 " \n", frames);
    note_console();
}

int finish_run(bool ok, const std::string& closing) {
    if (shown == Messages::Classic) {
        console_print("\n Program Terminated  \n");
        console_print(ok ? " with no errors \n" : " with errors \n");
    } else if (ok && !closing.empty()) {
        console_print(printable(closing) + "\n");
    }
    flush_console();
    return ok ? 0 : 1;
}

int fail_run(const std::string& error_line) {
    error_print(printable(error_line) + "\n");
    return finish_run(false);
}

int console_checked(int status) {
    // Buffered text may fail only when it is written out, so the flush comes before the test.
    flush_console();
    if (console_error == 0) return status;
    std::fprintf(stderr, "korval: standard output: %s\n", std::strerror(console_error));
    return 1;
}
