// The analysis of a run: the record lines into the data file in its format, by the music loop
// or the classic loop, under a progress meter; the onsets when the run writes them, from the
// samples the records' reads pass (one thread, or a song decoded in order) or by a pass of
// their own (beside the records when the run may take every core, else after them).
#pragma once

#include <string>

#include "onsets.h"
#include "records.h"
#include "run_outputs.h"
#include "sample_reader.h"
#include "settings.h"

// Returns false with the failure's console line in `error`.
bool analyse_run(SampleReader& reader, const RunSettings& settings, AnalysisOptions options,
                 RunOutputs& outputs, OnsetReport& report, std::string& error);
