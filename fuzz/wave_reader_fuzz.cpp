// Fuzz target: any bytes through the WAVE reader, read to the end in changing chunk sizes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "invariant.h"
#include "wave_reader.h"

namespace {

// The compare takes at most as many characters as the text has, so a text shorter than the prefix,
// even an empty one, compares unequal and gives false.
bool begins(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The fixed texts of the reader that carry no "Error: " prefix.
bool fixed_text(const std::string& line) { return line == kCantOpenFileMessage; }

bool one_line(const std::string& line) { return line.find('\n') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The clock starts before the reader gets its bytes, so parsing the header counts too; an
    // input of 1000 bytes has 510 ms for everything.
    const TimeBound bound(size);
    WaveReader reader;
    const bool ok = reader.open(memory_source(std::vector<unsigned char>(data, data + size)));

    const std::string& warning = reader.warning();
    check(warning.empty() || begins(warning, "Warning: "), "warning text", warning);
    check(one_line(warning), "warning is one line", warning);
    if (!ok) {
        const std::string& error = reader.error();
        check(begins(error, "Error: ") || fixed_text(error), "error text", error);
        check(one_line(error), "error is one line", error);
        check(reader.failed(), "failed() after a refused open");
        check(warning.empty(), "no warning about a file that cannot be read", warning);
        // The same bytes are opened again with a name, which may change the wording of the error
        // but neither its fault nor its detail.
        WaveReader named;
        named.open(memory_source(std::vector<unsigned char>(data, data + size)), "fuzzed.wav");
        check(named.problem().fault == reader.problem().fault &&
                  named.problem().detail == reader.problem().detail,
              "the same problem with the file's name", named.error());
        bound.check_elapsed();
        return 0;
    }
    check(reader.error().empty(), "no error after a good open", reader.error());

    const WaveFormat& format = reader.format();
    check(format.channels > 0 && format.container_bytes > 0, "frame size");
    check(format.sample_rate >= 1000, "sample rate");
    // A header can claim more data than follows it, so the count is held against the input's real
    // size.
    check(reader.data_bytes() <= size, "data bytes bounded by the file",
          std::to_string(reader.data_bytes()));
    const std::uint64_t frames = reader.sample_frames();
    // A cut-off last frame must not be counted: 10 data bytes in frames of 4 allow at most 2
    // frames.
    check(frames * format.frame_bytes() <= reader.data_bytes(), "whole frames");

    // Chunk sizes from the input itself, so the fuzzer explores them too.
    static const std::size_t kChunks[] = {1, 1024, 3, 4096, 17, 65536, 2, 1000, 511};
    // One place more than the largest chunk, so that the guard for 65536 still lies inside the
    // vector.
    static std::vector<double> out(65536 + 1);
    std::uint64_t delivered = 0;
    // The input's length sets where the cycle of sizes begins: 10 bytes give 10 % 9 = 1, so the
    // first read asks for 1024.
    for (std::size_t step = size; delivered < frames; ++step) {
        const std::size_t want = kChunks[step % (sizeof kChunks / sizeof kChunks[0])];
        // Set anew before each read, because an earlier, larger chunk may have left a sample in
        // this place.
        out[want] = 12345.0;  // guard past the requested frames
        const std::size_t got = reader.read(out.data(), want);
        check(got <= want, "no more than asked");
        check(out[want] == 12345.0, "wrote past the requested frames");
        for (std::size_t i = 0; i < got; ++i) {
            check(std::isfinite(out[i]), "finite sample");
            // Integer samples stay below +32768, while a float clipped at positive full scale may
            // equal it.
            if (format.coding != SampleCoding::Float) {
                check(out[i] >= -32768.0 && out[i] < 32768.0, "integer sample on the 16-bit scale",
                      std::to_string(out[i]));
            } else {
                check(out[i] >= -32768.0 && out[i] <= 32768.0, "float sample clipped to full scale",
                      std::to_string(out[i]));
            }
        }
        delivered += got;
        // A short read ends the loop, which would otherwise spin on reads of 0; the checks below
        // then tell a failure from missing frames.
        if (got < want) break;
    }
    check(!reader.failed(), "a memory source never fails", reader.error());
    check(delivered == frames, "every frame delivered",
          std::to_string(delivered) + " of " + std::to_string(frames));
    check(reader.read(out.data(), 16) == 0, "nothing after the end");
    bound.check_elapsed();
    return 0;
}
