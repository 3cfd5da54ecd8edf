// What a run is to do, decided from the command line before anything is opened.
#pragma once

#include <cstdint>
#include <string>

#include "open_recording.h"
#include "options.h"
#include "run_outputs.h"
#include "settings.h"

struct RunPlan {
    RunSettings settings;
    // The classic run starts its data file before it opens the recording; a run with
    // options opens the recording first, so that one that cannot be read leaves every file
    // as it was.
    bool outputs_first = false;
    // The four numbers alone: the classic echo and closing message on standard output.
    bool classic = false;
    Inputs inputs = Inputs::Wave;
    std::string options_echo;  // the echo of a run with options (run_echo)
    std::string notice;        // the progress notice, once the head is written
};

// Four numbers alone: a WAVE recording in audio.wav, the text data file FFTDATA.rtf.
RunPlan classic_plan(const CommandLine& line);
// Options, then four numbers or none.
RunPlan options_plan(const CommandLine& line);
