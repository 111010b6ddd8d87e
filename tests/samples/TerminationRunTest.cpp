// The first sample engine's window as a user meets it through tolvane: a
// termination request with either backend pair, a closed terminal, and a
// display connection that breaks.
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

// A broken connection to the X server, whether the server ends or the game's
// client is killed, and a game window that another client destroys, end the
// run through its shutdown as a termination request does, with an exit code
// and one line of their own: the engines shut down, their settings and the
// GUI layout are written.
TEST(TerminationRun, ABrokenDisplayConnectionEndsTheRunThroughItsShutdown) {
    enum class Break { ServerEnds, ClientKilled, WindowDestroyed };
    struct Row {
        const char* Name;
        Break How;
        const char* Line;
    };
    const Row rows[] = {
        {"the server ends", Break::ServerEnds, "ERROR: the connection to the X server broke; ending the run"},
        {"the game's client is killed", Break::ClientKilled,
         "ERROR: the connection to the X server broke; ending the run"},
        {"the game's window is destroyed", Break::WindowDestroyed,
         "ERROR: the game's window was destroyed by another X client; ending the run"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::string display;
        pid_t server = StartPrivateXvfb(display, "1024x768x24");
        ASSERT_GT(server, 0) << "cannot start Xvfb";
        SampleStage stage;
        WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 2}}})");
        const pid_t pid = stage.Start({"--quit-after", "600"}, {{"DISPLAY", display}}, {"DISPLAY"});
        const bool started = stage.WaitForMessage("dorr: Dorrmoor ready", kStartSeconds) &&
                             stage.WaitForMessage("Kelvmoor: ", kStepSeconds);
        if (row.How == Break::ServerEnds) {
            StopPrivateXvfb(server);
            server = -1;
        } else {
            XClient x(display);
            ::Window window = 0;
            WaitFor([&] { return (window = x.FindWindow("Kelvmoor")) != 0; }, kStepSeconds);
            EXPECT_NE(window, 0u) << "no game window to break";
            if (row.How == Break::ClientKilled)
                x.KillClient(window);
            else
                x.DestroyWindow(window);
        }
        const SampleRun run = stage.Finish(pid, 60);
        StopPrivateXvfb(server);
        ASSERT_TRUE(started) << run.mOutput;
        EXPECT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 7) << run.mOutput;
        EXPECT_EQ(run.Matching("^ERROR: ").size(), 1u) << run.Log();
        EXPECT_TRUE(run.Has(row.Line)) << run.Log();
        EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
        EXPECT_EQ(run.Matching("^dorr: Dorrmoor shutting down after ").size(), 1u) << run.Log();
        ASSERT_FALSE(run.mMessages.empty());
        EXPECT_EQ(run.mMessages.back(), "exit 7");
        const nlohmann::json kelv = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
        ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
        EXPECT_EQ(kelv["CVars"]["gSample"]["Visits"], 1) << kelv.dump();
        EXPECT_FALSE(ReadFileBytes(stage.Path("imgui.ini")).empty());
    }
}

} // namespace
