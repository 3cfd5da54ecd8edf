// The order of a run: open the recording and start the outputs (in the order the plan
// decides), write the head, analyse, publish the outputs.
#pragma once

#include "records.h"
#include "run_plan.h"

// Returns the exit status: 0 for a completed run, 1 for a failed one (its line printed).
int run(const RunPlan& plan, const AnalysisOptions& analysis);
