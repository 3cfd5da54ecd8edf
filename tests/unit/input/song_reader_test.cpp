// Songs other than WAVE: the samples FFmpeg's libraries deliver against the WAVE reader's and
// ffmpeg's, exact seeks and copies, the thread count, refused files, and the line of a build
// that reads WAVE only. The songs are made by ffmpeg from a synthesised WAVE file; the tests
// that need ffmpeg or FFmpeg's libraries are skipped without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "classic_analysis.h"
#include "data_file.h"
#include "music_analysis.h"
#include "open_recording.h"
#include "settings.h"
#include "temp_dir.h"
#include "wave_builder.h"
#include "wave_reader.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = 154350;  // 3.5 s: longer than the frames a reader keeps

bool have_ffmpeg() {
    static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return have;
}

// A stereo song: a gliding tone, a beat of noise bursts and a high tone on the right.
std::vector<std::int32_t> song_samples(int bits) {
    std::vector<std::int32_t> samples;
    std::uint32_t noise = 12345;
    const double full = bits == 16 ? 32767.0 : 8388607.0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double burst = std::fmod(t, 0.5) < 0.1 ? (double(noise >> 8) / 8388608.0 - 1.0) : 0.0;
        const double glide = std::sin(2 * M_PI * (220 + 150 * t) * t);
        const double left = 0.4 * glide + 0.2 * burst;
        const double right = 0.3 * glide + 0.1 * burst + 0.1 * std::sin(2 * M_PI * 3000 * t);
        samples.push_back(std::int32_t(std::lround(left * full)));
        samples.push_back(std::int32_t(std::lround(right * full)));
    }
    return samples;
}

wavetest::Bytes stereo_wave(int bits) {
    wavetest::Bytes data;
    for (std::int32_t v : song_samples(bits)) {
        const std::uint32_t u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < bits / 8; ++i) data.push_back(static_cast<unsigned char>(u >> (8 * i)));
    }
    return wavetest::riff_wave({wavetest::chunk("fmt ", wavetest::fmt_body(1, 2, kRate, bits)),
                                wavetest::chunk("data", data)});
}

void write_bytes(const std::string& path, const wavetest::Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The songs, made once for all the tests.
class Songs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        write_bytes(path("song.wav"), stereo_wave(16));
        write_bytes(path("song24.wav"), stereo_wave(24));
        if (!have_ffmpeg()) return;
        const std::string tool = "ffmpeg -hide_banner -loglevel error -y -i ";
        const auto make = [&](const std::string& from, const std::string& options,
                              const std::string& to) {
            ASSERT_EQ(std::system((tool + path(from) + " " + options + " " + path(to)).c_str()), 0)
                << to;
        };
        make("song.wav", "", "song.flac");
        make("song24.wav", "", "song24.flac");
        make("song.wav", "-c:a libmp3lame -b:a 192k", "song.mp3");  // with its LAME header
        make("song.wav", "-c:a libmp3lame -b:a 192k -write_xing 0", "untagged.mp3");
        make("song.wav", "-c:a libvorbis -q:a 5", "song.ogg");
        make("song.wav", "-c:a libopus", "song.opus");
        for (const char* song : {"song.mp3", "untagged.mp3", "song.ogg"}) {
            make(song, "-c:a pcm_s16le", std::string(song) + ".wav");
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        if (!reads_compressed_recordings()) GTEST_SKIP() << "this build reads WAVE files only";
    }

    static std::string path(const std::string& name) { return (*dir_ / name).string(); }

    static std::unique_ptr<SampleReader> open(const std::string& name) {
        std::unique_ptr<SampleReader> reader =
            open_recording(open_file_source(path(name)), name, Inputs::Recordings);
        EXPECT_FALSE(reader->failed()) << reader->error();
        EXPECT_EQ(reader->warning(), "");
        return reader;
    }

    // The data file of the song `name` analysed with `settings` on `threads` threads, in chunks
    // of `chunk_records` records; empty when the analysis fails.
    static std::string analysed(const char* name, const RunSettings& settings, unsigned threads,
                                std::uint32_t chunk_records) {
        const std::unique_ptr<SampleReader> reader = open(name);
        const std::string data = path("analysed.rtf");
        DataFile out(data);
        EXPECT_TRUE(out.start());
        BandState bands;
        AnalysisOptions options;
        options.threads = threads;
        options.chunk_records = chunk_records;
        std::string error;
        const bool ok = settings.levels == Levels::Music
                            ? analyse_music(*reader, settings, out, bands, error, options)
                            : analyse_recording(*reader, settings, out, bands, error, options);
        EXPECT_TRUE(ok) << name << ": " << error;
        return ok ? read_file(data) : "";
    }

    static std::vector<double> read_all(SampleReader& reader) {
        std::vector<double> samples(reader.sample_frames() + 1);
        samples.resize(reader.read(samples.data(), samples.size()));
        EXPECT_FALSE(reader.failed()) << reader.error();
        return samples;
    }

    static TempDir* dir_;
};

