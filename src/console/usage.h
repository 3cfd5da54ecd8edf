// The texts of --help and --version, in the manner of GNU programs.
#pragma once

#include <string>
#include <vector>

// The program's version, X.Y.Z.
const char* program_version();

// The usage text of --help: synopsis, the lines of the options and of the four numbers
// (as given), examples, the manual.
std::string usage_text(const std::string& options, const std::string& numbers);

// "korval X.Y.Z" and the licence lines of --version, then the lines "Options: --levels ..."
// and "Inputs: wav ..." that list `options` and `input_formats` for programs that ask what
// this build takes and reads.
std::string version_text(const std::vector<std::string>& options,
                         const std::vector<std::string>& input_formats);
