/*
 * Turns a ReadProblem into its console line: the fault selects a row of a table, and the fields in
 * braces are replaced by values from the problem and the file's name. Both forms of problem_line
 * go through worded, which takes the row's unnamed or named text; filled walks that text and asks
 * field for each value. For {convert}, field joins a command from argument and wave_name. Nothing
 * is kept between calls, so a line depends only on the problem and the name given.
 */
#include "read_problem.h"

#include <cctype>
#include <cstring>
#include <string>

#include "console_text.h"
#include "sample_rules.h"

namespace {

// Each fault's line without the file's name and with it. In the lines, {name} is the file's
// name, {detail}, {declared} and {found} the problem's, {lowest} the lowest sample rate and
// {convert} a command that converts the file to WAVE.
struct Wording {
    ReadFault fault;
    // Filled with an empty name, so these texts use neither {name} nor {convert}: the fields would
    // come out blank or as a command without an input file.
    const char* unnamed;
    const char* named;
};

// The value of {pcm}. It brings its own semicolon and full stop, so a text that uses it ends right
// at the field, without punctuation of its own.
constexpr const char* kPcmOnly = "; only PCM and IEEE float samples can be read.";

// clang-format off
const Wording kWordings[] = {
    {ReadFault::CannotOpen, kCantOpenFileMessage, "Error: cannot open the input file {name}."},
    {ReadFault::HeaderReadError, "Error: read error in the file header.",
     "Error: read error in the header of the input file {name}."},
    {ReadFault::DataReadError, "Error: read error in the sample data.",
     "Error: read error in the sample data of the input file {name}."},
    {ReadFault::Empty, "Error: the file is empty.", "Error: the input file {name} is empty."},
    {ReadFault::NotRiff, "Error: not a RIFF file.",
     "Error: the input file {name} is not a RIFF file."},
    {ReadFault::NotWave, "Error: RIFF file but not a wave file.",
     "Error: the input file {name} is a RIFF file but not a wave file."},
    {ReadFault::NoFormatChunk, "Error: the file has no format chunk.",
     "Error: the input file {name} has no format chunk."},
    {ReadFault::NoDataChunk, "Error: the file has no data chunk.",
     "Error: the input file {name} has no data chunk."},
    {ReadFault::CutChunkHeader, "Error: the file ends inside a chunk header.",
     "Error: the input file {name} ends inside a chunk header."},
    {ReadFault::NoDs64, "Error: RF64 file without a ds64 chunk before its data.",
     "Error: the input file {name} is an RF64 file without a ds64 chunk before its data."},
    {ReadFault::ShortFormatChunk, "Error: the format chunk is shorter than 16 bytes.",
     "Error: the format chunk of the input file {name} is shorter than 16 bytes."},
    {ReadFault::CutFormatChunk, "Error: the format chunk is cut off by the end of the file.",
     "Error: the format chunk of the input file {name} is cut off by the end of the file."},
    {ReadFault::ShortDs64, "Error: the ds64 chunk is shorter than 28 bytes.",
     "Error: the ds64 chunk of the input file {name} is shorter than 28 bytes."},
    {ReadFault::CutDs64, "Error: the ds64 chunk is cut off by the end of the file.",
     "Error: the ds64 chunk of the input file {name} is cut off by the end of the file."},
    {ReadFault::ShortExtensible, "Error: the extensible format chunk is shorter than 40 bytes.",
     "Error: the extensible format chunk of the input file {name} is shorter than 40 bytes."},
    {ReadFault::NoChannels, "Error: the format declares 0 channels.",
     "Error: the input file {name} has no channels."},
    {ReadFault::LowSampleRate,
     "Error: unsupported sample rate of {detail} Hz; the lowest is {lowest} Hz.",
     "Error: unsupported sample rate of {detail} Hz in the input file {name}; the lowest is "
     "{lowest} Hz."},
    {ReadFault::UnknownSubFormat, "Error: unsupported extensible sub-format {detail}.",
     "Error: unsupported extensible sub-format {detail} in the input file {name}."},
    {ReadFault::UnsupportedSubFormat, "Error: unsupported extensible sub-format {detail}{pcm}",
     "Error: unsupported extensible sub-format {detail} in the input file {name}{pcm}"},
    {ReadFault::UnsupportedTag, "Error: unsupported format tag {detail}{pcm}",
     "Error: unsupported format tag {detail} in the input file {name}{pcm}"},
    {ReadFault::PcmSampleSize,
     "Error: unsupported sample size of {detail} bits for PCM samples (8, 16, 24 or 32 are "
     "read).",
     "Error: unsupported sample size of {detail} bits for PCM samples in the input file {name} "
     "(8, 16, 24 or 32 are read)."},
    {ReadFault::FloatSampleSize,
     "Error: unsupported sample size of {detail} bits for IEEE float samples (32 or 64 are "
     "read).",
     "Error: unsupported sample size of {detail} bits for IEEE float samples in the input file "
     "{name} (32 or 64 are read)."},
    {ReadFault::UnsupportedContainer, "Error: {detail} are not supported.",
     "Error: the input file {name} has {detail}, which are not supported."},
    {ReadFault::Undecodable, "Error: cannot read the file ({detail}).",
     "Error: cannot read the input file {name} ({detail})."},
    {ReadFault::Damaged, "Error: the file is damaged ({detail}).",
     "Error: the input file {name} is damaged ({detail})."},
    {ReadFault::NotSong, "Error: the file is not a song file (no sound format FFmpeg knows).",
     "Error: the input file {name} is not a song file (no sound format FFmpeg knows)."},
    {ReadFault::NoSoundTrack, "Error: the file has no sound track.",
     "Error: the input file {name} has no sound track."},
    {ReadFault::NoDecoder, "Error: the file holds sound that FFmpeg here cannot decode ({detail}).",
     "Error: the input file {name} holds sound that FFmpeg here cannot decode ({detail})."},
    {ReadFault::NoSoundDecodes,
     "Error: the file holds no sound the program can decode (cut short or damaged?).",
     "Error: the input file {name} holds no sound the program can decode (cut short or "
     "damaged?)."},
    {ReadFault::StopsDecoding,
     "Error: the file is damaged: its sound stops decoding after {found} sample frames (cut "
     "short or corrupted?).",
     "Error: the input file {name} is damaged: its sound stops decoding after {found} sample "
     "frames (cut short or corrupted?)."},
    {ReadFault::LostFrames,
     "Error: the file is damaged: it declares {declared} sample frames, {found} decode.",
     "Error: the input file {name} is damaged: it declares {declared} sample frames, {found} "
     "decode."},
    {ReadFault::FormatChange,
     "Error: the file changes from {detail} at sample frame {found}; convert it first.",
     "Error: the input file {name} changes from {detail} at sample frame {found}; convert it "
     "first, e.g. {convert}"},
    {ReadFault::Interrupted, "Error: interrupted by {detail} while the song was decoded.",
     "Error: interrupted by {detail} while the input file {name} was decoded."},
    {ReadFault::WaveOnly,
     "Error: the file is not a WAVE file, and this build reads WAVE files only.",
     "Error: the input file {name} is not a WAVE file, and this build reads WAVE files only; "
     "convert it first, e.g. {convert}"},
    {ReadFault::DataBeyondFile,
     "Warning: the data chunk declares {declared} bytes but the file holds {found}; reading "
     "those.",
     "Warning: the data chunk of the input file {name} declares {declared} bytes but the file "
     "holds {found}; reading those."},
    {ReadFault::LengthOffDeclared,
     "Warning: the file declares {declared} sample frames, {found} decode; reading those.",
     "Warning: the input file {name} declares {declared} sample frames, {found} decode; "
     "reading those."},
    {ReadFault::CutStream,
     "Warning: the stream ends early ({detail}); reading the {found} sample frames that "
     "arrived.",
     "Warning: the input file {name} ends early ({detail}); reading the {found} sample frames "
     "that arrived."},
};
// clang-format on

// A file name as a command line argument, quoted where the shell would change it.
std::string argument(const std::string& name) {
    // A leading dash would make ffmpeg take the name for an option, so "-take.ogg" becomes
    // "./-take.ogg".
    const std::string path = !name.empty() && name[0] == '-' ? "./" + name : name;
    // An empty path is not plain: it has to be quoted, or the argument would vanish from the
    // command.
    bool plain = !path.empty();
    for (const unsigned char c : path) {
        // One character outside the letters, digits and this list, such as a space, is enough to
        // have the whole path quoted. The loop variable is unsigned because isalnum is undefined
        // for negative values, which bytes of a UTF-8 name can have as plain char.
        if (!std::isalnum(c) && !std::strchr("._/+,:@%=-", c)) plain = false;
    }
    if (plain) return path;
#ifdef _WIN32
    return "\"" + path + "\"";
#else
    std::string quoted = "'";
    // Within single quotes the shell takes everything literally except the quote itself. Each one
    // therefore closes the quoting, adds an escaped quote and opens it again: it's.ogg becomes
    // 'it'\''s.ogg'.
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

// The WAVE file to convert `name` to: its name with the extension .wav (or "-pcm.wav" after
// a name that already ends in .wav).
std::string wave_name(const std::string& name) {
    // Either kind of slash ends the directory part, on every platform.
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    // The dot must lie in the last part of the path and have at least one character before it
    // there. In "a.b/song" the dot is at 1 and the slash at 3, so there is no extension; in
    // "dir/.ogg" the dot at 4 is not past 3 + 1, so the whole name is kept as the stem.
    const bool has_extension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    std::string extension = has_extension ? name.substr(dot) : "";
    // Only the copy used for the comparison is put in lower case; the stem keeps its spelling.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The output must not be the input itself, which ffmpeg cannot convert in place. "song.ogg"
    // gives "song.wav", "Take.WAV" gives "Take-pcm.wav", and "song" without an extension gives
    // "song.wav".
    return extension == ".wav" ? stem + "-pcm.wav" : stem + ".wav";
}

// The value of the field {key} in the line of `problem` about the file `name`.
std::string field(const std::string& key, const ReadProblem& problem, const std::string& name) {
    if (key == "name") return name;
    if (key == "detail") return problem.detail;
    if (key == "declared") return std::to_string(problem.declared);
    if (key == "found") return std::to_string(problem.found);
    // Taken from the constant that usable_sample_rate compares with, so the line and the check
    // state the same limit.
    if (key == "lowest") return std::to_string(kLowestSampleRate);
    if (key == "pcm") return kPcmOnly;
    // The output name is derived from the raw name and quoted afterwards; quoting first would
    // leave the closing quote inside the extension. Outside Windows, "my song.ogg" gives: ffmpeg
    // -i 'my song.ogg' 'my song.wav'
    if (key == "convert") return "ffmpeg -i " + argument(name) + " " + argument(wave_name(name));
    // An unknown key comes back with its braces, so a misspelt field stays visible in the line.
    return "{" + key + "}";
}

// The line `text` with its fields filled in; the values are not searched for fields again.
std::string filled(const char* text, const ReadProblem& problem, const std::string& name) {
    std::string line;
    for (const char* p = text; *p != '\0'; ++p) {
        // Null for an ordinary character and also for an opening brace that is never closed; both
        // are copied as they stand.
        const char* end = *p == '{' ? std::strchr(p, '}') : nullptr;
        if (!end) {
            line += *p;
            continue;
        }
        // The key is what lies between the braces: for "{name}" p is on the opening brace and end
        // on the closing one, which gives "name".
        line += field(std::string(p + 1, end), problem, name);
        // Leaves p on the closing brace, which the loop's own step then passes. Without this the
        // letters of the key would be copied after its value.
        p = end;
    }
    // Applied after the fields are filled in, so that control characters in a file name or a
    // detail are replaced too.
    return printable(line);
}

// A null name asks for the unnamed text. The pointer keeps that apart from an empty name, which
// still gets the named text.
std::string worded(const ReadProblem& problem, const std::string* name) {
    // The fault is searched for, not used as an index, so the rows need not follow the order of
    // the enum; of two rows for one fault the first would count.
    for (const Wording& w : kWordings) {
        if (w.fault == problem.fault) {
            return name ? filled(w.named, problem, *name) : filled(w.unnamed, problem, "");
        }
    }
    // Reached for ReadFault::None, which has no row. A fault added to the enum without a row would
    // end here as well, and its report would have failed() true with an empty error().
    return "";
}

}  // namespace

std::string problem_line(const ReadProblem& problem) { return worded(problem, nullptr); }

std::string problem_line(const ReadProblem& problem, const std::string& name) {
    return worded(problem, &name);
}
