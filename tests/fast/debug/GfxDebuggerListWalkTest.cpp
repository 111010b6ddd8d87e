#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "GbiMacros.h"
#include "fast/debug/GfxDebuggerListWalk.h"
#include "fast/kit/InterpreterFixture.h"
#include "support/LogCapture.h"
#include "vorn/fast/GfxCommands.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

using Gbi2::kEx2;

std::string Hex(const void* p) {
    return fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(p));
}

struct RowSummary {
    size_t index;
    std::string text;
    const F3DGfx* child;
    size_t childLimit;
    bool operator==(const RowSummary&) const = default;
};

void PrintTo(const RowSummary& row, std::ostream* os) {
    *os << "{" << row.index << ", \"" << row.text << "\", " << row.child << ", " << row.childLimit << "}";
}

class DebuggerListWalk : public InterpreterFixture {
protected:
    std::vector<RowSummary> Walk(const std::vector<F3DGfx>& list, UcodeHandlers ucode = kEx2) {
        return Walk(list.data(), list.size(), ucode);
    }
    std::vector<RowSummary> Walk(const F3DGfx* list, size_t limit, UcodeHandlers ucode = kEx2) {
        std::vector<RowSummary> rows;
        for (const auto& row : Fast::WalkDebuggerList(list, limit, ucode, mGfx.get())) {
            EXPECT_EQ(row.cmd, list + row.index) << row.text;
            rows.push_back({row.index, row.text, row.child, row.childLimit});
        }
        return rows;
    }
    std::vector<size_t> Indices(const std::vector<RowSummary>& rows) {
        std::vector<size_t> indices;
        for (const auto& row : rows) {
            indices.push_back(row.index);
        }
        return indices;
    }
};

} // namespace

// Spans, calls and ends as the interpreter runs them: the two-command forms,
// the wide block load (whose data command would read as an end of list), the
// texture rectangle and the interpolated tile sizes; calls by hash, address
// and depth branch have children and the walk goes on; a branch ends it.
TEST_F(DebuggerListWalk, RowsFollowTheInterpreterSpansCallsAndBranches) {
    ServeLists({{"dl/e", List(Gbi::DPPipeSync(), Gbi::SPEndDisplayList(kEx2))},
                {"dl/never", List(Gbi::SPEndDisplayList(kEx2))}});
    static const char kFile[] = "walk.c";
    const auto sub = List(Gbi::SPEndDisplayList(kEx2));
    const float from[4] = {0, 0, 4, 4}, to[4] = {0, 0, 8, 8};
    const auto list = List(Gbi::DPNoOpOpenDisp(kEx2, kFile, 12), Gbi::SetFb(-2), Gbi::DLKvaHash(HashOf("dl/e")),
                           Gbi::LoadBlockWide(7, 0xDF00, 0, 63, 0), Gbi::SetTileSizeLerp(0, from, to),
                           Gbi::BranchZKva(3, 5, HashOf("dl/never")), Gbi::SPDisplayList(kEx2, Gbi::Ptr(sub.data())),
                           Gbi::DPPipeSync(), Gbi::SPBranchList(kEx2, Gbi::Ptr(sub.data())), Gbi::DPPipeSync(),
                           Gbi::SPEndDisplayList(kEx2));
    const auto rows = Walk(list);
    ASSERT_EQ(Indices(rows), (std::vector<size_t>{0, 1, 2, 4, 6, 11, 13, 14, 15}));
    EXPECT_EQ(rows[0], (RowSummary{0, "gDPNoOpOpenDisp(): walk.c:12", nullptr, 0}));
    EXPECT_EQ(rows[1], (RowSummary{1, "G_SETFB: src FB -2", nullptr, 0}));
    EXPECT_EQ(rows[2], (RowSummary{2, "G_DL_KVA_HASH: dl/e", ListOf("dl/e"), 2}));
    EXPECT_EQ(rows[5], (RowSummary{11, "G_BRANCH_Z_KVA: zval 5, vIdx 3, DL dl/never", ListOf("dl/never"), 1}));
    const std::string target = Hex(sub.data());
    EXPECT_EQ(rows[6],
              (RowSummary{13, fmt::format("G_DL: {} -> {}", target, target), sub.data(), Fast::kDebuggerListLimit}));
    EXPECT_EQ(rows[7].text, "gsDPPipeSync()");
    EXPECT_EQ(rows[8], (RowSummary{15, fmt::format("G_DL (branch): {} -> {}", target, target), sub.data(),
                                   Fast::kDebuggerListLimit}));
}

