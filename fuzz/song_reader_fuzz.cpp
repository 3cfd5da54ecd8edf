// Fuzz target: any bytes as the input of a run with options, through the reader the first
// bytes choose (FFmpeg's libraries for anything but RIFF, RF64 and BW64 where the build has it):
// one error line naming the file (whichever reader refuses it), or samples on the 16-bit scale, as
// many as the reader counts, and seeks and copies that deliver the samples of the read through.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "invariant.h"
#include "open_recording.h"

namespace {

const char* const kName = "fuzzed.song";
constexpr std::uint64_t kFramesRead = 1 << 20;  // at most, so that the time stays bounded
constexpr std::size_t kWindow = 300;            // samples compared after a seek

bool begins(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool one_line(const std::string& line) { return line.find('\n') == std::string::npos; }

// Seeks reader to `at` and checks that the next samples are `expected`.
void check_seek(SampleReader& reader, std::uint64_t at, const std::vector<double>& expected,
                const char* what) {
    check(reader.seek_frame(at), what, reader.error());
    std::vector<double> again(expected.size() + 1);
    const std::size_t got = reader.read(again.data(), again.size());
    check(got >= expected.size(), what, "short read after the seek");
    check(std::equal(expected.begin(), expected.end(), again.begin()), what, "other samples");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TimeBound bound(size);
    const std::unique_ptr<SampleReader> reader = open_recording(
        memory_source(std::vector<unsigned char>(data, data + size)), kName, Inputs::Recordings);

    const std::string& warning = reader->warning();
    check(warning.empty() || begins(warning, "Warning: "), "warning text", warning);
    check(one_line(warning), "warning is one line", warning);
    if (reader->failed()) {
        const std::string& error = reader->error();
        check(begins(error, "Error: "), "error text", error);
        check(one_line(error), "error is one line", error);
        check(error.find(std::string("the input file ") + kName) != std::string::npos,
              "error names the file", error);
        check(warning.empty(), "no warning about a file that cannot be read", warning);
        bound.check_elapsed();
        return 0;
    }
    check(reader->sample_rate() >= 1000, "sample rate");

    const std::uint64_t frames = reader->sample_frames();
    const std::uint64_t wanted = std::min(frames, kFramesRead);
    const std::uint64_t mark = wanted / 3;  // where the seeks go back to
    std::vector<double> window;
    static const std::size_t kChunks[] = {1, 1024, 3, 4096, 17, 65536, 2, 1000, 511};
    static std::vector<double> out(65536 + 1);
    std::uint64_t delivered = 0;
    for (std::size_t step = size; delivered < wanted; ++step) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            kChunks[step % (sizeof kChunks / sizeof kChunks[0])], wanted - delivered));
        out[want] = 12345.0;  // guard past the requested frames
        const std::size_t got = reader->read(out.data(), want);
        check(got <= want, "no more than asked");
        check(out[want] == 12345.0, "wrote past the requested frames");
        for (std::size_t i = 0; i < got; ++i) {
            check(std::isfinite(out[i]) && out[i] >= -32768.0 && out[i] <= 32768.0,
                  "sample on the 16-bit scale", std::to_string(out[i]));
            const std::uint64_t frame = delivered + i;
            if (frame >= mark && frame < mark + kWindow) window.push_back(out[i]);
        }
        delivered += got;
        if (got < want) break;
    }
    check(!reader->failed(), "a memory source reads to the end", reader->error());
    check(delivered == wanted, "every frame delivered",
          std::to_string(delivered) + " of " + std::to_string(wanted));
    if (wanted == frames) check(reader->read(out.data(), 16) == 0, "nothing after the end");

    if (!window.empty()) {
        check_seek(*reader, mark, window, "seek back");
        const std::unique_ptr<SampleReader> copy = reader->clone();
        check(copy != nullptr, "a memory source gives a copy");
        check_seek(*copy, mark, window, "seek of a copy");
    }
    check(!reader->seek_frame(frames + 1), "no seek past the end");
    check(reader->failed() && begins(reader->error(), "Error: "), "a failed seek's error line");
    bound.check_elapsed();
    return 0;
}
