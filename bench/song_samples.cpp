// The samples the program's reader delivers for one song (the mean of its channels on the
// 16-bit scale), as doubles on standard output, for song_samples.py to compare with ffmpeg.
// Built by song_samples.py against a build's libkorval_input.a and libkorval_console.a.
//   song_samples SONG > SAMPLES
#include <cstdio>
#include <vector>

#include "open_recording.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto reader = open_recording(open_file_source(argv[1]), argv[1], Inputs::Recordings);
    if (reader->failed()) {
        std::fprintf(stderr, "%s\n", reader->error().c_str());
        return 1;
    }
    std::vector<double> samples(reader->sample_frames());
    samples.resize(reader->read(samples.data(), samples.size()));
    std::fwrite(samples.data(), sizeof(double), samples.size(), stdout);
    return reader->failed() ? 1 : 0;
}
