#include "run.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "INOUT.h"
#include "classic_analysis.h"
#include "console_text.h"
#include "music_analysis.h"
#include "onset_file.h"
#include "onset_novelty.h"
#include "onsets.h"
#include "options.h"
#include "frame_clock.h"
#include "interruption.h"
#include "pages.h"
#include "progress_meter.h"
#include "record_formats.h"
#include "records.h"
#include "records_head.h"
#include "sample_reader.h"
#include "settings.h"
#include "shifted_reader.h"
#include "staged_output.h"
#include "usage.h"
#include "utf16_text.h"

namespace {

constexpr std::uint32_t kOnsetChunkHops = 4096;  // about 24 s at 44.1 kHz

// The reason standard output first failed, 0 while every write went through.
int console_error = 0;

// Called right after console output: keeps the reason of the first failure.
void note_console() {
    if (console_error == 0 && std::ferror(stdout)) console_error = errno != 0 ? errno : EIO;
}

// Fixed texts are printed without building a string, so they still work when memory is out.
void print(const char* text) {
    put_console_text(text, stdout);
    note_console();
}
void print(const std::string& text) { print(text.c_str()); }

void flush_console() {
    std::fflush(stdout);
    note_console();
}

// The closing message; returns the exit status.
int finish(bool ok) {
    print("\n Program Terminated  \n");
    print(ok ? " with no errors \n" : " with errors \n");
    flush_console();
    return ok ? 0 : 1;
}

// An error line stays one line whatever the option or file name it quotes holds.
int fail(const std::string& error_line) {
    print(printable(error_line) + "\n");
    return finish(false);
}

std::string output_is_input(const std::string& output) {
    return "Error: the output file " + output + " is the input file.";
}

// The data file's first lines after the start: the header line, the CSV header row, or the
// JSON object's description of the run.
bool write_head(DataFile& data, RecordFormat format, const RunSettings& settings,
                std::uint32_t sample_rate, std::uint64_t frames) {
    switch (format) {
        case RecordFormat::Csv: data.add(csv_header(settings.band_count())); break;
        case RecordFormat::Json:
            data.add(json_head(records_head(settings, sample_rate, frames, program_version())));
            break;
        case RecordFormat::Text: return print_INFO(data, frames);
    }
    return data.commit();
}

// The frame rate of the run as the onset file names it.
std::string onset_fps(const RunSettings& settings) {
    if (settings.fps.given()) return frame_rate_text(settings.fps);
    return settings.video == VideoTiming::Ntsc ? "29.97" : "25";
}

// The onsets of a run: a pass of their own over the whole recording, whatever the levels.
bool find_run_onsets(SampleReader& reader, const RunSettings& settings,
                     const AnalysisOptions& options, OnsetReport& report, std::string& error) {
    const FrameClock clock = settings.clock(reader.sample_rate());
    const std::uint64_t hops = onset_hops(reader.sample_frames(), reader.sample_rate());
    // A hop's transform is half the size of a record's.
    const unsigned threads = analysis_threads(options, hops / 2);
    return find_onsets(reader, clock, threads, kOnsetChunkHops, report, error);
}

// Where a run with options writes besides the text data file.
struct RunOutputs {
    RecordFormat format = RecordFormat::Text;
    StagedOutput* staged = nullptr;  // JSON: moved onto its target once whole
    OnsetFile* onsets = nullptr;     // the onset file, when the run writes one
    OnsetFile* beats = nullptr;      // the beat file, when the run writes one
};

// The onsets, when the run writes them, and the end of a JSON document; then the staged
// files move onto their targets.
bool finish_outputs(SampleReader& reader, const RunSettings& settings,
                    const AnalysisOptions& options, DataFile& data, const RunOutputs& outputs,
                    OnsetReport& report, std::string& error) {
    const bool onsets = outputs.onsets != nullptr, beats = outputs.beats != nullptr;
    if ((onsets || beats) && !find_run_onsets(reader, settings, options, report, error)) {
        return false;
    }
    if (outputs.format == RecordFormat::Json) {
        data.add(json_tail(onsets || beats ? onset_json_members(report, onsets, beats) : ""));
        if (!data.commit()) {
            error = data.error();
            return false;
        }
    }
    if (outputs.onsets != nullptr &&
        !outputs.onsets->finish(onset_file_text(report, onset_fps(settings)))) {
        error = outputs.onsets->error();
        return false;
    }
    if (beats && !outputs.beats->finish(beat_file_text(report, onset_fps(settings)))) {
        error = outputs.beats->error();
        return false;
    }
    return outputs.staged == nullptr || outputs.staged->publish(data, error);
}

// From the opened recording on: frame count, header, progress notice, the analysis, then
// what the run writes besides.
int analyse(SampleReader& reader, const RunSettings& settings, AnalysisOptions options,
            DataFile& data, const std::string& notice, const RunOutputs& outputs = {}) {
    const RecordFormat format = outputs.format;
    const std::uint32_t sample_rate = reader.sample_rate();
    const FrameClock clock = settings.clock(sample_rate);
    const std::uint64_t frames = clock.frames_in(reader.sample_frames());
    std::printf(" Frames = %" PRIu64 " \n", frames);
    note_console();
    if (!write_head(data, format, settings, sample_rate, frames)) return fail(data.error());
    print(notice);
    flush_console();

    const FrameRate rate = clock.rate();
    const RecordRows rows(format, rate.num, rate.den);
    if (format != RecordFormat::Text) options.rows = &rows;
    BandState bands;
    std::string error;
    OnsetReport report;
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
    if (!finish_outputs(reader, settings, options, data, outputs, report, error)) {
        return fail(error);
    }
    return finish(true);
}

// The classic lines of the settings echo.
void echo_settings(const RunSettings& settings) {
    print_COMS(static_cast<int>(settings.mode), settings.bins, static_cast<int>(settings.video),
               feedback_display(settings.Delay));
    note_console();
}

// Four numbers alone: the data file is started before anything else.
int run(const CommandLine& line, const AnalysisOptions& options) {
    // A data file that is the recording (a link to it) would be emptied before it is read.
    std::error_code ec;
    if (std::filesystem::equivalent(file_path(kDefaultInput), file_path(kDefaultOutput), ec)) {
        return fail(output_is_input(kDefaultOutput));
    }
    DataFile data(kDefaultOutput);
    if (!fileout(data, 0.0, kStartFile)) return fail(data.error());

    const RunSettings settings = settings_from_arguments(line.numbers.data());
    echo_settings(settings);

    std::unique_ptr<SampleReader> reader;
    const bool loaded = wavefilein(kDefaultInput, reader);
    note_console();
    if (!loaded) return finish(false);
    return analyse(*reader, settings, options, data, progress_notice());
}

// Whether two names lead to the same file, or would once the file exists.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(file_path(a), file_path(b), ec)) return true;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(file_path(a), ec);
    if (ec) return false;
    const std::filesystem::path pb = std::filesystem::weakly_canonical(file_path(b), ec);
    return !ec && pa == pb;
}

