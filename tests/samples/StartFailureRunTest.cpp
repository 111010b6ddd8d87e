// A demo folder without the runtime's shader archive: the first engine's
// window does not start, and the engine ends its start as for a missing
// display, with the window's line, instead of crashing at its first frame.
#include <gtest/gtest.h>

#include "SampleRunKit.h"
#include "support/PrivateXvfb.h"

namespace {

TEST(StartFailureRun, WithoutTheShaderArchiveTheFirstEngineFailsItsStartNamingIt) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    fs::remove(stage.Path("f3d.k2a"));
    const SampleRun run =
        stage.Run({"--only", "kelv", "--quit-after", "60"},
                  {{"DISPLAY", server.DisplayName()}, {"SDL_VIDEODRIVER", "x11"}}, kStepSeconds, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 3) << run.mOutput;
    EXPECT_EQ(
        run.Matching("^ERROR: kelv: no game window: no shader template \"shaders/opengl/default\\.shader\\.glsl\" "
                     "from the runtime's archive f3d\\.k2a: missing: ")
            .size(),
        1u)
        << run.Log();
    EXPECT_TRUE(run.Has("ERROR: Kelvmoor failed to initialize")) << run.Log();
    EXPECT_FALSE(fs::exists(stage.Path("logs/Kelvmoor-crash.dmp"))) << "a failed start, not a crash";
}

} // namespace
