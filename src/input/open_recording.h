// Opens a recording by what its first bytes say it is: the WAVE reader for a WAVE file or, in
// builds with FFmpeg's libraries, FFmpeg's for a compressed song.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "sample_reader.h"

// What an input may be: a WAVE file alone (the four numbers' run), or any recording this
// build reads.
enum class Inputs { Wave, Recordings };

// True when this build reads recordings other than WAVE (through FFmpeg's libraries).
bool reads_compressed_recordings();

// The decodings of compressed songs begun in this process (0 in a build that reads WAVE only),
// for tests and benchmarks.
std::uint64_t song_decodings();

// The formats this build reads, by their file extension: "wav" first, then those read through
// FFmpeg's libraries where they load.
std::vector<std::string> recording_formats();

// A reader of `source`, the file `name`, opened (a null source: one that cannot be opened);
// its problem() says what went wrong when the recording cannot be read, and error() says it
// in the fixed texts of the four numbers' run for Inputs::Wave, in a line that names the file
// for Inputs::Recordings. With Inputs::Recordings the first bytes decide: a RIFF, RF64 or BW64
// header goes to the WAVE reader, anything else to FFmpeg's libraries (in a build without it, to an
// error line that says how to convert the file to WAVE). The reader delivers the channels
// `pick` chooses.
std::unique_ptr<SampleReader> open_recording(std::unique_ptr<ByteSource> source,
                                             const std::string& name, Inputs inputs,
                                             ChannelPick pick = {});
