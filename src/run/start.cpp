#include "start.h"

#include <cstdlib>
#include <new>
#include <string>

#include "interruption.h"
#include "memory_reserve.h"
#include "options.h"
#include "pages.h"
#include "records.h"
#include "run.h"
#include "run_console.h"
#include "run_plan.h"
#include "options_help.h"

namespace {

// The thread cap from KORVAL_THREADS; false with the error line printed when it is malformed.
bool analysis_options_from_environment(AnalysisOptions& options) {
    const char* const threads = std::getenv("KORVAL_THREADS");
    if (parse_thread_cap(threads, options.thread_cap)) return true;
    fail_run("Error: KORVAL_THREADS must be a whole number of threads from 1 up, not \"" +
             std::string(threads) + "\".");
    return false;
}

// A run: the options from the environment, then the plan's run. A run that runs out of
// memory ends like any failed run; the data file keeps its whole lines.
template <typename Plan>
int start_run(const Plan& make_plan) {
    AnalysisOptions analysis;
    if (!analysis_options_from_environment(analysis)) return 1;
    catch_interruptions();
    try {
        return run(make_plan(), analysis);
    } catch (const std::bad_alloc&) {
        release_reserve();
        error_print(kOutOfMemory);
        return finish_run(false);
    }
}

// A page and the wait for input.
template <typename Page>
int show_page(const Page& page_text) {
    try {
        console_print(page_text());
    } catch (const std::bad_alloc&) {
        console_print(kOutOfMemory);
        return 1;
    }
    // The page reaches the console before the wait, which may change errno.
    flush_console();
    wait_for_input();
    note_console();
    return 0;
}

// A start with options keeps standard output for the data file.
void choose_messages(const CommandLine& line) {
    if (line.start == Start::RunWithOptions)
        set_messages(line.settings.quiet ? Messages::Quiet : Messages::Options);
    else if (line.start == Start::Error)
        set_messages(Messages::Options);
}

int start(int count, const char* const* args) {
    const CommandLine line = parse_command_line(count, args);
    choose_messages(line);
    switch (line.start) {
        case Start::ClassicRun: return start_run([&] { return classic_plan(line); });
        case Start::RunWithOptions: return start_run([&] { return options_plan(line); });
        case Start::Error: return fail_run(line.error);
        case Start::Usage: console_print(help_text()); return 0;
        case Start::Version: console_print(version_lines()); return 0;
        case Start::HiddenPage: return show_page(hidden_page);
        case Start::HelpPage: break;
    }
    return show_page([count] { return help_page(count); });
}

}  // namespace

int korval_main(int argc, char** argv) {
    reset_console();
    note_interruption(0);
    int status;
    {
        const MemoryReserve reserve;
        if (!reserve.held()) {
            error_print(kOutOfMemory);
            return console_checked(finish_run(false));
        }
        const int count = argc > 0 ? argc - 1 : 0;
        try {
            status = start(count, argv + 1);
        } catch (const std::bad_alloc&) {
            // Reading the command line ran out of memory.
            release_reserve();
            error_print(kOutOfMemory);
            status = 1;
        }
    }
    // A run cut short by a signal ends with the status the signal gives.
    if (status != 0 && interruption() != 0) status = interruption_status(interruption());
    return console_checked(status);
}
