// Replays the inputs the fuzz targets once failed on (fuzz/regressions/) through the reader
// and through whole runs of the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../fuzz/run_input.h"
#include "e2e_support.h"
#include "outcome.h"
#include "open_recording.h"
#include "wave_reader.h"

using namespace e2e;

namespace {

// Climbs from this source file through e2e and tests to the top folder, then down to the fixtures.
// The sources must therefore still be where they were compiled when the test runs.
fs::path regressions_dir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "regressions";
}

// One saved input: the bare file name, which labels failures, and the contents as unsigned bytes.
struct Fixture {
    std::string name;
    std::vector<unsigned char> bytes;
};

// The target's fixtures in the order of their names.
std::vector<Fixture> fixtures(const std::string& target) {
    std::vector<fs::path> files;
    std::error_code ec;
    // With ec, a missing folder gives an empty range instead of an exception, so the tests see no
    // fixtures and skip.
    for (const fs::directory_entry& e : fs::directory_iterator(regressions_dir() / target, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    // The order of a directory listing is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    std::vector<Fixture> out;
    for (const fs::path& file : files) {
        const std::string text = read_file(file);
        out.push_back({file.filename().string(), {text.begin(), text.end()}});
    }
    return out;
}

void expect_clean_run(const RunResult& r, const fs::path& dir, const std::string& name) {
    EXPECT_EQ(run_problem(r, dir), "") << name << ": " << r.out;
}

}  // namespace

// Each fixture is tried twice: through the reader alone, which must deliver exactly the frames it
// announces or refuse with an error, and then as audio.wav in a whole run, whichever way the
// reader decided.
TEST(FuzzRegressions, ReaderFixturesAreReadToTheEndOrRefused) {
    const std::vector<Fixture> files = fixtures("wave_reader_fuzz");
    if (files.empty()) GTEST_SKIP() << "no reader fixtures in " << regressions_dir();
    for (const auto& [name, bytes] : files) {
        WaveReader reader;
        if (reader.open(memory_source(bytes))) {
            std::vector<double> out(777);
            std::uint64_t delivered = 0;
            // A read of 0 ends the loop both at the end of the data and on a failure, which is why
            // failed() is asked afterwards.
            for (std::size_t got; (got = reader.read(out.data(), out.size())) > 0;) {
                for (std::size_t i = 0; i < got; ++i) ASSERT_TRUE(std::isfinite(out[i])) << name;
                delivered += got;
            }
            EXPECT_FALSE(reader.failed()) << name << ": " << reader.error();
            EXPECT_EQ(delivered, reader.sample_frames()) << name;
        } else {
            // A refusal must carry a message that begins with "Error: ", and no warning beside it.
            EXPECT_EQ(reader.error().rfind("Error: ", 0), 0u) << name << ": " << reader.error();
            EXPECT_EQ(reader.warning(), "") << name;
        }

        TempDir dir;
        write_file(dir / "audio.wav", bytes);
        expect_clean_run(run_korval(dir.path(), {"1", "2", "0", "0"}), dir.path(), name);
    }
}

// Songs: read to the end, with a seek back that delivers the same samples, or refused with
// one error line; a run with options on them ends cleanly.
TEST(FuzzRegressions, SongFixturesAreReadToTheEndOrRefused) {
    const std::vector<Fixture> files = fixtures("song_reader_fuzz");
    if (files.empty()) GTEST_SKIP() << "no song fixtures in " << regressions_dir();
    for (const auto& [name, bytes] : files) {
        // A refusal arrives as a reader whose failed() is set, not as a null pointer, so its
        // message can be checked below.
        const std::unique_ptr<SampleReader> reader =
            open_recording(memory_source(bytes), name, Inputs::Recordings);
        if (!reader->failed()) {
            // The one extra place exposes a reader that delivers more than it announced: with 1000
            // frames announced, a count of 1001 would show. The resize then keeps only what was
            // really read.
            std::vector<double> all(reader->sample_frames() + 1);
            all.resize(reader->read(all.data(), all.size()));
            EXPECT_FALSE(reader->failed()) << name << ": " << reader->error();
            EXPECT_EQ(all.size(), reader->sample_frames()) << name;
            // The original has been read to its end, so the copy has to find its own way back to
            // the wanted frame.
            const std::unique_ptr<SampleReader> copy = reader->clone();
            ASSERT_NE(copy, nullptr) << name;
            // With 1000 frames this seeks to 333 and reads the other 667. With none, it seeks to 0
            // and expects an empty read.
            const std::size_t from = all.size() / 3;
            std::vector<double> again(all.size() - from);
            ASSERT_TRUE(copy->seek_frame(from)) << name << ": " << copy->error();
            EXPECT_EQ(copy->read(again.data(), again.size()), again.size()) << name;
            // The samples must be equal to the last bit, without tolerance.
            EXPECT_TRUE(std::equal(again.begin(), again.end(), all.begin() + from)) << name;
        } else {
            EXPECT_EQ(reader->error().rfind("Error: ", 0), 0u) << name << ": " << reader->error();
            EXPECT_EQ(reader->warning(), "") << name;
        }

        TempDir dir;
        // Stored under the fixture's own name, which is also what --input is given.
        write_file(dir / name, bytes);
        const RunResult r =
            run_korval(dir.path(), {"--input=" + name, "--output=FFTDATA.rtf", "1", "2", "0", "0"});
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(testsupport::outcome_problem(r.err, r.exit_code), "") << name << ": " << r.err;
    }
}

TEST(FuzzRegressions, RunFixturesEndCleanly) {
    const std::vector<Fixture> files = fixtures("run_fuzz");
    if (files.empty()) GTEST_SKIP() << "no run fixtures in " << regressions_dir();
    for (const auto& [name, bytes] : files) {
        runinput::RunInput in;
        // A fixture that no longer decodes fails the test instead of being passed over.
        ASSERT_TRUE(runinput::decode(bytes.data(), bytes.size(), in)) << name;
        const bool fifo =
            in.audio == runinput::AudioFile::Fifo || in.data == runinput::DataFile::Fifo;
        if (fifo && runs_under_emulator()) continue;  // no FIFOs on Windows
        TempDir dir;
        // Nothing in this test opens the other end of either FIFO, so a run that waited for a
        // partner would hang. The checks below expect it to end with exit code 1.
        if (in.audio == runinput::AudioFile::Fifo) mkfifo((dir / "audio.wav").c_str(), 0644);
        if (in.data == runinput::DataFile::Fifo) mkfifo((dir / "FFTDATA.rtf").c_str(), 0644);
        if (in.audio == runinput::AudioFile::Directory) fs::create_directory(dir / "audio.wav");
        if (in.audio == runinput::AudioFile::Written) write_file(dir / "audio.wav", in.bytes);
        if (in.data == runinput::DataFile::Directory) fs::create_directory(dir / "FFTDATA.rtf");
        // Writes to /dev/full fail as if the disk had no space left, though opening it succeeds.
        if (in.data == runinput::DataFile::FullDisk)
            fs::create_symlink("/dev/full", dir / "FFTDATA.rtf");
        const RunResult r = run_korval(dir.path(), in.args);
        if (in.args[0].rfind("--", 0) == 0) {
            // Options in four words: a malformed command line or --help, no file touched.
            EXPECT_EQ(r.signal, 0) << name;
            EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << name;
            if (r.exit_code == 1) {
                EXPECT_EQ(testsupport::outcome_problem(r.err, 1), "") << name;
            }
            if (in.data == runinput::DataFile::Normal) {
                EXPECT_FALSE(fs::exists(dir / "FFTDATA.rtf")) << name;
            }
        } else if (in.data == runinput::DataFile::Normal) {
            expect_clean_run(r, dir.path(), name);
        } else {
            // Here the data file is a FIFO, a directory or a full disk, so the run cannot succeed:
            // it has to report the failure itself and not die from a signal.
            EXPECT_EQ(r.signal, 0) << name;
            EXPECT_EQ(r.exit_code, 1) << name;
        }
        // Applies on top of the branch taken above: without a regular audio file the run must end
        // with exit code 1.
        if (in.audio != runinput::AudioFile::Written) {
            EXPECT_EQ(r.exit_code, 1) << name;
        }
    }
}
