#include "usage.h"

#ifndef KORVAL_VERSION
#error "KORVAL_VERSION names the program's version"
#endif

namespace {

const char kUsage[] =
    "Usage: korval [OPTION]... [SCALE BANDS VIDEO FEEDBACK]\n"
    "Turn a recording into spectrum levels, one line of band levels per video frame,\n"
    "for animating objects and lights in time with music.\n"
    "\n"
    "The four numbers alone (korval 1 2 0 0) read audio.wav and write FFTDATA.rtf\n"
    "in the current folder; without options, any other count shows the historical\n"
    "help page. With options the numbers may be left out (the defaults are those of\n"
    "1 2 0 0); a setting is given by its option or by the numbers, not both.\n"
    "\n"
    "Settings:\n"
    "      --levels=classic|music  classic: the spectrum on the scale of --scale;\n"
    "                              music: windowed transforms, log-spaced bands from\n"
    "                              40 Hz to 16 kHz, -72 dB .. 0 dBFS on 0 .. 255\n"
    "                              (default: classic)\n"
    "      --scale=squared|amplitude|decibels, or 0|1|2\n"
    "                              the classic levels' scale (default: amplitude)\n"
    "      --bands=8|16|32|64      the number of bands (default: 32)\n"
    "      --video=pal|ntsc, or 0|1\n"
    "                              PAL 25 or NTSC 29.97 frames per second\n"
    "                              (default: pal)\n"
    "      --fps=RATE              any frame rate from 1 to 1000 frames per second:\n"
    "                              24, 23.976, 30000/1001 ...; in place of --video\n"
    "      --feedback=0..9|off     bands hold their peaks and fall per frame by 0.1,\n"
    "                              0.5, 1, 2, 4.5, 6, 8, 15 or 45 (1 to 9); 0 or off:\n"
    "                              no feedback (default: 0)\n"
    "Files:\n"
    "      --input=FILE            the recording to read (default: audio.wav)\n"
    "      --skip=SAMPLES          start the analysis SAMPLES sample frames into the\n"
    "                              recording, as a player drops an MP3's encoder\n"
    "                              delay or an Opus pre-skip; negative: that many\n"
    "                              frames of silence first; frame 1 starts there\n"
    "                              (default: 0)\n"
    "      --output=FILE           the data file to write (default: FFTDATA.rtf,\n"
    "                              FFTDATA.csv or FFTDATA.json by --format)\n"
    "      --format=text|csv|json  text: the classic data file; csv: a header row,\n"
    "                              then frame,time_s,band_1,...; json: one object,\n"
    "                              the run's description and its records\n"
    "                              (default: text)\n"
    "      --onsets=FILE           also write every onset (FRAME SECONDS STRENGTH)\n"
    "                              and the tempo to FILE; with --format=json the\n"
    "                              document carries them too (default: none)\n"
    "      --beats=FILE            also write every beat (FRAME SECONDS BAR BEAT),\n"
    "                              the tempo and the meter to FILE; with\n"
    "                              --format=json the document carries them too\n"
    "                              (default: none)\n"
    "Other:\n"
    "      --help                  show this help and exit\n"
    "      --version               show the version and the licence and exit\n"
    "      --                      end of the options (numbers may follow)\n"
    "\n"
    "The four numbers (a number outside its range takes its default):\n"
    "  SCALE     0 magnitude squared, 1 amplitude scaled, 2 decibels      (default 1)\n"
    "  BANDS     0 = 8, 1 = 16, 2 = 32, 3 = 64 bands                      (default 2)\n"
    "  VIDEO     0 PAL (25 fps), 1 NTSC (29.97 fps)                       (default 0)\n"
    "  FEEDBACK  0 off; 1 to 9 fall per frame 0.1 .. 45, as --feedback    (default 0)\n"
    "\n"
    "Examples:\n"
    "  korval 1 2 0 0\n"
    "      amplitude levels in 32 bands at PAL's 25 fps, audio.wav to FFTDATA.rtf\n"
    "  korval --levels=music --bands=16 --fps=24 --input=song.flac --output=song.rtf\n"
    "      16 bands of music levels at 24 fps (Blender's default rate)\n"
    "  korval --levels=music --format=csv --input=song.flac --output=song.csv\n"
    "      the same levels as CSV, for a spreadsheet, After Effects or TouchDesigner\n"
    "  korval --format=json --video=ntsc --feedback=5\n"
    "      classic levels at 29.97 fps, peaks held, as JSON in FFTDATA.json\n"
    "  korval --levels=music --fps=24 --input=song.flac --onsets=song.onsets\n"
    "      music levels at 24 fps, and the song's hits and tempo in song.onsets\n"
    "\n"
    "Exit status: 0 when the run completes (or a text is shown), 1 when it fails,\n"
    "130, 143 or 129 when SIGINT, SIGTERM or SIGHUP stops it; a failure prints one\n"
    "line beginning \"Error: \". A malformed command line or a recording that\n"
    "cannot be read leaves the data file untouched.\n"
    "\n"
    "The manual: man korval (in the source tree: man -l docs/korval.1). The data\n"
    "file's forms, for script writers: docs/data-file.md (share/doc/korval).\n";

}  // namespace

const char* program_version() { return KORVAL_VERSION; }

std::string usage_text() { return kUsage; }

std::string version_text() {
    return std::string("korval ") + KORVAL_VERSION +
           "\n"
           "Licence: GPL-3.0-or-later, the GNU General Public License version 3 or later\n"
           "<https://www.gnu.org/licenses/gpl-3.0.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
