#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/TempFolder.h"
#include "platform/win32/FileReplace.h"

namespace fs = std::filesystem;

TEST(FileReplace, LinksAreFollowedToTheirFinalTarget) {
    TempFolder temp;
    fs::create_directories(temp / "real");
    fs::create_symlink("real/file", temp / "relative");       // dangling: the target is made
    fs::create_symlink(temp / "relative", temp / "absolute"); // a chain of two
    fs::create_symlink("loop-b", temp / "loop-a");
    fs::create_symlink("loop-a", temp / "loop-b");

    std::string error;
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "absolute", "one", 3, error)) << error;
    EXPECT_TRUE(fs::is_symlink(temp / "absolute"));
    EXPECT_TRUE(fs::is_symlink(temp / "relative"));
    EXPECT_EQ(ReadFileBytes(temp / "real/file"), "one");

    std::string target;
    EXPECT_FALSE(Platform::ResolveFinalTarget(temp / "loop-a", target, error));
    EXPECT_FALSE(Platform::ReplaceFileContents(temp / "loop-a", "x", 1, error));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "loop-a.tmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "loop-b.tmp")));
}

TEST(FileReplace, AReplacedFileKeepsItsPermissionsAndAFailedOneStaysWhole) {
    TempFolder temp;
    WriteFileBytes(temp / "save", "old");
    ASSERT_EQ(chmod((temp / "save").c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "save", "new", 3, error)) << error;
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");
    EXPECT_EQ(fs::status(temp / "save").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Nothing committed: the target is untouched and the temporary file goes.
    {
        Platform::ReplacingFile file;
        ASSERT_TRUE(file.Open(temp / "save", error)) << error;
        ASSERT_TRUE(file.Write("half", 4, error)) << error;
        EXPECT_EQ(file.TemporaryPath(), temp / "save.tmp");
    }
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");
    EXPECT_FALSE(fs::exists(temp / "save.tmp"));

    // The copy of a FIFO is refused before the target is touched.
    ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(Platform::CopyFileReplacing(temp / "fifo", temp / "save", error));
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");
    ASSERT_TRUE(Platform::CopyFileReplacing(temp / "save", temp / "copy", error)) << error;
    EXPECT_EQ(ReadFileBytes(temp / "copy"), "new");
}
