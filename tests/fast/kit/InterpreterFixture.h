#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FrameLog.h"
#include "GbiEncode.h"
#include "ListResources.h"
#include "NullWindowBackend.h"
#include "RecordingRenderingAPI.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/Interpreter.h"

namespace FastKit {

// One executed command and the path that reached it (the calling commands of
// every running list, outermost first, then the command itself).
struct Step {
    const Fast::F3DGfx* cmd;
    std::vector<const Fast::F3DGfx*> path;
};

// A current interpreter on a recording renderer and a null window, inside an
// active runtime context with settings and console variables, in a scratch
// working folder. The process-wide interpreter globals are reset around each test.
class InterpreterFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings read by Interpreter::Init; call before InitInterpreter.
    void SetConsoleVariables(float internalResolution, int32_t msaa);
    // Init of the interpreter (SetUp does it with 640 x 480 at (10, 20)).
    void InitInterpreter(uint32_t width = 640, uint32_t height = 480);
    // What the GUI writes before every frame: the render size and the game view.
    void SetGameView(uint32_t renderWidth, uint32_t renderHeight, uint32_t viewWidth, uint32_t viewHeight);
    // Serves display lists by path (and so by path hash) through the active
    // context's resource manager. Call once per test, with every list.
    void ServeLists(const std::map<std::string, std::vector<Fast::F3DGfx>>& lists);
    // Starts the active context's resource manager on these archives
    // (instead of ServeLists).
    void UseArchives(const std::vector<std::string>& archives);
    // The commands of a served list.
    Fast::F3DGfx* ListOf(const std::string& path);
    // The path hash of a served list, computed apart from the runtime (path_hash.py).
    uint64_t HashOf(const std::string& path);

    // One frame as the window drives it: StartFrame, Run, EndFrame.
    void Frame(Fast::F3DGfx* root);
    // Run's command loop without the renderer side: every executed command
    // with its path, at most `maxSteps`.
    std::vector<Step> StepTrace(Fast::F3DGfx* root, size_t maxSteps = 100000);

    FrameLog mLog;
    RecordingRenderingAPI mApi{&mLog};
    NullWindowBackend mBackend{&mLog};
    std::shared_ptr<Fast::Interpreter> mGfx;
    std::shared_ptr<Fast::GfxDebugger> mDebugger;
    std::unordered_map<MtxS*, MtxF> mNoReplacements;

private:
    struct Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace FastKit
