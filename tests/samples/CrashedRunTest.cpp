// A crashed run as a porter's CI or Xvfb run meets it: the crash message box
// enabled (QNZ_NO_MESSAGE_BOX unset) and nobody to click it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "SampleRunKit.h"
#include "support/Command.h"
#include "support/PrivateXvfb.h"

namespace {

// The box has no class for xdotool to go by: its title, in the window tree.
bool CrashBoxShown(const std::string& display) {
    return CommandOutput("DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null").find(" \"Crash\": ") !=
           std::string::npos;
}

// Once the crash report is written, the box waits for a click; a stop
// request (a service manager's, timeout's, a closed terminal's) still ends
// the process at once, by its own signal, and takes the box with it.
TEST(CrashedRun, AStopRequestEndsTheCrashedRunWhileTheBoxWaits) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        // A fault signal from outside lands wherever the run happens to be;
        // when that thread holds a lock the report needs (the allocator's,
        // the loader's), the report waits for its watchdog and no box comes.
        // That is the watchdog's case, not this test's: such a run is ended
        // and the crash is tried again in a new one.
        std::unique_ptr<SampleStage> stage;
        pid_t pid = -1;
        bool reported = false;
        std::string failure;
        for (int attempt = 0; attempt < 3 && !reported; attempt++) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            stage = std::make_unique<SampleStage>();
            pid = stage->Start(
                {"--only", "kelv", "--quit-after", "600"},
                {{"DISPLAY", server.DisplayName()}, {"SDL_VIDEODRIVER", "x11"}, {"QNZ_CRASH_WATCHDOG", "900"}},
                {"DISPLAY", "QNZ_NO_MESSAGE_BOX"});
            ASSERT_GT(pid, 0);

            // The run crashes once its frames run: a fault signal, as a bad
            // access in the engine's code would raise.
            const std::string engineLog = stage->Path("logs/Kelvmoor.log");
            const bool running = stage->WaitForMessage("Kelvmoor: ", kStartSeconds);
            if (!running) {
                failure = "the run did not start its frames";
                break;
            }
            kill(pid, SIGSEGV);
            reported = WaitFor(
                [&] { return ReadFileBytes(engineLog).find("[critical] Exception: 0xc0000005") != std::string::npos; },
                std::chrono::duration<double>(kStartSeconds));
            failure = "no crash report\n" + ReadFileBytes(stage->Path("output.txt")) + "\n" + ReadFileBytes(engineLog);
        }
        // The box follows the rest of the report, which a sanitized build on
        // a loaded machine may take minutes to finish.
        const bool boxShown = reported && WaitFor([&] { return CrashBoxShown(server.DisplayName()); },
                                                  std::chrono::duration<double>(kStartSeconds));
        int status = 0;
        if (!boxShown) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << (reported ? "no box titled \"Crash\"" : failure);
        }

        kill(pid, sig);
        const bool ended =
            WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::duration<double>(kStepSeconds));
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "the signal did not end the crashed run while its box waited\n"
                           << ReadFileBytes(stage->Path("output.txt"));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_TRUE(
            WaitFor([&] { return !CrashBoxShown(server.DisplayName()); }, std::chrono::duration<double>(kStepSeconds)))
            << "the box outlived the process it belongs to";
    }
}

} // namespace
