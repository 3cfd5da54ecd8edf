/*
 * Checks that output is written to a second file beside the target and moved over it only on
 * request. The order of calls is: make a StagedOutput for the target, start a DataFile on its
 * path(), call taken() to claim that file, then publish(). When the StagedOutput goes without a
 * publish, a claimed file is removed and an unclaimed one stays. Links, pipes and a folder in the
 * target's place are tried too.
 */
#include "staged_output.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;

// A failed assertion in here ends this helper alone, not the calling test.
void write_text(const fs::path& path, const std::string& text) {
    DataFile file(path.string());
    ASSERT_TRUE(file.start(text));
}

TEST(StagedOutput, AWholeFileReplacesTheTargetOnlyWhenPublished) {
    TempDir dir;
    const std::string target = (dir / "out.json").string();
    write_text(target, "old\n");
    {
        StagedOutput staged(target);
        ASSERT_TRUE(staged.staged());
        EXPECT_EQ(staged.path(), target + ".part");
        DataFile file(staged.path());
        ASSERT_TRUE(file.start("new\n"));
        staged.taken();
        EXPECT_EQ(read_file(target), "old\n");
        std::string error;
        ASSERT_TRUE(staged.publish(file, error)) << error;
    }
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_FALSE(fs::exists(target + ".part"));

    // Not published: the staged file goes, the target stays.
    {
        StagedOutput staged(target);
        DataFile file(staged.path());
        ASSERT_TRUE(file.start("half"));
        // From here the part file counts as this run's, so the end of the block removes it; file
        // is destroyed before staged, being declared after it.
        staged.taken();
    }
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_FALSE(fs::exists(target + ".part"));

    // A staged file that is not this run's (never taken) is left alone.
    write_text(target + ".part", "another run's\n");
    { StagedOutput staged(target); }
    EXPECT_EQ(read_file(target + ".part"), "another run's\n");
}

TEST(StagedOutput, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
    TempDir dir;
    fs::create_directory(dir / "real");
    write_text(dir / "real" / "out.json", "old\n");
    // The link's text is relative to the folder that holds the link, not to the working directory.
    fs::create_symlink("real/out.json", dir / "link.json");
    {
        StagedOutput staged((dir / "link.json").string());
        // The part file lies beside the real file, not beside the link; canonical() is used as the
        // temporary folder's own path may hold links.
        EXPECT_EQ(fs::path(staged.path()).parent_path(), fs::canonical(dir / "real"));
        DataFile file(staged.path());
        ASSERT_TRUE(file.start("new\n"));
        staged.taken();
        std::string error;
        ASSERT_TRUE(staged.publish(file, error)) << error;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(read_file(dir / "real" / "out.json"), "new\n");
}

TEST(StagedOutput, ATargetThatIsNoRegularFileIsWrittenDirectly) {
    TempDir dir;
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(StagedOutput(fifo).staged());
    EXPECT_FALSE(StagedOutput("/dev/null").staged());
    EXPECT_TRUE(StagedOutput((dir / "absent.json").string()).staged());
}

TEST(StagedOutput, AFailedRenameSaysSoAndKeepsTheTarget) {
    TempDir dir;
    const std::string target = (dir / "out.json").string();
    StagedOutput staged(target);
    DataFile file(staged.path());
    ASSERT_TRUE(file.start("{}\n"));
    staged.taken();
    // A folder in the target's place, made after the decision to stage: the move fails.
    fs::create_directory(target);
    fs::create_directory(target + "/inside");
    std::string error;
    EXPECT_FALSE(staged.publish(file, error));
    // rfind at position 0 tests for a prefix, as the system's reason after the last colon can
    // vary.
    EXPECT_EQ(error.rfind("Error: cannot rename " + target + ".part to " + target + ": ", 0), 0u)
        << error;
    EXPECT_TRUE(fs::is_directory(target));
}

}  // namespace
