#include "INOUT.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "console_text.h"
#include "stdin_source.h"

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

// Prints a console line, which may quote a name, adding the line end it lacks.
void print_line(const std::string& line) {
    put_console_text(line.c_str(), stdout);
    if (line.empty() || line.back() != '\n') std::fputs("\n", stdout);
}

}  // namespace

bool wavefilein(const char* name, std::unique_ptr<SampleReader>& reader, Inputs inputs) {
    const bool standard_input =
        inputs == Inputs::Recordings && std::strcmp(name, kStandardInputName) == 0;
    reader =
        open_recording(standard_input ? open_stdin_source() : open_file_source(name), name, inputs);
    if (!reader->warning().empty()) print_line(reader->warning());
    if (reader->failed()) print_line(reader->error());
    return !reader->failed();
}

bool fileout(DataFile& file, double value, int selector) {
    switch (selector) {
        case kStartFile: file.start(); break;
        case kNumber: {
            char text[kNumberTextSize + 1];
            const std::size_t length = write_number(value, text);
            text[length] = ' ';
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
