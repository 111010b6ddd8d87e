// The first sample engine's window as a user meets it through tolvane: a
// size in the settings the window system cannot make, no display at all, and
// a termination request with either backend pair.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <signal.h>

#include "SampleRunKit.h"
#include "support/PrivateXvfb.h"

namespace {

const std::vector<std::string> kOnlyKelv = {"--only", "kelv", "--quit-after", "600"};

// A size SDL refuses opens the default window with a warning naming the key,
// and the file then holds what opened: the next start works too.
TEST(WindowSettingsRun, ASizeTheDisplayCannotMakeFallsBackAndIsMendedInTheFile) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    WriteFileBytes(stage.Path("kelvmoor.json"),
                   R"({"Window": {"Backend": {"Id": 2}, "Width": 100000, "Height": 100000}})");
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(start);
        const pid_t pid = stage.Start(kOnlyKelv, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
        ASSERT_TRUE(stage.WaitForMessage("kelv: Kelvmoor ready", 120)) << ReadFileBytes(stage.Path("output.txt"));
        kill(pid, SIGTERM);
        const SampleRun run = stage.Finish(pid, 60);
        ASSERT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
        EXPECT_EQ(run.mOutput.find("no game window"), std::string::npos) << run.mOutput;
        const bool warned =
            run.mOutput.find("could not be made at the size in the settings (\"Window.Width\": 100000") !=
            std::string::npos;
        EXPECT_EQ(warned, start == 0) << run.mOutput;
        const nlohmann::json window = ReadJson(stage.Path("kelvmoor.json"))["Window"];
        EXPECT_EQ(window["Width"], 640);
        EXPECT_EQ(window["Height"], 480);
    }
}

// With no display the engine stops with the window system's reason after
// "no game window:", and its sizes in the file stay as the user left them.
TEST(WindowSettingsRun, NoDisplayNamesTheReason) {
    SampleStage stage;
    WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 2}, "Width": 800, "Height": 600}})");
    const SampleRun run = stage.Run(kOnlyKelv, {{"DISPLAY", ":65000"}}, 120, {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_NE(run.mExitCode, 0) << run.mOutput;
    const std::vector<std::string> lines = run.Matching("^kelv: no game window: .+");
    EXPECT_EQ(lines.size(), 1u) << run.Log();
    const nlohmann::json window = ReadJson(stage.Path("kelvmoor.json"))["Window"];
    EXPECT_EQ(window["Width"], 800);
    EXPECT_EQ(window["Height"], 600);
}

// A termination request ends the run in order with the Direct3D pair on its
// stand-in (backend 1) as it does with the OpenGL pair (backend 2).
TEST(WindowSettingsRun, TerminationEndsTheRunWithEitherPair) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    for (const int backend : {1, 2}) {
        SCOPED_TRACE(backend);
        SampleStage stage;
        WriteFileBytes(stage.Path("kelvmoor.json"),
                       R"({"Window": {"Backend": {"Id": )" + std::to_string(backend) + "}}}");
        const pid_t pid = stage.Start(kOnlyKelv, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
        ASSERT_TRUE(stage.WaitForMessage("kelv: Kelvmoor ready", 120)) << ReadFileBytes(stage.Path("output.txt"));
        kill(pid, SIGTERM);
        const SampleRun run = stage.Finish(pid, 60);
        EXPECT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
        EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
    }
}

} // namespace
