// Display lists built with the public encoders disassemble to the macro text
// that built them: every single-packet macro of F3DEX2 and every family of
// macros spanning several packets, then the cases where the macro set's own
// rules print another macro or other arguments than the ones written.

#include <gtest/gtest.h>

#include "DisasmRun.h"
#include "GbiMacros.h"

namespace {

using namespace FastKit;
using Fast::F3DGfx;
using Gbi2::Cmds;

using Gbi2::kEx2;
// These pick the word that SPSetOtherMode changes. The shift and length that follow count bits
// within that word, so the cycle type is kHigh, 20, 2.
constexpr bool kHigh = true;
constexpr bool kLow = false;

// One command list and the exact text it must give. The list may hold several packets that make up
// one macro, or several macros whose texts follow one another without a separator.
struct Case {
    Cmds cmds;
    std::string text;
};

// Compares the whole text, so an extra space or a macro split into its packets fails. The options
// hold for all cases of the call, which is why cases that need the extended macros are kept in
// lists of their own.
void ExpectTexts(const std::vector<Case>& cases, std::initializer_list<int> options = {}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DisasmTest::Run run = DisasmTest::Disassemble(c.cmds, options);
        EXPECT_EQ(run.text, c.text);
        // Zero means that the run met no invalid packet. A packet written raw as (Gfx){...} counts
        // as valid, so the raw cases pass this check as well.
        EXPECT_EQ(run.result, 0);
    }
}

// Colour-combiner input codes as gsDPSetCombineLERP takes them.
enum : uint32_t { COMBINED = 0, TEXEL0, TEXEL1, PRIMITIVE, SHADE, ENVIRONMENT };
// A code has a meaning only together with its slot: 7 is NOISE in the first colour slot, K4 in the
// second and zero in an alpha slot. PRIM_LOD_FRAC is 14 in the third colour slot but 6 in the
// third alpha slot, where 6 elsewhere means 1. Do not move these names between slots without
// checking the code there.
constexpr uint32_t ONE = 6, NOISE = 7, K4 = 7, K5 = 15, PRIM_LOD_FRAC = 14, CC_ZERO = 31, AC_ZERO = 7;

// Wraps one command as a list. Where an encoder yields several packets, an index such as [1] first
// picks the one to be tested alone.
Cmds One(const F3DGfx& cmd) {
    return {cmd};
}

