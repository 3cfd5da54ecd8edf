// The recording of a run: the settings echo, then the recording opened (and shifted by the
// skip).
#pragma once

#include <memory>
#include <string>

#include "run_plan.h"
#include "sample_reader.h"

// Prints the settings echo and opens the recording. False when it cannot be opened, with
// `error` empty when the reader's line is printed already, else the line to print.
bool open_run_input(const RunPlan& plan, std::unique_ptr<SampleReader>& reader, std::string& error);
