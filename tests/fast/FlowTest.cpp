/*
 * Checks which commands run, and in what order, when display lists call, branch, nest, loop or run
 * out of data. StepTrace records each executed command with its path, the chain of commands that
 * led to it, and the tests compare both with the addresses of commands they built. Those lists
 * therefore have to stay where they are while they run. Lists are entered by pointer, by segment,
 * by resource path or by hash, and all of them go through one global exec stack, which must be
 * empty once the root has ended. The limits on depth and on command count are also checked over
 * whole frames, where a faulty list must not keep the frame from being presented.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fast/kit/InterpreterFixture.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "support/LogCapture.h"
#include "fast/kit/RdpCodes.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

// A command that does nothing and names itself by its w1.
F3DGfx Tag(uint64_t n) {
    // 0xE7 is the pipe sync, a rasteriser command that does not depend on the microcode. The tag
    // in w1 tells commands apart when a trace is read.
    return Gbi::Cmd(uint64_t{0xE7} << 24, n << 8);
}

// Drops the paths and keeps the order, for tests that care only about which commands ran.
std::vector<const F3DGfx*> Cmds(const std::vector<Step>& steps) {
    std::vector<const F3DGfx*> cmds;
    for (const Step& step : steps) {
        cmds.push_back(step.cmd);
    }
    return cmds;
}

// A hash whose high word starts with the end-of-list opcode: a handler that
// failed to consume its data command would end the list there.
constexpr uint64_t kTrapHash = 0xDF00'0000'1234'5678ULL;

class InterpreterFlow : public InterpreterFixture {};

} // namespace

TEST_F(InterpreterFlow, ACallResumesTheCallerAfterTheCallCommand) {
    auto a = List(Tag(10), Gbi::SPEndDisplayList(kEx2));
    auto root = List(Tag(1), Gbi::SPDisplayList(kEx2, Gbi::Ptr(a.data())), Tag(2), Gbi::SPEndDisplayList(kEx2));
    const auto steps = StepTrace(root.data());
    EXPECT_EQ(Cmds(steps), (std::vector<const F3DGfx*>{&root[0], &root[1], &a[0], &a[1], &root[2], &root[3]}));
    // The path has one entry per open list: the call in the root, then the command now running in
    // the called list.
    EXPECT_EQ(steps[2].path, (std::vector<const F3DGfx*>{&root[1], &a[0]}));
    // After the return the called list has left the path, and only the root's own command remains.
    EXPECT_EQ(steps[4].path, (std::vector<const F3DGfx*>{&root[2]}));
    EXPECT_TRUE(Fast::g_exec_stack.cmd_stack.empty());
}

TEST_F(InterpreterFlow, ABranchInsideACalledListReturnsToTheCaller) {
    auto b = List(Tag(20), Gbi::SPEndDisplayList(kEx2));
    // Tag(11) stands behind the branch and must not run: a branch gives up the rest of its list.
    auto a = List(Tag(10), Gbi::SPBranchList(kEx2, Gbi::Ptr(b.data())), Tag(11), Gbi::SPEndDisplayList(kEx2));
    auto root = List(Gbi::SPDisplayList(kEx2, Gbi::Ptr(a.data())), Tag(1), Gbi::SPEndDisplayList(kEx2));
    const auto steps = StepTrace(root.data());
    EXPECT_EQ(Cmds(steps), (std::vector<const F3DGfx*>{&root[0], &a[0], &a[1], &b[0], &b[1], &root[1], &root[2]}));
    // The branch adds an entry but no place to return to: the path is call, branch, current
    // command, yet the end of b goes straight back to the root.
    EXPECT_EQ(steps[3].path, (std::vector<const F3DGfx*>{&root[0], &a[1], &b[0]}));
    // Back in the root list the path is as long as before the call.
    EXPECT_EQ(steps[5].path, (std::vector<const F3DGfx*>{&root[1]}));
}

TEST_F(InterpreterFlow, DeepNestingKeepsEveryCallersPlace) {
    // Each list calls the next; the deque under the stack grows many times over.
    constexpr int kDepth = 1000;
    // Sized once up front; the inner lists are then assigned in place, and their data stays put
    // while other lists point at it.
    std::vector<std::vector<F3DGfx>> lists(kDepth);
    lists[kDepth - 1] = List(Tag(kDepth - 1), Gbi::SPEndDisplayList(kEx2));
    // Built from the innermost outwards, because each list needs the address of the next one.
    for (int i = kDepth - 2; i >= 0; i--) {
        lists[i] = List(Gbi::SPDisplayList(kEx2, Gbi::Ptr(lists[i + 1].data())), Tag(i), Gbi::SPEndDisplayList(kEx2));
    }
    const auto steps = StepTrace(lists[0].data(), 10 * kDepth);
    // Each of the 999 callers runs a call, a tag and an end, and the innermost list a tag and an
    // end: 999 * 3 + 2 = 2999 steps, well below the cap of 10000.
    ASSERT_EQ(steps.size(), static_cast<size_t>(kDepth - 1) * 3 + 2);
    // Steps 0 to 998 are the calls, so step 999 is the innermost tag, with all 1000 lists on its
    // path.
    EXPECT_EQ(steps[kDepth - 1].path.size(), static_cast<size_t>(kDepth));
    // Unwinding runs every caller's command after its call, innermost first.
    for (int i = kDepth - 2, at = kDepth + 1; i >= 0; i--, at += 2) {
        ASSERT_EQ(steps[at].cmd, &lists[i][1]) << "caller " << i;
    }
}

TEST_F(InterpreterFlow, ListsNamedByPathAreCalledOrBranchedTo) {
    ServeLists({{"dl/called", List(Tag(10), Gbi::SPEndDisplayList(kEx2))},
                {"dl/branched", List(Tag(20), Gbi::SPEndDisplayList(kEx2))}});
    static const char kCalled[] = "dl/called";
    static const char kBranched[] = "dl/branched";
    static const char kMissing[] = "dl/missing";
    F3DGfx* called = ListOf("dl/called");
    F3DGfx* branched = ListOf("dl/branched");
    // Tag(99) would run only if the branch by path returned to this list.
    auto inner = List(Gbi::DLKvaFilePath(kBranched, true), Tag(99), Gbi::SPEndDisplayList(kEx2));
    // Three entries lead nowhere: a missing path called, a missing path branched to, and a value
    // that is no usable pointer. Each is passed as one command; even the failed branch does not
    // end the root list.
    auto root = List(Gbi::DLKvaFilePath(kCalled), Gbi::DLKvaFilePath(kMissing), Gbi::DLKvaFilePath(kMissing, true),
                     Gbi::Cmd(uint64_t{0x27} << 24, 0x1234), Gbi::SPDisplayList(kEx2, Gbi::Ptr(inner.data())), Tag(1),
                     Gbi::SPEndDisplayList(kEx2));
    const auto steps = StepTrace(root.data());
    EXPECT_EQ(Cmds(steps),
              (std::vector<const F3DGfx*>{&root[0], &called[0], &called[1], &root[1], &root[2], &root[3], &root[4],
                                          &inner[0], &branched[0], &branched[1], &root[5], &root[6]}));
    EXPECT_EQ(steps[8].path, (std::vector<const F3DGfx*>{&root[4], &inner[0], &branched[0]}));
}

TEST_F(InterpreterFlow, ListsNamedByHashAreCalledAndTheBranchFormReplacesTheList) {
    ServeLists({{"dl/hashed", List(Tag(10), Gbi::SPEndDisplayList(kEx2))}});
    F3DGfx* hashed = ListOf("dl/hashed");
    auto replacement = List(Tag(30), Gbi::SPEndDisplayList(kEx2));
    // The branch form carries a pointer to the replacement list, not a hash, and takes a single
    // command.
    auto inner = List(Gbi::DLKvaHashBranch(Gbi::Ptr(replacement.data())), Tag(99), Gbi::SPEndDisplayList(kEx2));
    auto root = List(Gbi::DLKvaHash(HashOf("dl/hashed")), Gbi::DLKvaHash(kTrapHash),
                     Gbi::SPDisplayList(kEx2, Gbi::Ptr(inner.data())), Tag(1), Gbi::SPEndDisplayList(kEx2));
    const auto steps = StepTrace(root.data());
    // The unknown hash at root[2] is followed by root[4]: its data at root[3] was consumed
    // although no list was found. Running that word would have ended the root list.
    EXPECT_EQ(Cmds(steps), (std::vector<const F3DGfx*>{&root[0], &hashed[0], &hashed[1], &root[2], &root[4], &inner[0],
                                                       &replacement[0], &replacement[1], &root[5], &root[6]}));
    EXPECT_EQ(steps[1].path, (std::vector<const F3DGfx*>{&root[0], &hashed[0]}));
    // The replaced list keeps the calling command's path: no branch entry.
    EXPECT_EQ(steps[6].path, (std::vector<const F3DGfx*>{&root[4], &replacement[0]}));
}

TEST_F(InterpreterFlow, AResourceListEndsWithItsDataEvenWithoutAnEndCommand) {
    // No end command: the walk would run on into whatever follows the data.
    // The cut list's last command spans two, its data word past the end.
    ServeLists({{"dl/open", List(Tag(10), Tag(11))},
                {"dl/cut", List(Tag(12), Gbi::DLKvaHash(kTrapHash)[0])},
                {"dl/leaves", List(Gbi::DLKvaHashBranch(0), Tag(13))}});
    F3DGfx* open = ListOf("dl/open");
    F3DGfx* cut = ListOf("dl/cut");
    F3DGfx* leaves = ListOf("dl/leaves");
    // The branch form leaves the resource for a list in memory, which runs to its own end.
    auto replacement = List(Tag(30), Tag(31), Tag(32), Gbi::SPEndDisplayList(kEx2));
    // The list was served with an empty target; the real address is written into the stored
    // resource once the replacement exists.
    leaves[0] = Gbi::DLKvaHashBranch(Gbi::Ptr(replacement.data()));
    static const char kOpen[] = "dl/open";
    // The open list is entered a second time from a list in memory, to show that its end hands
    // control back to that caller as well.
    auto inMemory = List(Gbi::DLKvaFilePath(kOpen), Tag(20), Gbi::SPEndDisplayList(kEx2));
    // By index: 0 the path call, 1-2 and 3-4 the hashed calls, 5 the call into memory, 6 the tag,
    // 7 the end.
    auto root = List(Gbi::DLKvaFilePath(kOpen), Gbi::DLKvaHash(HashOf("dl/cut")), Gbi::DLKvaHash(HashOf("dl/leaves")),
                     Gbi::SPDisplayList(kEx2, Gbi::Ptr(inMemory.data())), Tag(1), Gbi::SPEndDisplayList(kEx2));
    LogCapture log;
    const auto steps = StepTrace(root.data());
    // A list's end shows as one more step: the slot past its data, or on the cut command's data word.
    EXPECT_EQ(Cmds(steps),
              (std::vector<const F3DGfx*>{
                  &root[0],        &open[0],     &open[1],     open + 2,        &root[1],        &cut[0],
                  cut + 1,         &root[3],     &leaves[0],   &replacement[0], &replacement[1], &replacement[2],
                  &replacement[3], &root[5],     &inMemory[0], &open[0],        &open[1],        open + 2,
                  &inMemory[1],    &inMemory[2], &root[6],     &root[7]}));
    // The bounds kept for resource lists must go with their lists. The one that was left by a
    // branch has no end of its own to remove them.
    EXPECT_TRUE(Fast::g_exec_stack.extents.empty());
    EXPECT_TRUE(log.Contains("A display list resource ends without an end command"));
}

TEST_F(InterpreterFlow, DlIndexNamesACommandOfASegmentAndUnsetOrOutOfTableSegmentsAreSkipped) {
    auto target = List(Tag(0), Tag(1), Tag(2), Gbi::SPEndDisplayList(kEx2));
    mGfx->mSegmentPointers[6] = Gbi::Ptr(target.data());
    auto branching = List(Gbi::DLIndex(6, 1, true), Tag(99), Gbi::SPEndDisplayList(kEx2));
    // Index 2 counts commands, not bytes, so the first entry starts at target[2]. Segment 7 was
    // not set and 200 lies outside the table; both are passed, and so is the branch form, which
    // leaves the root list running.
    auto root = List(Gbi::DLIndex(6, 2), Gbi::DLIndex(7, 0), Gbi::DLIndex(200, 0), Gbi::DLIndex(200, 0, true),
                     Gbi::SPDisplayList(kEx2, Gbi::Ptr(branching.data())), Gbi::SPEndDisplayList(kEx2));
    const auto steps = StepTrace(root.data());
    // The branching list starts at target[1], and Tag(99) behind it does not run: the end of the
    // target returns to root[5].
    EXPECT_EQ(Cmds(steps),
              (std::vector<const F3DGfx*>{&root[0], &target[2], &target[3], &root[1], &root[2], &root[3], &root[4],
                                          &branching[0], &target[1], &target[2], &target[3], &root[5]}));
}

TEST_F(InterpreterFlow, SegmentedListAddressesResolveAndUnresolvedOnesAreSkipped) {
    auto target = List(Tag(0), Tag(1), Gbi::SPEndDisplayList(kEx2));
    mGfx->mSegmentPointers[3] = Gbi::Ptr(target.data());
    auto root =
        List(Gbi::SPDisplayList(kEx2, Gbi::SegmentAddress(3, 16)), Gbi::SPDisplayList(kEx2, Gbi::SegmentAddress(4, 0)),
             Gbi::SPBranchList(kEx2, Gbi::SegmentAddress(4, 0)), Gbi::SPDisplayList(kEx2, (uint64_t{0x1234} << 24) | 1),
             Gbi::SPDisplayList(kEx2, 0), Gbi::SPEndDisplayList(kEx2));
    const auto steps = StepTrace(root.data());
    EXPECT_EQ(Cmds(steps), (std::vector<const F3DGfx*>{&root[0], &target[1], &target[2], &root[1], &root[2], &root[3],
                                                       &root[4], &root[5]}));
    // 0x20 is 32 bytes, two commands in.
    EXPECT_EQ(mGfx->SegAddr(Gbi::SegmentAddress(3, 0x20)), &target[2]);
    // An unset segment gives the address back unchanged instead of an offset from nothing. Callers
    // can tell by the result that it did not resolve.
    EXPECT_EQ(mGfx->SegAddr(Gbi::SegmentAddress(4, 0x20)), reinterpret_cast<void*>(Gbi::SegmentAddress(4, 0x20)));
    // Ordinary even pointers pass through untouched.
    EXPECT_EQ(mGfx->SegAddr(Gbi::Ptr(&target[1])), &target[1]);
}

TEST_F(InterpreterFlow, TheDepthBranchFollowsTheVertexDepthOrTheAlwaysBit) {
    ServeLists({{"dl/far", List(Tag(40), Gbi::SPEndDisplayList(kEx2))}});
    F3DGfx* far = ListOf("dl/far");
    const uint64_t hash = HashOf("dl/far");
    // Each case is measured against this depth of 5: thresholds of 10 and 5 take the branch, 4
    // does not.
    mGfx->mRsp->loaded_vertices[3].z = 5.0f;
    struct Case {
        const char* name;
        uint32_t vertex;
        uint32_t threshold;
        uint32_t extra;
        bool taken;
    };
    // Bit 1 of the extra geometry mode (value 2) forces the branch even with a threshold of 0. A
    // vertex outside the buffer is refused even with the largest threshold, so its depth is not
    // read.
    const Case cases[] = {
        {"threshold above the depth", 3, 10, 0, true},         {"threshold equal to the depth", 3, 5, 0, true},
        {"threshold below the depth", 3, 4, 0, false},         {"always bit", 3, 0, 2, true},
        {"vertex past the buffer", 200, 0xFFFFFFFF, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mGfx->mRsp->extra_geometry_mode = c.extra;
        auto root = List(Gbi::BranchZKva(c.vertex, c.threshold, hash), Tag(1), Gbi::SPEndDisplayList(kEx2));
        const auto steps = StepTrace(root.data());
        if (c.taken) {
            EXPECT_EQ(Cmds(steps), (std::vector<const F3DGfx*>{&root[0], &far[0], &far[1]}));
            EXPECT_EQ(steps[1].path, (std::vector<const F3DGfx*>{&root[0], &far[0]}));
        } else {
            // The command spans two. When the branch is not taken the hash at root[1] is still
            // passed, and root[2] runs next.
            EXPECT_EQ(Cmds(steps), (std::vector<const F3DGfx*>{&root[0], &root[2], &root[3]}));
        }
    }
    mGfx->mRsp->extra_geometry_mode = 0;
    // The depth test passes here, 5 against 10, but the hash names no list. The command then falls
    // through, and the trap in its data must not end the list.
    auto missing = List(Gbi::BranchZKva(3, 10, kTrapHash), Tag(1), Gbi::SPEndDisplayList(kEx2));
    EXPECT_EQ(Cmds(StepTrace(missing.data())), (std::vector<const F3DGfx*>{&missing[0], &missing[2], &missing[3]}));
}

TEST_F(InterpreterFlow, SourceMarkersOpenAndCloseAndAnUnmatchedCloseWarns) {
    static const char kFile[] = "scene.c";
    auto root = List(Gbi::DPNoOpOpenDisp(kEx2, kFile, 12), Gbi::DPNoOpOpenDisp(kEx2, kFile, 30),
                     Gbi::DPNoOpCloseDisp(kEx2, kFile, 31), Gbi::SPEndDisplayList(kEx2));
    StepTrace(root.data());
    ASSERT_EQ(Fast::g_exec_stack.getDisp().size(), 1u);
    EXPECT_STREQ(Fast::g_exec_stack.getDisp()[0].file, kFile);
    EXPECT_EQ(Fast::g_exec_stack.getDisp()[0].line, 12);

    LogCapture log;
    auto closes =
        List(Gbi::DPNoOpCloseDisp(kEx2, kFile, 12), Gbi::DPNoOpCloseDisp(kEx2, kFile, 77), Gbi::SPEndDisplayList(kEx2));
    // One marker is put in place by hand and the list is pushed straight onto the stack instead of
    // going through start. The first close finds that marker; the second finds nothing and warns.
    Fast::g_exec_stack.disp_stack = {{kFile, 12}};
    Fast::g_exec_stack.stop();
    Fast::g_exec_stack.cmd_stack.push_back(closes.data());
    while (!Fast::g_exec_stack.cmd_stack.empty()) {
        Fast::gfx_step();
    }
    EXPECT_TRUE(Fast::g_exec_stack.getDisp().empty());
    EXPECT_TRUE(log.Contains("[warning] CLOSE_DISPS without matching open 8:77")) << log.Text();
}

TEST_F(InterpreterFlow, MarkerAndPathNamedCommandsConsumeTheirDataAndEndsClearTheMarker) {
    auto inner = List(Gbi::Marker(kTrapHash), Tag(5), Gbi::SPEndDisplayList(kEx2));
    auto root = List(Gbi::SPDisplayList(kEx2, Gbi::Ptr(inner.data())), Gbi::Marker(kTrapHash), Tag(1),
                     Gbi::SPEndDisplayList(kEx2));
    // The cap of 5 stops the trace in mid-list, right after root[1] has set the marker, so its
    // state can be checked before the end.
    const auto steps = StepTrace(root.data(), 5);
    // root[2] and inner[1] hold the trap hash. inner[2] following inner[0] shows that the data
    // word was consumed.
    EXPECT_EQ(Cmds(steps), (std::vector<const F3DGfx*>{&root[0], &inner[0], &inner[2], &inner[3], &root[1]}));
    EXPECT_TRUE(mGfx->mMarkerOn) << "the marker of the root list is still open";
    // The two steps left are the tag and the end of the root list.
    Fast::gfx_step();
    Fast::gfx_step();
    EXPECT_FALSE(mGfx->mMarkerOn) << "the end of the list clears it";
}

TEST_F(InterpreterFlow, PushedDirectoriesDropTheResourceMarkAndLastsUntilTheFrameEnds) {
    static const char kKvaPath[] = "__KVA__objects/tree/trunk.dl";
    static const char kWindowsPath[] = "textures\\wood";
    static const char kBare[] = "bare";
    auto root = List(Gbi::PushCd(kKvaPath), Gbi::PushCd(kWindowsPath), Gbi::PushCd(kBare), Gbi::SPEndDisplayList(kEx2));
    StepTrace(root.data());
    // Running the list alone leaves the directories on the stack; only a full frame clears them.
    ASSERT_EQ(currentDir.size(), 3u);
    // The last push comes out first. A name without a separator is kept whole, while the others
    // lose their last part, with a slash or a backslash alike.
    EXPECT_EQ(currentDir.top(), "bare");
    currentDir.pop();
    EXPECT_EQ(currentDir.top(), "textures");
    currentDir.pop();
    EXPECT_EQ(currentDir.top(), "objects/tree");
    // One entry is still there and the frame pushes three more; all four must be gone when it
    // ends.
    Frame(root.data());
    EXPECT_TRUE(currentDir.empty());
}

TEST_F(InterpreterFlow, ImageSignaturesNeedAPlausiblePointerAndTheMark) {
    static const char kMarked[] = "__KVA__textures/a";
    static const char kPlain[] = "textures/a";
    EXPECT_EQ(Fast::gfx_check_image_signature(kMarked), 1);
    EXPECT_EQ(Fast::gfx_check_image_signature(kPlain), 0);
    EXPECT_EQ(Fast::gfx_check_image_signature(kMarked + 1), 0) << "odd pointers are segmented addresses";
    // Too low to be a real pointer. The check must answer from the value alone, since reading it
    // would crash.
    EXPECT_EQ(Fast::gfx_check_image_signature(reinterpret_cast<const char*>(0x1234)), 0);
    // 2 to the power of 48 lies above the range of user addresses and is turned away in the same
    // manner.
    EXPECT_EQ(Fast::gfx_check_image_signature(reinterpret_cast<const char*>(0x1'0000'0000'0000ULL)), 0);
}

TEST_F(InterpreterFlow, AListThatCallsItselfEndsItsInnermostCopyAtTheDepthBound) {
    auto self = List(Tag(1), Gbi::SPDisplayList(kEx2, 0), Tag(2), Gbi::SPEndDisplayList(kEx2));
    // The list can name its own address only once it exists, so the call is filled in afterwards.
    self[1].w1 = Gbi::Ptr(self.data());
    auto root = List(Gbi::SPDisplayList(kEx2, Gbi::Ptr(self.data())), Tag(99), Gbi::SPEndDisplayList(kEx2));
    LogCapture log(spdlog::level::err);
    const auto steps = StepTrace(root.data());
    // Every copy beside the root runs its first command; the innermost one's
    // call is refused and the rest of that copy skipped, the others finish.
    constexpr size_t kCopies = Fast::GfxExecStack::kMaxDepth - 1;
    const auto ran = [&](const F3DGfx* cmd) {
        return std::count_if(steps.begin(), steps.end(), [&](const Step& s) { return s.cmd == cmd; });
    };
    EXPECT_EQ(ran(&self[0]), kCopies);
    // One fewer than the copies, because the innermost one is dropped at its refused call and does
    // not reach its second tag.
    EXPECT_EQ(ran(&self[2]), kCopies - 1);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2].cmd, &root[1]);
    EXPECT_EQ(steps.back().cmd, &root[2]);
    EXPECT_TRUE(Fast::g_exec_stack.cmd_stack.empty());
    // The unwinding of the other copies adds no further lines.
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Display lists nested 1024 deep")) << log.Text();
}

TEST_F(InterpreterFlow, EveryFormOfEnteringAListStopsAtTheDepthBound) {
    static const char kSelfCall[] = "dl/self-call";
    static const char kSelfBranch[] = "dl/self-branch";
    // The hash of this list is known only after it has been served, so it is built with 0 and
    // patched below.
    const auto hashSelf = Gbi::DLKvaHash(0);
    ServeLists({{kSelfCall, List(Tag(1), Gbi::DLKvaFilePath(kSelfCall), Gbi::SPEndDisplayList(kEx2))},
                {kSelfBranch, List(Tag(1), Gbi::DLKvaFilePath(kSelfBranch, true))},
                {"dl/self-hash", List(Tag(1), hashSelf[0], hashSelf[1], Gbi::SPEndDisplayList(kEx2))}});
    // Entry 2 is the data word behind the hash command at 1.
    ListOf("dl/self-hash")[2] = Gbi::HashData(HashOf("dl/self-hash"));
    auto call = List(Tag(1), Gbi::SPDisplayList(kEx2, 0), Gbi::SPEndDisplayList(kEx2));
    call[1].w1 = Gbi::Ptr(call.data());
    // No end command is needed, since the list branches to itself. A plain branch keeps an entry
    // on the stack, so this too reaches the depth bound.
    auto branch = List(Tag(1), Gbi::SPBranchList(kEx2, 0));
    branch[1].w1 = Gbi::Ptr(branch.data());
    auto indexed = List(Tag(1), Gbi::DLIndex(6, 0), Gbi::SPEndDisplayList(kEx2));
    auto indexedBranch = List(Tag(1), Gbi::DLIndex(7, 0, true));
    mGfx->mSegmentPointers[6] = Gbi::Ptr(indexed.data());
    mGfx->mSegmentPointers[7] = Gbi::Ptr(indexedBranch.data());
    struct Case {
        const char* name;
        F3DGfx enter;
    };
    const Case cases[] = {
        {"G_DL call", Gbi::SPDisplayList(kEx2, Gbi::Ptr(call.data()))},
        {"G_DL branch", Gbi::SPDisplayList(kEx2, Gbi::Ptr(branch.data()))},
        {"G_DL_KVA_FILEPATH call", Gbi::DLKvaFilePath(kSelfCall)},
        {"G_DL_KVA_FILEPATH branch", Gbi::DLKvaFilePath(kSelfBranch)},
        {"G_DL_KVA_HASH call", Gbi::SPDisplayList(kEx2, Gbi::Ptr(ListOf("dl/self-hash")))},
        {"G_DL_INDEX call", Gbi::DLIndex(6, 0)},
        {"G_DL_INDEX branch", Gbi::DLIndex(7, 0)},
    };
    // Each case expects a log line of its own, although repeated frames with the same fault log
    // only once. A frame without a fault separates one case from the next.
    auto clean = List(Gbi::SPEndDisplayList(kEx2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The colour command stands behind the call, so its value shows that only the faulty list
        // was cut short and not the root.
        auto root = List(c.enter, Gbi::DPSetEnvColor(1, 2, 3, 4), Gbi::SPEndDisplayList(kEx2));
        // Reset for each case, or the value set by the case before would satisfy the check.
        mGfx->mRdp->env_color = {};
        LogCapture log(spdlog::level::err);
        mLog.lines.clear();
        // Frame after frame, the fault logs once.
        Frame(root.data());
        Frame(root.data());
        EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_EQ(mGfx->mRdp->env_color.b, 3) << "the root list goes on after its call";
        // Both faulty frames were presented.
        EXPECT_EQ(mLog.Matching("Backend.SwapBuffersEnd").size(), 2u);
        EXPECT_TRUE(Fast::g_exec_stack.cmd_stack.empty());
        Frame(clean.data());
    }
}

TEST_F(InterpreterFlow, AListThatLoopsForEverEndsItsFrameAtTheCommandCap) {
    // The hash call's branch form replaces the running list: nothing grows.
    auto loop = List(Tag(1), Gbi::DLKvaHashBranch(0));
    loop[1].w1 = Gbi::Ptr(loop.data());
    // The colour comes before the call this time, because nothing behind an endless list gets to
    // run.
    auto root = List(Gbi::DPSetEnvColor(1, 2, 3, 4), Gbi::SPDisplayList(kEx2, Gbi::Ptr(loop.data())),
                     Gbi::SPEndDisplayList(kEx2));
    LogCapture log(spdlog::level::err);
    mLog.lines.clear();
    Frame(root.data());
    // Shows that the commands before the loop took effect.
    EXPECT_EQ(mGfx->mRdp->env_color.b, 3);
    // Hitting the cap has to drop the root list along with the loop, so that the next frame starts
    // with an empty stack.
    EXPECT_TRUE(Fast::g_exec_stack.cmd_stack.empty());
    EXPECT_EQ(mLog.Matching("Backend.SwapBuffersEnd").size(), 1u) << "the frame still presents";
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("commands without ending")) << log.Text();
}
