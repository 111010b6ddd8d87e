#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FolderLock.h"
#include "support/Files.h"
#include "support/TempFolder.h"

// One take of the lock stands for one run: flock locks conflict between two
// opens of the folder even in one process.
TEST(FolderLock, OneHolderAtATimeAndNoFileMade) {
    TempFolder folder;
    const FolderLock first = TakeFolderLock(folder.Path());
    ASSERT_GE(first.mDescriptor, 0) << first.mError;
    EXPECT_NE(fcntl(first.mDescriptor, F_GETFD) & FD_CLOEXEC, 0) << "a child (the encoder) would hold the lock";

    const FolderLock second = TakeFolderLock(folder.Path());
    EXPECT_EQ(second.mDescriptor, -1);
    EXPECT_TRUE(second.mHeldByAnother);
    EXPECT_EQ(second.mHolder, long(getpid()));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "the lock made a file in the folder";

    // The holder's end frees the folder.
    close(first.mDescriptor);
    const FolderLock third = TakeFolderLock(folder.Path());
    ASSERT_GE(third.mDescriptor, 0) << third.mError;
    close(third.mDescriptor);
}

// The holder is named by the kernel's list of locks, never by a file: the
// lock file an older run left, naming another process, is neither believed
// nor touched.
TEST(FolderLock, TheHolderNamedIsTheProcessThatHoldsIt) {
    TempFolder folder;
    const std::string stale = folder / "tolvane.lock";
    WriteFileBytes(stale, "1\n");
    int ready[2] = {-1, -1};
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const char taken = TakeFolderLock(folder.Path()).mDescriptor >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char taken = 0;
    (void)!read(ready[0], &taken, 1);
    close(ready[0]);
    const FolderLock turnedAway = TakeFolderLock(folder.Path());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    ASSERT_EQ(taken, 'y') << "the other process could not take the lock";
    EXPECT_TRUE(turnedAway.mHeldByAnother);
    EXPECT_EQ(turnedAway.mHolder, long(holder));
    EXPECT_EQ(ReadFileBytes(stale), "1\n");
    const FolderLock after = TakeFolderLock(folder.Path());
    EXPECT_GE(after.mDescriptor, 0) << "the killed holder's lock outlived it";
    close(after.mDescriptor);
}

namespace {

// What a process that took the folder's lock does once it has forked a child
// that holds the lock on (the lock belongs to the open folder, which the
// child shares).
enum class Taker { Ends, ClosesTheFolderAndStays };

struct LockLeftToAChild {
    pid_t mTaker = -1;
    pid_t mChild = 0; // 0 when the lock was never taken
};

LockLeftToAChild LeaveTheLockToAChild(const std::string& folder, Taker then) {
    int ready[2] = {-1, -1};
    if (pipe(ready) != 0)
        return {};
    const pid_t taker = fork();
    if (taker == 0) {
        const int fd = TakeFolderLock(folder).mDescriptor;
        if (fd < 0)
            _exit(1);
        const pid_t child = fork();
        if (child == 0) {
            close(ready[1]);
            pause();
            _exit(0);
        }
        // The folder is closed before the test hears of the child, so that
        // its look at the holder never races the close.
        if (then == Taker::ClosesTheFolderAndStays)
            close(fd);
        (void)!write(ready[1], &child, sizeof child);
        if (then == Taker::Ends)
            _exit(0);
        pause();
        _exit(0);
    }
    close(ready[1]);
    LockLeftToAChild left{taker, 0};
    if (taker < 0 || read(ready[0], &left.mChild, sizeof left.mChild) != ssize_t(sizeof left.mChild))
        left.mChild = 0;
    close(ready[0]);
    return left;
}

} // namespace

// The kernel lists the process that took the lock, while a child it forked
// holds it on after that process has ended: a holder that is gone is not
// named, since its id names no one (or, reused, someone else).
TEST(FolderLock, AHolderThatHasEndedIsNotNamed) {
    TempFolder folder;
    const LockLeftToAChild left = LeaveTheLockToAChild(folder.Path(), Taker::Ends);
    ASSERT_GT(left.mChild, 0) << "the lock was never taken";
    // Ended but not yet waited for (a zombie), then gone.
    siginfo_t ended{};
    waitid(P_PID, id_t(left.mTaker), &ended, WEXITED | WNOWAIT);
    const FolderLock whileZombie = TakeFolderLock(folder.Path());
    waitpid(left.mTaker, nullptr, 0);
    const FolderLock turnedAway = TakeFolderLock(folder.Path());
    kill(left.mChild, SIGKILL);

    EXPECT_TRUE(whileZombie.mHeldByAnother && turnedAway.mHeldByAnother) << "the child no longer held the lock";
    EXPECT_EQ(whileZombie.mHolder, 0) << "named the ended process " << left.mTaker << ", a zombie";
    EXPECT_EQ(turnedAway.mHolder, 0) << "named the ended process " << left.mTaker;
}

// The process the kernel lists may live on without the folder open, its lock
// left to a child it forked: it holds nothing, and naming it would send the
// user after the wrong process (as would a listed id reused by another
// program). The child that holds the lock is not the one listed either.
TEST(FolderLock, AListedProcessWithoutTheFolderOpenIsNotNamed) {
    TempFolder folder;
    const LockLeftToAChild left = LeaveTheLockToAChild(folder.Path(), Taker::ClosesTheFolderAndStays);
    const FolderLock turnedAway = TakeFolderLock(folder.Path());
    if (left.mTaker > 0) {
        kill(left.mTaker, SIGKILL);
        waitpid(left.mTaker, nullptr, 0);
    }
    if (left.mChild > 0)
        kill(left.mChild, SIGKILL);

    ASSERT_GT(left.mChild, 0) << "the lock was never taken";
    EXPECT_TRUE(turnedAway.mHeldByAnother) << "the child no longer held the lock";
    EXPECT_EQ(turnedAway.mHolder, 0) << "named the process " << left.mTaker << ", which has the folder open no more";
}

// Only where the folder itself cannot be opened or locked does the run go on
// without the lock, and the reason is the system's.
TEST(FolderLock, AFolderThatCannotBeOpenedSaysWhy) {
    TempFolder folder;
    WriteFileBytes(folder / "file", "");
    const struct {
        std::string mPath;
        int mErrno;
    } rows[] = {{folder / "missing", ENOENT}, {folder / "file", ENOTDIR}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mPath);
        const FolderLock lock = TakeFolderLock(row.mPath);
        EXPECT_EQ(lock.mDescriptor, -1);
        EXPECT_FALSE(lock.mHeldByAnother);
        EXPECT_EQ(lock.mError, std::strerror(row.mErrno));
    }
}