// The error line of a beat file that is the input, the data file or the onset file, else "".
std::string beat_file_problem(const Options& options) {
    const std::string name = "Error: the beat file " + options.beats;
    if (same_file(options.beats, options.input)) return name + " is the input file.";
    if (same_file(options.beats, options.output)) return name + " is the output file.";
    if (!options.onsets.empty() && same_file(options.beats, options.onsets))
        return name + " is the onset file.";
    return "";
}

// The error line of a skip that leaves no sample frame of a recording that has some, else "".
std::string skip_problem(const Options& options, const SampleReader& reader) {
    const std::uint64_t frames = reader.sample_frames();
    if (options.skip <= 0 || frames == 0 || static_cast<std::uint64_t>(options.skip) < frames) {
        return "";
    }
    return "Error: --skip=" + std::to_string(options.skip) + " leaves nothing of the input file " +
           options.input + " (" + std::to_string(frames) +
           (frames == 1 ? " sample frame)." : " sample frames).");
}

// With options: the recording is opened first, so a failure leaves the data file untouched.
int run_with_options(const CommandLine& line, const AnalysisOptions& analysis) {
    const Options& options = line.options;
    const RunSettings settings = settings_from_command_line(line);
    echo_settings(settings);
    // The names are shown with their control characters masked, as in the error lines.
    Options shown = options;
    shown.input = printable(options.input);
    shown.output = printable(options.output);
    print(options_echo(shown));

    std::unique_ptr<SampleReader> reader;
    const std::string cannot_open =
        printable("Error: cannot open the input file " + options.input + ".");
    const bool opened =
        wavefilein(options.input.c_str(), reader, cannot_open.c_str(), Inputs::Recordings);
    note_console();
    if (!opened) return finish(false);
    if (options.skip != 0) {
        const std::string why = skip_problem(options, *reader);
        if (!why.empty()) return fail(why);
        reader = std::make_unique<ShiftedReader>(std::move(reader), options.skip);
        if (reader->failed()) return fail(reader->error());
    }

    // JSON is written beside its target and moved onto it once whole.
    std::optional<StagedOutput> staged;
    if (options.format == RecordFormat::Json) staged.emplace(options.output);
    const std::string path = staged ? staged->path() : options.output;
    for (const std::string& name : {options.output, path}) {
        std::error_code ec;
        if (std::filesystem::equivalent(file_path(options.input), file_path(name), ec)) {
            return fail(output_is_input(name));
        }
    }
    OnsetFile onsets(options.onsets);
    if (!options.onsets.empty()) {
        if (same_file(options.onsets, options.input))
            return fail("Error: the onset file " + options.onsets + " is the input file.");
        if (same_file(options.onsets, options.output))
            return fail("Error: the onset file " + options.onsets + " is the output file.");
        if (!onsets.start()) return fail(onsets.error());
    }
    OnsetFile beats(options.beats, "beat file");
    if (!options.beats.empty()) {
        const std::string why = beat_file_problem(options);
        if (!why.empty()) return fail(why);
        if (!beats.start()) return fail(beats.error());
    }
    DataFile data(path);
    // CSV and JSON begin with their own first line, not the text form's empty one.
    const bool started =
        options.format == RecordFormat::Text ? fileout(data, 0.0, kStartFile) : data.start("");
    if (!started) return fail(data.error());
    if (staged) staged->taken();
    RunOutputs outputs;
    outputs.format = options.format;
    outputs.staged = staged ? &*staged : nullptr;
    outputs.onsets = options.onsets.empty() ? nullptr : &onsets;
    outputs.beats = options.beats.empty() ? nullptr : &beats;
    return analyse(*reader, settings, analysis, data, progress_notice(shown.input, shown.output),
                   outputs);
}