// Several macros share a command, and the arguments decide which name is printed. Popping one
// matrix gives gsSPPopMatrix, two give gsSPPopMatrixN; a line of width 0 gives gsSPLine3D, of
// width 3 gsSPLineW3D. Geometry modes read as Set when nothing is cleared, Clear when nothing is
// set, Load when all bits are cleared first, and gsSPGeometryMode otherwise. A change to one of
// these macros should be checked against its neighbours here.
TEST(DlDisasmRoundTrip, EverySinglePacketMacro) {
    using namespace Gbi;
    using namespace Gbi2;
    // Some arguments are computed back from the packet. Fog position 980 to 1000 is stored as the
    // factor 128000 / 20 = 6400 and the offset (500 - 980) * 256 / 20 = -6144; reading divides
    // again for the range 20 and the start 980. Scissor corners are stored in quarter pixels: 320
    // becomes 0x500 and prints as 320, while 0x503 is no whole pixel and needs gsDPSetScissorFrac.
    // A 16-bit depth delta of 0xFFFF is signed and prints as -1.
    ExpectTexts({
        {One(DPFillRectangle(10, 20, 300, 200)), "gsDPFillRectangle(10, 20, 300, 200)"},
        {One(DPFullSync()), "gsDPFullSync()"},
        {One(DPLoadSync()), "gsDPLoadSync()"},
        {One(DPTileSync()), "gsDPTileSync()"},
        {One(DPPipeSync()), "gsDPPipeSync()"},
        {One(DPLoadBlock(7, 0, 0, 1023, 256)), "gsDPLoadBlock(G_TX_LOADTILE, 0, 0, 1023, 256)"},
        {One(Cmd(0, 0)), "gsDPNoOp()"},
        {One(DPNoOpTag(0x12345678)), "gsDPNoOpTag(0x12345678)"},
        {One(SPSetOtherMode(kEx2, kHigh, 23, 1, 0x800000)), "gsDPPipelineMode(G_PM_1PRIMITIVE)"},
        {One(DPSetBlendColor(0x10, 0x20, 0x30, 0xFF)), "gsDPSetBlendColor(0x10, 0x20, 0x30, 0xFF)"},
        {One(DPSetEnvColor(0, 0x80, 0xFF, 0x01)), "gsDPSetEnvColor(0x00, 0x80, 0xFF, 0x01)"},
        {One(DPSetFillColor(0xFFFEFFFE)), "gsDPSetFillColor(0xFFFEFFFE)"},
        {One(DPSetFogColor(1, 2, 3, 4)), "gsDPSetFogColor(0x01, 0x02, 0x03, 0x04)"},
        {One(DPSetPrimColor(0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF)), "gsDPSetPrimColor(0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF)"},
        {One(DPSetColorImage(0, 2, 320, 0x80100000)),
         "gsDPSetColorImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 320, 0x80100000)"},
        {One(DPSetDepthImage(0x80200000)), "gsDPSetDepthImage(0x80200000)"},
        {One(DPSetTextureImage(2, 1, 64, 0x06001000)), "gsDPSetTextureImage(G_IM_FMT_CI, G_IM_SIZ_8b, 64, 0x06001000)"},
        {One(SPSetOtherMode(kEx2, kLow, 0, 2, 1)), "gsDPSetAlphaCompare(G_AC_THRESHOLD)"},
        {One(SPSetOtherMode(kEx2, kHigh, 4, 2, 0x20)), "gsDPSetAlphaDither(G_AD_NOISE)"},
        {One(SPSetOtherMode(kEx2, kHigh, 6, 2, 0x40)), "gsDPSetColorDither(G_CD_BAYER)"},
        {One(DPSetCombineLERP(TEXEL0, CC_ZERO, SHADE, CC_ZERO, TEXEL0, AC_ZERO, SHADE, AC_ZERO, COMBINED, CC_ZERO,
                              PRIMITIVE, CC_ZERO, COMBINED, AC_ZERO, PRIMITIVE, AC_ZERO)),
         "gsDPSetCombineMode(G_CC_MODULATEIA, G_CC_MODULATEIA_PRIM2)"},
        {One(DPSetCombineLERP(NOISE, K4, K5, ONE, ONE, AC_ZERO, 6, TEXEL1, 8, 15, 16, 7, 3, 4, 5, 0)),
         "gsDPSetCombineLERP(NOISE, K4, K5, 1, 1, 0, PRIM_LOD_FRAC, TEXEL1, 0, 0, 0, 0, PRIMITIVE, SHADE, "
         "ENVIRONMENT, COMBINED)"},
        {One(DPSetConvert(175, -43, -89, 222, 114, 42)),
         "gsDPSetConvert(G_CV_K0, G_CV_K1, G_CV_K2, G_CV_K3, G_CV_K4, G_CV_K5)"},
        {One(DPSetConvert(-1, 2, -256, 255, 0, 3)), "gsDPSetConvert(-1, 2, -256, 255, 0, 3)"},
        {One(SPSetOtherMode(kEx2, kHigh, 9, 3, 0xC00)), "gsDPSetTextureConvert(G_TC_FILT)"},
        {One(SPSetOtherMode(kEx2, kHigh, 20, 2, 0x100000)), "gsDPSetCycleType(G_CYC_2CYCLE)"},
        {One(SPSetOtherMode(kEx2, kHigh, 20, 2, 0x300000)), "gsDPSetCycleType(G_CYC_FILL)"},
        {One(SPSetOtherMode(kEx2, kLow, 2, 1, 4)), "gsDPSetDepthSource(G_ZS_PRIM)"},
        {One(SPSetOtherMode(kEx2, kHigh, 8, 1, 0x100)), "gsDPSetCombineKey(G_CK_KEY)"},
        {One(DPSetKeyGB(0x10, 0x20, 0x100, 0x30, 0x40, static_cast<uint32_t>(-16))),
         "gsDPSetKeyGB(0x00000010, 0x20, 0x0100, 0x00000030, 0x40, -0x0010)"},
        {One(DPSetKeyR(0xFF, 0x10, 0x80)), "gsDPSetKeyR(0x000000FF, 0x10, 0x0080)"},
        {One(DPSetPrimDepth(100, 0xFFFF)), "gsDPSetPrimDepth(100, -1)"},
        {One(DPSetRenderMode(0x00442078, 0x00112078)), "gsDPSetRenderMode(G_RM_AA_ZB_OPA_SURF, G_RM_AA_ZB_OPA_SURF2)"},
        {One(DPSetScissor(0, 0, 0, 320, 240)), "gsDPSetScissor(G_SC_NON_INTERLACE, 0, 0, 320, 240)"},
        {One(DPSetScissorFrac(3, 1, 2, 0x503, 0x3C1)),
         "gsDPSetScissorFrac(G_SC_ODD_INTERLACE, 0x0001, 0x0002, 0x0503, 0x03C1)"},
        {One(SPSetOtherMode(kEx2, kHigh, 17, 2, 0x20000)), "gsDPSetTextureDetail(G_TD_SHARPEN)"},
        {One(SPSetOtherMode(kEx2, kHigh, 12, 2, 0x2000)), "gsDPSetTextureFilter(G_TF_BILERP)"},
        {One(SPSetOtherMode(kEx2, kHigh, 16, 1, 0x10000)), "gsDPSetTextureLOD(G_TL_LOD)"},
        {One(SPSetOtherMode(kEx2, kHigh, 14, 2, 0x8000)), "gsDPSetTextureLUT(G_TT_RGBA16)"},
        {One(SPSetOtherMode(kEx2, kHigh, 19, 1, 0x80000)), "gsDPSetTexturePersp(G_TP_PERSP)"},
        {One(DPSetTile(0, 2, 8, 0x100, 0, 3, 3, 5, 1, 0, 0, 0)),
         "gsDPSetTile(G_IM_FMT_RGBA, G_IM_SIZ_16b, 8, 0x0100, G_TX_RENDERTILE, 3, G_TX_MIRROR | G_TX_CLAMP, 5, 1, "
         "G_TX_NOMIRROR | G_TX_WRAP, G_TX_NOMASK, G_TX_NOLOD)"},
        {One(DPSetTileSize(0, 0, 0, 124, 124)), "gsDPSetTileSize(G_TX_RENDERTILE, 0, 0, 0x007C, 0x007C)"},
        {One(SP1Triangle(kEx2, 0, 1, 2)), "gsSP1Triangle(0, 1, 2, 0)"},
        {One(SP2Triangles(kEx2, 0, 1, 2, 0, 2, 3, 31, 0)), "gsSP2Triangles(0, 1, 2, 0, 2, 3, 31, 0)"},
        {One(SP1Quadrangle(0, 1, 2, 3)), "gsSP1Quadrangle(0, 1, 2, 3, 0)"},
        {One(SPBranchList(kEx2, 0x06000100)), "gsSPBranchList(0x06000100)"},
        {One(SPCullDisplayList(kEx2, 0, 7)), "gsSPCullDisplayList(0, 7)"},
        {One(SPDisplayList(kEx2, 0x06000100)), "gsSPDisplayList(0x06000100)"},
        {One(SPEndDisplayList(kEx2)), "gsSPEndDisplayList()"},
        {One(SPFogFactor(kEx2, 0, 500)), "gsSPFogFactor(0, 500)"},
        {One(SPFogFactor(kEx2, -100, 10)), "gsSPFogFactor(-100, 10)"},
        {One(SPFogPosition(0, 1000)), "gsSPFogPosition(0, 1000)"},
        {One(SPFogPosition(980, 1000)), "gsSPFogPosition(980, 1000)"},
        {SPGeometryMode(kEx2, 0, 0x220405), "gsSPSetGeometryMode(G_ZBUFFER | G_SHADE | G_CULL_BACK | G_LIGHTING | "
                                            "G_SHADING_SMOOTH)"},
        {SPGeometryMode(kEx2, 0x10600, 0), "gsSPClearGeometryMode(G_CULL_BOTH | G_FOG)"},
        {SPGeometryMode(kEx2, 0xFFFFFFFF, 0x5), "gsSPLoadGeometryMode(G_ZBUFFER | G_SHADE)"},
        {SPGeometryMode(kEx2, 0x20000, 0x10000), "gsSPGeometryMode(G_LIGHTING, G_FOG)"},
        {One(SPLineW3D(1, 2, 0)), "gsSPLine3D(1, 2, 0)"},
        {One(SPLineW3D(1, 2, 3)), "gsSPLineW3D(1, 2, 3, 0)"},
        {One(SPLookAtX(0x80001000)), "gsSPLookAtX(0x80001000)"},
        {One(SPLookAtY(0x80001010)), "gsSPLookAtY(0x80001010)"},
        {One(SPMatrix(kEx2, 0x80002000, F3DEX2_MTX_LOAD | F3DEX2_MTX_PROJECTION)),
         "gsSPMatrix(0x80002000, G_MTX_NOPUSH | G_MTX_LOAD | G_MTX_PROJECTION)"},
        {One(SPMatrix(kEx2, 0x80002040, F3DEX2_MTX_PUSH)),
         "gsSPMatrix(0x80002040, G_MTX_PUSH | G_MTX_MUL | G_MTX_MODELVIEW)"},
        {One(SPModifyVertex(5, 0x14, 0x00100020)), "gsSPModifyVertex(5, G_MWO_POINT_ST, 0x00100020)"},
        {One(SPPerspNormalize(0xFFFF)), "gsSPPerspNormalize(0xFFFF)"},
        {One(SPPopMatrixN(kEx2, 1)), "gsSPPopMatrix(G_MTX_MODELVIEW)"},
        {One(SPPopMatrixN(kEx2, 2)), "gsSPPopMatrixN(G_MTX_MODELVIEW, 2)"},
        {One(MoveWd(kEx2, G_MW_SEGMENT, 6 * 4, 0x80100000)), "gsSPSegment(0x06, 0x80100000)"},
        {One(SPNumLights(2)), "gsSPNumLights(2)"},
        {One(SPLight(0x80001008, 1)), "gsSPLight(0x80001008, 1)"},
        {One(SPTexture(kEx2, 0xFFFF, 0x8000, 1, 0, 1)), "gsSPTexture(0xFFFF, 0x8000, 1, G_TX_RENDERTILE, G_ON)"},
        {One(SPVertex(kEx2, 0x80003000, 16, 0)), "gsSPVertex(0x80003000, 16, 0)"},
        {One(SPVertex(kEx2, 0x80003100, 4, 28)), "gsSPVertex(0x80003100, 4, 28)"},
        {One(SPViewport(0x80004000)), "gsSPViewport(0x80004000)"},
        {One(DPLoadTLUTCmd(7, 15)), "gsDPLoadTLUTCmd(G_TX_LOADTILE, 15)"},
        {One(DPLoadTile(7, 0, 0, 0xFC, 0x7C)), "gsDPLoadTile(G_TX_LOADTILE, 0, 0, 0x00FC, 0x007C)"},
        {One(DPSetOtherMode(0x080C00, 0x00552078)),
         "gsDPSetOtherMode(G_AD_PATTERN | G_CD_MAGICSQ | G_CK_NONE | G_TC_FILT | G_TF_POINT | G_TT_NONE | "
         "G_TL_TILE | G_TD_CLAMP | G_TP_PERSP | G_CYC_1CYCLE | G_PM_NPRIMITIVE, "
         "G_AC_NONE | G_ZS_PIXEL | G_RM_AA_ZB_OPA_SURF | G_RM_AA_ZB_OPA_SURF2)"},
        {One(MoveWd(kEx2, G_MW_CLIP, 4, 2)), "gsMoveWd(G_MW_CLIP, G_MWO_CLIP_RNX, 0x00000002)"},
        {One(MoveWd(kEx2, 0, 32, 0x10000)), "gsMoveWd(G_MW_MATRIX, G_MWO_MATRIX_XX_XY_F, 0x00010000)"},
        {One(MoveWd(kEx2, G_MW_LIGHTCOL, 28, 0xFF0000FF)), "gsMoveWd(G_MW_LIGHTCOL, G_MWO_bLIGHT_2, 0xFF0000FF)"},
        {One(MoveWd(kEx2, 12, 6, 1)), "gsMoveWd(G_MW_FORCEMTX, 0x0006, 0x00000001)"},
        {One(SPDmaIo(0, 0x400, 0x80005000, 0x100)), "gsSPDmaRead(0x0400, 0x80005000, 0x0100)"},
        {One(SPDmaIo(1, 0x1F8, 0x80005000, 8)), "gsSPDmaWrite(0x01F8, 0x80005000, 0x0008)"},
        {One(SPLoadUcodeEx(kEx2, 0x80006000, 0, 0x800)[1]), "gsLoadUcode(0x80006000, 0x0800)"},
        {One(SPNoOp(kEx2)), "gsSPNoOp()"},
    });
}

