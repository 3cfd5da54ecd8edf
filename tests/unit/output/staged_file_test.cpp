#include "staged_file.h"

#include <sys/stat.h>
#include <unistd.h>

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

// A part file of `target`: beside it, under a name that begins with the target's.
bool is_part_of(const std::string& part, const std::string& target) {
    return part.rfind(target + ".", 0) == 0 && part.size() > target.size() + 6 &&
           part.compare(part.size() - 5, 5, ".part") == 0;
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
        ASSERT_TRUE(staged.start("new\n")) << staged.error();
        EXPECT_TRUE(is_part_of(staged.path(), target)) << staged.path();
        EXPECT_TRUE(fs::exists(staged.path()));
        EXPECT_EQ(read_file(target), "old\n");
        ASSERT_TRUE(staged.publish()) << staged.error();
    }
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(entries(dir.path()), 1u);

    // Not published: the part file goes, the target stays; a new target is not made.
    {
        StagedFile staged(target, "the output file");
        ASSERT_TRUE(staged.start("half"));
        StagedFile fresh((dir / "new.txt").string(), "the onset file");
        ASSERT_TRUE(fresh.start(""));
    }
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(entries(dir.path()), 1u);

    // A file under a part file's name is another run's: never written, never taken away.
    write_text(target + ".part", "another run's\n");
    {
        StagedFile staged(target, "the output file");
        ASSERT_TRUE(staged.start("half"));
    }
    EXPECT_EQ(read_file(target + ".part"), "another run's\n");
    EXPECT_EQ(read_file(target), "new\n");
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
                                      " is held by another program, such as a run still "
                                      "writing it.");
    }
    // The refused run took nothing away from the first.
    EXPECT_TRUE(fs::exists(first.path()));
    EXPECT_TRUE(fs::exists(path));
    first.file().add("# first\n");
    ASSERT_TRUE(first.file().commit());
    ASSERT_TRUE(first.publish()) << first.error();
    EXPECT_EQ(read_file(path), "# first\n");
    StagedFile third(path, "the onset file");
    EXPECT_TRUE(third.start("")) << third.error();
}

// The part file is always a new file: a link or a file under the name it would take is passed
// over, never written through nor taken away.
TEST(StagedFile, ANameTakenAlreadyIsNeverThePartFile) {
    TempDir dir;
    const std::string target = (dir / "out.json").string();
    write_text(dir / "precious", "precious\n");
    const std::string first = target + "." + std::to_string(getpid()) + "-0.part";
    fs::create_symlink("precious", first);
    write_text(target + "." + std::to_string(getpid()) + "-1.part", "another run's\n");
    {
        StagedFile staged(target, "the output file");
        ASSERT_TRUE(write_whole(staged, "new\n")) << staged.error();
        EXPECT_EQ(staged.path(), target + "." + std::to_string(getpid()) + "-2.part");
    }
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(read_file(dir / "precious"), "precious\n");
    EXPECT_TRUE(fs::is_symlink(first));
    EXPECT_EQ(read_file(target + "." + std::to_string(getpid()) + "-1.part"), "another run's\n");
    {
        StagedFile failed(target, "the output file");
        ASSERT_TRUE(failed.start("half"));
    }
    EXPECT_EQ(entries(dir.path()), 4u);  // the target, precious and the two in the way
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

    // A folder in the target's place, made after the start: the move fails, the part file
    // goes and the folder stays.
    const std::string target = (dir / "out.json").string();
    StagedFile staged(target, "the output file");
    ASSERT_TRUE(staged.start("{}\n"));
    const std::string part = staged.path();
    fs::remove(target);
    fs::create_directory(target);
    fs::create_directory(target + "/inside");
    EXPECT_FALSE(staged.publish());
    EXPECT_EQ(staged.error().rfind("Error: cannot rename " + part + " to " + target + ": ", 0), 0u)
        << staged.error();
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_FALSE(fs::exists(part));
}

}  // namespace
