// Opens a recording by what its first bytes say it is: a reader for the WAVE reader's files
// or, in builds with libsndfile, for a compressed song.
#pragma once

#include <memory>
#include <string>

#include "byte_source.h"
#include "sample_reader.h"

// What an input may be: a WAVE file alone (the four numbers' run), or any recording this
// build reads.
enum class Inputs { Wave, Recordings };

// True when this build reads recordings other than WAVE (through libsndfile).
bool reads_compressed_recordings();

// The line for a song other than WAVE in a build that reads WAVE files only: how to convert
// it, with the names quoted for the shell where they need it.
std::string wave_only_line(const std::string& name);

// A reader of `source`, the file `name`, opened; its error() holds the console line when the
// recording cannot be read. The first bytes decide: a RIFF, RF64 or BW64 header goes to the
// WAVE reader, anything else, with Inputs::Recordings, to libsndfile (in a build without it,
// to an error line that says how to convert the file to WAVE).
std::unique_ptr<SampleReader> open_recording(std::unique_ptr<ByteSource> source,
                                             const std::string& name, Inputs inputs);
