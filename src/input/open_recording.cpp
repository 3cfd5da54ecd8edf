#include "open_recording.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "console_text.h"
#include "wave_reader.h"
#if KORVAL_SNDFILE
#include "sndfile_reader.h"
#endif

namespace {

// A recording that cannot be read: its error line alone.
class RefusedRecording : public SampleReader {
public:
    explicit RefusedRecording(std::string line) : error_(printable(std::move(line))) {}
    std::uint32_t sample_rate() const override { return 0; }
    std::uint64_t sample_frames() const override { return 0; }
    const std::string& warning() const override { return warning_; }
    const std::string& error() const override { return error_; }
    std::size_t read(double*, std::size_t) override { return 0; }
    std::size_t skip(std::size_t) override { return 0; }
    bool seek_frame(std::uint64_t) override { return false; }
    std::unique_ptr<SampleReader> clone() const override { return nullptr; }

private:
    std::string warning_;
    std::string error_;
};

bool wave_header(const unsigned char* head, std::size_t size) {
    if (size < 4) return false;
    for (const char* id : {"RIFF", "RF64", "BW64"}) {
        if (std::memcmp(head, id, 4) == 0) return true;
    }
    return false;
}

// A file name as a command line argument, quoted where the shell would change it.
std::string argument(const std::string& name) {
    const std::string path = !name.empty() && name[0] == '-' ? "./" + name : name;
    bool plain = !path.empty();
    for (const unsigned char c : path) {
        if (!std::isalnum(c) && !std::strchr("._/+,:@%=-", c)) plain = false;
    }
    if (plain) return path;
#ifdef _WIN32
    return "\"" + path + "\"";
#else
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

// The WAVE file to convert `name` to: its name with the extension .wav (or "-pcm.wav" after
// a name that already ends in .wav).
std::string wave_name(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    const bool has_extension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    std::string extension = has_extension ? name.substr(dot) : "";
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".wav" ? stem + "-pcm.wav" : stem + ".wav";
}

}  // namespace

std::string wave_only_line(const std::string& name) {
    return printable("Error: the input file " + name +
                     " is not a WAVE file, and this build reads WAVE files only; convert it "
                     "first, e.g. ffmpeg -i " +
                     argument(name) + " " + argument(wave_name(name)));
}

bool reads_compressed_recordings() { return KORVAL_SNDFILE != 0; }

std::unique_ptr<SampleReader> open_recording(std::unique_ptr<ByteSource> source,
                                             const std::string& name, Inputs inputs) {
    if (inputs == Inputs::Wave || !source) {
        auto wave = std::make_unique<WaveReader>();
        wave->open(std::move(source));
        return wave;
    }
    if (source->size() == 0 && !source->failed()) {
        return std::make_unique<RefusedRecording>("Error: the input file " + name + " is empty.");
    }
    unsigned char head[4] = {};
    const std::size_t got = source->seek(0) ? source->read(head, sizeof head) : 0;
    if (wave_header(head, got) || source->failed()) {
        auto wave = std::make_unique<WaveReader>();
        wave->open(std::move(source));
        return wave;
    }
#if KORVAL_SNDFILE
    auto song = std::make_unique<SndfileReader>();
    song->open(std::move(source), name);
    return song;
#else
    return std::make_unique<RefusedRecording>(wave_only_line(name));
#endif
}
