// The files a user keeps beside the program (the settings, the old settings,
// the controller database, the GUI layout) are read only up to their limits:
// with each a sparse file of 1.5 GiB, the real program starts, draws and
// ends as with small ones, at the same peak memory give or take the limits,
// and one line names each file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "SampleRunKit.h"
#include "support/PrivateXvfb.h"

namespace {

constexpr uint64_t kHuge = uint64_t{3} << 29;

struct MeasuredRun {
    SampleRun run;
    long peakKiB = 0;
};

// One run of kelv alone to its --quit-after, with the peak memory of the
// process itself (getrusage of the child, through wait4).
MeasuredRun RunMeasured(const SampleStage& stage, const std::string& display) {
    MeasuredRun measured;
    const pid_t pid =
        stage.Start({"--only", "kelv", "--muted", "--quit-after", "3"}, {{"DISPLAY", display}}, {"DISPLAY"});
    if (pid < 0) {
        return measured;
    }
    int status = 0;
    rusage usage{};
    const auto ended = [&] { return wait4(pid, &status, WNOHANG, &usage) == pid; };
    if (!WaitFor(ended, std::chrono::duration<double>(kStartSeconds), std::chrono::milliseconds(50))) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        measured.run.mTimedOut = true;
    }
    measured.run.mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    measured.run.mMessages = stage.HostLogMessages();
    measured.peakKiB = usage.ru_maxrss;
    return measured;
}

TEST(HugeUserFilesRun, EachFileIsReadUpToItsLimitAndNamedOnce) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    struct File {
        const char* name;
        const char* head; // what the file begins with
        const char* said; // the line that names it, before its size
    };
    const File files[] = {
        {"kelvmoor.json", "{\"CVars\": {}}", "kelvmoor.json: it holds "},
        {"cvars.cfg", "gA = 1\n", "Not importing the old settings \"./cvars.cfg\": it holds "},
        {"gamecontrollerdb.txt", "# mappings\n", "\"./gamecontrollerdb.txt\" holds more than 10000 game controller"},
        {"imgui.ini", "[Window][Debug##Default]\nPos=60,60\n", "Not loading the GUI layout \"./imgui.ini\": it holds "},
    };

    // The same files at their ordinary size, then sparse past 1.5 GiB. No
    // APPDATA (the stage leaves it out): nothing is copied.
    const auto place = [&](bool huge) {
        for (const File& file : files) {
            WriteFileBytes(stage.Path(file.name), file.head);
            if (huge) {
                fs::resize_file(stage.Path(file.name), kHuge);
            }
        }
    };
    place(false);
    const MeasuredRun small = RunMeasured(stage, server.DisplayName());
    ASSERT_FALSE(small.run.mTimedOut);
    ASSERT_EQ(small.run.mExitCode, 0) << small.run.Log();
    for (const File& file : files) {
        fs::remove(stage.Path(file.name));
        fs::remove(stage.Path(std::string(file.name) + ".bad"));
    }
    fs::remove(stage.Path("logs/Kelvmoor.log"));

    place(true);
    const MeasuredRun huge = RunMeasured(stage, server.DisplayName());
    ASSERT_FALSE(huge.run.mTimedOut);
    EXPECT_EQ(huge.run.mExitCode, 0) << huge.run.Log();
    EXPECT_EQ(huge.run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << huge.run.Log();

    // The limits together come to some 19 MiB, and the text read is copied
    // once or twice on its way (the database into SDL, say): runs here peak
    // 20-45 MB above the ordinary one. Reading any file whole costs 1.5 GiB.
    std::printf("peak memory: %ld KiB with ordinary files, %ld KiB with 1.5 GiB ones\n", small.peakKiB, huge.peakKiB);
    EXPECT_LT(huge.peakKiB, small.peakKiB + 128 * 1024);

    const std::string runtimeLog = ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        size_t lines = 0;
        for (size_t at = runtimeLog.find(file.said); at != std::string::npos; at = runtimeLog.find(file.said, at + 1)) {
            lines++;
        }
        EXPECT_EQ(lines, 1u) << runtimeLog;
    }
    for (const File& file : files) {
        fs::remove(stage.Path(file.name));
        fs::remove(stage.Path(std::string(file.name) + ".bad"));
    }
}

} // namespace
