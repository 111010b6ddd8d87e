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

// A process of the job that left the group is known by the environment it
// inherited. One that runs program after program (a wrapper's exec chain)
// swaps its whole memory at each one: a read of its environment begun before
// the swap ends empty or cut short after it, and for a moment after the swap
// there is no environment to read. Such a process is still counted and
// ended, whenever the scan meets it, with the job's entry at the end of a
// small environment or of one of a quarter of a megabyte.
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

// The job's variable only names processes that the job started: one that
// carries it but does not descend from the program that ran the job (a
// sibling started with a copy of the entry) is neither counted nor ended.
TEST(ChildProcess, AProcessOutsideTheProgramsDescendantsIsNeverTheJobs) {
    TempFolder folder("qnz-child");
    const std::string entryFile = folder / "entry";
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The program that runs the job: it says the job's entry through the
    // job's own child, then ends the job when told and reports the count.
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(go[1]);
        Platform::ChildProcess child;
        std::string error;
        if (!child.Start({"/bin/sh", "-c", "printf %s \"$QNZ_JOB\" > \"$0.part\"; mv \"$0.part\" \"$0\"", entryFile}, 0,
                         error) ||
            !child.Wait(60000))
            _exit(100);
        char byte;
        if (read(go[0], &byte, 1) != 1)
            _exit(101);
        _exit(child.EndGroup(5000));
    }
    close(go[0]);
    ASSERT_TRUE(WaitFor([&] { return !ReadFirstLine(entryFile).empty(); }));
    const std::string entry = "QNZ_JOB=" + ReadFirstLine(entryFile);

    // A sibling of the program, with the same entry.
    const pid_t sibling = fork();
    ASSERT_GE(sibling, 0);
    if (sibling == 0) {
        char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        char* const environment[] = {const_cast<char*>(entry.c_str()), nullptr};
        execve("/bin/sleep", arguments, environment);
        _exit(127);
    }
    ASSERT_TRUE(WaitFor(
        [&] { return std::string(ReadFirstLine("/proc/" + std::to_string(sibling) + "/environ").c_str()) == entry; }));

    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    const bool siblingRunning = waitpid(sibling, nullptr, WNOHANG) == 0;
    kill(sibling, SIGKILL);
    waitpid(sibling, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the sibling was counted as the job's";
    EXPECT_TRUE(siblingRunning) << "the sibling was ended with the job";
}
