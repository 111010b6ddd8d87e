/*
 * Turns the packed mode words of display-list commands into flag names joined by " | ". The
 * geometry and high other-mode printers walk fixed bits and fields and show leftover bits as hex.
 * The low other-mode printer first searches the render-mode table for a name for each blender
 * cycle, then writes what those modes leave unexplained, followed by the modes themselves. The
 * mask passed to the other-mode printers marks fields to show even when they are zero. A Parts
 * object is handed to helpers by reference, so separators stay right across functions.
 */
#include "fast/GfxCommandField.h"
#include "fast/debug/DlDisasmPrinters.h"

namespace Fast {

namespace {

using GfxDecode::Field;

// Render-mode flags of the low other-mode word.
constexpr uint32_t AA_EN = 0x8;
constexpr uint32_t Z_CMP = 0x10;
constexpr uint32_t Z_UPD = 0x20;
constexpr uint32_t IM_RD = 0x40;
constexpr uint32_t CLR_ON_CVG = 0x80;
// The CVG_DST values form a two-bit field in bits 8 and 9, not separate flags: SAVE is WRAP and
// FULL together, and CLAMP is zero. Testing one with a plain & would misread SAVE.
constexpr uint32_t CVG_DST_CLAMP = 0;
constexpr uint32_t CVG_DST_WRAP = 0x100;
constexpr uint32_t CVG_DST_FULL = 0x200;
constexpr uint32_t CVG_DST_SAVE = 0x300;
// The ZMODE values are likewise one field, in bits 10 and 11, with ZMODE_DEC setting both.
constexpr uint32_t ZMODE_OPA = 0;
constexpr uint32_t ZMODE_INTER = 0x400;
constexpr uint32_t ZMODE_XLU = 0x800;
constexpr uint32_t ZMODE_DEC = 0xC00;
constexpr uint32_t CVG_X_ALPHA = 0x1000;
constexpr uint32_t ALPHA_CVG_SEL = 0x2000;
constexpr uint32_t FORCE_BL = 0x4000;
// Occupies the lowest two bits, outside the flag range 0xFFF8. The PCL modes carry it, so they
// match just those words that have both bits set.
constexpr uint32_t G_AC_DITHER = 3;

// Blender inputs: P and M colours, A and B factors.
constexpr uint32_t CLR_IN = 0, CLR_MEM = 1, CLR_BL = 2;
constexpr uint32_t A_IN = 0, A_FOG = 1, BL_0 = 3;
// The B factors reuse the numbers of the A factors with other meanings: 1 is A_FOG in the A slot
// and A_MEM in the B slot. Swapping the last and second arguments of a mode would therefore
// compile and encode something else.
constexpr uint32_t BL_1MA = 0, A_MEM = 1, BL_1 = 2;

// The blender formula of cycle 1 sits two bits above that of cycle 2.
constexpr uint32_t Blender(int cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // OPA_SURF uses p = 0, a = 3, m = 0, b = 2. For cycle 2 that gives 0x03020000, and shifted by
    // two for cycle 1 it becomes 0x0C080000.
    const int shift = cycle == 1 ? 2 : 0;
    return ((p << 28) | (a << 24) | (m << 20) | (b << 16)) << shift;
}

// Expands to two neighbouring table entries with the same flags, the cycle 1 form first and the
// form with the "2" suffix right after it. dl_disasm_print_othermode_lo relies on this when it
// tests for cycle2 == cycle1 + 1.
#define RENDER_MODE(name, flags, p, a, m, b)                                                                           \
    {(flags) | Blender(1, p, a, m, b), "G_RM_" #name}, {                                                               \
        (flags) | Blender(2, p, a, m, b), "G_RM_" #name "2"                                                            \
    }

} // namespace

// Order matters to the search in dl_disasm_print_othermode_lo. The pairs come first, and an
// earlier entry wins over a later match. The plain blender entries follow, and G_RM_NOOP2 must
// stay last because it is looked up by that position. G_RM_OPA_CI and G_RM_PASS share the value
// 0x0C080000; the second is found through the fallback search there.
constinit const DlDisasmRenderMode kDlDisasmRenderModes[kDlDisasmRenderModeCount] = {
    RENDER_MODE(OPA_SURF, CVG_DST_CLAMP | FORCE_BL | ZMODE_OPA, CLR_IN, BL_0, CLR_IN, BL_1),
    RENDER_MODE(AA_OPA_SURF, AA_EN | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN, CLR_MEM, A_MEM),
    RENDER_MODE(RA_OPA_SURF, AA_EN | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN, CLR_MEM, A_MEM),
    RENDER_MODE(ZB_OPA_SURF, Z_CMP | Z_UPD | CVG_DST_FULL | ALPHA_CVG_SEL | ZMODE_OPA, CLR_IN, A_IN, CLR_MEM, A_MEM),
    RENDER_MODE(AA_ZB_OPA_SURF, AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN,
                CLR_MEM, A_MEM),
    RENDER_MODE(RA_ZB_OPA_SURF, AA_EN | Z_CMP | Z_UPD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN,
                CLR_MEM, A_MEM),
    RENDER_MODE(XLU_SURF, IM_RD | CVG_DST_FULL | FORCE_BL | ZMODE_OPA, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_XLU_SURF, AA_EN | IM_RD | CVG_DST_WRAP | CLR_ON_CVG | FORCE_BL | ZMODE_OPA, CLR_IN, A_IN, CLR_MEM,
                BL_1MA),
    RENDER_MODE(ZB_XLU_SURF, Z_CMP | IM_RD | CVG_DST_FULL | FORCE_BL | ZMODE_XLU, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_XLU_SURF, AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | CLR_ON_CVG | FORCE_BL | ZMODE_XLU, CLR_IN, A_IN,
                CLR_MEM, BL_1MA),
    RENDER_MODE(ZB_OPA_DECAL, Z_CMP | CVG_DST_FULL | ALPHA_CVG_SEL | ZMODE_DEC, CLR_IN, A_IN, CLR_MEM, A_MEM),
    RENDER_MODE(AA_ZB_OPA_DECAL, AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | ALPHA_CVG_SEL | ZMODE_DEC, CLR_IN, A_IN,
                CLR_MEM, A_MEM),
    RENDER_MODE(RA_ZB_OPA_DECAL, AA_EN | Z_CMP | CVG_DST_WRAP | ALPHA_CVG_SEL | ZMODE_DEC, CLR_IN, A_IN, CLR_MEM,
                A_MEM),
    RENDER_MODE(ZB_XLU_DECAL, Z_CMP | IM_RD | CVG_DST_FULL | FORCE_BL | ZMODE_DEC, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_XLU_DECAL, AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | CLR_ON_CVG | FORCE_BL | ZMODE_DEC, CLR_IN, A_IN,
                CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_OPA_INTER, AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ALPHA_CVG_SEL | ZMODE_INTER, CLR_IN,
                A_IN, CLR_MEM, A_MEM),
    RENDER_MODE(RA_ZB_OPA_INTER, AA_EN | Z_CMP | Z_UPD | CVG_DST_CLAMP | ALPHA_CVG_SEL | ZMODE_INTER, CLR_IN, A_IN,
                CLR_MEM, A_MEM),
    RENDER_MODE(AA_ZB_XLU_INTER, AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | CLR_ON_CVG | FORCE_BL | ZMODE_INTER, CLR_IN,
                A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_XLU_LINE, AA_EN | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | FORCE_BL | ZMODE_OPA, CLR_IN,
                A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_XLU_LINE,
                AA_EN | Z_CMP | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | FORCE_BL | ZMODE_XLU, CLR_IN,
                A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_DEC_LINE, AA_EN | IM_RD | CVG_DST_FULL | CVG_X_ALPHA | ALPHA_CVG_SEL | FORCE_BL | ZMODE_OPA, CLR_IN,
                A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_DEC_LINE,
                AA_EN | Z_CMP | IM_RD | CVG_DST_SAVE | CVG_X_ALPHA | ALPHA_CVG_SEL | FORCE_BL | ZMODE_DEC, CLR_IN, A_IN,
                CLR_MEM, BL_1MA),
    RENDER_MODE(TEX_EDGE, CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | FORCE_BL | ZMODE_OPA, CLR_IN, BL_0, CLR_IN,
                BL_1),
    RENDER_MODE(AA_TEX_EDGE, AA_EN | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | ZMODE_OPA, CLR_IN, A_IN,
                CLR_MEM, A_MEM),
    RENDER_MODE(AA_ZB_TEX_EDGE, AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | ZMODE_OPA,
                CLR_IN, A_IN, CLR_MEM, A_MEM),
    RENDER_MODE(AA_ZB_TEX_INTER,
                AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | ZMODE_INTER, CLR_IN, A_IN,
                CLR_MEM, A_MEM),
    RENDER_MODE(AA_SUB_SURF, AA_EN | IM_RD | CVG_DST_FULL | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN, CLR_MEM, A_MEM),
    RENDER_MODE(AA_ZB_SUB_SURF, AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_FULL | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN,
                CLR_MEM, A_MEM),
    RENDER_MODE(PCL_SURF, CVG_DST_FULL | FORCE_BL | ZMODE_OPA | G_AC_DITHER, CLR_IN, BL_0, CLR_IN, BL_1),
    RENDER_MODE(AA_PCL_SURF, AA_EN | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | G_AC_DITHER, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(ZB_PCL_SURF, Z_CMP | Z_UPD | CVG_DST_FULL | ZMODE_OPA | G_AC_DITHER, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_PCL_SURF, AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | G_AC_DITHER, CLR_IN, A_IN,
                CLR_MEM, BL_1MA),
    RENDER_MODE(AA_OPA_TERR, AA_EN | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_OPA_TERR, AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN,
                CLR_MEM, BL_1MA),
    RENDER_MODE(AA_TEX_TERR, AA_EN | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | ZMODE_OPA, CLR_IN, A_IN,
                CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_TEX_TERR, AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | ZMODE_OPA,
                CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_SUB_TERR, AA_EN | IM_RD | CVG_DST_FULL | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(AA_ZB_SUB_TERR, AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_FULL | ZMODE_OPA | ALPHA_CVG_SEL, CLR_IN, A_IN,
                CLR_MEM, BL_1MA),
    RENDER_MODE(CLD_SURF, IM_RD | CVG_DST_SAVE | FORCE_BL | ZMODE_OPA, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(ZB_CLD_SURF, Z_CMP | IM_RD | CVG_DST_SAVE | FORCE_BL | ZMODE_XLU, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(ZB_OVL_SURF, Z_CMP | IM_RD | CVG_DST_SAVE | FORCE_BL | ZMODE_DEC, CLR_IN, A_IN, CLR_MEM, BL_1MA),
    RENDER_MODE(ADD, IM_RD | CVG_DST_SAVE | FORCE_BL | ZMODE_OPA, CLR_IN, A_FOG, CLR_MEM, BL_1),
    RENDER_MODE(VISCVG, IM_RD | FORCE_BL, CLR_IN, BL_0, CLR_BL, A_MEM),
    RENDER_MODE(OPA_CI, CVG_DST_CLAMP | ZMODE_OPA, CLR_IN, BL_0, CLR_IN, BL_1),
    RENDER_MODE(RA_SPRITE, AA_EN | CVG_DST_CLAMP | ZMODE_OPA | CVG_X_ALPHA | ALPHA_CVG_SEL, CLR_IN, A_IN, CLR_MEM,
                A_MEM),
    {0xC8000000, "G_RM_FOG_SHADE_A"},
    {0xC4000000, "G_RM_FOG_PRIM_A"},
    {0x0C080000, "G_RM_PASS"},
    {0, "G_RM_NOOP"},
    {0, "G_RM_NOOP2"},
};

#undef RENDER_MODE

namespace {

// Writes " | " before every part but the first.
struct Parts {
    bool any = false;
    // Called directly before output that Put cannot write, such as a formatted number or a blender
    // formula.
    void Next() {
        if (any) {
            dl_disasm_puts(" | ");
        }
        any = true;
    }
    void Put(const char* text) {
        Next();
        dl_disasm_puts(text);
    }
};

// Names bits 3 to 15. Coverage and depth are written even when zero, since zero is a named value
// for both. 0x2078 gives AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_OPA |
// ALPHA_CVG_SEL.
void RenderModeFlags(uint32_t word, Parts& parts) {
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } kFlags[] = {{AA_EN, "AA_EN"}, {Z_CMP, "Z_CMP"}, {Z_UPD, "Z_UPD"}, {IM_RD, "IM_RD"}, {CLR_ON_CVG, "CLR_ON_CVG"}};
    for (const auto& flag : kFlags) {
        if (word & flag.bit) {
            parts.Put(flag.name);
        }
    }
    static constexpr const char* kCoverage[] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
    static constexpr const char* kDepth[] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
    parts.Put(kCoverage[Field(word, 8, 9)]);
    parts.Put(kDepth[Field(word, 10, 11)]);
    if (word & CVG_X_ALPHA) {
        parts.Put("CVG_X_ALPHA");
    }
    if (word & ALPHA_CVG_SEL) {
        parts.Put("ALPHA_CVG_SEL");
    }
    if (word & FORCE_BL) {
        parts.Put("FORCE_BL");
    }
}

// Spells out one cycle's blender inputs when no table entry names them. For 0x0C080000 and cycle 1
// the fields are 0, 3, 0 and 2, printed as GBL_c1(G_BL_CLR_IN, G_BL_0, G_BL_CLR_IN, G_BL_1).
void BlenderFormula(uint32_t word, int cycle) {
    if (cycle == 2) {
        // Moves the cycle 2 fields to where cycle 1 has them, so one set of bit positions serves
        // both. The word is a copy, so the caller's value is unchanged.
        word <<= 2;
    }
    static constexpr const char* kColor[] = {"G_BL_CLR_IN", "G_BL_CLR_MEM", "G_BL_CLR_BL", "G_BL_CLR_FOG"};
    static constexpr const char* kAlphaA[] = {"G_BL_A_IN", "G_BL_A_FOG", "G_BL_A_SHADE", "G_BL_0"};
    static constexpr const char* kAlphaB[] = {"G_BL_1MA", "G_BL_A_MEM", "G_BL_1", "G_BL_0"};
    dl_disasm_printf("GBL_c%i(%s, %s, %s, %s)", cycle, kColor[Field(word, 30, 31)], kAlphaA[Field(word, 26, 27)],
                     kColor[Field(word, 22, 23)], kAlphaB[Field(word, 18, 19)]);
}

} // namespace

// Writes nothing for a mode of zero. 0x00220405 gives G_ZBUFFER | G_SHADE | G_CULL_BACK |
// G_LIGHTING | G_SHADING_SMOOTH.
void dl_disasm_print_geometry_mode(uint32_t mode) {
    Parts parts;
    auto flag = [&](uint32_t bit, const char* name) {
        if (mode & bit) {
            parts.Put(name);
        }
    };
    flag(0x1, "G_ZBUFFER");
    flag(0x4, "G_SHADE");
    // Both cull bits together have a name of their own, so this test must come before the single
    // ones.
    if ((mode & 0x600) == 0x600) {
        parts.Put("G_CULL_BOTH");
    } else {
        flag(0x200, "G_CULL_FRONT");
        flag(0x400, "G_CULL_BACK");
    }
    flag(0x10000, "G_FOG");
    flag(0x20000, "G_LIGHTING");
    flag(0x40000, "G_TEXTURE_GEN");
    flag(0x80000, "G_TEXTURE_GEN_LINEAR");
    flag(0x100000, "G_LOD");
    flag(0x200000, "G_SHADING_SMOOTH");
    flag(0x800000, "G_CLIPPING");
    // The constant is the complement of the bits named above, 0x00BF0605. Giving another bit a
    // name means clearing it in both places, or it would be printed twice.
    if (mode & 0xFF40F9FA) {
        parts.Next();
        dl_disasm_printf("0x%08X", mode & 0xFF40F9FA);
    }
}

// A field appears if the mask covers it or the word has a bit set in it. With mask 0x300000 a word
// of 0 prints G_CYC_1CYCLE; with mask 0 it prints nothing.
void dl_disasm_print_othermode_hi(uint32_t word, uint32_t mask) {
    struct Value {
        uint32_t value;
        const char* name;
    };
    static constexpr struct {
        uint32_t bits;
        // Values are kept in their position within the word, so they compare without shifting.
        // Rows with fewer names are padded with null ones, which the search skips.
        Value names[4];
    } kFields[] = {
        {0x30, {{0, "G_AD_PATTERN"}, {0x10, "G_AD_NOTPATTERN"}, {0x20, "G_AD_NOISE"}, {0x30, "G_AD_DISABLE"}}},
        {0xC0, {{0, "G_CD_MAGICSQ"}, {0x40, "G_CD_BAYER"}, {0x80, "G_CD_NOISE"}, {0xC0, "G_CD_DISABLE"}}},
        {0x100, {{0, "G_CK_NONE"}, {0x100, "G_CK_KEY"}}},
        {0xE00, {{0, "G_TC_CONV"}, {0xA00, "G_TC_FILTCONV"}, {0xC00, "G_TC_FILT"}}},
        {0x3000, {{0, "G_TF_POINT"}, {0x2000, "G_TF_BILERP"}, {0x3000, "G_TF_AVERAGE"}}},
        {0xC000, {{0, "G_TT_NONE"}, {0x8000, "G_TT_RGBA16"}, {0xC000, "G_TT_IA16"}}},
        {0x10000, {{0, "G_TL_TILE"}, {0x10000, "G_TL_LOD"}}},
        {0x60000, {{0, "G_TD_CLAMP"}, {0x20000, "G_TD_SHARPEN"}, {0x40000, "G_TD_DETAIL"}}},
        {0x80000, {{0, "G_TP_NONE"}, {0x80000, "G_TP_PERSP"}}},
        {0x300000,
         {{0, "G_CYC_1CYCLE"}, {0x100000, "G_CYC_2CYCLE"}, {0x200000, "G_CYC_COPY"}, {0x300000, "G_CYC_FILL"}}},
        {0x800000, {{0, "G_PM_NPRIMITIVE"}, {0x800000, "G_PM_1PRIMITIVE"}}},
    };
    Parts parts;
    for (const auto& field : kFields) {
        if (!((mask | word) & field.bits)) {
            continue;
        }
        const uint32_t value = word & field.bits;
        const char* name = nullptr;
        for (const Value& v : field.names) {
            if (v.name && v.value == value) {
                name = v.name;
                break;
            }
        }
        parts.Next();
        if (name) {
            dl_disasm_puts(name);
        } else {
            // Reached for values without a name, such as 0x1000 in the field 0x3000, which prints
            // as 0x00001000.
            dl_disasm_printf("0x%08X", value);
        }
    }
    // These are the bits outside the fields in the table, so a new field has to be taken out of
    // this constant too. The mask plays no part here: just bits set in the word are shown.
    if (word & 0xFF40000F) {
        parts.Next();
        dl_disasm_printf("0x%08X", word & 0xFF40000F);
    }
}

// Finds a mode per cycle, then prints alpha compare, depth source, flags and modes in that order.
// With mask 0, 0xC8112078 prints G_RM_FOG_SHADE_A | G_RM_AA_ZB_OPA_SURF2: the flags 0x2078 and
// cycle 2 bits 0x00110000 match AA_ZB_OPA_SURF2, and the cycle 1 bits 0xC8000000 are found in the
// fallback.
void dl_disasm_print_othermode_lo(uint32_t word, uint32_t mask) {
    // Each four-bit group of the upper half holds one input for both cycles: the top two bits for
    // cycle 1, the lower two for cycle 2.
    constexpr uint32_t kCycle1 = 0xCCCC0000;
    constexpr uint32_t kCycle2 = 0x33330000;
    // The render modes hold flags and one cycle's blender; an entry matches
    // when all its bits are in the word, its low three bits (alpha compare,
    // depth source) exactly.
    int cycle1 = -1;
    int cycle2 = -1;
    for (int i = 0; i < kDlDisasmRenderModePairs && (cycle1 < 0 || cycle2 < 0); i++) {
        const uint32_t v = kDlDisasmRenderModes[i].value;
        // Bits 3 to 15 and this cycle's blender bits must equal the entry's, while of the low
        // three bits just those the entry sets are tested. A pair's other half cannot match,
        // because its blender bits fall outside this mask.
        if (cycle1 < 0 && (((v & 7) | (kCycle1 | 0xFFF8)) & word) == v) {
            cycle1 = i;
        }
        if (cycle2 < 0 && (((v & 7) | (kCycle2 | 0xFFF8)) & word) == v) {
            cycle2 = i;
        }
    }
    // Also taken when both cycles matched but belong to different modes. Indexes found above stay
    // in place unless the fallback finds a replacement.
    if (cycle1 < 0 || cycle2 < 0 || cycle2 != cycle1 + 1) {
        for (int i = kDlDisasmRenderModePairs; i < kDlDisasmRenderModeCount - 1; i++) {
            const uint32_t v = kDlDisasmRenderModes[i].value;
            // Flags are left out of this comparison, since these entries hold blender bits alone.
            // G_RM_NOOP has the value 0 and so matches when the cycle 1 bits are all zero.
            if ((((v & 7) | kCycle1) & word) == v) {
                cycle1 = i;
                break;
            }
        }
        // The last entry, G_RM_NOOP2, is the one fallback for cycle 2 and matches when the word
        // has no cycle 2 bits.
        const uint32_t v = kDlDisasmRenderModes[kDlDisasmRenderModeCount - 1].value;
        if ((((v & 7) | kCycle2) & word) == v) {
            cycle2 = kDlDisasmRenderModeCount - 1;
        }
    }
    uint32_t known = 0;
    if (cycle1 >= 0) {
        known |= kDlDisasmRenderModes[cycle1].value;
    }
    if (cycle2 >= 0) {
        known |= kDlDisasmRenderModes[cycle2].value;
    }
    // Holds what the chosen modes don't account for, plus what the mask asks for. It decides
    // whether a group is printed; the values themselves are read from the word.
    const uint32_t rest = (word & ~known) | mask;

    Parts parts;
    // A PCL mode already implies G_AC_DITHER, so that isn't repeated unless the mask covers it.
    // The value 2 has no name and prints as hex.
    if (rest & 3) {
        static constexpr const char* kAlphaCompare[] = {"G_AC_NONE", "G_AC_THRESHOLD", nullptr, "G_AC_DITHER"};
        if (const char* name = kAlphaCompare[word & 3]) {
            parts.Put(name);
        } else {
            parts.Next();
            dl_disasm_printf("0x%08X", word & 3);
        }
    }
    if (rest & 4) {
        parts.Put(word & 4 ? "G_ZS_PRIM" : "G_ZS_PIXEL");
    }
    // One leftover or requested flag bit is enough to print the flags of the whole word, including
    // those a matched mode implies.
    if (rest & 0xFFF8) {
        RenderModeFlags(word, parts);
    }
    // True when the mask covers no blender bits. A cycle is then shown if the word has bits for
    // it; otherwise the mask alone decides, so a requested but empty cycle prints as G_RM_NOOP or
    // G_RM_NOOP2.
    const bool neither = !(mask & (kCycle1 | kCycle2));
    if ((mask & kCycle1) || (neither && (word & kCycle1))) {
        if (cycle1 >= 0) {
            parts.Put(kDlDisasmRenderModes[cycle1].name);
        } else {
            parts.Next();
            BlenderFormula(word, 1);
        }
    }
    if ((mask & kCycle2) || (neither && (word & kCycle2))) {
        if (cycle2 >= 0) {
            parts.Put(kDlDisasmRenderModes[cycle2].name);
        } else {
            parts.Next();
            BlenderFormula(word, 2);
        }
    }
}

} // namespace Fast
