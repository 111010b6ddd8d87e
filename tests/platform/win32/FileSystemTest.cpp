/*
 * Runs folder and file calls against real files, with a temporary folder for each test, and checks
 * both the returned result and what is on disk afterwards. Some refused calls are also checked for
 * leftovers: no half-made folder or copy may remain. The working folder is shared by the whole
 * process, so the test that changes it puts the earlier one back at its end.
 */
#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "platform/win32/FileSystem.h"

TEST(FileSystem, WorkingFolderRoundTrip) {
    TempFolder temp;
    const std::string before = Platform::WorkingFolder();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(Platform::SetWorkingFolder(temp.Path()));
    // Canonical forms are compared because the temporary folder's path may run through a link.
    EXPECT_EQ(std::filesystem::canonical(Platform::WorkingFolder()), std::filesystem::canonical(temp.Path()));
    EXPECT_FALSE(Platform::SetWorkingFolder(temp / "missing"));
    EXPECT_FALSE(Platform::SetWorkingFolder(""));
    ASSERT_TRUE(Platform::SetWorkingFolder(before));
}

TEST(FileSystem, MakeFolderFailsWhenPresentOrParentMissing) {
    TempFolder temp;
    EXPECT_TRUE(Platform::MakeFolder(temp / "a"));
    EXPECT_TRUE(Platform::FileExists(temp / "a"));
    EXPECT_FALSE(Platform::MakeFolder(temp / "a")) << "an existing folder";
    EXPECT_FALSE(Platform::MakeFolder(temp / "x/y")) << "a missing parent";
    EXPECT_FALSE(Platform::FileExists(temp / "x"));
}

TEST(FileSystem, CopyFileWithAndWithoutReplacing) {
    TempFolder temp;
    WriteFileBytes(temp / "src", "new");

    // Into a free name: both forms copy.
    EXPECT_TRUE(Platform::CopyFile(temp / "src", temp / "a", true));
    EXPECT_EQ(ReadFileBytes(temp / "a"), "new");
    EXPECT_TRUE(Platform::CopyFile(temp / "src", temp / "b", false));
    EXPECT_EQ(ReadFileBytes(temp / "b"), "new");

    // Over an existing file: only the replacing form copies.
    WriteFileBytes(temp / "old", "old contents");
    // True as the last argument means an existing target is refused, the reverse of a replace
    // flag.
    EXPECT_FALSE(Platform::CopyFile(temp / "src", temp / "old", true));
    EXPECT_EQ(ReadFileBytes(temp / "old"), "old contents");
    EXPECT_TRUE(Platform::CopyFile(temp / "src", temp / "old", false));
    EXPECT_EQ(ReadFileBytes(temp / "old"), "new");

    // A missing source, or a target folder that does not exist.
    EXPECT_FALSE(Platform::CopyFile(temp / "missing", temp / "c", false));
    EXPECT_FALSE(Platform::FileExists(temp / "c"));
    EXPECT_FALSE(Platform::CopyFile(temp / "src", temp / "no/such", false));
}
