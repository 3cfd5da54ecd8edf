/*
 * Prints the run's settings, opens the recording and writes the data file piece by piece.
 * wavefilein picks standard input or a file as the source, hands back the reader even when it
 * failed, and prints its warning or error line. For the data file, print_INFO writes the frame
 * count line, while fileout adds one piece per call and commits at each line end. Both return
 * false once the file has failed.
 */
#include "INOUT.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "console_text.h"
#include "open_failure.h"
#include "read_problem.h"
#include "run_console.h"
#include "stdin_source.h"

// A value without a case leaves its line out, whereas the F-back line is always there. The bins
// shown are 512 divided by bins_per_band, so 8 gives 64.
std::string settings_echo(int mode, int bins_per_band, int video, unsigned char fback) {
    std::string out = "\n KORVAL By Brevik \n";
    out += "\n";
    switch (mode) {
        case 0: out += " Mode   = Magnitude Squared \n"; break;
        case 1: out += " Mode   = Amplitude Scaled \n"; break;
        case 2: out += " Mode   = Decibels db\n"; break;
        default: break;
    }
    switch (bins_per_band) {
        case 8: out += " Bins   = 64 \n"; break;
        case 16: out += " Bins   = 32 \n"; break;
        case 32: out += " Bins   = 16 \n"; break;
        case 64: out += " Bins   = 8 \n"; break;
        default: break;
    }
    switch (video) {
        case 0: out += " Video  = PAL \n"; break;
        case 1: out += " Video  = NTSC \n"; break;
        default: break;
    }
    out += " F-back = " + std::to_string(static_cast<int>(fback)) + "\n";
    return out;
}

void print_COMS(int mode, int bins_per_band, int video, unsigned char fback) {
    std::fputs(settings_echo(mode, bins_per_band, video, fback).c_str(), stdout);
}

namespace {

// A console line, which may quote a name, with the line end it lacks.
std::string whole_line(const std::string& line) {
    // The test for empty comes first because back() needs at least one character; an empty line
    // becomes a bare line end.
    return line.empty() || line.back() != '\n' ? line + "\n" : line;
}

// The reader's error line; a file named by an option that cannot be opened gets the reason.
std::string error_line(const SampleReader& reader, const char* name, Inputs inputs) {
    // The fault is recognised by its text: only a line equal to the one for CannotOpen gets a
    // reason, put in before its final full stop. Standard input is left out, as its name is no
    // path to look up.
    const std::string line = reader.error();
    if (inputs != Inputs::Recordings || std::strcmp(name, kStandardInputName) == 0 ||
        line != problem_line(ReadProblem(ReadFault::CannotOpen), name) || line.back() != '.')
        return whole_line(line);
    return line.substr(0, line.size() - 1) + ": " + open_failure_reason(name) + ".\n";
}

}  // namespace

bool wavefilein(const char* name, std::unique_ptr<SampleReader>& reader, Inputs inputs,
                ChannelPick pick) {
    // Outside Inputs::Recordings this name has no special meaning and is opened as a file.
    const bool standard_input =
        inputs == Inputs::Recordings && std::strcmp(name, kStandardInputName) == 0;
    reader = open_recording(standard_input ? open_stdin_source() : open_file_source(name), name,
                            inputs, pick);
    if (!reader->warning().empty()) console_print(whole_line(reader->warning()));
    if (reader->failed()) error_print(error_line(*reader, name, inputs));
    return !reader->failed();
}

// An unknown selector adds nothing but still reports the file's state.
bool fileout(DataFile& file, double value, int selector) {
    switch (selector) {
        case kStartFile: file.start(); break;
        case kNumber: {
            // One place beyond the longest number, for the blank that follows it.
            char text[kNumberTextSize + 1];
            const std::size_t length = write_number(value, text);
            text[length] = ' ';
            // The text has no terminating NUL, so its length is passed along, blank included.
            file.add(std::string_view(text, length + 1));
            break;
        }
        case kTab: file.add("\t"); break;
        case kLineEnd:
            file.add("\n");
            file.commit();
            break;
        default: break;
    }
    return !file.failed();
}

bool print_INFO(DataFile& file, std::uint64_t frames) {
    file.add(" " + std::to_string(frames) + " \n");
    return file.commit();
}
