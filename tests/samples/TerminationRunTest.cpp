// The first sample engine's window as a user meets it through tolvane: a
// termination request with either backend pair, and a closed terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <signal.h>

#include "SampleRunKit.h"
#include "support/PrivateXvfb.h"

namespace {

const std::vector<std::string> kOnlyKelv = {"--only", "kelv", "--quit-after", "600"};

// A termination request ends the run in order with the Direct3D pair on its
// stand-in (backend 1) as it does with the OpenGL pair (backend 2).
TEST(TerminationRun, TerminationEndsTheRunWithEitherPair) {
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

// A closed terminal (SIGHUP) ends the run as a termination request does:
// the engine shuts down, its settings are written with the window's and the
// visit counted, and the GUI layout is saved.
TEST(TerminationRun, AClosedTerminalEndsTheRunAsATerminationRequestDoes) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        SampleStage stage;
        WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 2}}})");
        // Both engines: kelv is resumed once dorr has started, a visit; the
        // GUI reads its layout at its first frame, and saves it only after.
        const pid_t pid = stage.Start({"--quit-after", "600"}, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
        ASSERT_TRUE(stage.WaitForMessage("dorr: Dorrmoor ready", kStartSeconds))
            << ReadFileBytes(stage.Path("output.txt"));
        ASSERT_TRUE(stage.WaitForMessage("Kelvmoor: ", kStepSeconds)) << "no frames/s line\n"
                                                                      << ReadFileBytes(stage.Path("output.txt"));
        kill(pid, sig);
        const SampleRun run = stage.Finish(pid, 60);
        EXPECT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
        EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
        const nlohmann::json kelv = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
        ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
        EXPECT_EQ(kelv["CVars"]["gSample"]["Visits"], 1) << kelv.dump();
        EXPECT_TRUE(kelv["Window"]["Width"].is_number_integer()) << kelv.dump();
        EXPECT_FALSE(ReadFileBytes(stage.Path("imgui.ini")).empty());
    }
}

} // namespace
