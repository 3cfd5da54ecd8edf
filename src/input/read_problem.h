// What can go wrong in reading a recording, as a value: the readers report a ReadProblem and
// problem_line words its console line, naming the file the same way for every reader.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class ReadFault {
    None,
    // Errors
    CannotOpen,       // the file cannot be opened (or is not a regular file)
    HeaderReadError,  // a read failed in the file header
    DataReadError,    // a read or a seek failed in the sample data
    Empty,
    NotRiff,
    NotWave,  // RIFF of another form type
    NoFormatChunk,
    NoDataChunk,
    CutChunkHeader,  // the file ends inside a chunk header
    NoDs64,          // RF64 data of unknown size without a ds64 chunk before it
    ShortFormatChunk,
    CutFormatChunk,
    ShortDs64,
    CutDs64,
    ShortExtensible,       // an extensible format chunk shorter than 40 bytes
    NoChannels,            // the format declares 0 channels
    LowSampleRate,         // detail: the rate
    UnknownSubFormat,      // detail: the extensible sub-format's GUID
    UnsupportedSubFormat,  // detail: the extensible sub-format's tag
    UnsupportedTag,        // detail: the format tag
    PcmSampleSize,         // detail: the bits per sample
    FloatSampleSize,       // detail: the bits per sample
    UnsupportedContainer,  // detail: e.g. "24-bit PCM samples in 5-byte containers"
    Undecodable,           // the library cannot open it; detail: why
    Damaged,               // decoding fails; detail: why
    NotSong,               // no sound format the library knows
    NoSoundTrack,          // a container without a sound stream
    NoDecoder,             // sound no decoder here decodes; detail: the library's words
    NoSoundDecodes,        // the container or its sound does not decode (cut short, damaged)
    StopsDecoding,         // the sound stops decoding; found: the sample frames before
    LostFrames,            // a FLAC file decodes to fewer frames than it declares
    FormatChange,          // a part at another rate or channel count; detail: the change;
                           // found: the sample frame where it starts
    Interrupted,           // a signal came while the song was decoded; detail: its name
    WaveOnly,              // not WAVE, in a build that reads WAVE files only
    // Warnings: the file is read all the same
    DataBeyondFile,     // the data chunk declares more bytes than the file holds
    LengthOffDeclared,  // the decoded length is far from the declared one
    CutStream,          // standard input stops decoding early; detail: why
};

struct ReadProblem {
    ReadProblem() = default;
    ReadProblem(ReadFault kind, std::string text = "", std::uint64_t declared_length = 0,
                std::uint64_t found_length = 0)
        : fault(kind), detail(std::move(text)), declared(declared_length), found(found_length) {}

    ReadFault fault = ReadFault::None;
    std::string detail;
    // LostFrames, DataBeyondFile, LengthOffDeclared, CutStream: the length the file declares and
    // the one found (bytes present, or sample frames decoded).
    std::uint64_t declared = 0;
    std::uint64_t found = 0;
};

// The fixed line of a file that cannot be opened, in a run of the four numbers.
inline constexpr const char* kCantOpenFileMessage = "Can't open file for reading.";

// The console line of `problem` ("Error: ...", "Warning: ..." or a fixed text), one line with
// control characters shown as '?'; "" for ReadFault::None. Without a name (the four numbers'
// run), the fixed texts that do not name the file; with one, lines that say "the input file
// NAME".
std::string problem_line(const ReadProblem& problem);
std::string problem_line(const ReadProblem& problem, const std::string& name);
