#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/win32/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

// A process of the job that left the group and the session still descends
// from the job's keeper, even one that runs program after program (a
// wrapper's exec chain), whatever its environment holds: it is counted and
// ended whenever the look at the job meets it.
TEST(ChildProcess, AJobProcessBetweenProgramsIsStillFoundOutsideTheGroup) {
    TempFolder folder("qnz-child");
    const std::string chain = folder / "chain";
    {
        std::ofstream script(chain);
        script << "#!/bin/sh\nexec \"$0\"\n";
    }
    ASSERT_EQ(chmod(chain.c_str(), 0755), 0);
    const std::string pidFile = folder / "worker";

    // A variable may hold at most 128 KiB.
    const std::string padding(64 * 1024, 'x');
    const char* const paddingNames[] = {"QNZ_TEST_PAD0", "QNZ_TEST_PAD1", "QNZ_TEST_PAD2", "QNZ_TEST_PAD3"};
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a large environment" : "a small environment");
        for (const char* name : paddingNames) {
            if (large)
                setenv(name, padding.c_str(), 1);
            else
                unsetenv(name);
        }
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::remove(pidFile.c_str());
            Platform::ChildProcess child;
            std::string error;
            // Starts the chain in a session of its own, says its id, and ends.
            ASSERT_TRUE(child.Start({"/bin/sh", "-c",
                                     "setsid \"$0\" < /dev/null & echo $! > \"$1.part\"; mv \"$1.part\" \"$1\"", chain,
                                     pidFile},
                                    0, error))
                << error;
            ASSERT_TRUE(WaitFor([&] { return !ReadFirstLine(pidFile).empty(); }));
            ASSERT_TRUE(child.Wait(60000));
            const pid_t worker = std::stoi(ReadFirstLine(pidFile));

            EXPECT_EQ(child.EndGroup(5000), 1);
            const bool running = kill(worker, 0) == 0;
            if (running)
                kill(worker, SIGKILL);
            ASSERT_FALSE(running) << "the chain was left running";
        }
    }
    for (const char* name : paddingNames)
        unsetenv(name);
}

// Only descendants of the job's keeper are the job's: a process that joined
// the child's process group from outside is neither counted nor ended.
TEST(ChildProcess, AProcessOutsideTheKeepersDescendantsIsNeverTheJobs) {
    TempFolder folder("qnz-child");
    const std::string pidFile = folder / "child";
    Platform::ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 600", pidFile},
                            0, error))
        << error;
    ASSERT_TRUE(WaitFor([&] { return !ReadFirstLine(pidFile).empty(); }));
    const pid_t group = std::stoi(ReadFirstLine(pidFile));
    ASSERT_EQ(group, child.Pid());
    ASSERT_EQ(getpgid(group), group) << "the child leads a group of its own";

    int joined[2];
    ASSERT_EQ(pipe(joined), 0);
    const pid_t stranger = fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        close(joined[0]);
        const char result = setpgid(0, group) == 0 ? 'y' : 'n';
        if (write(joined[1], &result, 1) != 1)
            _exit(1);
        close(joined[1]);
        execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(joined[1]);
    char result = 0;
    ASSERT_EQ(read(joined[0], &result, 1), 1);
    close(joined[0]);
    ASSERT_EQ(result, 'y') << "the stranger could not join the child's group";

    EXPECT_EQ(child.EndGroup(5000), 0) << "the stranger was counted as the job's";
    const bool strangerRunning = waitpid(stranger, nullptr, WNOHANG) == 0;
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
    EXPECT_TRUE(strangerRunning) << "the stranger was ended with the job";
    EXPECT_NE(kill(group, 0), 0) << "the child outlived its job";
}

// A child that cannot start is said so at Start, with the reason, and leaves
// no keeper behind.
TEST(ChildProcess, AProgramThatCannotStartFailsTheStart) {
    for (const char* program : {"/nonexistent/program", "qnz-no-such-program"}) {
        SCOPED_TRACE(program);
        Platform::ChildProcess child;
        std::string error;
        EXPECT_FALSE(child.Start({program}, 0, error));
        EXPECT_EQ(error, "No such file or directory");
        EXPECT_FALSE(child.Started());
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a keeper or child was left to this process";
    }
}