TEST_F(DebuggerListWalk, TextureRectanglesSpanThreeCommandsAndDisassembleWhole) {
    const auto list = List(Gbi::SPTextureRectangle(kEx2, 4, 8, 40, 48, 1, 0, 0, 1 << 10, 1 << 10), Gbi::DPPipeSync(),
                           Gbi::SPEndDisplayList(kEx2));
    const auto rows = Walk(list);
    ASSERT_EQ(Indices(rows), (std::vector<size_t>{0, 3, 4}));
    EXPECT_EQ(rows[0].text.rfind("gsSPTextureRectangle(", 0), 0u) << rows[0].text;
    EXPECT_EQ(rows[2].text, "gsSPEndDisplayList()");
}

// The rows of the runtime's own commands, each with its fields.
TEST_F(DebuggerListWalk, ExtendedCommandRowTexts) {
    ServeLists({{"dl/e", List(Gbi::SPEndDisplayList(kEx2))}});
    static const char kPath[] = "__KVA__tex/blend";
    static const char kShader[] = "shaders/glow";
    static uint8_t mask[4], blended[4];
    struct Row {
        std::vector<F3DGfx> cmds;
        std::string text;
    };
    const Row rows[] = {
        {{Gbi::ResetFb()}, "G_RESETFB"},
        {{Gbi::SetTimgFb(3)}, "G_SETTIMG_FB: src FB 3"},
        {{Gbi::Cmd(0x26000001, (300u << 16) | 65535u)}, "G_TRI1_KVA: v00 1, v01 300, v02 65535"},
        {{Gbi::SetGrayscale(true)}, "G_SETGRAYSCALE: Enable 1"},
        {{Gbi::SetIntensity(1, 2, 3, 4)}, "G_SETINTENSITY: red 1, green 2, blue 3, alpha 4"},
        {{Gbi::ExtraGeometryMode(0x5, 0x30)}, "G_EXTRAGEOMETRYMODE: Set 48, Clear 4278190085"},
        {Gbi::Marker(HashOf("dl/e")), "G_MARKER: dl/e"},
        {Gbi::Marker(0x1234), "G_MARKER: UNKNOWN"},
        {Gbi::MoveMemKvaHash(0x1234, 10, 4, 0), "G_MOVEMEM_HASH: idx 10, offset 4, UNKNOWN"},
        {{Gbi::InvalTexCache(0)}, "G_INVALTEXCACHE: clear all entries"},
        {{Gbi::InvalTexCache(Gbi::Ptr(kPath))}, "G_INVALTEXCACHE: __KVA__tex/blend"},
        {{Gbi::InvalTexCache(Gbi::Ptr(mask))}, "G_INVALTEXCACHE: " + Hex(mask)},
        {Gbi::RegBlendedTex(kPath, mask, blended),
         fmt::format("G_REGBLENDEDTEX: src tex/blend, mask {}, blended {}", Hex(mask), Hex(blended))},
        {{Gbi::PushShader(Gbi::Ptr(kShader))}, "G_PUSH_SHADER: shaders/glow"},
        {{Gbi::PushShader(0)}, "G_PUSH_SHADER: None"},
        {{Gbi::PopShader()}, "G_POP_SHADER"},
        {{Gbi::Cmd(0x38000000ULL | 0xFFFFF0, 0x000020), Gbi::Cmd(0x000010, 0xFFFFFF)},
         "G_FILLWIDERECT: ulx 16, uly -1, lrx -16, lry 32"},
        {{Gbi::Cmd(0x37000000ULL | 0x000100, 0x02000200), Gbi::Cmd(0xFFFFFF, 0x000004),
          Gbi::Cmd(0x00010002, 0x04000400)},
         "G_TEXRECT_WIDE: ulx 4294967295, uly 4, lrx 256, lry 512, tile 2, s 1, t 2, dsdx 1024, dtdy 1024"},
        {{Gbi::Cmd(0x3E000000ULL | 0x1FE, 0), Gbi::Cmd(0x00200010, 0x00400030)},
         "G_READFB: src FB -2, byteswap true, ulx 16, uly 32, width 48, height 64"},
        {{Gbi::Cmd(0x3B000000ULL | (1u << 22) | (5u << 11) | 3u, 0)},
         "G_COPYFB: src FB 3, dest FB 5, new frames only 1"},
        {{Gbi::Cmd(0x3C000000ULL), Gbi::Cmd(0, 0), Gbi::Cmd(0, 0)}, "G_IMAGERECT"},
    };
    for (const auto& row : rows) {
        auto list = row.cmds;
        list.push_back(Gbi::SPEndDisplayList(kEx2));
        const auto walked = Walk(list);
        ASSERT_EQ(walked.size(), 2u) << row.text;
        EXPECT_EQ(walked[0].text, row.text);
        EXPECT_EQ(walked[1].index, row.cmds.size()) << row.text;
    }
}

