// The console of a start: texts printed as they are, the frame count, the closing message, and
// the first failure of standard output, kept for the exit status.
//
// The four numbers' run prints everything on standard output. A start with options prints its
// messages on standard error, so that standard output may carry the data file; --quiet keeps
// its error lines alone.
#pragma once

#include <cstdint>
#include <string>

// Where the messages of a start go.
enum class Messages {
    Classic,  // standard output, the closing message "Program Terminated"
    Options,  // standard error, a closing line of what was written
    Quiet,    // standard error, the error lines alone
};

// Forgets an earlier failure of standard output; messages go to standard output.
void reset_console();
void set_messages(Messages messages);
Messages messages();

// Fixed texts are printed without building a string, so they still work when memory is out.
// Nothing is printed when quiet.
void console_print(const char* text);
void console_print(const std::string& text);
// An error line: printed when quiet too.
void error_print(const char* text);
void error_print(const std::string& text);
// Called right after console output printed by other means: keeps the reason of a failure.
void note_console();
void flush_console();

// " Frames = N ", the frame count of the recording.
void print_frame_count(std::uint64_t frames);

// The closing message; returns the exit status, 0 when ok, else 1. A start with options
// closes a run that went well with `closing` (one line, without its line end) and a failed
// one with nothing after its error line.
int finish_run(bool ok, const std::string& closing = "");
// The error line, kept one line whatever the option or file name it quotes holds, then the
// closing message; returns 1.
int fail_run(const std::string& error_line);

// Standard output that could not be written (a closed pipe, a full disk) does not stop a run,
// but ends it with status 1 and one line on standard error.
int console_checked(int status);
