/*
 * Takes RunOutputs through start, write_head and publish in a fresh directory, notes a signal just
 * before or just after publish, and then checks which files are there and what they hold. The
 * noted signal outlives the RunOutputs, so it is cleared after each pass.
 */
#include "run_outputs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "interruption.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;

// A failed ASSERT leaves the test at once; the destructor still clears the signal, which would
// otherwise reach the next test.
struct Reset {
    ~Reset() { note_interruption(0); }
};

RunSettings settings_in(const fs::path& dir, RecordFormat format, bool onsets) {
    RunSettings s;
    s.format = format;
    s.input = (dir / "audio.wav").string();
    s.output = (dir / "out").string();
    if (onsets) s.onsets = (dir / "on.txt").string();
    return s;
}

// A signal right after the last record, or while the files are moved, ends the run with its
// line and nothing moved; one after the moves leaves them moved.
TEST(RunOutputs, ASignalBeforeTheMovesLeavesEveryTargetAsItWas) {
    const Reset reset;
    const struct {
        RecordFormat format;
        bool onsets;
    } cases[] = {{RecordFormat::Text, false},
                 {RecordFormat::Csv, false},
                 {RecordFormat::Json, false},
                 {RecordFormat::Text, true},
                 {RecordFormat::Json, true}};
    for (const auto& c : cases) {
        for (const bool signal_first : {true, false}) {
            TempDir dir;
            const RunSettings settings = settings_in(dir.path(), c.format, c.onsets);
            const std::string name =
                std::to_string(static_cast<int>(c.format)) + (c.onsets ? " with onsets" : "");
            // Written in each case, also without onsets, so the directory holds at least this
            // file.
            std::ofstream(dir / "on.txt") << "old\n";
            {
                // The inner braces destroy outputs before the directory is examined, so its
                // cleanup is part of what is checked.
                RunOutputs outputs(settings);
                ASSERT_TRUE(outputs.start()) << outputs.error();
                ASSERT_TRUE(outputs.write_head(settings, 8000, 0)) << outputs.error();
                if (signal_first) note_interruption(SIGHUP);
                const bool published = outputs.publish(settings, OnsetReport());
                if (!signal_first) note_interruption(SIGHUP);
                EXPECT_EQ(published, !signal_first) << name;
                EXPECT_EQ(outputs.error(), signal_first ? interruption_line(SIGHUP) : "") << name;
            }
            note_interruption(0);
            const bool moved = !signal_first;
            // Both sides are truth values: the old text is gone exactly when onsets were asked for
            // and the moves took place.
            EXPECT_EQ(read_file(dir / "on.txt") == "old\n", !(c.onsets && moved)) << name;
            // The JSON document's target, absent before, is there only once moved; no part
            // file stays.
            const bool staged = c.format == RecordFormat::Json;
            // Text and CSV are there even after a signal.
            EXPECT_EQ(fs::exists(dir / "out"), moved || !staged) << name;
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                ++files;
                EXPECT_NE(entry.path().extension(), ".part") << name;
            }
            // on.txt, plus out if present; the input is only named, never created.
            EXPECT_EQ(files, fs::exists(dir / "out") ? 2u : 1u) << name;
        }
    }
}

}  // namespace
