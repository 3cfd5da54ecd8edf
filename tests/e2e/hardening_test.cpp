// Whole runs on input a user can get wrong: files that lie about their sizes, files that are
// not WAVE at all, contradictory headers, arguments of any bytes and length.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "INOUT.h"
#include "e2e_support.h"
#include "outcome.h"
#include "wave_builder.h"

using namespace e2e;
using namespace wavetest;

namespace {

// Tail of standard output for a run that ends with status 1. The refusal tests compare echo, error
// line and this text as one string, so an extra line anywhere fails them.
const std::string kClosingFailed = testsupport::closing_message(1);
// Start of standard output for the arguments 1 2 0 0. The echo shows table values, not the codes
// typed: the second argument 2 appears as 16. Numbers out of range must give this same echo, see
// the Arguments test.
const std::string kDefaultEcho = settings_echo(1, 16, 0, 0);

std::vector<std::int16_t> ramp(std::size_t count) {
    std::vector<std::int16_t> s(count);
    // The subtraction is done in std::size_t and wraps below zero; the cast to 16 bits brings back
    // the negative value, -10000 for n = 0. Values climb by 97 to 9982 at n = 206, then start over
    // at -9921.
    for (std::size_t n = 0; n < count; ++n)
        s[n] = static_cast<std::int16_t>((n * 97) % 20000 - 10000);
    return s;
}

// Whatever the input: see run_problem.
void expect_clean_outcome(const RunResult& r, const fs::path& dir, const std::string& name) {
    // Comparing with an empty string makes a failure print the problem itself, and EXPECT lets the
    // callers' loops go on to their next case.
    EXPECT_EQ(run_problem(r, dir), "")
        << name << ": status " << r.exit_code << ", standard output:\n"
        << r.out << "standard error:\n"
        << r.err;
}

// Largest resident size of any program run so far by this test, in KiB.
long children_peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Children count once they have been waited for, so ask after run_korval has returned. The
    // figure is a peak: it cannot fall, and runs of earlier tests in the same process count in it.
    return usage.ru_maxrss;
}

// The bound only means something for the program itself, not under an emulator.
bool measures_the_program_itself() {
    const char* runner = std::getenv("KORVAL_RUNNER");
    // An empty variable counts as no runner, the same as an unset one.
    return runner == nullptr || *runner == '\0';
}

// A size field of the given value at byte `at`.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Lowest byte first, as RIFF stores numbers: 0xFFFFFFFE becomes FE FF FF FF. The caller must
    // keep at + 4 within the vector, since operator[] checks no bounds.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

Bytes random_bytes(std::uint32_t seed, std::size_t count) {
    // std::mt19937 gives the same sequence for a seed on each platform, so a failing seed can be
    // run again on the same bytes.
    std::mt19937 rng(seed);
    Bytes b(count);
    for (unsigned char& c : b) c = static_cast<unsigned char>(rng());
    return b;
}

}  // namespace

