// Why a recording cannot be opened, in words a user can act on.
#pragma once

#include <string>

// "there is no such file", "it is a folder", "permission denied", "it is not a regular file",
// or the system's own words.
std::string open_failure_reason(const std::string& path);
