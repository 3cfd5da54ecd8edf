// How one fuzz input becomes a start of the program: the four arguments and audio.wav.
//
// Bytes 0-3 pick one argument each (low nibble: an entry of kArgumentTexts, 15 meaning the raw
// text); the high nibble of byte 3 makes audio.wav a FIFO without a writer (13), a directory
// (14) or leaves it out (15), that of byte 2 makes FFTDATA.rtf a FIFO without a reader (13), a
// directory (14) or a link to /dev/full (15); byte 4 is the raw text's length and the raw text
// follows; the rest is the file's content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace runinput {

// clang-format off
inline const char* const kArgumentTexts[15] = {
    "0", "1", "2", "3", "4", "9", "10", "-1", "+2", " \t3x", "2147483648", "-2147483649",
    "99999999999999999999999", "", "abc",
};
// clang-format on

enum class AudioFile { Written, Fifo, Directory, Missing };
enum class DataFile { Normal, Fifo, Directory, FullDisk };

struct RunInput {
    std::vector<std::string> args;  // the four arguments, without the program name
    AudioFile audio = AudioFile::Written;
    DataFile data = DataFile::Normal;
    std::vector<unsigned char> bytes;  // audio.wav's content when written
};

// False when the input is too short to say what to run.
inline bool decode(const std::uint8_t* data, std::size_t size, RunInput& in) {
    if (size < 5) return false;
    const std::size_t raw_length = data[4];
    if (size < 5 + raw_length) return false;
    // Like a C string: an argument ends at its first NUL.
    const std::string raw(std::string(reinterpret_cast<const char*>(data + 5), raw_length).c_str());
    // A file option may name only a file in the run's own folder.
    for (const char* option : {"--input=", "--output="}) {
        const std::size_t length = std::char_traits<char>::length(option);
        if (raw.compare(0, length, option) == 0 && raw.find('/') != std::string::npos) return false;
    }
    in.args.clear();
    for (int i = 0; i < 4; ++i) {
        const unsigned pick = data[i] & 0x0Fu;
        in.args.push_back(pick < 15 ? kArgumentTexts[pick] : raw);
    }
    const unsigned file_case = data[3] >> 4;
    in.audio = file_case == 13   ? AudioFile::Fifo
               : file_case == 14 ? AudioFile::Directory
               : file_case == 15 ? AudioFile::Missing
                                 : AudioFile::Written;
    const unsigned data_case = data[2] >> 4;
    in.data = data_case == 13   ? DataFile::Fifo
              : data_case == 14 ? DataFile::Directory
              : data_case == 15 ? DataFile::FullDisk
                                : DataFile::Normal;
    in.bytes.assign(data + 5 + raw_length, data + size);
    return true;
}

}  // namespace runinput