TempDir* Songs::dir_ = nullptr;

// The largest difference between two runs of samples from their first.
double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::fabs(a[i] - b[i]));
    return most;
}

TEST_F(Songs, FlacDeliversTheSamplesOfItsWave) {
    for (const char* name : {"song", "song24"}) {
        const std::unique_ptr<SampleReader> wave = open(std::string(name) + ".wav");
        const std::unique_ptr<SampleReader> flac = open(std::string(name) + ".flac");
        EXPECT_NE(dynamic_cast<WaveReader*>(wave.get()), nullptr);
        EXPECT_EQ(dynamic_cast<WaveReader*>(flac.get()), nullptr);
        EXPECT_EQ(flac->sample_rate(), kRate);
        EXPECT_EQ(flac->sample_frames(), kFrames);
        EXPECT_TRUE(read_all(*flac) == read_all(*wave)) << name;
    }
}

// An MP3 with a LAME header starts at the song's first sample and has its length (the decoder
// drops the encoder's delay and padding); one without starts with them. Either way the samples
// are ffmpeg's, to its rounding to 16 bits, from the first on; Ogg Vorbis likewise.
TEST_F(Songs, LossySongsAreFfmpegsWaveFromTheFirstSample) {
    for (const char* name : {"song.mp3", "untagged.mp3", "song.ogg"}) {
        const std::unique_ptr<SampleReader> song = open(name);
        const std::unique_ptr<SampleReader> wave = open(std::string(name) + ".wav");
        EXPECT_EQ(song->sample_frames(), wave->sample_frames()) << name;
        EXPECT_LE(largest_difference(read_all(*song), read_all(*wave)), 1.0) << name;
    }
    EXPECT_EQ(open("song.mp3")->sample_frames(), kFrames);
    EXPECT_EQ(open("song.ogg")->sample_frames(), kFrames);
    // LAME's delay of 576 samples and the decoder's 529, then the padding of the last frame.
    EXPECT_GE(open("untagged.mp3")->sample_frames(), kFrames + 1105);

    // The song's own start: the samples of the tagged MP3 follow the WAVE's without a lag.
    const std::vector<double> original = read_all(*open("song.wav"));
    const std::vector<double> decoded = read_all(*open("song.mp3"));
    const auto lag_error = [&](std::size_t lag) {
        double sum = 0;
        for (std::size_t i = 0; i + lag < 20000; ++i)
            sum += std::fabs(decoded[i + lag] - original[i]);
        return sum;
    };
    for (std::size_t lag : {1u, 576u, 1105u}) EXPECT_LT(lag_error(0), lag_error(lag)) << lag;
}

