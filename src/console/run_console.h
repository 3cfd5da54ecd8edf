// The console of a start: texts printed as they are, the frame count, the closing message, and
// the first failure of standard output, kept for the exit status.
#pragma once

#include <cstdint>
#include <string>

// Forgets an earlier failure of standard output.
void reset_console();

// Fixed texts are printed without building a string, so they still work when memory is out.
void console_print(const char* text);
void console_print(const std::string& text);
// Called right after console output printed by other means: keeps the reason of a failure.
void note_console();
void flush_console();

// " Frames = N ", the frame count of the recording.
void print_frame_count(std::uint64_t frames);

// The closing message; returns the exit status, 0 when ok, else 1.
int finish_run(bool ok);
// The error line, kept one line whatever the option or file name it quotes holds, then the
// closing message; returns 1.
int fail_run(const std::string& error_line);

// Standard output that could not be written (a closed pipe, a full disk) does not stop a run,
// but ends it with status 1 and one line on standard error.
int console_checked(int status);
