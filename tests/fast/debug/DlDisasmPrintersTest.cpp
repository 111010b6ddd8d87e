// The argument printers, the render-mode and combine-mode tables and the
// other-mode words.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DisasmRun.h"
#include "GbiMacros.h"
#include "fast/debug/DlDisasmPrinters.h"

namespace {

using namespace FastKit;

// What the printer of `type` writes for `value`.
std::string Print(int type, uint32_t value, std::initializer_list<int> options = {}) {
    // Options stay on until a reset, so without this call a row that asks for Q macros would
    // change the text of the rows after it.
    Fast::dl_disasm_reset();
    for (int option : options) {
        Fast::dl_disasm_enable(option);
    }
    // The output gets one byte less than the array, because the disassembler writes no terminating
    // zero when it fills its buffer. The last zero keeps the array a valid C string for the
    // return.
    char text[1024] = {};
    Fast::dl_disasm_set_output_buffer(text, sizeof(text) - 1);
    // The type is a plain index into the printer table with no bounds check here, so it must lie
    // from 0 to kDlDisasmArgTypes - 1.
    Fast::dl_disasm_arg_printers()[type](value);
    return text;
}

// Fixed-point rows divide by the fraction's scale: -0x180 / 256 = -1.5 for qs48, 0x18000 / 65536 =
// 1.5 for qs1616 and 1 / 4 = 0.25 for qu102. Without the Q option the same values stay hex. Flag
// rows test single bits: type 12 reads 6 as clamp from bit 1 and no mirror from the clear bit 0,
// and ignores bit 2. What a value without a name becomes depends on the type: 7 under type 9 stays
// "7", while 9 under type 27 becomes "0".
TEST(DlDisasmPrinters, ValuesByType) {
    struct Row {
        int type;
        uint32_t value;
        const char* text;
        // Rows without a fourth entry run with no option switched on, the state right after a
        // reset.
        std::initializer_list<int> options = {};
    } rows[] = {
        {0, 0xABCDEF01, "0xABCDEF01"},
        {7, 0x1F, "0x001F"},
        {71, 0xA, "0x0A"},
        {4, static_cast<uint32_t>(-7), "-7"},
        {2, 0xFFFFFFFF, "4294967295"},
        {18, 255, "0xFF"},
        {18, 255, "255", {Fast::kDlDisasmDecimalColors}},
        {20, 0, "0"},
        {20, 0, "0", {Fast::kDlDisasmQMacros}},
        {39, static_cast<uint32_t>(-0x180), "-0x0180"},
        {39, static_cast<uint32_t>(-0x180), "qs48(-1.5)", {Fast::kDlDisasmQMacros}},
        {53, 0x18000, "0x00018000"},
        {53, 0x18000, "qs1616(1.5)", {Fast::kDlDisasmQMacros}},
        {3, 1, "qu102(0.25)", {Fast::kDlDisasmQMacros}},
        {1, 0xDB, "G_MOVEWORD"},
        {1, 0x09, "0x09"},
        {9, 7, "7"},
        {10, 3, "G_IM_SIZ_32b"},
        {8, 5, "5"},
        {12, 1, "G_TX_MIRROR | G_TX_WRAP"},
        {12, 6, "G_TX_NOMIRROR | G_TX_CLAMP"},
        {13, 0, "G_TX_NOMASK"},
        {14, 9, "9"},
        {78, 2, "2"},
        {84, 16, "G_MDSFT_BLENDER"},
        {86, 23, "G_MDSFT_PIPELINE"},
        {86, 5, "5"},
        {33, static_cast<uint32_t>(-89), "G_CV_K2"},
        {27, 6, "1"},
        {27, 9, "0"},
        {28, 6, "CENTER"},
        {29, 11, "SHADE_ALPHA"},
        {29, 16, "0"},
        {30, 7, "0"},
        {32, 0, "LOD_FRACTION"},
        {32, 6, "PRIM_LOD_FRAC"},
        {26, 3, "G_CC_MODULATERGB"},
        {43, 1, "1"},
        {54, 1, "G_DL_NOPUSH"},
        {67, 0x2F, "G_MTX_PUSH | G_MTX_LOAD | G_MTX_PROJECTION | 0x08 | 0x20"},
        {68, 4, "G_MTX_PROJECTION"},
        {88, 12, "G_MW_FORCEMTX"},
        {90, 8, "0x0008"},
        {91, 172, "G_MWO_bLIGHT_8"},
        {91, 176, "0x00B0"},
        {61, 28, "G_MWO_MATRIX_WZ_WW_I"},
        {61, 60, "G_MWO_MATRIX_WZ_WW_F"},
        {61, 64, "0x0040"},
        {69, 16, "G_MWO_POINT_RGBA"},
        {92, 12, "G_MV_POINT"},
        {55, 7, "7"},
        {75, 3, "LIGHT_3"},
        {73, 0x80001000, "*(Lightsn *)0x80001000"},
    };
    for (const Row& row : rows) {
        // The trace names type and value because texts such as "0" and "7" occur in several rows
        // and would not tell which one failed.
        SCOPED_TRACE(testing::Message() << "type " << row.type << " value " << row.value);
        EXPECT_EQ(Print(row.type, row.value, row.options), row.text);
    }
}

// Named bits come out from the lowest up, joined by " | ", and an empty mode gives an empty string
// rather than "0".
TEST(DlDisasmPrinters, GeometryMode) {
    EXPECT_EQ(Print(60, 0), "");
    // 0x605 is 0x400 + 0x200 + 0x4 + 0x1. The two cull bits together are written as G_CULL_BOTH,
    // not as front and back.
    EXPECT_EQ(Print(60, 0x605), "G_ZBUFFER | G_SHADE | G_CULL_BOTH");
    EXPECT_EQ(Print(60, 0xBF0605), "G_ZBUFFER | G_SHADE | G_CULL_BOTH | G_FOG | G_LIGHTING | G_TEXTURE_GEN | "
                                   "G_TEXTURE_GEN_LINEAR | G_LOD | G_SHADING_SMOOTH | G_CLIPPING");
    // With only 0x200 of the cull pair set, the single name is used. The unnamed bits 0x80000000
    // and 0x2 are gathered into one hex number at the end.
    EXPECT_EQ(Print(60, 0x80000202), "G_CULL_FRONT | 0x80000002");
    // 0x400000 is the one bit of that byte left out of 0xBF0605 above; it has no name, so the hex
    // number stands alone.
    EXPECT_EQ(Print(60, 0x400000), "0x00400000");
}

TEST(DlDisasmPrinters, HighOtherModeWord) {
    // Fields the mask names are written even when zero; fields the word sets too.
    EXPECT_EQ(Print(35, 0x200000), "G_CYC_COPY");
    // Type 35 belongs to the cycle type, yet the filter bits at 0x2000 are named too because they
    // are set. The order follows the bit positions, not the type: filter at bit 12, then cycle
    // type at bit 20.
    EXPECT_EQ(Print(35, 0x200000 | 0x2000), "G_TF_BILERP | G_CYC_COPY");
    EXPECT_EQ(Print(34, 0x200), "0x00000200") << "a texture-convert value without a name";
    // 0x800000 has a name; the remaining 0x400000 and 0x1 are written together as 0x00400001, so
    // no set bit is lost from the text.
    EXPECT_EQ(Print(17, 0x800000 | 0x400001), "G_PM_1PRIMITIVE | 0x00400001") << "bits outside every field";
}

// The low word holds alpha compare in bits 0 and 1, the depth source in bit 2 and the render mode
// above them. Types 41 and 42 read the first and second cycle out of the same word: 0x00552078 is
// 0x00442078 | 0x00112078. When no name fits, the blender inputs are spelled out from two-bit
// fields that alternate between the cycles: 0x5A5A is 01 01 10 10 01 01 10 10, so both cycles get
// the inputs 1, 2, 1, 2.
TEST(DlDisasmPrinters, LowOtherModeWord) {
    struct Row {
        int type;
        uint32_t value;
        const char* text;
    } rows[] = {
        {23, 0, "G_AC_NONE"},
        {23, 3, "G_AC_DITHER"},
        {23, 2, "0x00000002"},
        {36, 0, "G_ZS_PIXEL"},
        {41, 0x00552078, "G_RM_AA_ZB_OPA_SURF"},
        {42, 0x00552078, "G_RM_AA_ZB_OPA_SURF2"},
        // The fog modes pair with any cycle-2 mode.
        {41, 0xC8112078, "G_RM_FOG_SHADE_A"},
        {42, 0xC8112078, "G_RM_AA_ZB_OPA_SURF2"},
        {41, 0x0C080000 | 0x00112078, "G_RM_PASS"},
        // No named mode: the flags and the blender formulas.
        {41, 0x5A5A4058,
         "AA_EN | Z_CMP | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | FORCE_BL | GBL_c1(G_BL_CLR_MEM, "
         "G_BL_A_SHADE, G_BL_CLR_MEM, G_BL_1)"},
        {42, 0x5A5A4058,
         "AA_EN | Z_CMP | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | FORCE_BL | GBL_c2(G_BL_CLR_MEM, "
         "G_BL_A_SHADE, G_BL_CLR_MEM, G_BL_1)"},
        {85, 0x00552078 | 7, "G_AC_DITHER | G_ZS_PRIM | G_RM_AA_ZB_OPA_SURF | G_RM_AA_ZB_OPA_SURF2"},
        {85, 0xF0F00000,
         "G_AC_NONE | G_ZS_PIXEL | GBL_c1(G_BL_CLR_FOG, G_BL_A_IN, G_BL_CLR_FOG, G_BL_1MA) | "
         "GBL_c2(G_BL_CLR_FOG, G_BL_A_IN, G_BL_CLR_FOG, G_BL_1MA)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Print(row.type, row.value), row.text);
    }
}

// The render-mode values written out in the interpreter's own tables.
TEST(DlDisasmPrinters, RenderModeTableHoldsTheKnownValues) {
    // These literals are independent of the disassembler's table, so a slip in the table's values
    // shows here. A name ending in 2 has the blender bits of its partner shifted right by two and
    // the same low half: 0x00442078 becomes 0x00112078.
    const std::pair<const char*, uint32_t> known[] = {
        {"G_RM_ZB_OPA_SURF", 0x00442230},
        {"G_RM_ZB_OPA_SURF2", 0x00112230},
        {"G_RM_AA_ZB_OPA_SURF", 0x00442078},
        {"G_RM_AA_ZB_OPA_SURF2", 0x00112078},
        {"G_RM_AA_ZB_OPA_DECAL", 0x00442D58},
        {"G_RM_AA_ZB_OPA_DECAL2", 0x00112D58},
        {"G_RM_AA_ZB_OPA_INTER", 0x00442478},
        {"G_RM_AA_ZB_OPA_INTER2", 0x00112478},
        {"G_RM_AA_ZB_TEX_EDGE", 0x00443078},
        {"G_RM_AA_ZB_TEX_EDGE2", 0x00113078},
        {"G_RM_AA_ZB_XLU_SURF", 0x004049D8},
        {"G_RM_AA_ZB_XLU_SURF2", 0x001049D8},
        {"G_RM_AA_ZB_XLU_DECAL", 0x00404DD8},
        {"G_RM_AA_ZB_XLU_DECAL2", 0x00104DD8},
        {"G_RM_AA_ZB_XLU_INTER", 0x004045D8},
        {"G_RM_AA_ZB_XLU_INTER2", 0x001045D8},
        {"G_RM_FOG_SHADE_A", 0xC8000000},
        {"G_RM_FOG_PRIM_A", 0xC4000000},
        {"G_RM_PASS", 0x0C080000},
        {"G_RM_ADD", 0x04484340},
        {"G_RM_ADD2", 0x01124340},
        {"G_RM_ZB_OPA_DECAL", 0x00442E10},
        {"G_RM_ZB_OPA_DECAL2", 0x00112E10},
        {"G_RM_ZB_XLU_SURF", 0x00404A50},
        {"G_RM_ZB_XLU_SURF2", 0x00104A50},
        {"G_RM_ZB_XLU_DECAL", 0x00404E50},
        {"G_RM_ZB_XLU_DECAL2", 0x00104E50},
        {"G_RM_OPA_SURF", 0x0C084000},
        {"G_RM_ZB_CLD_SURF", 0x00404B50},
        {"G_RM_ZB_CLD_SURF2", 0x00104B50},
        {"G_RM_NOOP", 0},
        {"G_RM_AA_ZB_XLU_LINE", 0x407858},
        {"G_RM_AA_ZB_XLU_LINE2", 0x107858},
        {"G_RM_AA_ZB_DEC_LINE", 0x407F58},
        {"G_RM_AA_ZB_DEC_LINE2", 0x107F58},
        {"G_RM_AA_ZB_TEX_INTER", 0x443478},
        {"G_RM_AA_ZB_TEX_INTER2", 0x113478},
        {"G_RM_AA_ZB_SUB_SURF", 0x442278},
        {"G_RM_AA_ZB_SUB_SURF2", 0x112278},
        {"G_RM_AA_ZB_PCL_SURF", 0x40007B},
        {"G_RM_AA_ZB_PCL_SURF2", 0x10007B},
        {"G_RM_AA_ZB_OPA_TERR", 0x402078},
        {"G_RM_AA_ZB_OPA_TERR2", 0x102078},
        {"G_RM_AA_ZB_TEX_TERR", 0x403078},
        {"G_RM_AA_ZB_TEX_TERR2", 0x103078},
        {"G_RM_AA_ZB_SUB_TERR", 0x402278},
        {"G_RM_AA_ZB_SUB_TERR2", 0x102278},
    };
    for (const auto& [name, value] : known) {
        SCOPED_TRACE(name);
        const auto* end = Fast::kDlDisasmRenderModes + Fast::kDlDisasmRenderModeCount;
        // The lookup goes by name, so that the value found can then be compared with the literal.
        const auto* it = std::find_if(Fast::kDlDisasmRenderModes, end, [&](const Fast::DlDisasmRenderMode& mode) {
            return std::strcmp(mode.name, name) == 0;
        });
        // Must be a fatal check, since the next line reads through the pointer; a missing name
        // ends the whole test, not just this turn of the loop.
        ASSERT_NE(it, end);
        EXPECT_EQ(it->value, value);
    }
}

// The front of the table alternates first-cycle and second-cycle modes, hence the step of 2. As
// used here, kDlDisasmRenderModePairs bounds entries, not pairs, and must be even for i + 1 to
// stay inside that part. The test also requires that no pair reads back under another pair's
// names.
TEST(DlDisasmPrinters, EveryRenderModePairReadsBack) {
    for (int i = 0; i < Fast::kDlDisasmRenderModePairs; i += 2) {
        const Fast::DlDisasmRenderMode& one = Fast::kDlDisasmRenderModes[i];
        const Fast::DlDisasmRenderMode& two = Fast::kDlDisasmRenderModes[i + 1];
        SCOPED_TRACE(one.name);
        const std::string text = DisasmTest::Disassemble({Gbi2::DPSetRenderMode(one.value, two.value)}).text;
        EXPECT_EQ(text, std::string("gsDPSetRenderMode(") + one.name + ", " + two.name + ")");
    }
}

TEST(DlDisasmPrinters, EveryCombineModeReadsBackAsTheFirstEqualOne) {
    using Fast::kDlDisasmCombineModes;
    for (const Fast::DlDisasmCombineMode& mode : kDlDisasmCombineModes) {
        SCOPED_TRACE(mode.name);
        const uint8_t* v = mode.inputs;
        // The expected name is that of the first entry with equal inputs, not the name of the
        // entry at hand: G_CC_MODULATERGB has the inputs of G_CC_MODULATEI and reads back as that.
        const int first = Fast::dl_disasm_find_combine_mode(v);
        // A negative result would index in front of the table on the next line, so the test stops
        // here instead.
        ASSERT_GE(first, 0);
        const char* name = kDlDisasmCombineModes[first].name;
        // The eight inputs, four for colour and four for alpha, go in twice, once per cycle, so
        // the text must show the same name twice.
        const std::string text =
            DisasmTest::Disassemble({Gbi::DPSetCombineLERP(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[0], v[1],
                                                           v[2], v[3], v[4], v[5], v[6], v[7])})
                .text;
        EXPECT_EQ(text, std::string("gsDPSetCombineMode(") + name + ", " + name + ")");
    }
    // The presets the SDK does not define, as the macro set gives them.
    const std::pair<const char*, std::array<uint8_t, 8>> underscored[] = {
        {"_G_CC_BLENDPE", {5, 3, 1, 3, 1, 7, 4, 7}},
        {"_G_CC_BLENDPEDECALA", {5, 3, 1, 3, 7, 7, 7, 1}},
        {"_G_CC_SPARSEST", {3, 1, 13, 1, 3, 1, 0, 1}},
        {"_G_CC_TWOCOLORTEX", {3, 4, 1, 4, 7, 7, 7, 4}},
    };
    for (const auto& [name, inputs] : underscored) {
        SCOPED_TRACE(name);
        const auto* it = std::find_if(std::begin(kDlDisasmCombineModes), std::end(kDlDisasmCombineModes),
                                      [&](const auto& mode) { return std::strcmp(mode.name, name) == 0; });
        ASSERT_NE(it, std::end(kDlDisasmCombineModes));
        EXPECT_EQ(std::memcmp(it->inputs, inputs.data(), 8), 0);
    }
    // Pairs the SDK defines as one another.
    for (const auto& [a, b] : {std::pair{"G_CC_MODULATEI", "G_CC_MODULATERGB"},
                               {"G_CC_MODULATEIA_PRIM", "G_CC_MODULATERGBA_PRIM"},
                               {"G_CC_MODULATEI2", "G_CC_MODULATERGB2"}}) {
        SCOPED_TRACE(b);
        // This lookup does not check for the end of the table, so both names of a pair have to be
        // present before their inputs are read.
        const auto find = [](const char* name) {
            return std::find_if(std::begin(kDlDisasmCombineModes), std::end(kDlDisasmCombineModes),
                                [&](const auto& mode) { return std::strcmp(mode.name, name) == 0; });
        };
        EXPECT_EQ(std::memcmp(find(a)->inputs, find(b)->inputs, 8), 0);
        // The order in the table decides which of two equal presets is printed, so moving an entry
        // changes the disassembled text.
        EXPECT_LT(find(a), find(b));
    }
}

} // namespace