// Path-named and hash-named lists: found ones are children bounded by the
// resource's length, a missing one ends the walk with the branch text, and the
// hash form's branch names its list by address.
TEST_F(DebuggerListWalk, ListsByPathAndHash) {
    ServeLists({{"dl/e", List(Gbi::DPPipeSync(), Gbi::DPPipeSync(), Gbi::SPEndDisplayList(kEx2))}});
    static const char kFound[] = "dl/e";
    static const char kMissing[] = "dl/missing";
    const auto sub = List(Gbi::SPEndDisplayList(kEx2));

    auto rows = Walk(List(Gbi::DLKvaFilePath(kFound), Gbi::DLKvaFilePath(kFound, true), Gbi::DPPipeSync()));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (RowSummary{0, "G_DL_KVA_HASH: dl/e", ListOf("dl/e"), 3}));
    EXPECT_EQ(rows[1], (RowSummary{1, "G_DL_KVA_HASH (branch): dl/e", ListOf("dl/e"), 3}));

    rows = Walk(List(Gbi::DLKvaFilePath(kMissing), Gbi::DPPipeSync(), Gbi::SPEndDisplayList(kEx2)));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (RowSummary{0, "G_DL_KVA_HASH (branch): dl/missing", nullptr, 0}));

    const auto list = List(Gbi::DLKvaHashBranch(Gbi::Ptr(sub.data())), Gbi::DPPipeSync());
    const auto branch = Fast::WalkDebuggerList(list.data(), list.size(), kEx2, mGfx.get());
    ASSERT_EQ(branch.size(), 1u);
    EXPECT_EQ(branch[0].child, sub.data());
    EXPECT_TRUE(branch[0].childWithoutPathEntry);
    EXPECT_EQ(branch[0].text, fmt::format("G_DL_KVA_HASH (branch): {} -> {}", Hex(sub.data()), Hex(sub.data())));
}

// Before the context has resources, names are unknown and no list is found:
// the walk asks the context afresh and never a manager it does not have.
TEST_F(DebuggerListWalk, WithoutResourcesNothingIsNamedOrFound) {
    static const char kPath[] = "dl/e";
    const auto rows = Walk(List(Gbi::DLKvaHash(0x1234), Gbi::BranchZKva(3, 5, 0x1234), Gbi::DLKvaFilePath(kPath),
                                Gbi::SPEndDisplayList(kEx2)));
    ASSERT_EQ(Indices(rows), (std::vector<size_t>{0, 2, 4}));
    EXPECT_EQ(rows[0], (RowSummary{0, "G_DL_KVA_HASH: UNKNOWN", nullptr, 0}));
    EXPECT_EQ(rows[1], (RowSummary{2, "G_BRANCH_Z_KVA: zval 5, vIdx 3, DL UNKNOWN", nullptr, 0}));
    EXPECT_EQ(rows[2], (RowSummary{4, "G_DL_KVA_HASH (branch): dl/e", nullptr, 0}));
}