// The extended macros name packets that otherwise have no macro of their own, such as one half of
// a longer macro. The first list runs with the option, the second repeats some of the same packets
// without it, so both sides of the switch are held.
TEST(DlDisasmRoundTrip, ExtendedMacrosNeedTheirOption) {
    using namespace Gbi;
    using namespace Gbi2;
    // Indexing takes a single packet out of a longer macro: [1] of the branch is its second packet
    // and [0] of a texture rectangle its first. Without their companions they cannot match the
    // longer form, so the name of the single packet must appear.
    const std::vector<Case> extended = {
        {One(SPBranchLessZraw(0, 5, 0x1000)[1]), "gsBranchZ(5, 0x00001000)"},
        {One(Cmd(0xDE020000, 0x06000000)), "gsDisplayList(0x06000000, 2)"},
        {One(DPHalf1(0x12345678)), "gsDPHalf1(0x12345678)"},
        {One(DPHalf2(0x9ABCDEF0)), "gsDPHalf2(0x9ABCDEF0)"},
        {One(SPSetOtherMode(kEx2, kLow, 16, 16, 0xC8000000)),
         "gsSPSetOtherModeLo(G_MDSFT_BLENDER, 16, G_AC_NONE | G_ZS_PIXEL | G_RM_FOG_SHADE_A | G_RM_NOOP2)"},
        {One(SPSetOtherMode(kEx2, kHigh, 12, 4, 0x3000)),
         "gsSPSetOtherModeHi(G_MDSFT_TEXTFILT, 4, G_AD_PATTERN | G_CD_MAGICSQ | G_CK_NONE | G_TC_CONV | "
         "G_TF_AVERAGE | G_TT_NONE | G_TL_TILE | G_TD_CLAMP | G_TP_NONE | G_CYC_1CYCLE | G_PM_NPRIMITIVE)"},
        {One(Dma2p(0xDC, 0x80007000, 32, G_MV_MATRIX, 8)), "gsMoveMem(0x0020, G_MV_MATRIX, 0x0008, 0x80007000)"},
        {One(SPTextureRectangle(kEx2, 40, 40, 296, 168, 1, 0, 0, 0x400, 0x400)[0]),
         "gsTexRect(0x0028, 0x0028, 0x0128, 0x00A8, 1)"},
        {One(SPTextureRectangle(kEx2, 40, 40, 296, 168, 7, 0, 0, 0x400, 0x400, true)[0]),
         "gsTexRectFlip(0x0028, 0x0028, 0x0128, 0x00A8, G_TX_LOADTILE)"},
        {One(Cmd(0xD3123456, 0x789ABCDE)), "gsSpecial3(0x00123456, 0x789ABCDE)"},
        {One(Cmd(0xD4000001, 2)), "gsSpecial2(0x00000001, 0x00000002)"},
        {One(Cmd(0xD5FFFFFF, 0)), "gsSpecial1(0x00FFFFFF, 0x00000000)"},
    };
    // The option must be passed here, since each run starts from a reset that leaves the extended
    // macros off.
    ExpectTexts(extended, {Fast::kDlDisasmExtended});

    // Without the option each is written raw, except the other-mode
    // commands, which fall back to gsSPSetOtherMode.
    const std::vector<Case> raw = {
        {One(DPHalf1(0x12345678)), "(Gfx){0xE1000000, 0x12345678}"},
        {One(Cmd(0xD3123456, 0x789ABCDE)), "(Gfx){0xD3123456, 0x789ABCDE}"},
        {One(SPTextureRectangle(kEx2, 40, 40, 296, 168, 1, 0, 0, 0x400, 0x400)[0]), "(Gfx){0xE41280A8, 0x01028028}"},
        {One(Cmd(0xDE020000, 0x06000000)), "(Gfx){0xDE020000, 0x06000000}"},
        {One(SPSetOtherMode(kEx2, kLow, 16, 16, 0xC8000000)),
         "gsSPSetOtherMode(G_SETOTHERMODE_L, G_MDSFT_BLENDER, 16, G_AC_NONE | G_ZS_PIXEL | G_RM_FOG_SHADE_A | "
         "G_RM_NOOP2)"},
        {One(SPSetOtherMode(kEx2, kHigh, 12, 4, 0x3000)),
         "gsSPSetOtherMode(G_SETOTHERMODE_H, 12, 4, G_AD_PATTERN | G_CD_MAGICSQ | G_CK_NONE | G_TC_CONV | "
         "G_TF_AVERAGE | G_TT_NONE | G_TL_TILE | G_TD_CLAMP | G_TP_NONE | G_CYC_1CYCLE | G_PM_NPRIMITIVE)"},
    };
    // Raw text keeps both words unchanged, so the fields can be checked by hand: in 0xE41280A8 the
    // lower right corner is 0x128 and 0x0A8, or 296 and 168, and in 0x01028028 the tile is 1 and
    // the upper left corner 0x028 twice. The run still ends with 0, as these packets are known
    // even though no enabled macro names them.
    ExpectTexts(raw);
}

