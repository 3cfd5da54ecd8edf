// Prints the data file's number format for a few values, one per line, so the Windows build's
// C library can be compared with Linux.
#include <cstdio>

#include "data_file.h"

int main() {
    const double values[] = {0, 7, -3, 255, 999999, 1e6, 2e6 + 1, 123456789, -2.5e-5, 0.1};
    for (double v : values) std::printf("%s\n", format_number(v).c_str());
}
