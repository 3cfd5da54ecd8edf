/*
 * Builds the help and version texts as strings and leaves the printing to the caller. The help
 * text is a constant template whose two markers are replaced by lines the caller passes in, while
 * the version text is put together from the build's version macro and two lists. No state is kept
 * between calls, so they may come in any order.
 */
#include "usage.h"

#ifndef KORVAL_VERSION
#error "KORVAL_VERSION names the program's version"
#endif

namespace {

// The fixed text; %OPTIONS and %NUMBERS stand for the lines made from the option table.
const char kUsage[] =
    "Usage: korval [OPTION]... [SCALE BANDS VIDEO FEEDBACK]\n"
    "Turn a recording into spectrum levels, one line of band levels per video frame,\n"
    "for animating objects and lights in time with music.\n"
    "\n"
    "The four numbers alone (korval 1 2 0 0) read audio.wav and write FFTDATA.rtf\n"
    "in the current folder; without options, any other count shows the historical\n"
    "help page. With options the numbers may be left out: music levels on the bands,\n"
    "timing and feedback of 1 2 0 0 (with the numbers or --scale, classic levels);\n"
    "a setting is given by its option or by the numbers, not both. A run with\n"
    "options prints its messages on standard error; --output=- sends the data file\n"
    "to standard output.\n"
    "\n"
    "%OPTIONS"
    "\n"
    "The four numbers (a number outside its range takes its default):\n"
    "%NUMBERS"
    "\n"
    "Examples:\n"
    "  korval 1 2 0 0\n"
    "      amplitude levels in 32 bands at PAL's 25 fps, audio.wav to FFTDATA.rtf\n"
    "  korval --levels=music --bands=16 --fps=24 --input=song.flac --output=song.rtf\n"
    "      16 bands of music levels at 24 fps (Blender's default rate)\n"
    "  korval --levels=music --format=csv --input=song.flac --output=song.csv\n"
    "      the same levels as CSV, for a spreadsheet, After Effects or TouchDesigner\n"
    "  korval --scale=amplitude --format=json --video=ntsc --feedback=5\n"
    "      classic levels at 29.97 fps, peaks held, as JSON in FFTDATA.json\n"
    "  korval --levels=music --fps=24 --input=song.flac --onsets=song.onsets\n"
    "      music levels at 24 fps, and the song's hits and tempo in song.onsets\n"
    "\n"
    "  korval --format=csv --input=song.wav --output=- | head -3\n"
    "      the first rows of music levels as CSV, on standard output\n"
    "\n"
    "Exit status: 0 when the run completes (or a text is shown), 1 when it fails,\n"
    "130, 143 or 129 when SIGINT, SIGTERM or SIGHUP stops it; a failure prints one\n"
    "line beginning \"Error: \". A malformed command line or a recording that\n"
    "cannot be read leaves the data file untouched.\n"
    "\n"
    "The manual: man korval (in the source tree: man -l docs/korval.1). The data\n"
    "file's forms, for script writers: docs/data-file.md (share/doc/korval).\n";

}  // namespace

// The macro has to expand to a C string; the build stops above when it is not defined.
const char* program_version() { return KORVAL_VERSION; }

// Both arguments should end with a line end of their own: the "\n" after each marker in the
// template then makes the blank line before the next heading.
std::string usage_text(const std::string& options, const std::string& numbers) {
    std::string text = kUsage;
    // 8 is the length of either marker, percent sign included. A marker missing from the template
    // would make find return npos and replace throw std::out_of_range.
    text.replace(text.find("%OPTIONS"), 8, options);
    // This search also runs over the options just inserted, so they must not contain this marker
    // themselves, or it would be filled there instead.
    text.replace(text.find("%NUMBERS"), 8, numbers);
    return text;
}

std::string version_text(const std::vector<std::string>& options,
                         const std::vector<std::string>& input_formats) {
    std::string text =
        std::string("korval ") + KORVAL_VERSION +
        "\n"
        "Licence: GPL-3.0-or-later, the GNU General Public License version 3 or later\n"
        "<https://www.gnu.org/licenses/gpl-3.0.html>.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n"
        "Options:";
    // The space goes before each item, so "--levels" and "--fps" give "Options: --levels --fps"
    // with nothing trailing, and an empty list leaves the bare label.
    for (const std::string& option : options) text += " " + option;
    text += "\nInputs:";
    for (const std::string& format : input_formats) text += " " + format;
    return text + "\n";
}
