#include "run.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "INOUT.h"
#include "analysis.h"
#include "music_analysis.h"
#include "options.h"
#include "frame_clock.h"
#include "pages.h"
#include "progress_meter.h"
#include "settings.h"

namespace {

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

// From the opened recording on: frame count, header line, progress notice, the analysis.
int analyse(WaveReader& reader, const RunSettings& settings, const AnalysisOptions& options,
            DataFile& data, const std::string& notice) {
    const FrameClock clock = settings.clock(reader.format().sample_rate);
    const std::uint64_t frames = clock.frames_in(reader.sample_frames());
    std::printf(" Frames = %" PRIu64 " \n", frames);
    if (!print_INFO(data, frames)) return fail(data.error());
    print(notice);
    std::fflush(stdout);

    BandState bands;
    std::string error;
    bool analysed;
    {
        ProgressMeter meter;
        const ProgressFn progress = [&meter](std::uint64_t done, std::uint64_t total) {
            meter.update(done, total);
        };
        analysed = settings.levels == Levels::Music
                       ? analyse_music(reader, settings, data, bands, error, options, progress)
                       : analyse_recording(reader, settings, data, bands, error, options, progress);
    }
    if (!analysed) return fail(error);
    return finish(true);
}

// Four numbers alone: the data file is started before anything else.
int run(char** args, const AnalysisOptions& options) {
    DataFile data(kDefaultOutput);
    if (!fileout(data, 0.0, kStartFile)) return fail(data.error());

    const RunSettings settings = settings_from_arguments(args);
    print_COMS(static_cast<int>(settings.mode), settings.bins, static_cast<int>(settings.video),
               feedback_display(settings.Delay));

    WaveReader reader;
    if (!wavefilein(kDefaultInput, reader)) return finish(false);
    return analyse(reader, settings, options, data, progress_notice());
}

// With options: the recording is opened first, so a failure leaves the data file untouched.
int run_with_options(const CommandLine& line, const AnalysisOptions& analysis) {
    const Options& options = line.options;
    const RunSettings settings = settings_from_command_line(line);
    print_COMS(static_cast<int>(settings.mode), settings.bins, static_cast<int>(settings.video),
               feedback_display(settings.Delay));
    print(options_echo(options));

    std::unique_ptr<ByteSource> source = open_file_source(options.input);
    if (!source) return fail("Error: cannot open the input file " + options.input + ".");
    WaveReader reader;
    const bool opened = reader.open(std::move(source));
    if (!reader.warning().empty()) print(reader.warning() + "\n");
    if (!opened) return fail(reader.error());

    std::error_code ec;
    if (std::filesystem::equivalent(options.input, options.output, ec)) {
        return fail("Error: the output file " + options.output + " is the input file.");
    }
    DataFile data(options.output);
    if (!fileout(data, 0.0, kStartFile)) return fail(data.error());
    return analyse(reader, settings, analysis, data,
                   progress_notice(options.input, options.output));
}

// The thread cap from KORVAL_THREADS; false with the error line printed when it is malformed.
bool analysis_options(AnalysisOptions& options) {
    const char* const threads = std::getenv("KORVAL_THREADS");
    if (parse_thread_cap(threads, options.thread_cap)) return true;
    fail("Error: KORVAL_THREADS must be a whole number of threads from 1 up, not \"" +
         std::string(threads) + "\".");
    return false;
}

}  // namespace

int korval_main(int argc, char** argv) {
    const int count = argc > 0 ? argc - 1 : 0;
    const CommandLine line = parse_command_line(count, argv + 1);
    const bool runs = line.with_options ? !line.help && line.error.empty() : count == 4;
    AnalysisOptions analysis;
    if (runs && !analysis_options(analysis)) return 1;
    if (line.with_options && !line.help) {
        return line.error.empty() ? run_with_options(line, analysis) : fail(line.error);
    }
    if (!line.with_options && count == 4) return run(argv + 1, analysis);
    print(count == kHiddenPageCount && !line.with_options ? hidden_page() : help_page(count));
    wait_for_input();
    return 0;
}
