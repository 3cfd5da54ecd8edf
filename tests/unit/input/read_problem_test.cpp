/*
 * Checks the lines that tell a user what is wrong with a recording, and the report that holds them
 * while it is read. problem_line() turns a fault and its facts into text, with or without a file
 * name: a table pins exact wordings, and a sweep over the faults checks what their lines have in
 * common. The report tests then follow how a warning and an error live together, which depends on
 * whether the failure came through refuse() or fail().
 */
#include "read_problem.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "read_report.h"

namespace {

// The faults from the first to the last one.
std::vector<ReadFault> all_faults() {
    std::vector<ReadFault> faults;
    // Steps through the integer values of the enum, so it relies on CannotOpen being the first
    // fault, CutStream the last, and no gaps between them. A fault added after CutStream would not
    // be visited until this bound is moved.
    for (int f = int(ReadFault::CannotOpen); f <= int(ReadFault::CutStream); ++f) {
        faults.push_back(static_cast<ReadFault>(f));
    }
    return faults;
}

// The faults after which reading goes on with what is there. A new one of this kind must be added
// here, because the sweep below expects "Error: " from the rest.
bool is_warning(ReadFault fault) {
    return fault == ReadFault::DataBeyondFile || fault == ReadFault::LengthOffDeclared ||
           fault == ReadFault::CutStream;
}

TEST(ProblemLines, GiveTheFixedTextsWithoutANameAndTheSameFactsWithOne) {
    const struct {
        // Fault, detail text, then two numbers, the declared amount before the one found: 1000 and
        // 998 for LostFrames. CutStream shows only the second, so its first is 0.
        ReadProblem problem;
        const char* unnamed;
        const char* named;  // about the file "a.wav"
    } cases[] = {
        {{ReadFault::CannotOpen},
         "Can't open file for reading.",
         "Error: cannot open the input file a.wav."},
        {{ReadFault::NotRiff},
         "Error: not a RIFF file.",
         "Error: the input file a.wav is not a RIFF file."},
        {{ReadFault::NotWave},
         "Error: RIFF file but not a wave file.",
         "Error: the input file a.wav is a RIFF file but not a wave file."},
        {{ReadFault::DataReadError},
         "Error: read error in the sample data.",
         "Error: read error in the sample data of the input file a.wav."},
        {{ReadFault::LowSampleRate, "999"},
         "Error: unsupported sample rate of 999 Hz; the lowest is 1000 Hz.",
         "Error: unsupported sample rate of 999 Hz in the input file a.wav; the lowest is 1000 "
         "Hz."},
        {{ReadFault::UnsupportedTag, "0x0055 (MPEG layer 3)"},
         "Error: unsupported format tag 0x0055 (MPEG layer 3); only PCM and IEEE float samples "
         "can be read.",
         "Error: unsupported format tag 0x0055 (MPEG layer 3) in the input file a.wav; only PCM "
         "and IEEE float samples can be read."},
        {{ReadFault::UnsupportedContainer, "16-bit PCM samples in 8-byte containers"},
         "Error: 16-bit PCM samples in 8-byte containers are not supported.",
         "Error: the input file a.wav has 16-bit PCM samples in 8-byte containers, which are not "
         "supported."},
        {{ReadFault::DataBeyondFile, "", 4294967294u, 56},
         "Warning: the data chunk declares 4294967294 bytes but the file holds 56; reading those.",
         "Warning: the data chunk of the input file a.wav declares 4294967294 bytes but the file "
         "holds 56; reading those."},
        {{ReadFault::LostFrames, "", 1000, 998},
         "Error: the file is damaged: it declares 1000 sample frames, 998 decode.",
         "Error: the input file a.wav is damaged: it declares 1000 sample frames, 998 decode."},
        {{ReadFault::CutStream, "FFmpeg: lost sync", 0, 73728},
         "Warning: the stream ends early (FFmpeg: lost sync); reading the 73728 sample "
         "frames that arrived.",
         "Warning: the input file a.wav ends early (FFmpeg: lost sync); reading the 73728 "
         "sample frames that arrived."},
        {{ReadFault::WaveOnly},
         "Error: the file is not a WAVE file, and this build reads WAVE files only.",
         "Error: the input file a.wav is not a WAVE file, and this build reads WAVE files only; "
         "convert it first, e.g. ffmpeg -i a.wav a-pcm.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(problem_line(c.problem), c.unnamed);
        // The WaveOnly line uses the name twice more, as the input of the suggested command and,
        // with its extension replaced, as the output: a.wav becomes a-pcm.wav.
        EXPECT_EQ(problem_line(c.problem, "a.wav"), c.named);
    }
    // A default problem means no fault and gives an empty line, without even the "Error: " prefix,
    // named or not.
    EXPECT_EQ(problem_line(ReadProblem()), "");
    EXPECT_EQ(problem_line(ReadProblem(), "a.wav"), "");
}

// Every fault has a line of each kind, its own, and the named one says "the input file NAME".
TEST(ProblemLines, EveryFaultHasItsOwnLinesAndNamesTheFileOneWay) {
    // insert().second is false when an earlier fault already gave the same line, which is how two
    // faults sharing a text are caught.
    std::set<std::string> unnamed_lines, named_lines;
    for (const ReadFault fault : all_faults()) {
        // The same detail and numbers serve every fault, so two lines can differ only by their
        // wording.
        const ReadProblem problem(fault, "D", 7, 5);
        const std::string unnamed = problem_line(problem);
        const std::string named = problem_line(problem, "song.x");
        const char* start = is_warning(fault) ? "Warning: " : "Error: ";
        // Adds the named line to the message of a failing check below, as several of them print
        // nothing of their own.
        SCOPED_TRACE(named);
        // The unnamed line of CannotOpen is "Can't open file for reading.", without a prefix.
        if (fault != ReadFault::CannotOpen) {
            EXPECT_EQ(unnamed.rfind(start, 0), 0u) << unnamed;
        }
        EXPECT_EQ(named.rfind(start, 0), 0u);
        EXPECT_NE(named.find("the input file song.x"), std::string::npos);
        EXPECT_EQ(unnamed.find("song.x"), std::string::npos) << unnamed;
        // A brace left over would be a field of the text that was not filled in.
        EXPECT_EQ(named.find('{'), std::string::npos);
        EXPECT_TRUE(unnamed_lines.insert(unnamed).second) << unnamed;
        EXPECT_TRUE(named_lines.insert(named).second);
    }
}

// A name is quoted as it is, one line: its control characters masked, its braces not fields.
TEST(ProblemLines, ANameStaysOneLineAndIsNotFilledIn) {
    // Each control character becomes one question mark, so "\r\n" gives two. The braces come from
    // the name and must stay as they are.
    EXPECT_EQ(problem_line({ReadFault::NotRiff}, "a\r\n{detail}.wav"),
              "Error: the input file a??{detail}.wav is not a RIFF file.");
    // The detail text is masked like the name.
    EXPECT_EQ(problem_line({ReadFault::Damaged, "FFmpeg: bad\nthing"}, "b.flac"),
              "Error: the input file b.flac is damaged (FFmpeg: bad?thing).");
}

// A refused file keeps its error line alone; a read that fails later keeps the warning given.
TEST(ReadReports, ARefusalDropsTheWarningAndALaterFailureKeepsIt) {
    ReadReport refused("a.wav");
    refused.warn({ReadFault::DataBeyondFile, "", 10, 4});
    // refuse() returns false although it has recorded the problem, and it clears the warning given
    // before.
    EXPECT_FALSE(refused.refuse({ReadFault::NoDataChunk}));
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(refused.problem().fault, ReadFault::NoDataChunk);
    EXPECT_EQ(refused.error(), "Error: the input file a.wav has no data chunk.");
    EXPECT_EQ(refused.warning(), "");

    // Built without a name, so its lines take the unnamed form. A warning alone does not make the
    // report count as failed.
    ReadReport failing;
    failing.warn({ReadFault::DataBeyondFile, "", 10, 4});
    EXPECT_FALSE(failing.failed());
    // Unlike refuse(), fail() leaves the earlier warning in place, so both lines can be read
    // afterwards.
    failing.fail({ReadFault::DataReadError});
    EXPECT_EQ(failing.error(), "Error: read error in the sample data.");
    EXPECT_EQ(failing.warning(),
              "Warning: the data chunk declares 10 bytes but the file holds 4; reading those.");

    // clear() removes the problem but keeps the file name: the next error still speaks of a.wav.
    refused.clear();
    EXPECT_FALSE(refused.failed());
    refused.fail({ReadFault::DataReadError});
    EXPECT_EQ(refused.error(), "Error: read error in the sample data of the input file a.wav.");
}

}  // namespace
