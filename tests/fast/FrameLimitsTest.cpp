#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fast/kit/InterpreterFixture.h"
#include "fast/kit/RdpCodes.h"
#include "support/LogCapture.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

class FrameLimits : public InterpreterFixture {
protected:
    // Steps the list as Run does, without a frame around it: the stores a
    // frame empties at its end can be looked at.
    void Step(F3DGfx* root, size_t steps) {
        Fast::g_exec_stack.start(root);
        for (size_t i = 0; i < steps && !Fast::g_exec_stack.cmd_stack.empty(); i++) {
            Fast::gfx_step();
        }
    }
};

// A chain of `links` lists, each branching to the next (through G_DL, or
// every third link through G_DL_INDEX and segment 5), the last one setting
// the primitive colour.
struct Chain {
    std::vector<std::vector<F3DGfx>> links;
    std::vector<F3DGfx> last = List(Gbi::DPSetPrimColor(0, 0, 10, 20, 30, 40), Gbi::SPEndDisplayList(kEx2));
    // Segment 5 holds a table of two-command lists.
    std::vector<F3DGfx> indexed;

    explicit Chain(size_t count) : links(count), indexed(2 * count) {
        for (size_t i = count; i-- > 0;) {
            const F3DGfx* next = i + 1 < count ? links[i + 1].data() : last.data();
            const bool byIndex = i % 3 == 2;
            links[i] = List(Gbi::DPSetEnvColor(1, 1, 1, static_cast<uint8_t>(i)),
                            byIndex ? Gbi::DLIndex(5, static_cast<uint32_t>(2 * i), true)
                                    : Gbi::SPBranchList(kEx2, Gbi::Ptr(next)));
            indexed[2 * i] = Gbi::SPBranchList(kEx2, Gbi::Ptr(next));
            indexed[2 * i + 1] = Gbi::SPEndDisplayList(kEx2);
        }
    }
};

} // namespace

TEST_F(FrameLimits, LongBranchChainsDrawWhole) {
    // A branch replaces the running list: however long the chain, it nests
    // no deeper than its first link, and the lists after it still run.
    for (const size_t count : {size_t{1000}, size_t{1100}, size_t{5000}, Fast::kMaxNestedCalls * 4}) {
        SCOPED_TRACE(count);
        Chain chain(count);
        mGfx->mSegmentPointers[5] = Gbi::Ptr(chain.indexed.data());
        // Called from a list two calls deep, then the caller goes on.
        auto inner = List(Gbi::SPDisplayList(kEx2, Gbi::Ptr(chain.links[0].data())), Gbi::DPSetFogColor(5, 6, 7, 8),
                          Gbi::SPEndDisplayList(kEx2));
        auto root = List(Gbi::SPDisplayList(kEx2, Gbi::Ptr(inner.data())), Gbi::DPSetBlendColor(9, 9, 9, 9),
                         Gbi::SPEndDisplayList(kEx2));
        *mGfx->mRdp = Fast::RdpState{};
        LogCapture log(spdlog::level::err);
        Frame(root.data());
        EXPECT_EQ(mGfx->mRdp->prim_color.a, 40) << "the list after the chain ran";
        EXPECT_EQ(mGfx->mRdp->env_color.a, static_cast<uint8_t>(count - 1)) << "every link ran";
        EXPECT_EQ(mGfx->mRdp->fog_color.a, 8) << "the chain returned to its caller";
        EXPECT_EQ(mGfx->mRdp->blend_color.a, 9);
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }
}