TEST(Claims, SizesBeyondTheFileAreReadAsFarAsTheBytesGo) {
    // 100 bytes in all: 44 of header, 56 of samples (28 frames), each claiming far more.
    const Bytes samples = pcm16Bytes(ramp(28));
    Bytes claims4GiB =
        riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16)), chunk("data", samples)});
    // Offset 40 is the size field of the data chunk: 12 bytes of RIFF header, 8 of chunk header
    // and 16 of format body make 36, then come the 4 letters of "data".
    set32(claims4GiB, 40, 0xFFFFFFFEu);
    // In RF64 a 32-bit size of 0xFFFFFFFF sends the reader to the ds64 chunk for the real one.
    // Here that is 2^63 bytes, or 2^62 frames of 2 bytes; 2^63 is one more than a signed 64-bit
    // number can hold.
    Bytes rf64Claims2Pow63 = riff_wave_sized(
        {chunk("ds64", ds64Body(1ull << 63, 1ull << 63, 1ull << 62)),
         chunk("fmt ", fmt_body(1, 1, 44100, 16)), chunk_sized("data", 0xFFFFFFFFu, samples)},
        0xFFFFFFFFu, "RF64");
    struct Case {
        const char* name;
        Bytes wave;
        std::string warning;
    } cases[] = {
        {"4 GiB data chunk", claims4GiB,
         "Warning: the data chunk declares 4294967294 bytes but the file holds 56; reading "
         "those.\n"},
        {"ds64 of 2^63", rf64Claims2Pow63,
         "Warning: the data chunk declares 9223372036854775808 bytes but the file holds 56; "
         "reading those.\n"},
    };
    // The 56 bytes named in the warnings and the offset patched above hold for this layout alone.
    ASSERT_EQ(claims4GiB.size(), 100u);
    for (const Case& c : cases) {
        // A new folder per case, so that a data file left by one run cannot pass for the output of
        // the next.
        TempDir dir;
        write_file(dir / "audio.wav", c.wave);
        RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
        expect_clean_outcome(r, dir.path(), c.name);
        EXPECT_EQ(r.exit_code, 0) << c.name;
        // rfind from position 0 can match at the start alone, which makes this a starts-with test;
        // the output after the frame count is not compared here.
        EXPECT_EQ(r.out.rfind(kDefaultEcho + c.warning + " Frames = 0 \n", 0), 0u)
            << c.name << r.out;
        // 28 frames fill one block: a header line and no record.
        EXPECT_EQ(read_data_file(dir.path()), "\n 0 \n") << c.name;
    }
    if (measures_the_program_itself()) {
        // Asked once after the loop, as the peak covers both runs. The bound is 256 MiB: ample for
        // a file of 100 bytes, yet far below the 4 GiB that a buffer filled to the declared size
        // would take.
        EXPECT_LT(children_peak_kib(), 256 * 1024) << "memory follows a header claim";
    }
}

TEST(Claims, ChunksClaimingMoreThanTheFileEndTheWalk) {
    const Bytes samples = pcm16Bytes(ramp(2000));
    // No expected text or status here: a case may end in success or refusal, as long as
    // expect_clean_outcome finds nothing wrong.
    struct Case {
        const char* name;
        Bytes wave;
    } cases[] = {
        {"LIST of 4 GiB before the data", riff_wave({chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                                                     chunk_sized("LIST", 0xFFFFFFF0u, samples)})},
        {"fmt of 2 GiB", riff_wave({chunk_sized("fmt ", 0x7FFFFFFFu, fmt_body(1, 1, 44100, 16))})},
        {"ds64 table giving LIST 2^63 bytes",
         riff_wave_sized({chunk("ds64", ds64Body(0, samples.size(), 2000, {{"LIST", 1ull << 63}})),
                          chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                          chunk_sized("LIST", 0xFFFFFFFFu, {}), chunk("data", samples)},
                         0xFFFFFFFFu, "RF64")},
        {"ds64 table of 2^32 - 1 entries",
         [&] {
             Bytes body = ds64Body(0, samples.size(), 2000);
             // Offset 24 follows three 64-bit fields and holds the number of table entries. No
             // entry is present, and 2^32 - 1 of them at 12 bytes each would take 51539607540
             // bytes, a product that does not fit in 32 bits.
             set32(body, 24, 0xFFFFFFFFu);
             return riff_wave_sized({chunk("ds64", body), chunk("fmt ", fmt_body(1, 1, 44100, 16)),
                                     chunk_sized("data", 0xFFFFFFFFu, samples)},
                                    0xFFFFFFFFu, "RF64");
         }()},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "audio.wav", c.wave);
        RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
        expect_clean_outcome(r, dir.path(), c.name);
    }
}

TEST(Claims, AFileCutBeforeItsFormatChunkGetsTheErrorLineAlone) {
    // The format chunk follows the data, and the file ends inside the data: no warning about
    // reading what is there, since nothing is read.
    Bytes wave = riff_wave(
        {chunk("data", pcm16Bytes(ramp(2000))), chunk("fmt ", fmt_body(1, 1, 44100, 16))});
    // The samples start at byte 20 and would run to 4020, so 2980 of their 4000 bytes remain and
    // the format chunk is gone.
    wave.resize(3000);
    TempDir dir;
    write_file(dir / "audio.wav", wave);
    RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kDefaultEcho + "Error: the file has no format chunk.\n" + kClosingFailed);
    // A refused run still leaves a data file, holding one empty line.
    EXPECT_EQ(read_data_file(dir.path()), "\n");
}