TEST_F(Songs, SeeksAndCopiesDeliverTheSamplesOfOneReadThrough) {
    // Forward past the kept frames, back within them, back past them, to the end, to the start.
    const std::uint64_t targets[] = {100000, 99000, 98999, 5000, 150000, kFrames, 0, 70000, 1};
    for (const char* name : {"song.flac", "song.mp3", "song.ogg"}) {
        const std::vector<double> whole = read_all(*open(name));
        ASSERT_EQ(whole.size(), kFrames) << name;
        const std::unique_ptr<SampleReader> reader = open(name);
        std::unique_ptr<SampleReader> copy = reader->clone();
        ASSERT_NE(copy, nullptr) << name;
        for (SampleReader* r : {reader.get(), copy.get()}) {
            std::vector<double> part(3000);
            for (std::uint64_t at : targets) {
                ASSERT_TRUE(r->seek_frame(at)) << name << " " << at << " " << r->error();
                const std::size_t got = r->read(part.data(), part.size());
                ASSERT_EQ(got, std::min<std::uint64_t>(part.size(), kFrames - at))
                    << name << at << r->error();
                EXPECT_TRUE(std::equal(part.begin(), part.begin() + std::ptrdiff_t(got),
                                       whole.begin() + std::ptrdiff_t(at)))
                    << name << " at " << at;
                EXPECT_EQ(r->skip(500), std::min<std::uint64_t>(500, kFrames - at - got));
            }
            EXPECT_FALSE(r->seek_frame(kFrames + 1)) << name;
            EXPECT_EQ(r->error().rfind("Error: ", 0), 0u) << r->error();
        }
    }
}

// A song delivers the channels picked as its WAVE file does, through copies and seeks.
TEST_F(Songs, AFlacDeliversThePickedChannelsOfItsWave) {
    for (const ChannelPick pick : {ChannelPick::all(), ChannelPick::one(1), ChannelPick::one(0)}) {
        std::unique_ptr<SampleReader> readers[2];
        const char* const names[2] = {"song.wav", "song.flac"};
        for (int i = 0; i < 2; ++i) {
            readers[i] = open_recording(open_file_source(path(names[i])), names[i],
                                        Inputs::Recordings, pick);
            ASSERT_FALSE(readers[i]->failed()) << readers[i]->error();
            EXPECT_EQ(readers[i]->channels(), 2u);
        }
        const unsigned values = pick.kind == ChannelPick::All ? 2 : 1;
        for (std::uint64_t at : {std::uint64_t(0), std::uint64_t(100000), std::uint64_t(7)}) {
            std::vector<double> got[2];
            for (int i = 0; i < 2; ++i) {
                const std::unique_ptr<SampleReader> copy = readers[i]->clone();
                ASSERT_TRUE(copy && copy->seek_frame(at));
                EXPECT_EQ(copy->values_per_frame(), values);
                got[i].resize(5000 * values);
                got[i].resize(copy->read(got[i].data(), 5000) * values);
            }
            EXPECT_EQ(got[0].size(), 5000u * values);
            EXPECT_EQ(got[0], got[1]) << at;
        }
    }
}

// MP3 and Ogg seeks are decoded forward: workers that seek to their own chunks write the file
// that one worker writes.
TEST_F(Songs, TheThreadCountDoesNotChangeTheDataFile) {
    const char* const four[] = {"1", "2", "0", "0"};
    RunSettings classic = settings_from_arguments(four);
    RunSettings music = classic;
    music.levels = Levels::Music;
    for (const char* name : {"song.mp3", "song.ogg"}) {
        for (const RunSettings& settings : {classic, music}) {
            std::string first;
            for (unsigned threads : {1u, 2u, 5u}) {
                const std::string file = analysed(name, settings, threads, 3);
                if (threads == 1) {
                    first = file;
                    EXPECT_GT(std::count(file.begin(), file.end(), '\n'), 80);
                } else {
                    EXPECT_EQ(file, first) << name << " on " << threads << " threads";
                }
            }
        }
    }
}

// Counting the frames at the opening is one decoding; the run, on any number of threads, is
// one more, shared by the workers, and delivers the samples of one worker.
TEST_F(Songs, ARunDecodesTheSongOnceAfterCountingItOnEveryThreadCount) {
    const char* const four[] = {"1", "2", "0", "0"};
    RunSettings classic = settings_from_arguments(four);
    RunSettings music = classic;
    music.levels = Levels::Music;
    for (const char* name : {"song.flac", "song.mp3", "song.ogg"}) {
        for (const RunSettings& settings : {classic, music}) {
            std::string first;
            for (unsigned threads : {1u, 2u, 4u, 8u, 15u}) {
                const std::uint64_t before = song_decodings();
                const std::string file = analysed(name, settings, threads, 2);
                EXPECT_EQ(song_decodings() - before, 2u) << name << " on " << threads;
                if (threads == 1) first = file;
                EXPECT_EQ(file, first) << name << " on " << threads << " threads";
            }
        }
    }
}