// Each list must be recognised as one macro. If a match fails, its packets are written one after
// another under their own names, so comparing the full text is enough to notice it. No option is
// on here: gsDPWord is found from its two halves although a lone gsDPHalf1 would be written raw.
TEST(DlDisasmRoundTrip, MultiPacketFamilies) {
    using namespace Gbi;
    using namespace Gbi2;
    // Left non-const because the light sets are added below. Among these rows, the step 0xFC00
    // prints as -0x0400, since texture steps are signed 16-bit values: 0xFC00 - 0x10000 = -0x400.
    std::vector<Case> cases = {
        {LoadTLUTPal16(2, 0x80007000), "gsDPLoadTLUT_pal16(2, 0x80007000)"},
        {LoadTLUTPal16(15, 0x80007020), "gsDPLoadTLUT_pal16(15, 0x80007020)"},
        {LoadTLUTPal256(0x80007000), "gsDPLoadTLUT_pal256(0x80007000)"},
        {LoadTLUT(32, 0x180, 0x80007000), "gsDPLoadTLUT(32, 0x0180, 0x80007000)"},
        {SPBranchLessZraw(0x06000200, 3, 0x10000), "gsSPBranchLessZraw(0x06000200, 3, 0x00010000)"},
        {SPClipRatio(2), "gsSPClipRatio(FRUSTRATIO_2)"},
        {SPClipRatio(6), "gsSPClipRatio(FRUSTRATIO_6)"},
        {SPForceMatrix(0x80008000), "gsSPForceMatrix(0x80008000)"},
        {SPLoadUcode(0x80009000, 0x8000A000), "gsSPLoadUcode(0x80009000, 0x8000A000)"},
        {SPLoadUcodeEx(kEx2, 0x80009000, 0x8000A000, 0x400), "gsSPLoadUcodeEx(0x80009000, 0x8000A000, 0x0400)"},
        {SPLookAt(0x8000B000), "gsSPLookAt(0x8000B000)"},
        {SPLightColor(2, 0xFF8000FF), "gsSPLightColor(LIGHT_2, 0xFF8000FF)"},
        {SPLightColor(8, 0x01020304), "gsSPLightColor(LIGHT_8, 0x01020304)"},
        {SPTextureRectangle(kEx2, 40, 40, 296, 168, 0, 0, 0, 0x400, 0x400),
         "gsSPTextureRectangle(0x0028, 0x0028, 0x0128, 0x00A8, G_TX_RENDERTILE, 0, 0, 0x0400, 0x0400)"},
        {SPTextureRectangle(kEx2, 40, 40, 296, 168, 1, static_cast<uint32_t>(-32), 0x20, 0xFC00, 0x400, true),
         "gsSPTextureRectangleFlip(0x0028, 0x0028, 0x0128, 0x00A8, 1, -0x0020, 0x0020, -0x0400, 0x0400)"},
        {Cmds{DPHalf1(0x11111111), DPHalf2(0x22222222)}, "gsDPWord(0x11111111, 0x22222222)"},
    };
    // The number of lights appears in the macro's name, gsSPSetLights1 to gsSPSetLights7, while
    // the cast in the argument reads Lightsn for all seven.
    for (uint32_t n = 1; n <= 7; n++) {
        cases.push_back({SPSetLights(n, 0x8000C000), "gsSPSetLights" + std::to_string(n) + "(*(Lightsn *)0x8000C000)"});
    }
    ExpectTexts(cases);
}

