// The analysis on worker threads against the plain walk over every block, for several thread
// counts and chunk sizes: the same data file, and on failures the same lines and error.
#include "classic_analysis.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../band_values.h"
#include "INOUT.h"
#include "data_file_fixture.h"
#include "failing_source.h"
#include "fft_plan.h"
#include "file_size_limit.h"
#include "frame_clock.h"
#include "music_analysis.h"
#include "music_levels.h"
#include "music_windows.h"
#include "spectrum_scale_fast.h"
#include "synth.h"
#include "temp_dir.h"
#include "wave_builder.h"
#include "wave_reader.h"

using namespace wavetest;
using testsupport::FailingSource;
using testsupport::read_file;

namespace {

// The loop in its plain form: every block read in turn, one line per frame written at once.
bool plain_analysis(WaveReader& reader, const RunSettings& settings, DataFile& out,
                    std::string& error) {
    // Rounds up so that a part-filled last block counts too. For 1025 mono 16-bit samples, 2050
    // data bytes over 2048 a block give (2050 + 2047) / 2048 = 2 blocks.
    const std::uint64_t block_bytes = reader.format().frame_bytes() * kBlockLength;
    const std::uint64_t total_blocks = (reader.data_bytes() + block_bytes - 1) / block_bytes;
    const FrameClock clock = settings.clock(reader.format().sample_rate);
    // No record beyond the header's frame count + 1.
    const std::uint64_t last_label = clock.frames_in(reader.sample_frames()) + 1;
    // The spectrum starts as zeros because lines are written before the block just read is
    // transformed. Lines that fall within block 0 therefore show silence.
    std::vector<double> sampleBlock(kBlockLength), fftReal(kBlockLength), fftImag(kBlockLength),
        spectrum(kBlockLength, 0.0);
    BandState bands;
    std::int32_t values[kMaxBands];
    // The last frame number reached by the blocks so far. The next block writes labels from oldtim
    // + 1 up to its own tim, so no frame is skipped or written twice.
    std::uint64_t oldtim = 0;
    const FftPlan plan(kBlockLength);
    for (std::uint64_t n = 0; n < total_blocks; ++n) {
        const std::size_t got = reader.read(sampleBlock.data(), kBlockLength);
        // Checked before any line of this block is written. The lines that end in an unreadable
        // block are left out, even though their values would come from the block before.
        if (reader.failed()) {
            error = reader.error();
            return false;
        }
        // A short last block is filled up with zeros. Without this the tail of the previous block
        // would still be in the buffer and enter the transform.
        std::fill(sampleBlock.begin() + static_cast<std::ptrdiff_t>(got), sampleBlock.end(), 0.0);
        // Counted from the start of the recording and not added up block by block, so rounding
        // does not build up. At 1 kHz and 25 frames a second a frame is 40 samples, and 1024
        // samples give 25 whole frames.
        const std::uint64_t tim = clock.frames_in(std::uint64_t(kBlockLength) * (n + 1));
        for (std::uint64_t label = oldtim + 1; label <= std::min(tim, last_label); ++label) {
            // Called again for each label although the spectrum is the same, because the peak
            // follower in `bands` decays by one step per record.
            band_values(spectrum.data(), settings.bins, settings.Delay, bands, values);
            fileout(out, static_cast<double>(label), kNumber);
            fileout(out, 0.0, kTab);
            for (int b = 0; b < settings.band_count(); ++b) fileout(out, values[b], kNumber);
            if (!fileout(out, 0.0, kLineEnd)) {
                error = out.error();
                return false;
            }
        }
        // This must stay after the line loop: a line shows the spectrum of the block before the
        // one in which its frame ends. Moved ahead of the loop, it would shift the values by one
        // block.
        plan.forward_real(sampleBlock.data(), fftReal.data(), fftImag.data());
        scale_spectrum_fast(fftReal.data(), fftImag.data(), settings.mode, spectrum.data());
        oldtim = tim;
    }
    return true;
}

// Music levels in their plain form: all samples in memory, each window copied out.
bool plain_music(WaveReader& reader, const RunSettings& settings, DataFile& out,
                 std::string& error) {
    // The whole recording is held because windows may overlap or leave gaps, which reading block
    // by block would not serve directly.
    std::vector<double> samples(static_cast<std::size_t>(reader.sample_frames()));
    // Any short read fails here before a single line is written. The read error test for music
    // levels therefore builds its expected lines from a full run and not from this function.
    if (reader.read(samples.data(), samples.size()) != samples.size()) {
        error = reader.error();
        return false;
    }
    const FrameClock clock = settings.clock(reader.format().sample_rate);
    MusicLevels music(reader.format().sample_rate, settings.band_count());
    const MusicWindows windows(clock, music.window());
    BandState bands;
    std::int32_t values[kMaxBands];
    float levels[kMaxBands];
    std::vector<double> window(music.window());
    // Whole frames only, with no extra record at the end as in plain_analysis.
    for (std::uint64_t k = 0; k < clock.frames_in(samples.size()); ++k) {
        for (std::uint64_t j = 0; j < windows.per_frame(); ++j) {
            // Signed, since a window may begin before the first sample. Positions before the start
            // or past the end of the recording count as zero in the copy below.
            const std::int64_t first = windows.start(k, j);
            for (std::size_t i = 0; i < window.size(); ++i) {
                const std::int64_t s = first + std::int64_t(i);
                window[i] =
                    s >= 0 && s < std::int64_t(samples.size()) ? samples[std::size_t(s)] : 0.0;
            }
            music.add_window(window.data());
        }
        // Taken once per frame, after the last of its windows has been added, so that a frame with
        // several windows still gives one line.
        music.take_levels(levels);
        follow_levels(levels, music.band_count(), settings.Delay, bands, values);
        fileout(out, static_cast<double>(k + 1), kNumber);
        fileout(out, 0.0, kTab);
        for (int b = 0; b < music.band_count(); ++b) fileout(out, values[b], kNumber);
        if (!fileout(out, 0.0, kLineEnd)) {
            error = out.error();
            return false;
        }
    }
    return true;
}

// A complete wave file held in memory, with a name for failure messages.
struct Recording {
    const char* name;
    Bytes wave;
};

// Built once on first use and shared by the tests. The order matters: RecordsOfTheShortRecordings
// picks entries 0, 1 and 4 by position, so new entries belong at the end.
const std::vector<Recording>& recordings() {
    static const std::vector<Recording> r = {
        {"one block", synth_mono16(1024, 44100)},
        {"one block and a sample", synth_mono16(1025, 44100)},
        {"a few blocks", synth_mono16(5 * 1024 + 300, 44100)},
        {"8 kHz", synth_mono16(8000 * 6, 8000)},
        {"1 kHz", synth_mono16(1000 * 25, 1000)},
        {"48 kHz stereo 24-bit", stereo24_wave(synth(48000 * 3, 48000), 48000, 31, 160)},
        {"44.1 kHz", synth_mono16(44100 * 8, 44100)},
        {"96 kHz", synth_mono16(96000 * 2, 96000)},
    };
    return r;
}

// The four numbers, and a frame rate or none.
const std::vector<std::vector<const char*>> kSettings = {
    {"0", "0", "0", "0", ""}, {"1", "2", "1", "3", ""},    {"2", "3", "0", "9", ""},
    {"2", "1", "1", "0", ""}, {"1", "3", "0", "5", "120"}, {"0", "1", "0", "0", "24000/1001"}};

// Takes the four numbers and an optional fifth entry for the frame rate. A list of four, or an
// empty fifth entry, leaves the rate as settings_from_arguments set it.
RunSettings settings_of(const std::vector<const char*>& args) {
    const char* a[4] = {args[0], args[1], args[2], args[3]};
    RunSettings settings = settings_from_arguments(a);
    if (args.size() > 4 && *args[4]) {
        EXPECT_EQ(parse_frame_rate(args[4], settings.fps), "");
    }
    return settings;
}

// What one run gives. `ok` starts false so that an early return on a failed open or start counts
// as a failure, and `file` is filled even when the analysis fails, since the failure tests compare
// it.
struct Outcome {
    bool ok = false;
    std::string error;
    std::string file;
};

class AnalysisTest : public testsupport::DataFileFixture {
protected:
    // threads 0 runs the plain loop.
    Outcome run(std::unique_ptr<ByteSource> source, const RunSettings& settings, unsigned threads,
                std::uint32_t chunk) {
        Outcome o;
        WaveReader reader;
        if (!reader.open(std::move(source))) {
            o.error = reader.error();
            return o;
        }
        // Started before either loop runs. The newline that opens the file is not written by the
        // plain loops, which add record lines only.
        DataFile out(path_);
        if (!out.start()) {
            o.error = out.error();
            return o;
        }
        const bool music = settings.levels == Levels::Music;
        // The plain loops take no options, so `chunk` has no effect here.
        if (threads == 0) {
            o.ok = music ? plain_music(reader, settings, out, o.error)
                         : plain_analysis(reader, settings, out, o.error);
        } else {
            // Fresh for each run, so that peaks held at the end of one run cannot leak into the
            // next and change its first lines.
            BandState bands;
            AnalysisOptions options;
            options.threads = threads;
            options.chunk_records = chunk;
            o.ok = music ? analyse_music(reader, settings, out, bands, o.error, options)
                         : analyse_recording(reader, settings, out, bands, o.error, options);
        }
        // `out` is still open at this point, so the comparison sees what the analysis has already
        // passed on to the file. Lines left in a buffer on return would be missing here.
        o.file = read_file(path_);
        return o;
    }

