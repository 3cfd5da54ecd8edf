#include "run.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "INOUT.h"
#include "analysis.h"
#include "frame_clock.h"
#include "pages.h"
#include "progress_meter.h"
#include "settings.h"

namespace {

const char* const kAudioFile = "audio.wav";
const char* const kDataFile = "FFTDATA.rtf";

void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

// The closing message; returns the exit status.
int finish(bool ok) {
    print("\n Program Terminated  \n");
    print(ok ? " with no errors \n" : " with errors \n");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

int fail(const std::string& error_line) {
    print(error_line + "\n");
    return finish(false);
}

int run(char** args) {
    DataFile data(kDataFile);
    if (!fileout(data, 0.0, kStartFile)) return fail(data.error());

    const RunSettings settings = settings_from_arguments(args);
    print_COMS(static_cast<int>(settings.mode), settings.bins, static_cast<int>(settings.video),
               feedback_display(settings.Delay));

    WaveReader reader;
    if (!wavefilein(kAudioFile, reader)) return finish(false);

    const FrameClock clock{reader.format().sample_rate, settings.video};
    const std::uint64_t frames = clock.frames_in(reader.sample_frames());
    std::printf(" Frames = %" PRIu64 " \n", frames);
    if (!print_INFO(data, frames)) return fail(data.error());
    print(progress_notice());
    std::fflush(stdout);

    BandState bands;
    AnalysisResult result;
    bool analysed;
    {
        ProgressMeter meter;
        analysed = analyse_recording(
            reader, settings, data, bands, result,
            [&meter](std::uint64_t done, std::uint64_t total) { meter.update(done, total); });
    }
    if (!analysed) return fail(reader.failed() ? reader.error() : data.error());
    return finish(true);
}

}  // namespace

int korval_main(int argc, char** argv) {
    const int count = argc > 0 ? argc - 1 : 0;
    if (count == 4) return run(argv + 1);
    print(count == kHiddenPageCount ? hidden_page() : help_page(count));
    wait_for_input();
    return 0;
}