// Encodes texture loads with one field changed at a time and checks that the macro name follows.
// Two lists are filled first and run at the end, one without options and one with the extended
// macros. The block of 64 x 64 16-bit texels shows that the size is not taken from the load count:
// 4096 texels are capped at 2048, which would be only 32 rows, yet the text must say 64.
TEST(DlDisasmRoundTrip, TextureLoads) {
    using namespace Gbi2;
    // In order: the s and t modes, the s and t masks, the s and t shifts. The two values of each
    // pair differ, so swapping s and t anywhere on the way would show in the text.
    const Wrap wrap{0, 2, 5, 4, 0, 1};
    // Has to be kept in step with the values above: mode 2 prints as no mirror with clamp, and
    // shift 0 as G_TX_NOLOD while shift 1 stays a number.
    const std::string wrapText = "G_TX_NOMIRROR | G_TX_WRAP, G_TX_NOMIRROR | G_TX_CLAMP, 5, 4, G_TX_NOLOD, 1";
    // Indexed by the size code, so the order must stay 4b, 8b, 16b, 32b for the codes 0 to 3.
    static const char* kSizes[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    std::vector<std::pair<Cmds, std::string>> cases;
    // Forms that appear under their name only with the extended option. Moving an entry to the
    // other list runs it without the option, and its text no longer matches.
    std::vector<std::pair<Cmds, std::string>> extendedCases;
    // 4-bit texels load through the _4b forms, below.
    for (uint32_t siz = 1; siz < 4; siz++) {
        for (uint32_t side : {8u, 16u, 32u}) {
            const std::string dims = std::to_string(side) + ", " + std::to_string(side);
            // The 0 in front of the wrap text is the palette, which these loads leave at its
            // default.
            const std::string tail = ", 0, " + wrapText + ")";
            // One load is changed step by step from here on, and each text depends on all the
            // changes before it. Reordering the steps changes which macro is expected.
            BlockLoad b{.timg = 0x80010000, .fmt = 0, .siz = siz, .width = side, .height = side, .wrap = wrap};
            cases.push_back({LoadBlock(b), "gsDPLoadTextureBlock(0x80010000, G_IM_FMT_RGBA, " +
                                               std::string(kSizes[siz]) + ", " + dims + tail});
            // A load with a zero line step takes the name ending in S; the arguments stay the
            // same.
            b.zeroDxt = true;
            cases.push_back({LoadBlock(b), "gsDPLoadTextureBlockS(0x80010000, G_IM_FMT_RGBA, " +
                                               std::string(kSizes[siz]) + ", " + dims + tail});
            // The line step is restored before the tmem address is set. Both together, still on
            // render tile 0, would be _gsDPLoadTextureBlockS, which needs the extended option and
            // is tested further down.
            b.zeroDxt = false;
            b.tmem = 0x100;
            cases.push_back({LoadBlock(b), "_gsDPLoadTextureBlock(0x80010000, 0x0100, G_IM_FMT_RGBA, " +
                                               std::string(kSizes[siz]) + ", " + dims + tail});
            // A render tile other than 0 turns the load into a multi-block one, and the tile
            // number joins the arguments after the tmem address.
            b.rtile = 1;
            cases.push_back({LoadBlock(b), "gsDPLoadMultiBlock(0x80010000, 0x0100, 1, G_IM_FMT_RGBA, " +
                                               std::string(kSizes[siz]) + ", " + dims + tail});
            // With a render tile set, the S form needs no option, unlike the tmem form on tile 0,
            // so this case stays in the plain list.
            b.zeroDxt = true;
            cases.push_back({LoadBlock(b), "gsDPLoadMultiBlockS(0x80010000, 0x0100, 1, G_IM_FMT_RGBA, " +
                                               std::string(kSizes[siz]) + ", " + dims + tail});
        }
    }
    for (uint32_t side : {16u, 32u, 64u}) {
        const std::string dims = std::to_string(side) + ", " + std::to_string(side);
        // Palette 3 instead of 0, so the text also proves that the palette is read from the
        // packets and not filled in.
        const std::string tail = ", 3, " + wrapText + ")";
        // The 4-bit form is stored through another texel size than it is drawn with, so its text
        // has no size argument: the _4b in the name says it, and the dimensions follow the format
        // directly.
        BlockLoad b{.timg = 0x80020000,
                    .fmt = 2,
                    .siz = 0,
                    .width = side,
                    .height = side,
                    .pal = 3,
                    .wrap = wrap,
                    .fourBit = true};
        cases.push_back({LoadBlock(b), "gsDPLoadTextureBlock_4b(0x80020000, G_IM_FMT_CI, " + dims + tail});
        b.zeroDxt = true;
        cases.push_back({LoadBlock(b), "gsDPLoadTextureBlock_4bS(0x80020000, G_IM_FMT_CI, " + dims + tail});
        // Same order as for the larger texels: the line step goes back first, because a zero step
        // with only a tmem address is an extended form.
        b.zeroDxt = false;
        b.tmem = 0x80;
        cases.push_back({LoadBlock(b), "_gsDPLoadTextureBlock_4b(0x80020000, 0x0080, G_IM_FMT_CI, " + dims + tail});
        b.rtile = 2;
        cases.push_back({LoadBlock(b), "gsDPLoadMultiBlock_4b(0x80020000, 0x0080, 2, G_IM_FMT_CI, " + dims + tail});
        b.zeroDxt = true;
        cases.push_back({LoadBlock(b), "gsDPLoadMultiBlock_4bS(0x80020000, 0x0080, 2, G_IM_FMT_CI, " + dims + tail});
        // Starts over instead of changing the old load, which drops render tile 2. With that tile
        // still set, the text would be the multi-block form already covered above.
        b = {.timg = 0x80020000,
             .fmt = 2,
             .siz = 0,
             .width = side,
             .height = side,
             .pal = 3,
             .wrap = wrap,
             .fourBit = true,
             .zeroDxt = true};
        b.tmem = 0x80;
        // The one 4-bit block form that needs the option; it goes into the second list with the
        // tmem address set and render tile 0.
        extendedCases.push_back(
            {LoadBlock(b), "_gsDPLoadTextureBlock_4bS(0x80020000, 0x0080, G_IM_FMT_CI, " + dims + tail});
    }
    // More texels than one load block takes: the count is capped.
    cases.push_back({LoadBlock({.timg = 0x80030000, .fmt = 0, .siz = 2, .width = 64, .height = 64, .wrap = wrap}),
                     "gsDPLoadTextureBlock(0x80030000, G_IM_FMT_RGBA, G_IM_SIZ_16b, 64, 64, 0, " + wrapText + ")"});

    // Tile loads: the packets do not carry the height, written as 0.
    for (uint32_t siz = 1; siz < 4; siz++) {
        // Width, the height written as 0, the four corners and the palette. The corners 8, 4, 39
        // and 19 are all different, so an exchange of two of them cannot pass unnoticed.
        const std::string rect = ", 64, 0, 8, 4, 39, 19, 0, " + wrapText + ")";
        // The height of 32 given here is not expected anywhere in the text, as the packets have no
        // field for it.
        TileLoad t{.timg = 0x80040000,
                   .fmt = 0,
                   .siz = siz,
                   .width = 64,
                   .height = 32,
                   .uls = 8,
                   .ult = 4,
                   .lrs = 39,
                   .lrt = 19,
                   .wrap = wrap};
        cases.push_back(
            {LoadTile(t), "gsDPLoadTextureTile(0x80040000, G_IM_FMT_RGBA, " + std::string(kSizes[siz]) + rect});
        // Unlike block loads, a tile load with only a tmem address is an extended macro, hence the
        // other list.
        t.tmem = 0x100;
        extendedCases.push_back({LoadTile(t), "_gsDPLoadTextureTile(0x80040000, 0x0100, G_IM_FMT_RGBA, " +
                                                  std::string(kSizes[siz]) + rect});
        // Setting the render tile brings the load back among the macros that need no option; tile
        // 3 must then appear right after the tmem address.
        t.rtile = 3;
        cases.push_back({LoadTile(t),
                         "gsDPLoadMultiTile(0x80040000, 0x0100, 3, G_IM_FMT_RGBA, " + std::string(kSizes[siz]) + rect});
    }
    {
        // Starts at the width because the 4-bit names take no size argument, and uses palette 1 so
        // that a palette not read from the packets would show.
        const std::string rect = ", 64, 0, 8, 4, 39, 19, 1, " + wrapText + ")";
        TileLoad t{.timg = 0x80050000,
                   .fmt = 2,
                   .siz = 0,
                   .width = 64,
                   .height = 32,
                   .uls = 8,
                   .ult = 4,
                   .lrs = 39,
                   .lrt = 19,
                   .pal = 1,
                   .wrap = wrap,
                   .fourBit = true};
        cases.push_back({LoadTile(t), "gsDPLoadTextureTile_4b(0x80050000, G_IM_FMT_CI" + rect});
        // The same three steps as for the larger texels: plain, then tmem only with the option,
        // then a render tile without it.
        t.tmem = 0x100;
        extendedCases.push_back({LoadTile(t), "_gsDPLoadTextureTile_4b(0x80050000, 0x0100, G_IM_FMT_CI" + rect});
        t.rtile = 1;
        cases.push_back({LoadTile(t), "gsDPLoadMultiTile_4b(0x80050000, 0x0100, 1, G_IM_FMT_CI" + rect});
    }
    // The YUV forms are extended macros.
    {
        // The yuv flag selects the encoder's YUV layout; format 1 alone is not what the names
        // below are taken from.
        BlockLoad b{.timg = 0x80060000, .fmt = 1, .siz = 2, .width = 16, .height = 16, .wrap = wrap, .yuv = true};
        const std::string tail = ", G_IM_FMT_YUV, G_IM_SIZ_16b, 16, 16, 0, " + wrapText + ")";
        extendedCases.push_back({LoadBlock(b), "gsDPLoadTextureBlockYuv(0x80060000" + tail});
        b.zeroDxt = true;
        extendedCases.push_back({LoadBlock(b), "gsDPLoadTextureBlockYuvS(0x80060000" + tail});
        // Here the zero line step may stay on while the tmem address is set: all the YUV forms are
        // extended and go to the same list, so the steps need not avoid a combination.
        b.tmem = 0x100;
        extendedCases.push_back({LoadBlock(b), "_gsDPLoadTextureBlockYuvS(0x80060000, 0x0100" + tail});
        // Turning the line step back on with the tmem address kept gives the name without S, so
        // both tmem names are covered before the render tile is set.
        b.zeroDxt = false;
        extendedCases.push_back({LoadBlock(b), "_gsDPLoadTextureBlockYuv(0x80060000, 0x0100" + tail});
        b.rtile = 1;
        extendedCases.push_back({LoadBlock(b), "gsDPLoadMultiBlockYuv(0x80060000, 0x0100, 1" + tail});
        b.zeroDxt = true;
        extendedCases.push_back({LoadBlock(b), "gsDPLoadMultiBlockYuvS(0x80060000, 0x0100, 1" + tail});
        // A new load without the yuv flag and on render tile 0. It covers the S form with a tmem
        // address that the first loop leaves out because it needs the option.
        b = {.timg = 0x80060000, .fmt = 0, .siz = 2, .width = 16, .height = 16, .wrap = wrap, .zeroDxt = true};
        b.tmem = 0x100;
        extendedCases.push_back({LoadBlock(b), "_gsDPLoadTextureBlockS(0x80060000, 0x0100, G_IM_FMT_RGBA, "
                                               "G_IM_SIZ_16b, 16, 16, 0, " +
                                                   wrapText + ")"});

        // The tile counterpart: plain, tmem and render tile forms follow in turn, all three with
        // the option, whereas the plain and render tile forms of other formats do without it.
        TileLoad t{.timg = 0x80070000,
                   .fmt = 1,
                   .siz = 2,
                   .width = 64,
                   .height = 32,
                   .uls = 8,
                   .ult = 4,
                   .lrs = 39,
                   .lrt = 19,
                   .wrap = wrap,
                   .yuv = true};
        const std::string rect = ", G_IM_FMT_YUV, G_IM_SIZ_16b, 64, 0, 8, 4, 39, 19, 0, " + wrapText + ")";
        extendedCases.push_back({LoadTile(t), "gsDPLoadTextureTileYuv(0x80070000" + rect});
        t.tmem = 0x100;
        extendedCases.push_back({LoadTile(t), "_gsDPLoadTextureTileYuv(0x80070000, 0x0100" + rect});
        t.rtile = 1;
        extendedCases.push_back({LoadTile(t), "gsDPLoadMultiTileYuv(0x80070000, 0x0100, 1" + rect});
    }
    // Unlike ExpectTexts, these two loops compare only the text and leave the result code aside.
    for (const auto& [cmds, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DisasmTest::Disassemble(cmds).text, text);
    }
    // Run apart from the list above because the option holds for a whole run, and these names
    // appear only when it is on.
    for (const auto& [cmds, text] : extendedCases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DisasmTest::Disassemble(cmds, {Fast::kDlDisasmExtended}).text, text);
    }
}

