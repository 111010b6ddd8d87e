#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "FolderLock.h"
#include "support/Files.h"
#include "support/TempFolder.h"

// One open of the lock file stands for one run: flock locks conflict between
// two opens even in one process.
TEST(FolderLock, OneHolderAtATimeWhoNamesItself) {
    TempFolder folder;
    const std::string path = folder / "tolvane.lock";

    const FolderLock first = TakeFolderLock(path);
    ASSERT_GE(first.mDescriptor, 0) << first.mError;
    EXPECT_EQ(ReadFileBytes(path), std::to_string(getpid()) + "\n");
    EXPECT_NE(fcntl(first.mDescriptor, F_GETFD) & FD_CLOEXEC, 0) << "a child (the encoder) would hold the lock";

    const FolderLock second = TakeFolderLock(path);
    EXPECT_EQ(second.mDescriptor, -1);
    EXPECT_TRUE(second.mHeldByAnother);
    EXPECT_EQ(second.mHolder, long(getpid()));
    EXPECT_EQ(ReadFileBytes(path), std::to_string(getpid()) + "\n") << "the turned-away run wrote the file";

    // The holder's end frees the folder; the file stays.
    close(first.mDescriptor);
    const FolderLock third = TakeFolderLock(path);
    ASSERT_GE(third.mDescriptor, 0) << third.mError;
    close(third.mDescriptor);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FolderLock, ALinkAtTheLockNameIsNotFollowed) {
    TempFolder folder;
    const std::string target = folder / "elsewhere.txt";
    WriteFileBytes(target, "the user's\n");
    std::filesystem::create_symlink(target, folder / "tolvane.lock");

    const FolderLock lock = TakeFolderLock(folder / "tolvane.lock");
    EXPECT_EQ(lock.mDescriptor, -1);
    EXPECT_FALSE(lock.mHeldByAnother);
    EXPECT_FALSE(lock.mError.empty());
    EXPECT_EQ(ReadFileBytes(target), "the user's\n");
}

// A file with a second name is someone's: it still locks, and keeps its text.
TEST(FolderLock, AHardLinkAtTheLockNameIsLockedButNotWritten) {
    TempFolder folder;
    const std::string notes = folder / "notes.txt";
    WriteFileBytes(notes, "user notes\n");
    std::filesystem::create_hard_link(notes, folder / "tolvane.lock");

    const FolderLock first = TakeFolderLock(folder / "tolvane.lock");
    ASSERT_GE(first.mDescriptor, 0) << first.mError;
    EXPECT_TRUE(TakeFolderLock(folder / "tolvane.lock").mHeldByAnother);
    close(first.mDescriptor);
    EXPECT_EQ(ReadFileBytes(notes), "user notes\n");
}
