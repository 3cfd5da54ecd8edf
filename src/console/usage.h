// The texts of --help and --version, in the manner of GNU programs.
#pragma once

#include <string>
#include <vector>

// The program's version, X.Y.Z.
const char* program_version();

// The usage text of --help: synopsis, options, the four numbers, examples, the manual.
std::string usage_text();

// "korval X.Y.Z" and the licence lines of --version, then the line "Inputs: wav ..." that
// lists `input_formats` for programs that ask what this build reads.
std::string version_text(const std::vector<std::string>& input_formats);