// Lists of the F3D family end at 0xB8 and call with 0x06; F3DEX2's numbers
// mean nothing there.
TEST_F(DebuggerListWalk, ListsEndByTheSelectedMicrocode) {
    const auto sub = List(Gbi::SPEndDisplayList(ucode_f3d));
    const auto list = List(Gbi::Cmd(0xDFULL << 24), Gbi::SPDisplayList(ucode_f3d, Gbi::Ptr(sub.data())),
                           Gbi::SPEndDisplayList(ucode_f3d), Gbi::DPPipeSync());
    const auto rows = Walk(list, ucode_f3d);
    ASSERT_EQ(Indices(rows), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(rows[1].child, sub.data());
    EXPECT_EQ(rows[1].text.rfind("G_DL: ", 0), 0u) << rows[1].text;
}

// Hostile lists in buffers of exactly their length (ASan watches every read):
// no end, a three-command rectangle cut by the buffer's end.
TEST_F(DebuggerListWalk, AListIsNeverReadPastItsExtent) {
    auto list = std::make_unique<F3DGfx[]>(5);
    for (int i = 0; i < 5; i++) {
        list[i] = Gbi::DPPipeSync();
    }
    EXPECT_EQ(Walk(list.get(), 5).size(), 5u);
    const auto rect = Gbi::SPTextureRectangle(kEx2, 0, 0, 4, 4, 0, 0, 0, 1 << 10, 1 << 10);
    list[3] = rect[0];
    list[4] = rect[1];
    EXPECT_EQ(Indices(Walk(list.get(), 5)), (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(Walk(nullptr, 5).empty());
}

// Words that name texts: read only at even addresses in the interpreter's
// range and at most kDebuggerTextLimit bytes (an unterminated text in a
// buffer of exactly that size).
TEST_F(DebuggerListWalk, TextsAreReadOnlyAtPlausibleAddressesAndUpToALimit) {
    auto unterminated = std::make_unique<char[]>(Fast::kDebuggerTextLimit);
    std::memset(unterminated.get(), 'x', Fast::kDebuggerTextLimit);
    static const char kText[] = "a/b.c";
    const uint64_t odd = Gbi::Ptr(kText) | 1;
    struct Row {
        uint64_t word;
        std::string text;
    };
    const Row rows[] = {
        {0, "(null)"},
        {0x1234, "0x1234"},
        {0xFFFE, "0xfffe"},
        {odd, fmt::format("0x{:x}", odd)},
        {0x1'0000'0000'0000ULL, "0x1000000000000"},
        {Gbi::Ptr(kText), "a/b.c"},
        {Gbi::Ptr(unterminated.get()), std::string(Fast::kDebuggerTextLimit, 'x') + "..."},
    };
    for (const auto& row : rows) {
        const auto list = List(Gbi::Cmd(0x28ULL << 24, row.word), Gbi::Cmd(0x25ULL << 24, row.word),
                               Gbi::Cmd(0x00070000ULL | 9, row.word), Gbi::InvalTexCache(row.word),
                               Gbi::Cmd(0x27ULL << 24, row.word));
        const auto walked = Walk(list);
        ASSERT_EQ(walked.size(), 5u) << row.text;
        EXPECT_EQ(walked[0].text, "G_PUSHCD: filename " + row.text);
        EXPECT_EQ(walked[1].text, "G_SETTIMG_KVA_FILEPATH: " + row.text);
        EXPECT_EQ(walked[2].text, "gDPNoOpOpenDisp(): " + row.text + ":9");
        EXPECT_EQ(walked[4].text, "G_DL_KVA_HASH (branch): " + row.text);
        EXPECT_EQ(walked[4].child, nullptr);
    }
}

// Addresses through the segment table: a segment number of 16 or more, an
// unset segment, an odd, null or small result has no child; a set segment
// resolves as the interpreter resolves it, for G_DL and G_DL_INDEX alike.
TEST_F(DebuggerListWalk, ChildrenOnlyAtPlausibleResolvedAddresses) {
    const auto target = List(Gbi::DPPipeSync(), Gbi::DPPipeSync(), Gbi::SPEndDisplayList(kEx2));
    mGfx->mSegmentPointers[6] = reinterpret_cast<uintptr_t>(target.data());
    mGfx->mSegmentPointers[7] = 0x3;
    struct Row {
        const char* what;
        F3DGfx cmd;
        const F3DGfx* child;
    };
    const Row rows[] = {
        {"set segment", Gbi::SPDisplayList(kEx2, 0x06000011), &target[1]},
        {"segment 16", Gbi::SPDisplayList(kEx2, 0x10000001), nullptr},
        {"segment 0x80", Gbi::SPDisplayList(kEx2, 0x80000001), nullptr},
        {"unset segment", Gbi::SPDisplayList(kEx2, 0x05000001), nullptr},
        {"odd base", Gbi::SPDisplayList(kEx2, 0x07000001), nullptr},
        {"null", Gbi::SPDisplayList(kEx2, 0), nullptr},
        {"small", Gbi::SPDisplayList(kEx2, 0x100), nullptr},
        {"index in a set segment", Gbi::DLIndex(6, 2), &target[2]},
        {"index in segment 0x90", Gbi::DLIndex(0x90, 2), nullptr},
        {"index in segment 16", Gbi::DLIndex(16, 0), nullptr},
        {"index past 2^20", Gbi::DLIndex(6, 0x100000), target.data()},
    };
    for (const auto& row : rows) {
        const auto list = List(row.cmd, Gbi::SPEndDisplayList(kEx2));
        const auto walked = Fast::WalkDebuggerList(list.data(), list.size(), kEx2, mGfx.get());
        ASSERT_EQ(walked.size(), 2u) << row.what;
        EXPECT_EQ(walked[0].child, row.child) << row.what << ": " << walked[0].text;
    }
    const auto index = Walk(List(Gbi::DLIndex(6, 2), Gbi::SPEndDisplayList(kEx2)));
    EXPECT_EQ(index[0].text, fmt::format("G_DL_INDEX: 0x6000021 -> {}", Hex(&target[2])));
}

// A command only shown is not run: its name is looked up without the
// interpreter's critical line, which a stopped frame would repeat every frame.
TEST_F(DebuggerListWalk, DisassemblyOfACommandWithoutATextOfItsOwn) {
    EXPECT_EQ(Fast::DisassembleGfxCommand(std::vector<F3DGfx>{Gbi::DPPipeSync()}.data()), "gsDPPipeSync()");
    LogCapture log;
    const F3DGfx unknown = Gbi::Cmd(0xD1ULL << 24);
    EXPECT_EQ(Fast::DisassembleGfxCommand(&unknown), "UNK: 0xD1");
    EXPECT_EQ(Fast::DisassembleGfxCommand(&unknown, ucode_s2dex), "UNK: 0xD1");
    EXPECT_EQ(log.Text(), "");
}

// Each command is read under the microcode in effect where the interpreter
// meets it: after a switch, and after a called list that switches back.
TEST_F(DebuggerListWalk, CommandsAreReadUnderTheMicrocodeInEffect) {
    const auto sub = List(Gbi::Cmd(0x0AULL << 24, 0x40), Gbi::SelectUcode(kEx2), Gbi::SPEndDisplayList(kEx2));
    const auto list = List(Gbi::DPPipeSync(), Gbi::SelectUcode(ucode_s2dex), Gbi::Cmd(0x0AULL << 24, 0x1234),
                           Gbi::SPDisplayList(kEx2, Gbi::Ptr(sub.data())),
                           Gbi::SPTexture(kEx2, 0x8000, 0x8000, 0, 0, 1), Gbi::SPEndDisplayList(kEx2));
    LogCapture log;
    const auto rows = Fast::WalkDebuggerList(list.data(), list.size(), kEx2, mGfx.get());
    struct Expected {
        const char* text;
        uint32_t ucode;
    };
    const Expected expected[] = {
        {"gsDPPipeSync()", kEx2}, {"G_LOAD_UCODE: ucode 5", kEx2}, {"G_BG_COPY: 0x0A000000 0x00001234", ucode_s2dex},
        {"", ucode_s2dex}, // the call, checked below
        {"gsSPTexture(", kEx2},   {"gsSPEndDisplayList()", kEx2},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].text.rfind(expected[i].text, 0), 0u) << rows[i].text;
        EXPECT_EQ(rows[i].ucode, expected[i].ucode) << rows[i].text;
    }
    EXPECT_EQ(rows[3].child, sub.data());
    const auto called = Fast::WalkDebuggerList(sub.data(), sub.size(), rows[3].ucode, mGfx.get());
    ASSERT_EQ(called.size(), 3u);
    EXPECT_EQ(called[0].text, "G_BG_COPY: 0x0A000000 0x00000040");
    EXPECT_EQ(called[1].text, "G_LOAD_UCODE: ucode 4");
    EXPECT_EQ(called[2].ucode, kEx2);
    EXPECT_EQ(log.Text(), "") << "the walk only shows the commands";
    EXPECT_EQ(Fast::gfx_get_target_ucode(), kEx2) << "the walk switches nothing";

    // A list that calls itself: the walk ends.
    std::vector<F3DGfx> self = List(Gbi::SelectUcode(ucode_s2dex), Gbi::DPPipeSync(), Gbi::SPEndDisplayList(kEx2));
    self[1] = Gbi::SPDisplayList(kEx2, Gbi::Ptr(self.data()));
    const auto looped = Fast::WalkDebuggerList(self.data(), self.size(), kEx2, mGfx.get());
    ASSERT_EQ(looped.size(), 3u);
    EXPECT_EQ(looped[2].ucode, ucode_s2dex);
}

// A list far longer than a person reads: one walk makes a page of rows and a
// last row holding the rest of the list at the list's own level; walking that
// rest page by page reaches every command once, under the microcode in effect.
TEST_F(DebuggerListWalk, ALongListIsShownAPageAtATime) {
    constexpr size_t kRows = Fast::kDebuggerRowLimit;
    std::vector<F3DGfx> list(1'000'000, Gbi::DPSetCombineLERP(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1));
    list[10] = Gbi::SelectUcode(ucode_s2dex);
    list.back() = Gbi::SPEndDisplayList(kEx2);
    const auto rows = Fast::WalkDebuggerList(list.data(), list.size(), kEx2, mGfx.get());
    ASSERT_EQ(rows.size(), kRows + 1);
    size_t bytes = 0;
    for (const auto& row : rows) {
        bytes += row.text.size();
    }
    EXPECT_LE(bytes, (kRows + 1) * 256);
    const auto& rest = rows.back();
    EXPECT_EQ(rest.cmd, &list[kRows]);
    EXPECT_EQ(rest.child, list.data());
    EXPECT_EQ(rest.childFrom, kRows);
    EXPECT_EQ(rest.childLimit, list.size());
    EXPECT_TRUE(rest.childWithoutPathEntry);
    EXPECT_EQ(rest.ucode, ucode_s2dex);
    EXPECT_EQ(rest.text, fmt::format("... at most {} more commands: open for the next {}", list.size() - kRows, kRows));

    // Three pages and a bit: every command once, in order, then the end.
    const size_t length = 3 * kRows + 5;
    std::vector<F3DGfx> shorter(list.begin(), list.begin() + length);
    shorter.back() = Gbi::SPEndDisplayList(kEx2);
    std::vector<size_t> indices;
    size_t from = 0, pages = 0;
    uint32_t ucode = kEx2;
    for (;;) {
        const auto page = Fast::WalkDebuggerList(shorter.data(), shorter.size(), ucode, mGfx.get(), from);
        ASSERT_FALSE(page.empty());
        ASSERT_LE(page.size(), kRows + 1);
        pages++;
        for (const auto& row : page) {
            if (row.childFrom == 0) {
                indices.push_back(row.index);
                EXPECT_EQ(row.ucode, row.index > 10 ? ucode_s2dex : kEx2) << row.index;
            }
        }
        if (page.back().childFrom == 0) {
            break;
        }
        from = page.back().childFrom;
        ucode = page.back().ucode;
    }
    EXPECT_EQ(pages, 4u);
    ASSERT_EQ(indices.size(), length);
    for (size_t i = 0; i < length; i++) {
        ASSERT_EQ(indices[i], i);
    }
}

// An archive may name an entry with tens of kilobytes (a zip's names have no
// bound but 64 KiB; the folder archive served here stops at the system's path
// length): each row holds a cut of it with its length, so a list of calls of
// it stays a page of short rows.
TEST_F(DebuggerListWalk, LongEntryNamesAreCutWithTheirLength) {
    std::string name = "dl";
    for (int i = 0; i < 15; i++) {
        name += "/" + std::string(199, 'L');
    }
    ServeLists({{name, List(Gbi::SPEndDisplayList(kEx2))}});
    std::vector<F3DGfx> list;
    for (int i = 0; i < 40000; i++) {
        const auto call = Gbi::DLKvaHash(HashOf(name));
        list.insert(list.end(), call.begin(), call.end());
    }
    list.push_back(Gbi::SPEndDisplayList(kEx2));
    const auto rows = Fast::WalkDebuggerList(list.data(), list.size(), kEx2, mGfx.get());
    ASSERT_EQ(rows.size(), Fast::kDebuggerRowLimit + 1);
    const std::string shown =
        fmt::format("G_DL_KVA_HASH: {}...({} bytes)", name.substr(0, Fast::kDebuggerNameLimit), name.size());
    EXPECT_EQ(rows[0].text, shown);
    EXPECT_EQ(rows[0].child, ListOf(name));
    size_t bytes = 0;
    for (const auto& row : rows) {
        bytes += row.text.size();
    }
    EXPECT_LE(bytes, rows.size() * shown.size());
}

// The walks of one held frame share what following calls found: the first
// reads the called lists for the microcode they leave, a later walk of the
// same list reads none of them again and shows the same microcodes.
TEST_F(DebuggerListWalk, CalledListsAreFollowedOnceForAKeptFollow) {
    std::vector<F3DGfx> leaf = List(Gbi::SelectUcode(ucode_s2dex), Gbi::SPEndDisplayList(kEx2));
    std::vector<F3DGfx> calls(1 << 15, Gbi::SPDisplayList(kEx2, Gbi::Ptr(leaf.data())));
    calls.push_back(Gbi::SPEndDisplayList(kEx2));
    const auto root =
        List(Gbi::SPDisplayList(kEx2, Gbi::Ptr(calls.data())), Gbi::DPPipeSync(), Gbi::SPEndDisplayList(kEx2));
    Fast::DebuggerFollow follow;
    for (int walk = 0; walk < 2; walk++) {
        SCOPED_TRACE(walk);
        const size_t before = follow.budget;
        const auto rows = Fast::WalkDebuggerList(root.data(), root.size(), kEx2, mGfx.get(), 0, &follow);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].ucode, ucode_s2dex);
        if (walk == 0) {
            EXPECT_GT(before - follow.budget, 1u);
        } else {
            EXPECT_EQ(follow.budget, before);
        }
    }
}

TEST(DebuggerTextureTypes, NamesByTypeCode) {
    const char* names[] = {"UNKNOWN", "RGBA32", "RGBA16", "CI4", "CI8", "I4", "I8", "IA4", "IA8", "IA16", "UNKNOWN"};
    for (uint32_t type = 0; type <= 10; type++) {
        EXPECT_STREQ(Fast::GetTextureTypeName(type), names[type]) << type;
    }
}
