// The onsets of a recording and its tempo: the onset strength (onset_novelty.h) computed by
// worker threads in chunks of hops, its peaks picked in order (onset_picker.h), each onset
// placed in the video frame that holds it, the tempo from the onsets (tempo.h). The result
// does not depend on the number of threads; memory use does not depend on the recording's
// length but for the list of onsets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame_clock.h"
#include "onset_picker.h"
#include "wave_reader.h"

struct Onset {
    std::uint64_t sample = 0;  // the sample frame where the onset lies
    std::uint64_t frame = 1;   // the video frame that holds it, counting from 1
    double seconds = 0.0;      // sample / sample rate
    double strength = 0.0;     // 0 .. 1, the strongest onset of the recording 1
};

struct OnsetReport {
    std::vector<Onset> onsets;  // in time order
    double tempo_bpm = 0.0;     // 0 when the recording has no beat to find
};

// The pass of its own: the sample of the onset found at `hop`, no later than the recording's
// last sample.
std::uint64_t onset_sample(std::uint64_t hop, std::uint32_t sample_rate, std::uint64_t samples);

// Where an onset lies in the window that finds it, from the window's first sample, for
// windows `step` samples apart: half a step before its centre (a window's bands rise most
// against the two windows before when the onset has reached its middle).
std::int64_t onset_offset(std::uint32_t window, double step);

// The report of the peaks of a run, in order: peak p's onset at sample_of(p.hop), its frame
// on `clock`, its strength against the strongest peak's; the tempo of the onsets.
OnsetReport onset_report(const std::vector<OnsetPeak>& peaks,
                         const std::function<std::uint64_t(std::uint64_t)>& sample_of,
                         const FrameClock& clock);

// Finds the onsets of the whole recording, on `threads` threads (at least 1; fewer when the
// recording cannot be opened again), `chunk_hops` hops per chunk of work. The first thread
// reads through `reader`, which ends anywhere. Returns false with the failure's console line
// in `error` when a read fails.
bool find_onsets(SampleReader& reader, const FrameClock& clock, unsigned threads,
                 std::uint32_t chunk_hops, OnsetReport& report, std::string& error);
