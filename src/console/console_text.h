// Console text that may quote names: UTF-8 inside the program, shown as the console can.
#pragma once

#include <cstdio>
#include <string>

// Writes `text` (UTF-8) to `stream`; text in ASCII alone goes out as it is. On Windows other
// text goes to a console window in wide characters, and to a file or pipe in the console's
// code page (the ANSI code page without a console), each character the page lacks as '?'.
void put_console_text(const char* text, std::FILE* stream);

// The line with control characters shown as '?' (as ls -q shows them), so that a line quoting
// a file name stays one line.
std::string printable(std::string line);