// Where the macro set's own rules give other text than the macro written.
TEST(DlDisasmRoundTrip, Aliases) {
    using namespace Gbi;
    using namespace Gbi2;
    // The packets no longer hold which macro wrote them, so the first matching reading is
    // expected. Fog factor 128, 128 gives the range 128000 / 128 = 1000 and the start 500 - 128 *
    // 1000 / 256 = 0, so it prints as a position. Triangle flag 1 stored 4, 5, 6 as 5, 6, 4. A pop
    // of 64 bytes is one matrix. For a Lights record with its light at 0x8000C008 the ambient
    // light would lie 8 bytes before it, at 0x8000C000; here it is at 0x8000D000, so the three
    // packets stay separate.
    ExpectTexts({
        // Equal combine presets: the first of the table.
        {One(DPSetCombineLERP(TEXEL0, CC_ZERO, SHADE, CC_ZERO, AC_ZERO, AC_ZERO, AC_ZERO, SHADE, TEXEL0, CC_ZERO, SHADE,
                              CC_ZERO, AC_ZERO, AC_ZERO, AC_ZERO, SHADE)),
         "gsDPSetCombineMode(G_CC_MODULATEI, G_CC_MODULATEI)"}, // G_CC_MODULATERGB twice
        {One(DPSetCombineLERP(PRIMITIVE, SHADE, TEXEL0, SHADE, AC_ZERO, AC_ZERO, AC_ZERO, SHADE, COMBINED, CC_ZERO,
                              SHADE, CC_ZERO, COMBINED, AC_ZERO, SHADE, AC_ZERO)),
         "gsDPSetCombineMode(G_CC_HILITERGB, G_CC_MODULATEIA2)"}, // _G_CC_TWOCOLORTEX, G_CC_MODULATERGBA2
        // Zero written with any of its codes.
        {One(DPSetCombineLERP(12, 8, 20, PRIMITIVE, AC_ZERO, AC_ZERO, AC_ZERO, PRIMITIVE, 15, 15, 31, PRIMITIVE,
                              AC_ZERO, AC_ZERO, AC_ZERO, PRIMITIVE)),
         "gsDPSetCombineMode(G_CC_PRIMITIVE, G_CC_PRIMITIVE)"},
        // A triangle's vertex rotation is read back as flag 0.
        {One(SP1Triangle(kEx2, 4, 5, 6, 1)), "gsSP1Triangle(5, 6, 4, 0)"},
        {One(SP1Quadrangle(0, 1, 2, 3, 1)), "gsSP1Quadrangle(1, 2, 3, 0, 0)"},
        // A multi-block load to render tile 0 is the plain or tmem form.
        {LoadBlock({.timg = 0x80010000, .tmem = 0x100, .rtile = 0, .fmt = 3, .siz = 1, .width = 16, .height = 16}),
         "_gsDPLoadTextureBlock(0x80010000, 0x0100, G_IM_FMT_IA, G_IM_SIZ_8b, 16, 16, 0, G_TX_NOMIRROR | G_TX_WRAP, "
         "G_TX_NOMIRROR | G_TX_WRAP, G_TX_NOMASK, G_TX_NOMASK, G_TX_NOLOD, G_TX_NOLOD)"},
        {LoadBlock({.timg = 0x80010000, .tmem = 0, .rtile = 0, .fmt = 3, .siz = 1, .width = 16, .height = 16}),
         "gsDPLoadTextureBlock(0x80010000, G_IM_FMT_IA, G_IM_SIZ_8b, 16, 16, 0, G_TX_NOMIRROR | G_TX_WRAP, "
         "G_TX_NOMIRROR | G_TX_WRAP, G_TX_NOMASK, G_TX_NOMASK, G_TX_NOLOD, G_TX_NOLOD)"},
        // A fog factor whose range is a plain one reads as that range.
        {One(SPFogFactor(kEx2, 128, 128)), "gsSPFogPosition(0, 1000)"},
        // F3DEX2 pops only the modelview stack.
        {One(Cmd(0xD8380002, 64)), "gsSPPopMatrix(G_MTX_MODELVIEW)"},
        // Setting no flag is neither a set nor a clear.
        {SPGeometryMode(kEx2, 0, 0), "gsSPGeometryMode(, )"},
        // Light count macros print the count.
        {One(SPNumLights(7)), "gsSPNumLights(7)"},
        // The lights of a set that is not laid out as one Lights record.
        {Cmds{SPNumLights(1), SPLight(0x8000C008, 1), SPLight(0x8000D000, 2)},
         "gsSPNumLights(1)gsSPLight(0x8000C008, 1)gsSPLight(0x8000D000, 2)"},
    });
}