TEST_F(FrameLimits, EveryStoreALoopGrowsStopsAtItsLimitWithOneLine) {
    // Each loop runs one command again and again through the hash call's
    // branch form (which replaces the list and keeps nothing) or through a
    // branch; left alone it would grow its store up to the command cap.
    static const std::string kLongFolder = "__KVA__" + std::string(1000, 'f') + "/list.dl";
    static const std::string kHugeFolder = std::string(100000, 'h') + "/x";
    static const std::string kShortFolder = "objects/tree/trunk.dl";
    alignas(8) static const char kShader[] = "__KVA__shaders/fire";
    alignas(8) static const char kFile[] = "scene.c";
    const size_t folderCost = sizeof(std::string);
    struct Case {
        std::string name;
        F3DGfx command;
        bool replace; // loop through the hash call's branch form, else through G_DL's
        std::function<size_t()> held;
        size_t cap; // entries the store ends with
        const char* line;
    };
    const std::vector<Case> cases = {
        {"folders of 1,000 characters", Gbi::PushCd(kLongFolder.c_str()), true, [] { return currentDir.size(); },
         Fast::kMaxFolderBytes / (1000 + folderCost), "G_PUSHCD: the folders pushed this frame fill 16777216 bytes"},
        {"folders of 100,000 characters", Gbi::PushCd(kHugeFolder.c_str()), true, [] { return currentDir.size(); },
         Fast::kMaxFolderBytes / (100000 + folderCost), "G_PUSHCD"},
        {"short folders", Gbi::PushCd(kShortFolder.c_str()), true, [] { return currentDir.size(); },
         Fast::kMaxFolderBytes / (12 + folderCost), "G_PUSHCD"},
        {"open source markers", Gbi::DPNoOpOpenDisp(kEx2, kFile, 7), true,
         [] { return Fast::g_exec_stack.disp_stack.size(); }, Fast::kMaxHeldEntries,
         "G_NOOP: 65536 source-location markers open"},
        {"pushed shaders", Gbi::PushShader(Gbi::Ptr(kShader)), true, [this] { return mGfx->mShaderStack.size(); },
         Fast::kMaxHeldEntries, "G_PUSH_SHADER: 65536 shaders pushed"},
        {"branch markers", Gbi::DPSetEnvColor(1, 2, 3, 4), false, [] { return Fast::g_exec_stack.markers; },
         Fast::kMaxHeldEntries, "Display lists branched 65536 times"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loop = List(c.command, c.replace ? Gbi::DLKvaHashBranch(0) : Gbi::SPBranchList(kEx2, 0));
        loop[1].w1 = Gbi::Ptr(loop.data());
        auto root = List(Gbi::SPDisplayList(kEx2, Gbi::Ptr(loop.data())), Gbi::SPEndDisplayList(kEx2));
        LogCapture log(spdlog::level::err);
        // Passes enough to pass the limit by a quarter.
        const size_t passes = c.cap + c.cap / 4 + 4;
        size_t most = 0;
        Fast::g_exec_stack.start(root.data());
        for (size_t i = 0; i < 2 * passes + 1 && !Fast::g_exec_stack.cmd_stack.empty(); i++) {
            Fast::gfx_step();
            most = std::max(most, c.held());
        }
        EXPECT_EQ(most, c.cap);
        EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains(c.line)) << log.Text();
        // What a frame's end empties, and the faults of the frames before.
        mGfx->mListFaults.Reset();
        Fast::g_exec_stack.start(root.data());
        Fast::g_exec_stack.stop();
        mGfx->SpReset();
        while (!currentDir.empty()) {
            currentDir.pop();
        }
    }
}

TEST_F(FrameLimits, ClosesAndPopsPairWithTheOpensAndPushesPastTheLimit) {
    // Opens and pushes past the limit are not kept, but each still pairs with
    // its close or pop: the records below them stay the innermost ones.
    alignas(8) static const char kOuter[] = "outer.c";
    alignas(8) static const char kInner[] = "inner.c";
    alignas(8) static const char kFirst[] = "__KVA__shaders/first";
    alignas(8) static const char kOther[] = "__KVA__shaders/other";
    auto opens = List(Gbi::DPNoOpOpenDisp(kEx2, kInner, 2), Gbi::PushShader(Gbi::Ptr(kOther)), Gbi::DLKvaHashBranch(0));
    opens[2].w1 = Gbi::Ptr(opens.data());
    auto root = List(Gbi::DPNoOpOpenDisp(kEx2, kOuter, 1), Gbi::PushShader(Gbi::Ptr(kFirst)),
                     Gbi::DLKvaHashBranch(Gbi::Ptr(opens.data())));
    LogCapture log(spdlog::level::err);
    const size_t extra = 3;
    // The root's two pushes, then passes of three commands up to the limit and past it.
    Step(root.data(), 3 + 3 * (Fast::kMaxHeldEntries - 1 + extra));
    ASSERT_EQ(Fast::g_exec_stack.disp_stack.size(), Fast::kMaxHeldEntries);
    ASSERT_EQ(mGfx->mShaderStack.size(), Fast::kMaxHeldEntries);

    std::vector<F3DGfx> closes;
    for (size_t i = 0; i < extra + Fast::kMaxHeldEntries - 1; i++) {
        closes.push_back(Gbi::DPNoOpCloseDisp(kEx2, kInner, 3));
        closes.push_back(Gbi::PopShader());
    }
    closes.push_back(Gbi::SPEndDisplayList(kEx2));
    // Off the loop, the markers and the shader stack kept.
    Fast::g_exec_stack.stop();
    Fast::g_exec_stack.cmd_stack.push_back(closes.data());
    while (!Fast::g_exec_stack.cmd_stack.empty()) {
        Fast::gfx_step();
    }
    ASSERT_EQ(Fast::g_exec_stack.disp_stack.size(), 1u);
    EXPECT_STREQ(Fast::g_exec_stack.disp_stack[0].file, kOuter);
    ASSERT_EQ(mGfx->mShaderStack.size(), 1u);
    EXPECT_STREQ(Fast::gfx_get_shader(static_cast<int16_t>(mGfx->mShaderStack.top())), "shaders/first");
    EXPECT_FALSE(log.Contains("without matching open")) << log.Text();
}
