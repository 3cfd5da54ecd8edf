// The analysis loop: blocks of 1024 samples, transform, scale, and one record line per frame.
#pragma once

#include <cstdint>
#include <functional>

#include "bands.h"
#include "data_file.h"
#include "settings.h"
#include "wave_reader.h"

constexpr int kBlockLength = 1024;

// The progress callback is called every kProgressEvery steps and after the last one.
constexpr std::uint64_t kProgressEvery = 512;

// Called now and then with the blocks done and the blocks in all.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Walks the reader's sample data block by block and appends the record lines to `out`.
// Returns false when a read or a write fails; the reader or the file then holds the error.
bool analyse_recording(WaveReader& reader, const RunSettings& settings, DataFile& out,
                       BandState& bands, const ProgressFn& progress = nullptr);