// The thread cap from KORVAL_THREADS; false with the error line printed when it is malformed.
bool analysis_options_from_environment(AnalysisOptions& options) {
    const char* const threads = std::getenv("KORVAL_THREADS");
    if (parse_thread_cap(threads, options.thread_cap)) return true;
    fail("Error: KORVAL_THREADS must be a whole number of threads from 1 up, not \"" +
         std::string(threads) + "\".");
    return false;
}

const char* const kOutOfMemory = "Error: out of memory.\n";

// Memory set aside for a start and given back when an allocation fails (in any thread), so
// there is room to throw std::bad_alloc and to print the error line.
std::atomic<void*> reserve{nullptr};
constexpr std::size_t kReserveBytes = 64 * 1024;

void release_reserve() { std::free(reserve.exchange(nullptr)); }

void release_reserve_and_throw() {
    release_reserve();
    throw std::bad_alloc();
}

// A run: the options from the environment, then a_run with them. A run that runs out of
// memory ends like any failed run; the data file keeps its whole lines.
template <typename Run>
int start_run(const Run& a_run) {
    AnalysisOptions analysis;
    if (!analysis_options_from_environment(analysis)) return 1;
    catch_interruptions();
    try {
        return a_run(analysis);
    } catch (const std::bad_alloc&) {
        release_reserve();
        print(kOutOfMemory);
        return finish(false);
    }
}

// A page and the wait for input.
template <typename Page>
int show_page(const Page& page_text) {
    try {
        print(page_text());
    } catch (const std::bad_alloc&) {
        print(kOutOfMemory);
        return 1;
    }
    // The page reaches the console before the wait, which may change errno.
    flush_console();
    wait_for_input();
    note_console();
    return 0;
}

// Standard output that could not be written (a closed pipe, a full disk) does not stop a run,
// but ends it with status 1 and one line on standard error.
int console_checked(int status) {
    flush_console();
    if (console_error == 0) return status;
    std::fprintf(stderr, "korval: standard output: %s\n", std::strerror(console_error));
    return 1;
}

int start(int count, const char* const* args) {
    const CommandLine line = parse_command_line(count, args);
    switch (line.start) {
        case Start::ClassicRun:
            return start_run([&](const AnalysisOptions& analysis) { return run(line, analysis); });
        case Start::RunWithOptions:
            return start_run(
                [&](const AnalysisOptions& analysis) { return run_with_options(line, analysis); });
        case Start::Error: return fail(line.error);
        case Start::Usage: print(usage_text()); return 0;
        case Start::Version: print(version_text()); return 0;
        case Start::HiddenPage: return show_page(hidden_page);
        case Start::HelpPage: break;
    }
    return show_page([count] { return help_page(count); });
}

}  // namespace

int korval_main(int argc, char** argv) {
    console_error = 0;
    note_interruption(0);
    std::clearerr(stdout);
    void* const set_aside = std::malloc(kReserveBytes);
    if (!set_aside) {
        print(kOutOfMemory);
        return console_checked(finish(false));
    }
    std::free(reserve.exchange(set_aside));
    const std::new_handler previous = std::set_new_handler(release_reserve_and_throw);
    const int count = argc > 0 ? argc - 1 : 0;
    int status;
    try {
        status = start(count, argv + 1);
    } catch (const std::bad_alloc&) {
        // Reading the command line ran out of memory.
        release_reserve();
        print(kOutOfMemory);
        status = 1;
    }
    std::set_new_handler(previous);
    release_reserve();
    // A run cut short by a signal ends with the status the signal gives.
    if (status != 0 && interruption() != 0) status = interruption_status(interruption());
    return console_checked(status);
}