    // Every recording with every entry of kSettings, as `settings_for` makes it, writes the
    // plain loop's file on 1, 2, 3 and 8 threads in chunks of 1, 2, 7 and 256 records.
    void expect_the_plain_loops_file(RunSettings (*settings_for)(const std::vector<const char*>&),
                                     const char* label) {
        // Eight recordings, six settings and sixteen pairs of thread count and chunk size make 768
        // threaded runs, checked against 48 plain ones.
        for (const Recording& rec : recordings()) {
            for (const auto& args : kSettings) {
                const RunSettings settings = settings_for(args);
                const Outcome plain = run(memory_source(rec.wave), settings, 0, 0);
                ASSERT_TRUE(plain.ok) << plain.error;
                for (unsigned threads : {1u, 2u, 3u, 8u}) {
                    for (std::uint32_t chunk : {1u, 2u, 7u, 256u}) {
                        const Outcome o = run(memory_source(rec.wave), settings, threads, chunk);
                        // ASSERT returns from this helper at the first difference, which is why it
                        // returns void. The calling tests do nothing after it, so they end there
                        // as well.
                        ASSERT_TRUE(o.ok) << o.error;
                        ASSERT_EQ(o.file, plain.file)
                            << rec.name << ", " << label << args[0] << " " << args[1] << " "
                            << args[2] << " " << args[3] << " " << args[4] << ", " << threads
                            << " threads, chunks of " << chunk;
                    }
                }
            }
        }
    }
};

TEST_F(AnalysisTest, ThreadsAndChunksWriteThePlainLoopsFile) {
    expect_the_plain_loops_file(settings_of, "");
}

TEST_F(AnalysisTest, RecordsOfTheShortRecordings) {
    // One block: no line; one more sample: a second block and one line.
    const RunSettings settings = settings_of({"1", "0", "0", "0"});
    // 1024 samples are less than one frame of 1764, so the block reaches no label and the newline
    // that opens the file is its whole content.
    EXPECT_EQ(run(memory_source(recordings()[0].wave), settings, 3, 2).file, "\n");
    const Outcome two = run(memory_source(recordings()[1].wave), settings, 3, 2);
    ASSERT_EQ(std::count(two.file.begin(), two.file.end(), '\n'), 2);
    EXPECT_EQ(two.file.substr(0, 4), "\n1 \t");
    // At 1 kHz one block spans 25 frames: block 0 writes lines 1 to 25, from zeros.
    const Outcome low = run(memory_source(recordings()[4].wave), settings, 3, 2);
    // The first getline takes the empty line at the top of the file, so the loop below starts at
    // label 1.
    std::istringstream lines(low.file);
    std::string line;
    std::getline(lines, line);
    for (int label = 1; label <= 25; ++label) {
        std::getline(lines, line);
        EXPECT_EQ(line, std::to_string(label) + " \t0 0 0 0 0 0 0 0 ");
    }
    // Block 1 writes this line, the first to show the spectrum of block 0.
    std::getline(lines, line);
    EXPECT_NE(line, "26 \t0 0 0 0 0 0 0 0 ");
}

// A read error anywhere ends the file at the same line as the plain loop, with its error:
// a file cut short, or one bad byte; also in blocks no record carries (at 192 kHz a frame
// spans 7.5 blocks) and in the last block, which comes after the last record's (90113
// samples: 89 blocks, 51 records, the last written in block 87).
TEST_F(AnalysisTest, ReadErrorsStopAtThePlainLoopsLine) {
    const RunSettings settings = settings_of({"2", "3", "1", "4"});
    for (const auto& bytes : {std::make_shared<const Bytes>(synth_mono16(90113, 44100)),
                              std::make_shared<const Bytes>(synth_mono16(192000, 192000))}) {
        const std::uint64_t data = 44;
        // The sample data starts at byte 44, after the header. These two are its first byte, where
        // no line can be written, and its last.
        std::vector<std::uint64_t> bad = {data, bytes->size() - 1};
        // A block is 2048 bytes here. The step is three blocks less one byte, so the place within
        // a block slides back by one each time: byte 2047 of block 0, then byte 2046 of block 3.
        for (std::uint64_t at = data + 2047; at < bytes->size(); at += 2048 * 3 - 1) {
            bad.push_back(at);      // each block's last byte, or first, in turn
            bad.push_back(at + 1);  // the first byte of the next block
        }
        for (std::uint64_t at : bad) {
            // With UINT64_MAX everything from `at` on is unreadable, as in a file cut short; with
            // at + 1 it is a single byte, and the data after it could be read again.
            for (std::uint64_t end : {UINT64_MAX, at + 1}) {
                // A new source for each run, because WaveReader takes ownership of the one it
                // opens. The bytes themselves are shared.
                const auto source = [&] { return std::make_unique<FailingSource>(bytes, at, end); };
                const Outcome plain = run(source(), settings, 0, 0);
                ASSERT_FALSE(plain.ok) << at;
                // Fixing the text here keeps the later comparison from passing on two equally
                // wrong messages.
                ASSERT_EQ(plain.error, "Error: read error in the sample data.");
                for (unsigned threads : {1u, 3u}) {
                    for (std::uint32_t chunk : {1u, 5u}) {
                        const Outcome o = run(source(), settings, threads, chunk);
                        EXPECT_FALSE(o.ok);
                        EXPECT_EQ(o.error, plain.error);
                        ASSERT_EQ(o.file, plain.file)
                            << "bad bytes " << at << " to " << end << " of " << bytes->size()
                            << ", " << threads << " threads, chunks of " << chunk;
                    }
                }
            }
        }
    }
}

// A size limit met part way through a batch keeps the whole lines before it, as the plain loop
// does with one write per line.
TEST_F(AnalysisTest, SizeLimitKeepsThePlainLoopsWholeLines) {
    const Bytes wave = synth_mono16(44100 * 20, 44100);
    const RunSettings settings = settings_of({"2", "3", "0", "0"});
    const Outcome full = run(memory_source(wave), settings, 3, 7);
    ASSERT_TRUE(full.ok);
    // The full file must be larger than the highest limit below, 70001, or that limit would not be
    // met.
    ASSERT_GT(full.file.size(), 80000u);
    for (rlim_t limit : {rlim_t(1000), rlim_t(65536), rlim_t(70001)}) {
        std::string files[2];
        for (int threaded = 0; threaded < 2; ++threaded) {
            // The limit holds for a whole process, so each run happens in a child. The file it
            // leaves behind is read afterwards by the parent.
            const int status = testsupport::run_with_file_size_limit(limit, [&]() -> int {
                const Outcome o = run(memory_source(wave), settings, threaded ? 3 : 0, 7);
                const std::string expected =
                    "Error: cannot write " + path_ + ": " + std::strerror(EFBIG) + ".";
                // Leaves the child at once, without destructors or a return into the test. The
                // exit status carries the result: 0 for the expected failure, 11 for anything
                // else.
                _exit(!o.ok && o.error == expected ? 0 : 11);
            });
            ASSERT_NE(status, -1) << "fork or waitpid failed";
            // A write past the limit raises SIGXFSZ, which ends a process by default. A normal
            // exit shows that the write came back with an error instead.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << limit;
            files[threaded] = read_file(path_);
        }
        EXPECT_EQ(files[1], files[0]) << limit;
        EXPECT_EQ(files[1].back(), '\n');
        EXPECT_EQ(full.file.compare(0, files[1].size(), files[1]), 0);
        // Less than 400 bytes may be lost to the line that did not fit. With a limit of 1000 the
        // file must hold more than 600.
        EXPECT_GT(files[1].size() + 400, static_cast<std::size_t>(limit));
    }
}

RunSettings music_settings(const std::vector<const char*>& args) {
    RunSettings settings = settings_of(args);
    settings.levels = Levels::Music;
    return settings;
}

TEST_F(AnalysisTest, MusicLevelsOnThreadsAsInThePlainForm) {
    expect_the_plain_loops_file(music_settings, "music ");
}

// With music levels a read error ends the file with the last frame whose last window ends
// before the first sample that cannot be read, whatever the threads and chunks; one after the last
// window comes after every line.
TEST_F(AnalysisTest, MusicLevelsStopAtTheFirstWindowReachingAReadError) {
    for (const char* fps : {"", "120"}) {  // windows with gaps between them, and overlapping
        const RunSettings settings = music_settings({"2", "3", "1", "4", fps});
        const auto bytes = std::make_shared<const Bytes>(synth_mono16(44100 * 2 + 77, 44100));
        const Outcome full = run(memory_source(*bytes), settings, 1, 256);
        ASSERT_TRUE(full.ok);
        // The newline is put back on each line, so lines[0] is the one that opens the file and
        // lines[k + 1] belongs to frame k.
        const std::vector<std::string> lines = [&] {
            std::vector<std::string> v;
            std::istringstream in(full.file);
            for (std::string line; std::getline(in, line);) v.push_back(line + "\n");
            return v;
        }();
        const MusicWindows windows(settings.clock(44100), window_length(44100));
        const std::uint64_t samples = 44100 * 2 + 77;
        for (std::uint64_t at = 44; at < bytes->size(); at += 2999) {
            for (std::uint64_t end : {UINT64_MAX, at + 1}) {
                // Two bytes a sample, rounded down, so a sample with one bad byte does not count.
                // A bad byte at 3043 gives (3043 - 44) / 2 = 1499 good samples.
                const std::uint64_t good = (at - 44) / 2;  // samples before the bad byte
                std::string expected = "\n";
                for (std::uint64_t k = 0; k + 1 < lines.size(); ++k) {
                    // The end is exclusive and limited to the recording, since the parts of a
                    // window outside it are zeros and need no reading. With 1499 good samples a
                    // window ending at 1499 keeps its line and one ending at 1500 stops the file.
                    const std::int64_t e = windows.end(k);
                    if (std::uint64_t(std::max<std::int64_t>(
                            0, std::min<std::int64_t>(e, std::int64_t(samples)))) > good) {
                        break;
                    }
                    expected += lines[k + 1];
                }
                for (unsigned threads : {1u, 3u}) {
                    for (std::uint32_t chunk : {1u, 5u}) {
                        const Outcome o = run(std::make_unique<FailingSource>(bytes, at, end),
                                              settings, threads, chunk);
                        EXPECT_FALSE(o.ok);
                        EXPECT_EQ(o.error, "Error: read error in the sample data.");
                        ASSERT_EQ(o.file, expected)
                            << "fps " << fps << ", bad bytes " << at << " to " << end << ", "
                            << threads << " threads, chunks of " << chunk;
                    }
                }
            }
        }
    }
}

// The count is the transforms divided by kTransformsPerThread, rounded down, and at least 1.
// Cores, kMaxThreads and the cap can lower it. A cap of 0 sets no limit, and 0 cores gives one
// thread.
TEST(ChooseThreads, OnePerStretchOfTransformsWithinTheCoresAndTheCap) {
    struct Case {
        std::uint64_t transforms;
        unsigned cores, cap, threads;
    };
    for (const Case& c : std::vector<Case>{
             {0, 8, 0, 1},
             {kTransformsPerThread * 2 - 1, 8, 0, 1},
             {kTransformsPerThread * 2, 8, 0, 2},
             {kTransformsPerThread * 5, 8, 0, 5},
             {kTransformsPerThread * 100, 8, 0, 8},
             {kTransformsPerThread * 100, 8, 3, 3},
             {kTransformsPerThread * 100, 8, 1, 1},
             {kTransformsPerThread * 100, 0, 0, 1},
             {kTransformsPerThread * 100, 64, 0, kMaxThreads},
             {kTransformsPerThread * 100, 64, 1000, kMaxThreads},
         }) {
        EXPECT_EQ(choose_threads(c.transforms, c.cores, c.cap), c.threads)
            << c.transforms << " transforms, " << c.cores << " cores, cap " << c.cap;
    }
}

}  // namespace
