// The texts of --help and --version, made from the option table.
#pragma once

#include <string>
#include <vector>

// Every option the parser knows, as "--name", in the table's order.
std::vector<std::string> option_names();

// The --help text: the usage text around the option table's lines.
std::string help_text();

// The --version text: the version and licence lines, then the options and the formats this
// build reads.
std::string version_lines();