TEST(NotWave, DirectoriesAndOtherFilesAreRefusedWithTheReadersLines) {
    const Bytes mp3 = concat({Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10}, Bytes(10, 0),
                              Bytes{0xFF, 0xFB, 0x90, 0x64}, random_bytes(1, 2000)});
    const Bytes flac = concat({Bytes{'f', 'L', 'a', 'C', 0x80, 0, 0, 0x22}, Bytes(34, 0x10),
                               Bytes{0xFF, 0xF8, 0x69, 0x08}, random_bytes(2, 2000)});
    // Each line shows how far the reader got. "RIFF but random" passes the check of the first four
    // bytes and fails the one for WAVE; three bytes are too few for even the first check.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string line;
    } cases[] = {
        {"MP3 renamed", mp3, "Error: not a RIFF file.\n"},
        {"FLAC renamed", flac, "Error: not a RIFF file.\n"},
        {"random bytes", random_bytes(3, 5000), "Error: not a RIFF file.\n"},
        {"RIFF but random", concat({Bytes{'R', 'I', 'F', 'F'}, random_bytes(4, 5000)}),
         "Error: RIFF file but not a wave file.\n"},
        {"three bytes", Bytes{'R', 'I', 'F'}, "Error: not a RIFF file.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "audio.wav", c.bytes);
        RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_EQ(r.out, kDefaultEcho + c.line + kClosingFailed) << c.name;
        EXPECT_EQ(read_data_file(dir.path()), "\n") << c.name;
    }

    // A folder under the input's name exists but cannot be read as a file, so the run stops at
    // opening, with a message of its own.
    TempDir dir;
    fs::create_directory(dir / "audio.wav");
    RunResult r = run_korval(dir.path(), {"1", "2", "0", "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kDefaultEcho + "Can't open file for reading.\n" + kClosingFailed);
    EXPECT_EQ(read_data_file(dir.path()), "\n");
}

TEST(NotWave, RandomBytesAfterAWaveHeaderNeverCrash) {
    // Even seeds have their random bytes taken as chunk headers right after the 12-byte RIFF
    // header; their files hold 434 bytes for seed 10 up to 1470 for seed 38.
    for (std::uint32_t seed = 10; seed < 40; ++seed) {
        TempDir dir;
        Bytes wave = concat({Bytes{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                             random_bytes(seed, 64 + seed * 37)});
        // Every other file gets a plausible format chunk first, so the data walk is reached.
        if (seed % 2) {
            // The first 12 bytes are kept and the rest replaced. The data chunk claims seed * 1000
            // bytes, 11000 to 39000, over the 3000 present, so the claim is too large for each odd
            // seed.
            wave = concat({Bytes(wave.begin(), wave.begin() + 12),
                           chunk("fmt ", fmt_body(1, 1, 8000, 8)),
                           chunk_sized("data", seed * 1000, random_bytes(seed, 3000))});
        }
        write_file(dir / "audio.wav", wave);
        RunResult r = run_korval(dir.path(), {"2", "3", "1", "9"});
        expect_clean_outcome(r, dir.path(), "seed " + std::to_string(seed));
    }
}

TEST(Contradictions, BlockAlignAndByteRateNeverDecideTheSizes) {
    // The same 16-bit stereo samples under headers whose block align or byte rate lie.
    std::vector<std::int16_t> stereo = ramp(2 * 9000);
    const Bytes samples = pcm16Bytes(stereo);
    auto with_fields = [&](std::uint16_t block_align, std::uint32_t byte_rate) {
        // In the format body the byte rate sits at offset 8 and the block align at 12, both lowest
        // byte first; channels, sample rate and bit depth stay true.
        Bytes fmt = fmt_body(1, 2, 44100, 16);
        fmt[12] = static_cast<unsigned char>(block_align);
        fmt[13] = static_cast<unsigned char>(block_align >> 8);
        set32(fmt, 8, byte_rate);
        return riff_wave({chunk("fmt ", fmt), chunk("data", samples)});
    };
    TempDir honest_dir;
    // The true values: 2 channels of 2 bytes make a block of 4, and 44100 blocks a second make
    // 176400 bytes. This run is the yardstick for the cases below.
    write_file(honest_dir / "audio.wav", with_fields(4, 44100 * 4));
    RunResult honest = run_korval(honest_dir.path(), {"1", "1", "0", "0"});
    ASSERT_EQ(honest.exit_code, 0) << honest.out;
    const std::string expected = read_data_file(honest_dir.path());
    // A PAL frame is 44100 / 25 = 1764 samples, and 9000 / 1764 gives 5 whole ones. The other two
    // lines are the empty first line and the frame count. Without this check, two equally empty
    // files would compare as equal.
    ASSERT_EQ(lines_of(expected).size(), 2u + 5u);  // 9000 frames: 5 PAL frames

    struct Case {
        const char* name;
        std::uint16_t block_align;
        std::uint32_t byte_rate;
    } cases[] = {
        {"block align 0", 0, 44100 * 4}, {"block align 1", 1, 44100 * 4},
        {"block align 3", 3, 44100 * 4}, {"block align 5 (odd per channel)", 5, 44100 * 4},
        {"byte rate 0", 4, 0},           {"byte rate 2^32 - 1", 4, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "audio.wav", with_fields(c.block_align, c.byte_rate));
        RunResult r = run_korval(dir.path(), {"1", "1", "0", "0"});
        // Equal output also means that the false field draws no warning.
        EXPECT_EQ(r.out, honest.out) << c.name;
        EXPECT_EQ(read_data_file(dir.path()), expected) << c.name;
    }

    // A block align that makes containers no format has: refused, nothing allocated for it.
    for (std::uint16_t block_align : {std::uint16_t(0xFFFE), std::uint16_t(12)}) {
        TempDir dir;
        write_file(dir / "audio.wav", with_fields(block_align, 44100 * 4));
        RunResult r = run_korval(dir.path(), {"1", "1", "0", "0"});
        expect_clean_outcome(r, dir.path(), "block align " + std::to_string(block_align));
        EXPECT_EQ(r.exit_code, 1) << block_align;
        EXPECT_EQ(read_data_file(dir.path()), "\n") << block_align;
    }
}

TEST(Arguments, AnyBytesAndLengthsKeepTheDefaultsOrTheirTableValue) {
    // A Windows command line holds at most 32 767 characters, for all four arguments.
    const std::size_t length = crlf_platform() ? 7000 : 100000;
    const std::string long_digits(length, '9');
    // Long but small: leading zeros must not count as overflow, so this reads as 2.
    const std::string long_one = std::string(length, '0') + "2";
    std::string all_bytes;
    // Starts at 1 because a zero byte would end the argument.
    for (int c = 1; c < 256; ++c) all_bytes += static_cast<char>(c);
    // Text with no leading number reads as 0, which the second setting echoes as 64; a number out
    // of range keeps the default instead. Cut to 32 bits, 4294967296 would become 0 and 4294967305
    // would become 9, and the echo would show 64 and 45. Leading white space and a plus sign are
    // skipped, and reading stops at the first character that is no digit, so "1.9" is 1 and "0x9"
    // is 0.
    struct Case {
        std::vector<std::string> args;
        std::string echo;
    } cases[] = {
        {{long_digits, "-" + long_digits, long_digits, long_digits}, kDefaultEcho},
        {{long_one, long_one, "1" + long_digits, long_one}, settings_echo(2, 16, 0, 0)},
        {{all_bytes, all_bytes, all_bytes, all_bytes}, settings_echo(0, 64, 0, 0)},
        {{"", "", "", ""}, settings_echo(0, 64, 0, 0)},
        {{"\xff\xfe", "\xe2\x82\xac",
          "\x01"
          "1",
          " \t\n\v\f\r9"},
         settings_echo(0, 64, 0, 45)},
        {{"2147483648", "4294967296", "-4294967295", "4294967305"}, kDefaultEcho},
        {{"+2x", "-0", "1.9", "0x9"}, settings_echo(2, 64, 1, 0)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "audio.wav", pcm16Wave(ramp(3000)));
        RunResult r = run_korval(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        // Compares just the length of the echo. The argument is cut to 20 characters in messages,
        // as some run to 100000.
        EXPECT_EQ(r.out.substr(0, c.echo.size()), c.echo) << c.args[0].substr(0, 20);
        expect_clean_outcome(r, dir.path(), c.args[0].substr(0, 20));
    }
}
