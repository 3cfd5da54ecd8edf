// The music analysis loop: one windowed transform per video frame, centred on the frame.
#pragma once

#include "analysis.h"

// Writes one record line per video frame of the recording (the header's frame count): the
// music levels of the kMusicWindow samples centred on the middle of the frame, zeros
// outside the recording. Memory use does not depend on the recording's length.
// Returns false when a read or a write fails; the reader or the file then holds the error.
bool analyse_music(WaveReader& reader, const RunSettings& settings, DataFile& out, BandState& bands,
                   const ProgressFn& progress = nullptr);
