// The music analysis loop: several windowed transforms per video frame, spread across it.
#pragma once

#include <string>

#include "bands.h"
#include "data_file.h"
#include "records.h"
#include "settings.h"
#include "sample_reader.h"

// Writes one record line per video frame of the recording (the header's frame count): the
// music levels of the frame's windows (music_windows.h), each band the loudest of them,
// zeros outside the recording. A reader of several channels (ChannelPick::All) gives the
// mean of their band powers or, with --channels=each, a group of bands per channel; CSV and
// JSON rows end each group with the frame's loudness (loudness_level). Memory use does not depend
// on the recording's length. Worker threads compute the levels over chunks of frames; this thread
// runs the peak follower and writes the lines (records.h). A read failure ends the file with the
// last frame whose last window ends before the failing sample; the samples after the last window
// are read too. Returns false when a read or a write fails, with the failure's console line in
// `error`.
bool analyse_music(SampleReader& reader, const RunSettings& settings, DataFile& out,
                   BandState& bands, std::string& error, const AnalysisOptions& options = {},
                   const ProgressFn& progress = nullptr);
