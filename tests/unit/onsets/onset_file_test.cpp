/*
 * Checks the text made from an onset report and the steps by which it reaches disk. start() claims
 * the target by creating a part file, finish() writes the text and puts it in the target's place,
 * and abandoning or destroying an unfinished OnsetFile removes the part file. A failed step
 * returns false and leaves one line in error(). Each file test works in a temporary folder of its
 * own, so leftovers can be looked for by name or by count.
 */
#include "onset_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as given. The stream is a temporary, so the file is closed and
// complete when the statement ends.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OnsetFileText, CommentLinesThenOneLinePerOnset) {
    OnsetReport report;
    report.tempo_bpm = 173.96;
    // The fields are sample, frame, seconds and strength; the sample isn't written out. Rounding
    // shows in the values: 173.96 becomes 174.0, 1.50120 becomes 1.501 and a strength of 0.0004
    // becomes 0.000.
    report.onsets = {{0, 1, 0.0, 1.0}, {22050, 13, 0.5, 0.25}, {66203, 38, 1.50120, 0.0004}};
    EXPECT_EQ(onset_file_text(report, "25"),
              "# korval onsets: FRAME SECONDS STRENGTH\n"
              "# tempo 174.0\n"
              "# fps 25\n"
              "1 0.000 1.000\n"
              "13 0.500 0.250\n"
              "38 1.501 0.000\n");
    // A report without onsets still gets all three comment lines, and the frame rate text is
    // copied as given.
    EXPECT_EQ(onset_file_text(OnsetReport(), "30000/1001"),
              "# korval onsets: FRAME SECONDS STRENGTH\n# tempo 0.0\n# fps 30000/1001\n");
}

TEST(OnsetFile, WrittenWholeUnderItsOwnNameThenRenamed) {
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "onsets.txt";
    write(path, "old\n");
    OnsetFile file(path.string());
    ASSERT_TRUE(file.start()) << file.error();
    EXPECT_TRUE(fs::exists(file.part_path()));
    EXPECT_EQ(testsupport::read_file(path), "old\n");  // untouched until the end
    ASSERT_TRUE(file.finish("# new\n")) << file.error();
    EXPECT_EQ(testsupport::read_file(path), "# new\n");
    EXPECT_FALSE(fs::exists(file.part_path()));
}

TEST(OnsetFile, ARunThatDoesNotFinishLeavesTheFileAsItWas) {
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "onsets.txt";
    write(path, "old\n");
    {
        // The inner scope destroys the object without finish(), as when a run stops early.
        OnsetFile file(path.string());
        ASSERT_TRUE(file.start());
    }
    EXPECT_EQ(testsupport::read_file(path), "old\n");
    EXPECT_FALSE(fs::exists(dir.path() / "onsets.txt.part"));
    {
        OnsetFile file((dir.path() / "new.txt").string());
        ASSERT_TRUE(file.start());
        file.abandon();
    }
    // Counting the entries catches a leftover of any name: only onsets.txt may remain, with
    // neither new.txt nor its part file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(OnsetFile, HeldForTheRun) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "onsets.txt").string();
    OnsetFile first(path);
    ASSERT_TRUE(first.start());
    {
        // The scope ends before the next check, so the destructor of the refused object has run
        // too and must have spared the first one's part file.
        OnsetFile second(path);
        EXPECT_FALSE(second.start());
        EXPECT_EQ(second.error(), "Error: " + path + " is being written by another run.");
    }
    // The refused run took nothing away from the first.
    EXPECT_TRUE(fs::exists(first.part_path()));
    ASSERT_TRUE(first.finish("# first\n")) << first.error();
    EXPECT_EQ(testsupport::read_file(path), "# first\n");
    // `first` still exists here, so it is finish() that frees the path, not destruction.
    OnsetFile third(path);
    EXPECT_TRUE(third.start()) << third.error();
}

TEST(OnsetFile, FailuresAreOneErrorLine) {
    testsupport::TempDir dir;
    const std::string missing = (dir.path() / "no" / "onsets.txt").string();
    OnsetFile nowhere(missing);
    EXPECT_FALSE(nowhere.start());
    // The message names the target, not the part file, and ends with the system's reason.
    EXPECT_EQ(nowhere.error(), "Error: cannot create " + missing + ": No such file or directory.");

    // A folder in the file's place: refused at the start.
    const fs::path folder = dir.path() / "taken";
    fs::create_directory(folder);
    OnsetFile taken(folder.string());
    EXPECT_FALSE(taken.start());
    EXPECT_EQ(taken.error(),
              "Error: the onset file " + folder.string() + " is not a regular file.");
    EXPECT_FALSE(fs::exists(taken.part_path()));

    // A folder made there during the run: the rename fails, and the part file goes.
    const fs::path later = dir.path() / "later";
    OnsetFile file(later.string());
    ASSERT_TRUE(file.start());
    fs::create_directory(later);
    EXPECT_FALSE(file.finish("# x\n"));
    // rfind from position 0 tests only the beginning, as the system's reason after it may differ.
    EXPECT_EQ(file.error().rfind("Error: cannot write " + later.string() + ": ", 0), 0u)
        << file.error();
    EXPECT_FALSE(fs::exists(file.part_path()));
    EXPECT_TRUE(fs::is_directory(later));
}

TEST(OnsetFile, ALinkWritesTheFileItLeadsTo) {
    testsupport::TempDir dir;
    fs::create_directory(dir.path() / "songs");
    const fs::path real = dir.path() / "songs" / "onsets.txt";
    write(real, "old\n");
    const fs::path link = dir.path() / "link.txt";
    fs::create_symlink(real, link);
    OnsetFile file(link.string());
    ASSERT_TRUE(file.start()) << file.error();
    // The part file lies beside the real file, so the rename replaces that file. Renaming onto the
    // link's own path would replace the link. canonical() also resolves links in the temporary
    // folder's path.
    EXPECT_EQ(file.part_path(), fs::canonical(real).string() + ".part");
    ASSERT_TRUE(file.finish("# new\n")) << file.error();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testsupport::read_file(real), "# new\n");
}

}  // namespace
