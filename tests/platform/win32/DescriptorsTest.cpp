#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/win32/ChildProcess.h"
#include "platform/win32/Descriptors.h"
#include "support/Files.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

// The program raises its own limit on open descriptors, and a program it
// starts gets the limit it was started with: before the child is sent
// anything, it has the old limit back.
TEST(Descriptors, TheRaisedLimitIsNotPassedToChildren) {
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_GT(original.rlim_max, 64u);
    const rlim_t starting = std::min<rlim_t>(original.rlim_max - 1, 1024);
    rlimit lowered = original;
    lowered.rlim_cur = starting;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    Platform::RaiseDescriptorLimit();
    rlimit raised{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, original.rlim_max);
    EXPECT_EQ(Platform::StartingDescriptorLimit(), starting);

    TempFolder dir;
    const std::string reported = dir / "limit";
    Platform::ChildProcess child;
    std::string error;
    ASSERT_TRUE(
        child.Start({"/bin/sh", "-c", "read go; ulimit -Sn > \"$0.part\"; mv \"$0.part\" \"$0\"", reported}, 0, error))
        << error;
    ASSERT_TRUE(child.Write("go\n", 3, error)) << error;
    ASSERT_TRUE(WaitFor([&] { return !ReadFileBytes(reported).empty(); }));
    EXPECT_EQ(ReadFileBytes(reported), std::to_string(starting) + "\n");
    child.CloseInput();
    child.EndGroup(5000);
    setrlimit(RLIMIT_NOFILE, &original);
}

// Free descriptors are the limit less those open.
TEST(Descriptors, EachOpenDescriptorTakesOneFromTheFreeOnes) {
    const long before = Platform::FreeDescriptors();
    ASSERT_GT(before, 0);
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Platform::FreeDescriptors(), before - 1);
    close(fd);
    EXPECT_EQ(Platform::FreeDescriptors(), before);
}