// A pass after the run (the onsets' own) steps back to the start: one decoding more, however
// many copies read it, each its own chunks in turn as the workers do.
TEST_F(Songs, APassFromTheStartAgainIsOneDecodingMore) {
    std::unique_ptr<SampleReader> reader = open("song.ogg");
    const std::vector<double> whole = read_all(*reader);
    const std::uint64_t before = song_decodings();
    std::vector<std::unique_ptr<SampleReader>> copies;
    for (int i = 0; i < 3; ++i) copies.push_back(reader->clone());
    copies.push_back(std::move(reader));
    constexpr std::size_t kChunk = 10000;
    std::vector<double> again(whole.size());
    for (std::size_t c = 0; c * kChunk < whole.size(); ++c) {
        SampleReader& r = *copies[c % copies.size()];
        const std::size_t at = c * kChunk;
        ASSERT_TRUE(r.seek_frame(at)) << r.error();
        EXPECT_EQ(r.read(again.data() + at, std::min(kChunk, whole.size() - at)),
                  std::min(kChunk, whole.size() - at));
    }
    EXPECT_TRUE(again == whole);
    EXPECT_EQ(song_decodings() - before, 1u);
}

wavetest::Bytes file_bytes(const std::string& path) {
    const std::string text = read_file(path);
    return wavetest::Bytes(text.begin(), text.end());
}

