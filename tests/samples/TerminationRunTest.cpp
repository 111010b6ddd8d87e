// The first sample engine's window as a user meets it through tolvane: a
// termination request with either backend pair.
#include <gtest/gtest.h>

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

} // namespace