// The block loads take the load size from the texel count rounded down,
// where the SDK rounds up: an 8-bit texture of an odd texel count, or a
// 4-bit one of a count that is not a multiple of 4, reads as its seven
// packets. So does the generic block load given 4-bit texels, whose lines
// the SDK counts as 0.
TEST(DlDisasmRoundTrip, BlockLoadsTheMacroSetDoesNotRecognise) {
    using namespace Gbi2;
    const Cmds loads[] = {
        LoadBlock({.timg = 0x80010000, .fmt = 4, .siz = 1, .width = 3, .height = 3}),
        LoadBlock({.timg = 0x80010000, .fmt = 4, .siz = 0, .width = 6, .height = 1, .fourBit = true}),
        {Gbi::DPSetTextureImage(4, 2, 1, 0x80010000), Gbi::DPSetTile(4, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
         Gbi::DPLoadSync(), Gbi::DPLoadBlock(7, 0, 0, 63, 2048), Gbi::DPPipeSync(),
         Gbi::DPSetTile(4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), Gbi::DPSetTileSize(0, 0, 0, 60, 60)},
    };
    for (const Cmds& load : loads) {
        const std::string text = DisasmTest::Disassemble(load).text;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with the first packet's own macro; a recognised load would begin
        // with the load's name.
        EXPECT_EQ(text.rfind("gsDPSetTextureImage(", 0), 0u) << text;
        // The tile size is the last packet of a load, so finding its macro shows that the run went
        // on to the end with the packets still written singly. The packets between are not
        // compared.
        EXPECT_NE(text.find("gsDPSetTileSize("), std::string::npos) << text;
    }
}

} // namespace