TEST_F(Songs, DamagedAndForeignFilesAreRefusedWithTheirName) {
    const wavetest::Bytes flac = file_bytes(path("song.flac"));
    const wavetest::Bytes mp3 = file_bytes(path("song.mp3"));
    wavetest::Bytes cut_flac(flac.begin(), flac.begin() + std::ptrdiff_t(flac.size() / 2));
    wavetest::Bytes garbled_flac = flac;
    wavetest::Bytes garbled_mp3 = mp3;
    for (std::size_t i = 0; i < 3000; ++i) {
        garbled_flac[flac.size() / 3 + i] = static_cast<unsigned char>(i * 7919 >> 3);
        garbled_mp3[mp3.size() / 3 + i] = static_cast<unsigned char>(i * 7919 >> 3);
    }
    const std::string text = "not a song at all\n";
    const struct {
        const char* name;
        wavetest::Bytes bytes;
    } cases[] = {
        {"cut.flac", cut_flac},
        {"garbled.flac", garbled_flac},
        {"garbled.mp3", garbled_mp3},
        {"text.mp3", wavetest::Bytes(text.begin(), text.end())},
        {"empty.mp3", {}},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<SampleReader> reader =
            open_recording(memory_source(c.bytes), c.name, Inputs::Recordings);
        EXPECT_TRUE(reader->failed()) << c.name;
        const std::string& line = reader->error();
        EXPECT_EQ(line.rfind("Error: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.name), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(reader->warning(), "") << c.name;
    }
}

// Each failure's line names the file and its cause in plain words (the half FLAC's line goes
// on with the frames decoded).
TEST_F(Songs, FailuresSayWhyTheSongCannotBeRead) {
    const auto start = [](const char* song, std::size_t bytes) {
        const wavetest::Bytes whole = file_bytes(path(song));
        return wavetest::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(bytes));
    };
    wavetest::Bytes noise(5000);
    std::uint32_t state = 987654321;
    for (unsigned char& b : noise)
        b = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
    const std::string text = "a text file, named as a song\n";
    const std::string undecodable =
        " holds no sound the program can decode (cut short or damaged?).";
    const std::string not_song = " is not a song file (no sound format FFmpeg knows).";
    const struct {
        const char* name;
        wavetest::Bytes bytes;
        std::string line;  // after "Error: the input file NAME"
    } cases[] = {
        {"cut.mp3", start("song.mp3", 100), undecodable},
        {"cut.flac", start("song.flac", 100), undecodable},
        {"cut.ogg", start("song.ogg", 100), undecodable},
        {"cut.opus", start("song.opus", 2000), undecodable},
        {"half.flac", start("song.flac", file_bytes(path("song.flac")).size() / 2),
         " is damaged: its sound stops decoding after "},
        {"noise.mp3", noise, not_song},
        {"noise.flac", noise, not_song},
        {"text.mp3", wavetest::Bytes(text.begin(), text.end()), not_song},
        {"empty.mp3", {}, " is empty."},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<SampleReader> reader =
            open_recording(memory_source(c.bytes), c.name, Inputs::Recordings);
        const std::string expected = std::string("Error: the input file ") + c.name + c.line;
        EXPECT_EQ(reader->error().substr(0, expected.size()), expected) << c.name;
        EXPECT_EQ(reader->error().find('\n'), std::string::npos) << c.name;
    }
}

// An MP3 cut short reads to where it ends, with a warning: its header declares the whole song.
TEST_F(Songs, ACutMp3WarnsAndReadsWhatIsThere) {
    const wavetest::Bytes mp3 = file_bytes(path("song.mp3"));
    const wavetest::Bytes cut(mp3.begin(), mp3.begin() + std::ptrdiff_t(mp3.size() / 2));
    const std::unique_ptr<SampleReader> reader =
        open_recording(memory_source(cut), "cut.mp3", Inputs::Recordings);
    ASSERT_FALSE(reader->failed()) << reader->error();
    // The Xing header's frames of 1152 samples, the encoder's delay and padding among them.
    EXPECT_EQ(reader->warning(), "Warning: the input file cut.mp3 declares 155520 sample frames, " +
                                     std::to_string(reader->sample_frames()) +
                                     " decode; reading those.");
    EXPECT_LT(reader->sample_frames(), kFrames * 2 / 3);
    EXPECT_GT(reader->sample_frames(), kFrames / 3);
    EXPECT_EQ(read_all(*reader).size(), reader->sample_frames());
}

// The first bytes of a FLAC file.
const wavetest::Bytes kFlacStart = {'f', 'L', 'a', 'C', 0, 0, 0, 0x22};

// Without Inputs::Recordings (the four numbers' run) a song is refused as any file that is not
// RIFF, in the fixed text.
TEST(SongInputs, TheWaveOnlyRunRefusesASongAsBefore) {
    const std::unique_ptr<SampleReader> reader =
        open_recording(memory_source(kFlacStart), "audio.wav", Inputs::Wave);
    EXPECT_EQ(reader->error(), "Error: not a RIFF file.");
    EXPECT_NE(dynamic_cast<WaveReader*>(reader.get()), nullptr);
}

TEST(SongInputs, AWaveOnlyBuildSaysHowToConvert) {
    const struct {
        const char* name;
        const char* command;
    } cases[] = {
        {"song.mp3", "ffmpeg -i song.mp3 song.wav"},
        {"dir/Song.FLAC", "ffmpeg -i dir/Song.FLAC dir/Song.wav"},
        {"my song.ogg", "ffmpeg -i 'my song.ogg' 'my song.wav'"},
        {"it's $(here).opus", "ffmpeg -i 'it'\\''s $(here).opus' 'it'\\''s $(here).wav'"},
        {"-x.mp3", "ffmpeg -i ./-x.mp3 ./-x.wav"},
        {"song.wav", "ffmpeg -i song.wav song-pcm.wav"},
        {"noextension", "ffmpeg -i noextension noextension.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(problem_line({ReadFault::WaveOnly}, c.name),
                  std::string("Error: the input file ") + c.name +
                      " is not a WAVE file, and this build reads WAVE files only; convert it "
                      "first, e.g. " +
                      c.command);
    }
    EXPECT_EQ(problem_line({ReadFault::WaveOnly}, "a\nb.mp3").find('\n'), std::string::npos);
    if (reads_compressed_recordings()) return;
    const std::unique_ptr<SampleReader> reader =
        open_recording(memory_source(kFlacStart), "song.flac", Inputs::Recordings);
    EXPECT_EQ(reader->error(), problem_line({ReadFault::WaveOnly}, "song.flac"));
}

}  // namespace
