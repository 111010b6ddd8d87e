/*
 * Checks how opcodes turn into names and handlers under each microcode, and how the command loop
 * and the list walker step through hand-built display lists. The tests share the global exec stack
 * and the globally selected target microcode, so the microcode has to be set before a name is
 * looked up or a list is run. RunSteps drives gfx_step directly, and its step count shows how many
 * commands a handler consumed. LogCapture supplies the other half of the evidence, the critical
 * lines for opcodes without a handler of their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxDispatch.h"
#include "fast/kit/InterpreterFixture.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "support/LogCapture.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class InterpreterDispatch : public InterpreterFixture {};

// The lookup takes a signed byte, so 0xB5 travels as -75 and must still find its entry. A null
// result becomes "(none)", because building a std::string from null is undefined and the table
// below wants a value it can compare.
std::string NameOf(uint8_t opcode) {
    const char* name = Fast::GfxGetOpcodeName(static_cast<int8_t>(opcode));
    return name ? name : "(none)";
}

// Runs a list through the command loop alone; at most `maxSteps` commands.
size_t RunSteps(F3DGfx* root, size_t maxSteps) {
    size_t steps = 0;
    // gfx_step takes no list argument: it works on the global stack, so the root has to be placed
    // there first.
    Fast::g_exec_stack.start(root);
    // The end command counts as a step too: one plain command and an end give 2. The cap turns a
    // list that misses its end into a wrong count instead of a hang.
    while (!Fast::g_exec_stack.cmd_stack.empty() && steps < maxSteps) {
        Fast::gfx_step();
        steps++;
    }
    return steps;
}

} // namespace

// Opcode numbers and names of the public graphics binary interface, per
// microcode, beside the runtime's extended commands.
TEST_F(InterpreterDispatch, OpcodeNamesFollowThePublicNumberingOfEachMicrocode) {
    struct Row {
        UcodeHandlers ucode;
        uint8_t opcode;
        const char* name;
    };
    // The same byte can mean different things: 0x01 is G_MTX under f3d, G_VTX under f3dex2 and
    // G_OBJ_RECTANGLE under s2dex. The "(none)" rows pin the gaps, such as 0xB8, which ends a list
    // under f3d but has no name under f3dex2.
    const Row rows[] = {
        {ucode_f3d, 0x00, "G_SPNOOP"},
        {ucode_f3d, 0x01, "G_MTX"},
        {ucode_f3d, 0x03, "G_MOVEMEM"},
        {ucode_f3d, 0x04, "G_VTX"},
        {ucode_f3d, 0x06, "G_DL"},
        {ucode_f3d, 0xB1, "G_TRI2"},
        {ucode_f3d, 0xB2, "G_MODIFYVTX"},
        {ucode_f3d, 0xB4, "G_RDPHALF_1"},
        {ucode_f3d, 0xB5, "(none)"},
        {ucode_f3dex, 0xB5, "G_QUAD"},
        {ucode_f3d_alt, 0xB6, "G_CLEARGEOMETRYMODE"},
        {ucode_f3d, 0xB7, "G_SETGEOMETRYMODE"},
        {ucode_f3d, 0xB8, "G_ENDDL"},
        {ucode_f3d, 0xB9, "G_SETOTHERMODE_L"},
        {ucode_f3d, 0xBA, "G_SETOTHERMODE_H"},
        {ucode_f3d, 0xBB, "G_TEXTURE"},
        {ucode_f3d, 0xBC, "G_MOVEWORD"},
        {ucode_f3d, 0xBD, "G_POPMTX"},
        {ucode_f3d, 0xBE, "G_CULLDL"},
        {ucode_f3dex_alt, 0xBF, "G_TRI1"},
        {ucode_f3d, 0xC0, "G_NOOP"},
        {ucode_f3d, 0xDF, "(none)"},
        {ucode_f3dex2, 0x00, "G_NOOP"},
        {ucode_f3dex2, 0x01, "G_VTX"},
        {ucode_f3dex2, 0x02, "G_MODIFYVTX"},
        {ucode_f3dex2, 0x03, "G_CULLDL"},
        {ucode_f3dex2, 0x04, "(none)"},
        {ucode_f3dex2, 0x05, "G_TRI1"},
        {ucode_f3dex2, 0x06, "G_TRI2"},
        {ucode_f3dex2, 0x07, "G_QUAD"},
        {ucode_f3dex2, 0x08, "(none)"},
        {ucode_f3dex2, 0xD6, "(none)"},
        {ucode_f3dex2, 0xD7, "G_TEXTURE"},
        {ucode_f3dex2, 0xD8, "G_POPMTX"},
        {ucode_f3dex2, 0xD9, "G_GEOMETRYMODE"},
        {ucode_f3dex2, 0xDA, "G_MTX"},
        {ucode_f3dex2, 0xDB, "G_MOVEWORD"},
        {ucode_f3dex2, 0xDC, "G_MOVEMEM"},
        {ucode_f3dex2, 0xDD, "(none)"},
        {ucode_f3dex2, 0xDE, "G_DL"},
        {ucode_f3dex2, 0xDF, "G_ENDDL"},
        {ucode_f3dex2, 0xE0, "G_SPNOOP"},
        {ucode_f3dex2, 0xE1, "(none)"},
        {ucode_f3dex2, 0xE2, "G_SETOTHERMODE_L"},
        {ucode_f3dex2, 0xE3, "G_SETOTHERMODE_H"},
        {ucode_f3dex2, 0xB8, "(none)"},
        {ucode_s2dex, 0x01, "G_OBJ_RECTANGLE"},
        {ucode_s2dex, 0x09, "G_BG_1CYC"},
        {ucode_s2dex, 0x0A, "G_BG_COPY"},
        {ucode_s2dex, 0x0B, "G_OBJ_RENDERMODE"},
        {ucode_s2dex, 0xDA, "G_OBJ_RECTANGLE_R"},
        {ucode_s2dex, 0xDE, "G_DL"},
        {ucode_s2dex, 0xDF, "G_ENDDL"},
        {ucode_s2dex, 0x05, "(none)"},
        // Rasteriser commands under every microcode.
        {ucode_f3d, 0xE4, "G_TEXRECT"},
        {ucode_s2dex, 0xE5, "G_TEXRECTFLIP"},
        {ucode_f3dex, 0xE6, "G_RDPLOADSYNC"},
        {ucode_f3dex2, 0xE7, "G_RDPPIPESYNC"},
        {ucode_f3dex2, 0xE8, "G_RDPTILESYNC"},
        {ucode_f3dex2, 0xE9, "G_RDPFULLSYNC"},
        {ucode_f3dex2, 0xEA, "G_SETKEYGB"},
        {ucode_f3dex2, 0xEB, "G_SETKEYR"},
        {ucode_f3dex2, 0xEC, "G_SETCONVERT"},
        {ucode_f3dex2, 0xED, "G_SETSCISSOR"},
        {ucode_f3dex2, 0xEE, "G_SETPRIMDEPTH"},
        {ucode_f3dex2, 0xEF, "G_RDPSETOTHERMODE"},
        {ucode_f3dex2, 0xF0, "G_LOADTLUT"},
        {ucode_f3dex2, 0xF1, "(none)"},
        {ucode_f3dex2, 0xF2, "G_SETTILESIZE"},
        {ucode_f3dex2, 0xF3, "G_LOADBLOCK"},
        {ucode_f3dex2, 0xF4, "G_LOADTILE"},
        {ucode_f3dex2, 0xF5, "G_SETTILE"},
        {ucode_f3dex2, 0xF6, "G_FILLRECT"},
        {ucode_f3dex2, 0xF7, "G_SETFILLCOLOR"},
        {ucode_f3dex2, 0xF8, "G_SETFOGCOLOR"},
        {ucode_f3dex2, 0xF9, "G_SETBLENDCOLOR"},
        {ucode_f3dex2, 0xFA, "G_SETPRIMCOLOR"},
        {ucode_f3dex2, 0xFB, "G_SETENVCOLOR"},
        {ucode_f3dex2, 0xFC, "G_SETCOMBINE"},
        {ucode_f3dex2, 0xFD, "G_SETTIMG"},
        {ucode_f3dex2, 0xFE, "G_SETZIMG"},
        {ucode_f3dex2, 0xFF, "G_SETCIMG"},
        {ucode_f3d, 0x45, "G_SETTILESIZE_INTERP"},
        {ucode_f3d, 0x46, "G_SETTARGETINTERPINDEX"},
        {ucode_f3d, 0x4A, "G_SETTILESIZE_LERP"},
        // Extended commands come first, under every microcode.
        {ucode_f3d, 0x20, "G_SETTIMG_KVA_HASH"},
        {ucode_s2dex, 0x27, "G_DL_KVA_FILEPATH"},
        {ucode_f3dex, 0x31, "G_DL_KVA_HASH"},
        {ucode_f3dex2, 0x35, "G_BRANCH_Z_KVA"},
        {ucode_f3dex2, 0x3D, "G_DL_INDEX"},
        {ucode_f3dex2, 0x41, "(none)"},
        {ucode_f3dex2, 0x42, "KVA_G_MOVEMEM_HASH"},
        {ucode_f3dex2, 0x48, "G_VTX_WIDE"},
        {ucode_f3dex2, 0x49, "G_TRI1_WIDE"},
        {ucode_f3dex2, 0x4B, "(none)"},
    };
    for (const Row& row : rows) {
        // The name lookup reads the selected microcode from global state, so each row must select
        // its own before NameOf runs.
        Fast::gfx_set_target_ucode(row.ucode);
        // The opcode is widened to int for the message, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(NameOf(row.opcode), row.name)
            << "opcode 0x" << std::hex << int{row.opcode} << " under microcode " << std::dec << row.ucode;
    }
}

TEST_F(InterpreterDispatch, UnnamedOpcodesLogTheirMicrocodeAtCriticalLevel) {
    LogCapture log;
    Fast::gfx_set_target_ucode(ucode_f3dex2);
    EXPECT_EQ(Fast::GfxGetOpcodeName(static_cast<int8_t>(0xDD)), nullptr);
    EXPECT_TRUE(log.Contains("[critical] Unhandled OP code: 0xDD, for loaded ucode: 4")) << log.Text();
    // A microcode number without a table takes the other wording of the message, "invalid ucode",
    // and still gives null rather than reading past the tables.
    Fast::gfx_set_target_ucode(static_cast<UcodeHandlers>(7));
    EXPECT_EQ(Fast::GfxGetOpcodeName(0x01), nullptr);
    EXPECT_TRUE(log.Contains("[critical] Unhandled OP code: 0x1, invalid ucode: 7")) << log.Text();
    // Microcode 7 is still selected here: the rasteriser commands get their names even when the
    // microcode has no table.
    EXPECT_STREQ(Fast::GfxGetOpcodeName(static_cast<int8_t>(0xFD)), "G_SETTIMG");
}

TEST_F(InterpreterDispatch, EveryTableSlotHasAHandler) {
    // The bound is inclusive, so a table must exist for ucode_max itself as well.
    for (uint32_t ucode = 0; ucode <= ucode_max; ucode++) {
        const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
        for (int op = 0; op < 256; op++) {
            // Unknown opcodes need a handler too, one that logs and passes, rather than an empty
            // slot.
            ASSERT_NE(table[op].handler, nullptr) << "microcode " << ucode << " opcode " << op;
        }
    }
}

TEST_F(InterpreterDispatch, AnUnknownCommandIsLoggedAndPassed) {
    LogCapture log;
    auto root = List(Gbi::Cmd(uint64_t{0x04} << 24), Gbi::SPEndDisplayList(ucode_f3dex2));
    // One step for the unknown opcode and one for the end: a command nobody knows spans exactly
    // itself.
    EXPECT_EQ(RunSteps(root.data(), 10), 2u);
    EXPECT_TRUE(log.Contains("[critical] Unhandled OP code: 0x4, for loaded ucode: 4")) << log.Text();
}

TEST_F(InterpreterDispatch, LoadUcodeSelectsAMicrocodeAndClearsFogBelowS2dex) {
    struct Case {
        uint32_t ucode;
        bool fogCleared;
    };
    for (const Case c : {Case{0, true}, Case{2, true}, Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE(c.ucode);
        // Both values start away from zero, so a cleared field and an untouched one can be told
        // apart.
        mGfx->mRsp->fog_mul = 100;
        mGfx->mRsp->fog_offset = -20;
        // Each case starts from the same microcode, so the selection checked below cannot be left
        // over from the case before.
        Fast::gfx_set_target_ucode(ucode_f3dex2);
        // The end command is encoded for the new microcode, because the switch takes effect before
        // it is decoded: 0xB8 after a change to f3d, 0xDF after one to f3dex2.
        auto root = List(Gbi::SelectUcode(c.ucode), Gbi::SPEndDisplayList(static_cast<UcodeHandlers>(c.ucode)));
        EXPECT_EQ(RunSteps(root.data(), 10), 2u);
        EXPECT_EQ(Fast::gfx_get_target_ucode(), c.ucode);
        EXPECT_EQ(mGfx->mRsp->fog_mul, c.fogCleared ? 0 : 100);
        EXPECT_EQ(mGfx->mRsp->fog_offset, c.fogCleared ? 0 : -20);
    }
}

TEST_F(InterpreterDispatch, APublicLoadUcodeLeavesAMicrocodeWithoutTableButListsStillEnd) {
    // gsSPLoadUcodeEx carries the data size - 1: microcode 0x7FF has no table.
    LogCapture log;
    static const uint8_t text[16] = {};
    // The two commands behind the end are a tripwire: a run that missed the end would step onto
    // them and raise the count.
    auto tail = List(Gbi::SP1Triangle(ucode_f3dex2, 0, 1, 2), Gbi::DPPipeSync(), Gbi::SPEndDisplayList(ucode_f3d),
                     Gbi::Cmd(0xFFFF'FFFFULL), Gbi::Cmd(0xFFFF'FFFFULL));
    // The size 0x800 is carried as 0x800 - 1 = 0x7FF, which is the 2047 in the log line below. The
    // macro makes two commands, a half and the load.
    auto root = List(Gbi::SPLoadUcodeEx(ucode_f3dex2, Gbi::Ptr(text), Gbi::Ptr(text), 0x800),
                     Gbi::SPDisplayList(ucode_f3dex2, Gbi::Ptr(tail.data())), Gbi::DPPipeSync(),
                     Gbi::SPEndDisplayList(ucode_f3dex2));
    // Half, load, the call (unknown without a table), the sync, the end.
    EXPECT_EQ(RunSteps(root.data(), 100), 5u);
    EXPECT_EQ(Fast::gfx_get_target_ucode(), 0x7FFu);
    EXPECT_TRUE(log.Contains("[critical] Unhandled OP code: 0xE1, for loaded ucode: 4")) << log.Text();
    EXPECT_TRUE(log.Contains("[critical] Unhandled OP code: 0xDE, invalid ucode: 2047")) << log.Text();

    // Selects the missing table explicitly, so the second half of the test does not lean on what
    // the first run left behind.
    Fast::gfx_set_target_ucode(static_cast<UcodeHandlers>(0x7FF));
    // The three steps are the triangle, unknown without a table, the sync and the end.
    EXPECT_EQ(RunSteps(tail.data(), 100), 3u) << "the list ends at 0xB8 whatever the missing table";
    EXPECT_TRUE(log.Contains("[critical] Unhandled OP code: 0x5, invalid ucode: 2047")) << log.Text();
    // The other end opcode, 0xDF, must stop a list without a table as well.
    auto ex2End = List(Gbi::DPPipeSync(), Gbi::SPEndDisplayList(ucode_f3dex2), Gbi::Cmd(0xFFFF'FFFFULL));
    EXPECT_EQ(RunSteps(ex2End.data(), 100), 2u);
}

// The decoder's span of every multi-command form is what its handler consumes:
// data commands that read as list ends are never executed.
TEST_F(InterpreterDispatch, EveryCommandConsumesTheSpanTheDecoderGivesIt) {
    // 0xDF ends a list under f3dex2, so a data command executed by mistake stops the run early.
    const uint64_t trapWord = uint64_t{0xDF} << 24;
    for (int op = 0; op < 256; op++) {
        if (op == 0xDD || op == 0xDE || op == 0xDF || op == 0x27 || op == 0x31 || op == 0x3D || op == 0x35 ||
            op == 0x28) {
            continue; // the flow commands have tests of their own
        }
        F3DGfx first = Gbi::Cmd(static_cast<uint64_t>(op) << 24, 0);
        const auto shape = Fast::GfxDecode::Describe(&first, ucode_f3dex2);
        // With a span of 3 the list is the command, two traps, a sync and the end: five commands
        // but three steps. A handler that consumed too little would end on a trap at step 2; one
        // that took a command too many would pass the sync and also count 2.
        std::vector<F3DGfx> root{first};
        for (int i = 1; i < shape.span; i++) {
            root.push_back(Gbi::Cmd(trapWord, 0));
        }
        root.push_back(Gbi::DPPipeSync());
        root.push_back(Gbi::SPEndDisplayList(ucode_f3dex2));
        // spdlog ranks off above critical, so not even the critical lines of the unknown opcodes
        // in this sweep reach this level.
        LogCapture log(spdlog::level::off);
        // A texture named by an unknown hash passes the command after it too.
        const size_t expected = op == 0x20 ? 2u : 3u;
        EXPECT_EQ(RunSteps(root.data(), 100), expected)
            << "opcode 0x" << std::hex << op << " spans " << int{shape.span};
    }
}

TEST_F(InterpreterDispatch, TheWalkerVisitsOneListUpToItsEndOrBranch) {
    static const char kPath[] = "dl/x";
    auto other = List(Gbi::SPEndDisplayList(ucode_f3dex2));
    // By index: sync 0, hashed call 1-2, texture rectangle 3-5, call 6, branch 7, end 8.
    auto root = List(Gbi::DPPipeSync(), Gbi::DLKvaHash(0x1234),
                     Gbi::SPTextureRectangle(ucode_f3dex2, 0, 0, 4, 4, 0, 0, 0, 1 << 10, 1 << 10),
                     Gbi::SPDisplayList(ucode_f3dex2, Gbi::Ptr(other.data())), Gbi::DLKvaFilePath(kPath, true),
                     Gbi::SPEndDisplayList(ucode_f3dex2));
    std::vector<std::pair<size_t, Fast::GfxDecode::Flow>> seen;
    // The walker only describes commands and does not run them, so the hash 0x1234 need not name
    // anything and the called list is not entered. Returning true lets the walk go on.
    const size_t visited = Fast::GfxDecode::WalkList(root.data(), ucode_f3dex2, 100,
                                                     [&](const F3DGfx* cmd, const Fast::GfxDecode::Shape& shape) {
                                                         seen.emplace_back(cmd - root.data(), shape.flow);
                                                         return true;
                                                     });
    using Flow = Fast::GfxDecode::Flow;
    EXPECT_EQ(visited, 5u);
    // The gaps in the indices are the data commands: 2 belongs to the hashed call, 4 and 5 to the
    // rectangle. The branch at 7 closes the walk, which leaves the end at 8 unvisited.
    EXPECT_EQ(seen, (std::vector<std::pair<size_t, Flow>>{
                        {0, Flow::Next}, {1, Flow::Call}, {3, Flow::Next}, {6, Flow::Call}, {7, Flow::Branch}}));
}
