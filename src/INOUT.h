// Console echo, WAVE loading and data file writes of a run.
// print_COMS, wavefilein, fileout and print_INFO keep the names of the original interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data_file.h"
#include "open_recording.h"

// The settings echo printed at the start of a run. It takes the FFT bins per band and shows
// the band count (512 / bins_per_band) on its "Bins" line.
std::string settings_echo(int mode, int bins_per_band, int video, unsigned char fback);
void print_COMS(int mode, int bins_per_band, int video, unsigned char fback);

// Opens `name` into reader: a WAVE file, with the fixed texts of the four numbers' run, or with
// Inputs::Recordings any recording this build reads, with lines that name the file
// (open_recording). Prints the reader's warning line if any, and its error line on failure;
// returns true when the samples can be read. The reader delivers the channels `pick` chooses.
bool wavefilein(const char* name, std::unique_ptr<SampleReader>& reader,
                Inputs inputs = Inputs::Wave, ChannelPick pick = {});

// The selectors of fileout, those of the original interface. The program writes its record
// lines whole (write_number and write_whole_and_blank, data_file.h); the tests' plain forms
// of the loops write them through these.
constexpr int kStartFile = 1;  // create or empty the file, then its first line end
constexpr int kNumber = 5;     // the value and a blank
constexpr int kLineEnd = 6;    // the line end; the line then reaches the file in one write
constexpr int kTab = 7;        // a tab

// One data file action by selector; any other selector does nothing. Returns false once
// the file has failed.
bool fileout(DataFile& file, double value, int selector);

// The header line: a blank, the frame count, a blank, a line end.
bool print_INFO(DataFile& file, std::uint64_t frames);
