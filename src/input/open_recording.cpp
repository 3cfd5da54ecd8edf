/*
 * Chooses a reader for a byte source by its first four bytes and returns it opened, or returns one
 * that only carries a refusal. A request for WAVE alone or a null source goes straight to the WAVE
 * reader; then come the test for an empty file, the header test and last the compressed song. The
 * source moves into the reader chosen, so the tests on it have to come before that move. A failure
 * shows in the report of the returned reader, not as a null pointer.
 */
#include "open_recording.h"

#include <cstring>
#include <utility>

#include "wave_reader.h"
#if KORVAL_FFMPEG
#include "ffmpeg_decoder.h"
#include "ffmpeg_library.h"
#include "song_reader.h"
#endif

namespace {

// A recording that cannot be read: its problem alone.
class RefusedRecording : public SampleReader {
public:
    // The report is built with the name first, so that refuse words the line that names the file.
    RefusedRecording(const std::string& name, ReadFault fault) : report_(name) {
        report_.refuse({fault});
    }
    std::uint32_t sample_rate() const override { return 0; }
    std::uint64_t sample_frames() const override { return 0; }
    unsigned channels() const override { return 0; }
    const ReadReport& report() const override { return report_; }
    bool seek_frame(std::uint64_t) override { return false; }
    std::unique_ptr<SampleReader> clone() const override { return nullptr; }

private:
    std::size_t deliver(double*, std::size_t) override { return 0; }

    ReadReport report_;
};

// Fewer than four bytes match nothing, so a file of three bytes is not taken for WAVE.
bool wave_header(const unsigned char* head, std::size_t size) {
    if (size < 4) return false;
    for (const char* id : {"RIFF", "RF64", "BW64"}) {
        if (std::memcmp(head, id, 4) == 0) return true;
    }
    return false;
}

// The WAVE reader, with the fixed texts for Inputs::Wave, else lines that name the file.
std::unique_ptr<SampleReader> wave_reader(std::unique_ptr<ByteSource> source,
                                          const std::string& name, Inputs inputs,
                                          ChannelPick pick) {
    auto wave = std::make_unique<WaveReader>();
    // The pick has to be set before open, as SampleReader asks.
    wave->pick_channels(pick);
    if (inputs == Inputs::Wave) {
        wave->open(std::move(source));
    } else {
        wave->open(std::move(source), name);
    }
    return wave;
}

}  // namespace

bool reads_compressed_recordings() { return KORVAL_FFMPEG != 0; }

std::uint64_t song_decodings() {
#if KORVAL_FFMPEG
    return ffmpeg_decodings();
#else
    return 0;
#endif
}

std::vector<std::string> recording_formats() {
    std::vector<std::string> formats = {"wav"};
#if KORVAL_FFMPEG
    // The library is tested at run time, so a build with FFmpeg can still list "wav" alone.
    if (ffmpeg_library()) {
        for (const std::string& name : ffmpeg_formats()) formats.push_back(name);
    }
#endif
    return formats;
}

std::unique_ptr<SampleReader> open_recording(std::unique_ptr<ByteSource> source,
                                             const std::string& name, Inputs inputs,
                                             ChannelPick pick) {
    // The null source has to leave here, since the next test dereferences it.
    if (inputs == Inputs::Wave || !source) {
        return wave_reader(std::move(source), name, inputs, pick);
    }
    // A size of 0 from a source that has failed does not count as an empty file; it goes on to the
    // failed() test below.
    if (source->size() == 0 && !source->failed()) {
        return std::make_unique<RefusedRecording>(name, ReadFault::Empty);
    }
    unsigned char head[4] = {};
    // When the seek fails, got is 0 and the header test cannot match.
    const std::size_t got = source->seek(0) ? source->read(head, sizeof head) : 0;
    if (wave_header(head, got) || source->failed()) {
        return wave_reader(std::move(source), name, inputs, pick);
    }
#if KORVAL_FFMPEG
    auto song = std::make_unique<SongReader>();
    song->pick_channels(pick);
    song->open(std::move(source), name);
    return song;
#else
    return std::make_unique<RefusedRecording>(name, ReadFault::WaveOnly);
#endif
}
