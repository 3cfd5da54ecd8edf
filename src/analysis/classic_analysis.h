// The classic loop: blocks of 1024 samples, transform, scale, and one record line per frame.
//
// Record f (f = 1, 2, ...) is the line written while the first block whose frame number
// reaches f is read, and it carries the band levels of the block before that one (zeros
// before block 0). Worker threads compute the records' band averages over contiguous chunks
// of records, each reading the blocks of its chunk and transforming only the blocks that a
// record carries; this thread runs the peak follower and writes the lines in batches of
// about kBatchBytes (records.h).
#pragma once

#include <cstdint>
#include <string>

#include "bands.h"
#include "data_file.h"
#include "records.h"
#include "settings.h"
#include "sample_reader.h"

constexpr int kBlockLength = 1024;

// Walks the reader's sample data block by block and appends the record lines to `out`.
// Returns false when a read or a write fails, with the failure's console line in `error`;
// the file then ends with the last line before the failure.
bool analyse_recording(SampleReader& reader, const RunSettings& settings, DataFile& out,
                       BandState& bands, std::string& error, const AnalysisOptions& options = {},
                       const ProgressFn& progress = nullptr);
