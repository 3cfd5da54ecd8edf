// The bytes of standard input (`--input=-`): read to their end into a temporary file that
// goes with the run, so that every reader reads them as a file, of the length that arrived.
#pragma once

#include <memory>

#include "byte_source.h"

// The name that stands for standard input.
inline constexpr const char* kStandardInputName = "-";

// Null when the temporary file cannot be made or written, or standard input cannot be read.
std::unique_ptr<ByteSource> open_stdin_source();
