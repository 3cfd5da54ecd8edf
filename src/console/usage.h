// The texts of --help and --version, in the manner of GNU programs.
#pragma once

#include <string>

// The program's version, X.Y.Z.
const char* program_version();

// The usage text of --help: synopsis, options, the four numbers, examples, the manual.
std::string usage_text();

// "korval X.Y.Z" and the licence lines of --version.
std::string version_text();
