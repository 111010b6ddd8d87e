#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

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
// swaps its whole memory at each one, and a read of its environment begun
// before the swap ends empty after it: such a process is still counted and
// ended, whenever the scan meets it.
TEST(ChildProcess, AJobProcessBetweenProgramsIsStillFoundOutsideTheGroup) {
    TempFolder folder("qnz-child");
    const std::string chain = folder / "chain";
    {
        std::ofstream script(chain);
        script << "#!/bin/sh\nexec \"$0\"\n";
    }
    ASSERT_EQ(chmod(chain.c_str(), 0755), 0);
    const std::string pidFile = folder / "worker";

    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::remove(pidFile.c_str());
        Platform::ChildProcess child;
        std::string error;
        // Starts the chain in a session of its own, says its id, and ends.
        ASSERT_TRUE(
            child.Start({"/bin/sh", "-c", "setsid \"$0\" < /dev/null & echo $! > \"$1.part\"; mv \"$1.part\" \"$1\"",
                         chain, pidFile},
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
