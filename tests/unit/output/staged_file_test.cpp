#include "staged_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;

void write_text(const fs::path& path, const std::string& text) {
    DataFile file(path.string());
    ASSERT_TRUE(file.start(text));
}

// Starts `staged` with `text` and publishes it.
bool write_whole(StagedFile& staged, const std::string& text) {
    if (!staged.start("")) return false;
    staged.file().add(text);
    return staged.file().commit() && staged.publish();
}

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(StagedFile, AWholeFileReplacesTheTargetOnlyWhenPublished) {
    TempDir dir;
    const std::string target = (dir / "out.json").string();
    write_text(target, "old\n");
    {
        StagedFile staged(target, "the output file");
        ASSERT_TRUE(staged.staged());
        EXPECT_EQ(staged.path(), target + ".part");
        ASSERT_TRUE(staged.start("new\n")) << staged.error();
        EXPECT_TRUE(fs::exists(target + ".part"));
        EXPECT_EQ(read_file(target), "old\n");
        ASSERT_TRUE(staged.publish()) << staged.error();
    }
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_FALSE(fs::exists(target + ".part"));

    // Not published: the part file goes, the target stays; a new target is not made.
    {
        StagedFile staged(target, "the output file");
        ASSERT_TRUE(staged.start("half"));
        StagedFile fresh((dir / "new.txt").string(), "the onset file");
        ASSERT_TRUE(fresh.start(""));
    }
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(entries(dir.path()), 1u);

    // A part file that is not this run's (never started) is left alone.
    write_text(target + ".part", "another run's\n");
    { StagedFile staged(target, "the output file"); }
    EXPECT_EQ(read_file(target + ".part"), "another run's\n");
}

TEST(StagedFile, HeldForTheRun) {
    TempDir dir;
    const std::string path = (dir / "onsets.txt").string();
    StagedFile first(path, "the onset file");
    ASSERT_TRUE(first.start(""));
    {
        StagedFile second(path, "the onset file");
        EXPECT_FALSE(second.start(""));
        EXPECT_EQ(second.error(), "Error: " + path +
                                      ".part is held by another program, such as a run still "
                                      "writing it.");
    }
    // The refused run took nothing away from the first.
    EXPECT_TRUE(fs::exists(path + ".part"));
    first.file().add("# first\n");
    ASSERT_TRUE(first.file().commit());
    ASSERT_TRUE(first.publish()) << first.error();
    EXPECT_EQ(read_file(path), "# first\n");
    StagedFile third(path, "the onset file");
    EXPECT_TRUE(third.start("")) << third.error();
}

// Links lead to the file they name, whether it is there yet or not; the link stays.
TEST(StagedFile, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
    TempDir dir;
    fs::create_directory(dir / "real");
    write_text(dir / "real" / "out.json", "old\n");
    fs::create_symlink("real/out.json", dir / "link.json");
    fs::create_symlink("real/later.txt", dir / "dangling.txt");
    for (const char* link : {"link.json", "dangling.txt"}) {
        StagedFile staged((dir / link).string(), "the output file");
        EXPECT_EQ(fs::path(staged.path()).parent_path(), fs::canonical(dir / "real")) << link;
        ASSERT_TRUE(write_whole(staged, "new\n")) << staged.error();
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(read_file(dir / link), "new\n");
    }
    EXPECT_EQ(entries(dir / "real"), 2u);
}

TEST(StagedFile, DevicesAndPipesAreWrittenDirectlyAndFoldersRefused) {
    TempDir dir;
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(StagedFile(fifo, "the output file").staged());
    StagedFile null("/dev/null", "the onset file");
    EXPECT_FALSE(null.staged());
    EXPECT_TRUE(write_whole(null, "gone\n")) << null.error();
    EXPECT_TRUE(StagedFile((dir / "absent.json").string(), "the output file").staged());

    const std::string folder = (dir / "taken").string();
    fs::create_directory(folder);
    StagedFile taken(folder, "the onset file");
    EXPECT_FALSE(taken.start(""));
    EXPECT_EQ(taken.error(), "Error: the onset file " + folder + " is not a regular file.");
    EXPECT_FALSE(fs::exists(folder + ".part"));
}

TEST(StagedFile, FailuresAreOneErrorLineThatNamesTheFileAsGiven) {
    TempDir dir;
    const std::string missing = (dir / "no" / "onsets.txt").string();
    StagedFile nowhere(missing, "the onset file");
    EXPECT_FALSE(nowhere.start(""));
    EXPECT_EQ(nowhere.error(), "Error: cannot create " + missing + ": No such file or directory.");

    // A folder in the target's place, made after the decision to stage: the move fails, the
    // part file goes and the folder stays.
    const std::string target = (dir / "out.json").string();
    StagedFile staged(target, "the output file");
    ASSERT_TRUE(staged.start("{}\n"));
    fs::create_directory(target);
    fs::create_directory(target + "/inside");
    EXPECT_FALSE(staged.publish());
    EXPECT_EQ(
        staged.error().rfind("Error: cannot rename " + target + ".part to " + target + ": ", 0), 0u)
        << staged.error();
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_FALSE(fs::exists(target + ".part"));
}

}  // namespace
