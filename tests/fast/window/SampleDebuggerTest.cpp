#include <cstdlib>

#include "GfxDebuggerWindowFixture.h"
#include "SampleDebugger.h"
#include "vorn/bridge/GfxDebuggerBridge.h"

using namespace FastKit;
using namespace GfxDebuggerKit;

namespace {

// The sample engines' side of the debugger, on the runtime's window with its
// GUI: registration in the GUI and the list handed to the window each frame.
class SampleDebuggerTest : public GfxDebuggerWindowTest {};

TEST_F(SampleDebuggerTest, RegistersTheWindowOnceShownOnRequest) {
    mGui->RemoveGuiWindow("GfxDebugger");
    setenv("TOLVANE_SAMPLE_DEBUGGER", "1", 1);
    Sample::SampleDebugger engine;
    Sample::SampleDebugger second;
    engine.Register(mContext);
    second.Register(mContext);
    unsetenv("TOLVANE_SAMPLE_DEBUGGER");
    const auto window = mGui->GetGuiWindow("GfxDebugger");
    ASSERT_NE(window, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<QNZ::GfxDebuggerWindow>(window), nullptr);
    EXPECT_TRUE(window->IsVisible());
    engine.Register(nullptr);
}

// A request captures the frame's list; while debugging the captured list
// comes back though the engine rebuilds its own, so the break point keeps
// naming commands that run; after resuming the engine's list runs again.
TEST_F(SampleDebuggerTest, HandsTheCapturedListWhileDebugging) {
    Sample::SampleDebugger engine;
    auto frame = List(Mark(1), Mark(2), Gbi::SPEndDisplayList(kEx2));
    EXPECT_EQ(engine.ListToDraw(frame), frame.data());
    GfxDebuggerRequestDebugging();
    Gfx* captured = engine.ListToDraw(frame);
    EXPECT_NE(captured, frame.data());
    EXPECT_TRUE(GfxDebuggerIsDebugging());
    EXPECT_EQ(mDebugger->GetDisplayList(), captured);

    auto rebuilt = List(Mark(1), Mark(2), Gbi::SPEndDisplayList(kEx2));
    EXPECT_EQ(engine.ListToDraw(rebuilt), captured);
    mDebugger->SetBreakPoint(Path{captured + 1});
    ASSERT_TRUE(mWindow->DrawAndRunGraphicsCommands(engine.ListToDraw(rebuilt), mNoReplacements));
    EXPECT_EQ(MarksRun(), (std::vector<int>{1}));

    mDebugger->ResumeGame();
    EXPECT_EQ(engine.ListToDraw(rebuilt), rebuilt.data());
}

} // namespace
