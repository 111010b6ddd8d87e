/*
 * Checks that a frame being debugged stops right before the command its break point names, and
 * that other frames run whole. A break point is a path of command addresses, from the root list
 * down through the calls to the command itself. The fixture links small lists through the
 * different call and branch forms and sprinkles them with numbered markers. Running a frame leaves
 * the markers it passed on the global exec stack, so comparing their numbers shows how far it
 * came.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fast/kit/InterpreterFixture.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/GfxExecStack.h"
#include "fast/kit/RdpCodes.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

// One name serves all markers, since the tests tell them apart by line number alone.
const char kFile[] = "trace.c";

// An open-source-location marker numbered n: the markers a frame executed
// stay on the exec stack after it, in order.
F3DGfx Mark(uint16_t n) {
    // The number travels in the low 16 bits of w0: Mark(20) has w0 0x00070014, opcode 0x00 with 7
    // in the next byte. The lists never close these markers.
    return Gbi::DPNoOpOpenDisp(kEx2, kFile, n);
}

// Reads the shared exec stack, so call it after the frame in question and before the next one.
std::vector<int> MarksRun() {
    std::vector<int> marks;
    for (const auto& disp : Fast::g_exec_stack.getDisp()) {
        marks.push_back(disp.line);
    }
    return marks;
}

class GraphicsDebugger : public InterpreterFixture {
protected:
    // root calls A twice (A branches to B), calls C (C replaces itself with D by
    // the hash form's branch), calls E by hash; a depth branch that is not taken.
    void SetUp() override {
        InterpreterFixture::SetUp();
        ServeLists({{"dl/e", List(Mark(50), Gbi::SPEndDisplayList(kEx2))},
                    {"dl/never", List(Mark(60), Gbi::SPEndDisplayList(kEx2))}});
        // Each list is built after the ones it points to, because a call or branch stores the
        // target's address: B before A, D before C, and the root last.
        mB = List(Mark(20), Gbi::SPEndDisplayList(kEx2));
        // Mark 19 here and mark 39 in C sit behind a branch, so either would show up in the
        // results if a branch came back like a call.
        mA = List(Mark(10), Gbi::SPBranchList(kEx2, Gbi::Ptr(mB.data())), Mark(19), Gbi::SPEndDisplayList(kEx2));
        mD = List(Mark(40), Gbi::SPEndDisplayList(kEx2));
        mC = List(Mark(30), Gbi::DLKvaHashBranch(Gbi::Ptr(mD.data())), Mark(39), Gbi::SPEndDisplayList(kEx2));
        mRoot = List(Mark(1), Gbi::SPDisplayList(kEx2, Gbi::Ptr(mA.data())), Mark(2),
                     Gbi::SPDisplayList(kEx2, Gbi::Ptr(mA.data())), Mark(3),
                     Gbi::SPDisplayList(kEx2, Gbi::Ptr(mC.data())), Mark(4), Gbi::DLKvaHash(HashOf("dl/e")),
                     Gbi::BranchZKva(0, 0, HashOf("dl/never")), Mark(5), Gbi::SPEndDisplayList(kEx2));
        // Vertex 0 lies at depth 100, beyond the 0 given to the depth branch, so the root carries
        // on to mark 5 and mark 60 never appears.
        mGfx->mRsp->loaded_vertices[0].z = 100.0f;
    }

    // Commands and break points hold addresses inside these vectors, so they must not grow or be
    // reassigned once SetUp is done.
    std::vector<F3DGfx> mA, mB, mC, mD, mRoot;
};

} // namespace

TEST_F(GraphicsDebugger, TheRecordCapturesRequestsAndResumesKeepingTheBreakPoint) {
    Fast::GfxDebugger debugger;
    EXPECT_FALSE(debugger.IsDebugging());
    debugger.RequestDebugging();
    EXPECT_TRUE(debugger.IsDebuggingRequested());
    debugger.DebugDisplayList(mRoot.data());
    EXPECT_TRUE(debugger.IsDebugging());
    EXPECT_FALSE(debugger.IsDebuggingRequested());
    EXPECT_EQ(debugger.GetDisplayList(), mRoot.data());
    EXPECT_EQ(debugger.GetBreakPoint(), (std::vector<const F3DGfx*>{mRoot.data()}));
    debugger.SetBreakPoint({&mRoot[1], &mA[2]});
    // Hands the debugger its own break point back, which must leave the path intact.
    debugger.SetBreakPoint(debugger.GetBreakPoint());
    EXPECT_TRUE(debugger.HasBreakPoint({&mRoot[1], &mA[2]}));
    EXPECT_FALSE(debugger.HasBreakPoint({&mRoot[3], &mA[2]})) << "the same command reached from elsewhere";
    EXPECT_FALSE(debugger.HasBreakPoint({&mRoot[1]}));
    debugger.ResumeGame();
    EXPECT_FALSE(debugger.IsDebugging());
    EXPECT_EQ(debugger.GetDisplayList(), nullptr);
    EXPECT_EQ(debugger.GetBreakPoint(), (std::vector<const F3DGfx*>{&mRoot[1], &mA[2]}));
    EXPECT_TRUE(Fast::GfxDebugger().HasBreakPoint({})) << "two empty paths are equal";
}

TEST_F(GraphicsDebugger, AFrameStopsBeforeExactlyTheCommandOfTheBreakPoint) {
    const auto steps = StepTrace(mRoot.data());
    // Every command of the frame, each as the break point in turn.
    std::vector<int> marksBefore;
    for (const Step& step : steps) {
        SCOPED_TRACE(fmt::format("break point of {} elements at {}", step.path.size(), fmt::ptr(step.cmd)));
        // Must come before SetBreakPoint, since starting to debug a list resets the break point to
        // that list's first command.
        mDebugger->DebugDisplayList(mRoot.data());
        mDebugger->SetBreakPoint(step.path);
        mBackend.mPresents = 0;
        Frame(mRoot.data());
        EXPECT_EQ(MarksRun(), marksBefore);
        EXPECT_EQ(Fast::g_exec_stack.gfx_path, step.path) << "the path keeps the command it stopped at";
        EXPECT_EQ(mBackend.mPresents, 1) << "the frame still presents";
        // Picks out the open markers, whose number is then added only after the check above,
        // because the frame stops before the command. At the first step no mark is expected; at
        // the second, the call of A, mark 1 is.
        if ((step.cmd->w0 >> 24) == 0x00 && ((step.cmd->w0 >> 16) & 0xFF) == 7) {
            marksBefore.push_back(static_cast<int>(step.cmd->w0 & 0xFFFF));
        }
    }
    // The full list proves the trace reached the end. Counting steps from 0, the first call of A
    // and its return take 1 to 5, the second 7 to 11, C is called at 13 and branches at 15, so
    // step 16 is D's first command.
    EXPECT_EQ(marksBefore, (std::vector<int>{1, 10, 20, 2, 10, 20, 3, 30, 40, 4, 50, 5}));
    // The path of a list command reached through the hash form's branch has no branch entry.
    EXPECT_EQ(steps[16].path, (std::vector<const F3DGfx*>{&mRoot[5], &mD[0]}));
}

TEST_F(GraphicsDebugger, PathsThatTheFrameNeverReachesLetItRunWhole) {
    // The last path goes through the root's end command, which opens no list and so can have
    // nothing below it.
    const std::vector<std::vector<const F3DGfx*>> unreachable = {
        {&mRoot[1], &mA[2]},             // after A's branch
        {&mRoot[8]},                     // the data half of the hash call
        {&mRoot[5], &mC[1], &mD[0]},     // the hash-form branch adds no element
        {&mRoot[9], ListOf("dl/never")}, // the depth branch is not taken
        {&mRoot[mRoot.size() - 1], &mRoot[0]},
    };
    for (const auto& path : unreachable) {
        mDebugger->DebugDisplayList(mRoot.data());
        mDebugger->SetBreakPoint(path);
        Frame(mRoot.data());
        EXPECT_EQ(MarksRun(), (std::vector<int>{1, 10, 20, 2, 10, 20, 3, 30, 40, 4, 50, 5}));
    }
    // A rebuilt list at other addresses never matches while debugging stays on.
    auto copy = mRoot;
    // The break point is now the first command of mRoot. The copy holds equal commands at other
    // addresses, and since addresses are compared, all 12 marks run.
    mDebugger->DebugDisplayList(mRoot.data());
    Frame(copy.data());
    EXPECT_EQ(MarksRun().size(), 12u);
    EXPECT_TRUE(mDebugger->IsDebugging());
    // Resuming keeps the break point at mRoot's first command, so the whole frame that follows
    // shows that the path alone does not stop it.
    mDebugger->ResumeGame();
    Frame(mRoot.data());
    EXPECT_EQ(MarksRun().size(), 12u) << "after resuming the path is no longer looked at";
}

TEST_F(GraphicsDebugger, StoppingRetargetsARedirectedFrameAndStillHandsItOver) {
    for (const bool gameFramebuffer : {false, true}) {
        SCOPED_TRACE(gameFramebuffer ? "game framebuffer" : "window");
        // A game view of 320x240 in a 640x480 window is drawn into framebuffer 1, while one of the
        // window's own size goes straight to framebuffer 0.
        SetGameView(gameFramebuffer ? 320 : 640, gameFramebuffer ? 240 : 480, 640, 480);
        mDebugger->DebugDisplayList(mRoot.data());
        mGfx->StartFrame();
        mGfx->mDrawingToFramebuffer = true; // as a G_SETFB earlier in the frame leaves it
        // Cleared after StartFrame so that index 4 below counts the calls of Run alone. StartFrame
        // and Run are called separately to set the flag between them.
        mLog.lines.clear();
        mGfx->Run(mRoot.data(), mNoReplacements);
        EXPECT_FALSE(mGfx->mDrawingToFramebuffer);
        EXPECT_EQ(mLog.lines.at(4), fmt::format("StartDrawToFramebuffer({}, 1)", gameFramebuffer ? 1 : 0))
            << mLog.Text();
        // No break point was set after DebugDisplayList, so the frame stops at the root's first
        // command and no mark runs.
        EXPECT_TRUE(MarksRun().empty());
        EXPECT_EQ(mGfx->mGfxFrameBuffer, gameFramebuffer ? RecordingRenderingAPI::TextureHandleOf(1) : 0u);
    }
}

TEST_F(GraphicsDebugger, AFrameOfEveryFlowFormMakesOnlyTheFrameCalls) {
    mLog.lines.clear();
    Frame(mRoot.data());
    EXPECT_EQ(MarksRun(), (std::vector<int>{1, 10, 20, 2, 10, 20, 3, 30, 40, 4, 50, 5}));
    EXPECT_EQ(mLog.lines, (std::vector<std::string>{
                              "UpdateFramebufferParameters(0, 640, 480, 1, false, true, true, true)",
                              "StartFrame",
                              "StartDrawToFramebuffer(0, 2)",
                              "ClearFramebuffer(true, true)",
                              "EndFrame",
                              "Backend.SwapBuffersBegin",
                              "FinishRender",
                              "Backend.SwapBuffersEnd",
                          }));
    // A frame that runs to its end unwinds both stacks, unlike a stopped one, which leaves its
    // path in place.
    EXPECT_TRUE(Fast::g_exec_stack.cmd_stack.empty());
    EXPECT_TRUE(Fast::g_exec_stack.gfx_path.empty());
}
