// The fixed console pages: help page, hidden page, progress notice, and the wait for input.
#pragma once

#include <string>

// The argument count that shows the hidden page instead of the help page.
constexpr int kHiddenPageCount = 11;

// The 78 lines of the help page, its count line reporting argument_count.
std::string help_page(int argument_count);

// The 6 lines of the hidden page.
std::string hidden_page();

// The 7 lines printed just before the analysis starts.
std::string progress_notice();
// The same with other file names on the lines that name the input and the data file.
std::string progress_notice(const std::string& input, const std::string& output);

// Reads one integer from standard input (scanf "%d"); its value is ignored.
void wait_for_input();
