// A music levels run of a WAVE recording into a data file in a folder of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "byte_source.h"
#include "music_analysis.h"
#include "temp_dir.h"

namespace testsupport {

struct MusicRun {
    bool ok = false;
    std::string data;
    std::string error;
};

// `settings` as the run's numbers give them; the levels are set to music here.
inline MusicRun run_music(std::unique_ptr<ByteSource> source, RunSettings settings,
                          unsigned threads, std::uint32_t chunk) {
    MusicRun m;
    WaveReader reader;
    EXPECT_TRUE(reader.open(std::move(source)));
    settings.levels = Levels::Music;
    TempDir dir;
    const std::string path = (dir.path() / "FFTDATA.rtf").string();
    DataFile out(path);
    EXPECT_TRUE(out.start());
    BandState bands;
    AnalysisOptions options;
    options.threads = threads;
    options.chunk_records = chunk;
    m.ok = analyse_music(reader, settings, out, bands, m.error, options);
    m.data = read_file(path);
    return m;
}

}  // namespace testsupport
