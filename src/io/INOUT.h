// Console echo, WAVE loading and data file writes of a run.
#pragma once

#include <cstdint>
#include <string>

#include "data_file.h"
#include "wave_reader.h"

// The settings echo printed at the start of a run.
std::string settings_echo(int mode, int bins, int video, unsigned char fback);
void print_COMS(int mode, int bins, int video, unsigned char fback);

// Opens `name` into reader. Prints the reader's warning line if any, and its error line on
// failure; returns true when the samples can be read.
bool wavefilein(const char* name, WaveReader& reader);

// One data file action by selector: 1 start the file, 5 the number and a blank, 7 a tab,
// 6 the line end (the line then reaches the file in one write). Any other selector does
// nothing. Returns false once the file has failed.
bool fileout(DataFile& file, double value, int selector);

// The header line: a blank, the frame count, a blank, a line end.
bool print_INFO(DataFile& file, std::uint64_t frames);
