/*
 * Turns the argument values of display-list commands into text, with a small printer for each kind
 * of value. A caller indexes the table from dl_disasm_arg_printers by type code and calls the
 * entry with one uint32_t; the printer then writes through dl_disasm_puts or dl_disasm_printf.
 * Where a value has no name, the printer falls back to a number, or to "0" for combiner inputs and
 * presets. Both lookup tables are built at compile time and never change. Colour and fixed-point
 * printers also depend on the disassembler's options, so those must be set before the run.
 */
#include "fast/debug/DlDisasmPrinters.h"

#include <array>
#include <cstdlib>

namespace Fast {

namespace {

// Scans in order, so the first of two equal keys would win. Null means "no name" and is what makes
// NamedOr take its numeric path.
const char* NameOf(uint32_t value, std::initializer_list<std::pair<uint32_t, const char*>> names) {
    for (const auto& [v, name] : names) {
        if (v == value) {
            return name;
        }
    }
    return nullptr;
}

// The format must consume exactly one 32-bit argument, since the value is the only one passed.
void NamedOr(const char* name, const char* format, uint32_t value) {
    if (name) {
        dl_disasm_puts(name);
    } else {
        dl_disasm_printf(format, value);
    }
}

void Hex32(uint32_t v) {
    dl_disasm_printf("0x%08X", v);
}
void Hex16(uint32_t v) {
    dl_disasm_printf("0x%04X", v);
}
void Hex8(uint32_t v) {
    dl_disasm_printf("0x%02X", v);
}
void SignedDecimal(uint32_t v) {
    dl_disasm_printf("%i", static_cast<int32_t>(v));
}
void UnsignedDecimal(uint32_t v) {
    dl_disasm_printf("%u", v);
}
void ColorComponent(uint32_t v) {
    dl_disasm_printf(dl_disasm_option(kDlDisasmDecimalColors) ? "%u" : "0x%02X", v);
}

// A fixed-point value: "0" for zero, the q-macro with option 3, else hex
// (negative values of signed types as "-" and the hex of the magnitude).
template <bool Signed, int HexDigits, int Scale> void Fixed(const char* macro, uint32_t raw) {
    // Widening to 64 bits keeps both readings of the raw word exact, and lets the magnitude of the
    // lowest int32_t, 0x80000000, be taken without overflow.
    const int64_t value = Signed ? static_cast<int64_t>(static_cast<int32_t>(raw)) : static_cast<int64_t>(raw);
    if (value == 0) {
        dl_disasm_puts("0");
    } else if (dl_disasm_option(kDlDisasmQMacros)) {
        const float real = static_cast<float>(value) * (1.0f / static_cast<float>(Scale));
        dl_disasm_printf("%s(%.16g)", macro, static_cast<double>(real));
    } else {
        // The digit count is a minimum width that leaves out the sign and "0x". With Qs48, raw
        // 0xFFFFFF80 is -128 and prints as "-0x0080", or as "qs48(-0.5)" with the q-macro option
        // on.
        dl_disasm_printf(value < 0 ? "-0x%0*llX" : "0x%0*llX", HexDigits,
                         static_cast<unsigned long long>(std::llabs(value)));
    }
}
// In these wrappers Scale is two to the number of fraction bits: 8 bits give 256 here, so raw 128
// prints as "qu08(0.5)" or "0x80". The wrappers also give the table plain function pointers of one
// signature.
void Qu08(uint32_t v) {
    Fixed<false, 2, 256>("qu08", v);
}
void Qu016(uint32_t v) {
    Fixed<false, 4, 65536>("qu016", v);
}
void Qs48(uint32_t v) {
    Fixed<true, 4, 256>("qs48", v);
}
void Qs510(uint32_t v) {
    Fixed<true, 4, 1024>("qs510", v);
}
void Qu102(uint32_t v) {
    Fixed<false, 4, 4>("qu102", v);
}
void Qs105(uint32_t v) {
    Fixed<true, 4, 32>("qs105", v);
}
void Qs1616(uint32_t v) {
    Fixed<true, 8, 65536>("qs1616", v);
}

void CommandName(uint32_t v) {
    NamedOr(dl_disasm_command_name(v), "0x%02X", v);
}
void ImageFormat(uint32_t v) {
    NamedOr(
        NameOf(v,
               {{0, "G_IM_FMT_RGBA"}, {1, "G_IM_FMT_YUV"}, {2, "G_IM_FMT_CI"}, {3, "G_IM_FMT_IA"}, {4, "G_IM_FMT_I"}}),
        "%i", v);
}
void TexelSize(uint32_t v) {
    NamedOr(NameOf(v, {{0, "G_IM_SIZ_4b"}, {1, "G_IM_SIZ_8b"}, {2, "G_IM_SIZ_16b"}, {3, "G_IM_SIZ_32b"}}), "%i", v);
}
void Tile(uint32_t v) {
    NamedOr(NameOf(v, {{0, "G_TX_RENDERTILE"}, {7, "G_TX_LOADTILE"}}), "%i", v);
}
// Both bits are independent and each prints a name even when clear, so 0 gives "G_TX_NOMIRROR |
// G_TX_WRAP" and 3 gives "G_TX_MIRROR | G_TX_CLAMP". Higher bits are ignored.
void ClampMirror(uint32_t v) {
    dl_disasm_puts(v & 1 ? "G_TX_MIRROR" : "G_TX_NOMIRROR");
    dl_disasm_puts(v & 2 ? " | G_TX_CLAMP" : " | G_TX_WRAP");
}
void Mask(uint32_t v) {
    NamedOr(v == 0 ? "G_TX_NOMASK" : nullptr, "%i", v);
}
void Shift(uint32_t v) {
    NamedOr(v == 0 ? "G_TX_NOLOD" : nullptr, "%i", v);
}
void OnOff(uint32_t v) {
    NamedOr(NameOf(v, {{0, "G_OFF"}, {1, "G_ON"}}), "%i", v);
}
void LowShift(uint32_t v) {
    NamedOr(
        NameOf(
            v,
            {{0, "G_MDSFT_ALPHACOMPARE"}, {2, "G_MDSFT_ZSRCSEL"}, {3, "G_MDSFT_RENDERMODE"}, {16, "G_MDSFT_BLENDER"}}),
        "%i", v);
}
// Each key is the lowest bit of a field in the high other-mode word, and matches the start of a
// mask given to OtherModeHi in MakePrinters: 12 goes with 0x3000, for example.
void HighShift(uint32_t v) {
    NamedOr(NameOf(v, {{4, "G_MDSFT_ALPHADITHER"},
                       {6, "G_MDSFT_RGBDITHER"},
                       {8, "G_MDSFT_COMBKEY"},
                       {9, "G_MDSFT_TEXTCONV"},
                       {12, "G_MDSFT_TEXTFILT"},
                       {14, "G_MDSFT_TEXTLUT"},
                       {16, "G_MDSFT_TEXTLOD"},
                       {17, "G_MDSFT_TEXTDETAIL"},
                       {19, "G_MDSFT_TEXTPERSP"},
                       {20, "G_MDSFT_CYCLETYPE"},
                       {23, "G_MDSFT_PIPELINE"}}),
            "%i", v);
}
// A table entry receives only the value, so the mask that selects the fields is fixed as a
// template argument. Each mask yields a separate function whose address can go in the table.
template <uint32_t FieldMask> void OtherModeLo(uint32_t v) {
    dl_disasm_print_othermode_lo(v, FieldMask);
}
template <uint32_t FieldMask> void OtherModeHi(uint32_t v) {
    dl_disasm_print_othermode_hi(v, FieldMask);
}
// The negative keys are sign-extended to 32 bits, so the value must arrive in that form to match.
// A raw 9-bit field holding -43 would be 469 and print as that number.
void ConvertCoefficient(uint32_t v) {
    NamedOr(NameOf(v, {{175, "G_CV_K0"},
                       {static_cast<uint32_t>(-43), "G_CV_K1"},
                       {static_cast<uint32_t>(-89), "G_CV_K2"},
                       {222, "G_CV_K3"},
                       {114, "G_CV_K4"},
                       {42, "G_CV_K5"}}),
            "%i", v);
}

// Colour and alpha combiner inputs; a code without a name reads as zero.
constexpr const char* kInputs0To5[] = {"COMBINED", "TEXEL0", "TEXEL1", "PRIMITIVE", "SHADE", "ENVIRONMENT"};
// Codes 0 to 5 are shared by the input slots, while `above5` names the codes from 6 up for one
// slot. The order of that list is therefore the encoding: for ColorC, 6 is "SCALE", 15 is "K5" and
// 16 onwards is "0".
void Input(uint32_t v, std::initializer_list<const char*> above5) {
    if (v < 6) {
        // This test comes first so that v - 6 below cannot wrap around.
        dl_disasm_puts(kInputs0To5[v]);
    } else if (v - 6 < above5.size()) {
        dl_disasm_puts(above5.begin()[v - 6]);
    } else {
        dl_disasm_puts("0");
    }
}
void ColorA(uint32_t v) {
    Input(v, {"1", "NOISE"});
}
void ColorB(uint32_t v) {
    Input(v, {"CENTER", "K4"});
}
void ColorC(uint32_t v) {
    Input(v, {"SCALE", "COMBINED_ALPHA", "TEXEL0_ALPHA", "TEXEL1_ALPHA", "PRIMITIVE_ALPHA", "SHADE_ALPHA", "ENV_ALPHA",
              "LOD_FRACTION", "PRIM_LOD_FRAC", "K5"});
}
void ColorDOrAlpha(uint32_t v) {
    Input(v, {"1"});
}
// Code 0 means "LOD_FRACTION" in this slot instead of the shared "COMBINED", so it has to be
// caught before Input. Codes 1 to 5 keep their shared names, 6 is "PRIM_LOD_FRAC" and 7 is "0".
void AlphaC(uint32_t v) {
    if (v == 0) {
        dl_disasm_puts("LOD_FRACTION");
    } else {
        Input(v, {"PRIM_LOD_FRAC"});
    }
}
// The unsigned comparison also sends a -1 converted to uint32_t to "0", so it never indexes the
// table.
void CombinePreset(uint32_t v) {
    dl_disasm_printf("%s", v < kDlDisasmCombineModeCount ? kDlDisasmCombineModes[v].name : "0");
}
void ScissorMode(uint32_t v) {
    NamedOr(NameOf(v, {{0, "G_SC_NON_INTERLACE"}, {2, "G_SC_EVEN_INTERLACE"}, {3, "G_SC_ODD_INTERLACE"}}), "%i", v);
}
void DlFlag(uint32_t v) {
    NamedOr(NameOf(v, {{0, "G_DL_PUSH"}, {1, "G_DL_NOPUSH"}}), "%i", v);
}
void MatrixParams(uint32_t v) {
    dl_disasm_puts(v & 1 ? "G_MTX_PUSH" : "G_MTX_NOPUSH");
    dl_disasm_puts(v & 2 ? " | G_MTX_LOAD" : " | G_MTX_MUL");
    dl_disasm_puts(v & 4 ? " | G_MTX_PROJECTION" : " | G_MTX_MODELVIEW");
    // Bits 3 to 7 have no name here and are shown one by one in hex, so that a stray flag stays
    // visible: 0x0B ends in " | 0x08". Bits above 0x80 are not shown.
    for (uint32_t bit = 8; bit <= 0x80; bit <<= 1) {
        if (v & bit) {
            dl_disasm_printf(" | 0x%02x", bit);
        }
    }
}
void MatrixStack(uint32_t v) {
    NamedOr(NameOf(v, {{0, "G_MTX_MODELVIEW"}, {4, "G_MTX_PROJECTION"}}), "%i", v);
}
void MoveWordIndex(uint32_t v) {
    NamedOr(NameOf(v, {{0, "G_MW_MATRIX"},
                       {2, "G_MW_NUMLIGHT"},
                       {4, "G_MW_CLIP"},
                       {6, "G_MW_SEGMENT"},
                       {8, "G_MW_FOG"},
                       {10, "G_MW_LIGHTCOL"},
                       {12, "G_MW_FORCEMTX"},
                       {14, "G_MW_PERSPNORM"}}),
            "%i", v);
}
void ClipOffset(uint32_t v) {
    NamedOr(NameOf(v, {{4, "G_MWO_CLIP_RNX"}, {12, "G_MWO_CLIP_RNY"}, {20, "G_MWO_CLIP_RPX"}, {28, "G_MWO_CLIP_RPY"}}),
            "0x%04X", v);
}
void LightColorOffset(uint32_t v) {
    // Light n (1 to 8) has its two colour words at 24 (n - 1) and 4 beyond.
    if (v % 24 <= 4 && v % 4 == 0 && v / 24 < 8) {
        // Offset 28 leaves remainder 4 and quotient 1, giving "G_MWO_bLIGHT_2". Offset 8 is
        // neither word of a light and prints as "0x0008".
        dl_disasm_printf("G_MWO_%cLIGHT_%u", v % 24 == 0 ? 'a' : 'b', v / 24 + 1);
    } else {
        dl_disasm_printf("0x%04X", v);
    }
}
void MatrixWordOffset(uint32_t v) {
    static constexpr const char* kPairs[] = {"XX_XY", "XZ_XW", "YX_YY", "YZ_YW", "ZX_ZY", "ZZ_ZW", "WX_WY", "WZ_WW"};
    // The 64 bytes are two halves of eight words, first 'I', then 'F', with the same pair names in
    // both. Offset 36 is word 9, which wraps to pair 1 and prints "G_MWO_MATRIX_XZ_XW_F".
    if (v % 4 == 0 && v < 64) {
        dl_disasm_printf("G_MWO_MATRIX_%s_%c", kPairs[(v / 4) % 8], v < 32 ? 'I' : 'F');
    } else {
        dl_disasm_printf("0x%04X", v);
    }
}
void VertexWordOffset(uint32_t v) {
    NamedOr(NameOf(v, {{16, "G_MWO_POINT_RGBA"},
                       {20, "G_MWO_POINT_ST"},
                       {24, "G_MWO_POINT_XYSCREEN"},
                       {28, "G_MWO_POINT_ZSCREEN"}}),
            "0x%04X", v);
}
void MoveMemIndex(uint32_t v) {
    NamedOr(NameOf(v, {{2, "G_MV_MMTX"},
                       {6, "G_MV_PMTX"},
                       {8, "G_MV_VIEWPORT"},
                       {10, "G_MV_LIGHT"},
                       {12, "G_MV_POINT"},
                       {14, "G_MV_MATRIX"}}),
            "%i", v);
}
void ClipRatio(uint32_t v) {
    if (v >= 1 && v <= 6) {
        dl_disasm_printf("FRUSTRATIO_%u", v);
    } else {
        dl_disasm_printf("%u", v);
    }
}
void LightNumber(uint32_t v) {
    dl_disasm_printf("LIGHT_%i", static_cast<int32_t>(v));
}
void LightsAddress(uint32_t v) {
    dl_disasm_printf("*(Lightsn *)0x%08X", v);
}

// The index is the type code, so these numbers must agree with the codes used by whoever reads the
// table. As the table is a compile-time constant, an index past kDlDisasmArgTypes fails to
// compile.
constexpr std::array<DlDisasmArgPrinter, kDlDisasmArgTypes> MakePrinters() {
    // Entries start as null pointers. The assignments below fill every code from 0 to 95; a code
    // added later without a printer would stay null.
    std::array<DlDisasmArgPrinter, kDlDisasmArgTypes> p{};
    for (int type : {0, 5, 6, 16, 19, 21, 22, 52, 59, 63, 64, 66, 72, 76, 81, 82, 83}) {
        p[type] = Hex32;
    }
    for (int type : {7, 65, 89, 93, 94}) {
        p[type] = Hex16;
    }
    p[71] = Hex8;
    for (int type : {4, 11, 40, 49, 50, 51, 56, 57, 58, 62, 74, 95}) {
        p[type] = SignedDecimal;
    }
    p[2] = p[15] = UnsignedDecimal;
    p[18] = p[38] = ColorComponent;
    p[20] = Qu08;
    p[70] = p[77] = Qu016;
    p[39] = Qs48;
    p[80] = Qs510;
    p[3] = Qu102;
    p[79] = Qs105;
    p[53] = Qs1616;
    p[1] = CommandName;
    p[9] = ImageFormat;
    p[10] = TexelSize;
    p[8] = Tile;
    p[12] = ClampMirror;
    p[13] = Mask;
    p[14] = Shift;
    p[78] = OnOff;
    p[60] = dl_disasm_print_geometry_mode;
    p[84] = LowShift;
    p[86] = HighShift;
    p[23] = OtherModeLo<0x3>;
    p[36] = OtherModeLo<0x4>;
    p[41] = OtherModeLo<0xCCCC0000>;
    p[42] = OtherModeLo<0x33330000>;
    // This mask is the union of the four low-word masks above it, so this type prints the whole
    // set of fields at once.
    p[85] = OtherModeLo<0xFFFF0007>;
    p[24] = OtherModeHi<0x30>;
    p[25] = OtherModeHi<0xC0>;
    p[37] = OtherModeHi<0x100>;
    p[34] = OtherModeHi<0xE00>;
    p[45] = OtherModeHi<0x3000>;
    p[47] = OtherModeHi<0xC000>;
    p[46] = OtherModeHi<0x10000>;
    p[44] = OtherModeHi<0x60000>;
    p[48] = OtherModeHi<0x80000>;
    p[35] = OtherModeHi<0x300000>;
    p[17] = OtherModeHi<0x800000>;
    // Likewise the union of the eleven high-word masks above, from 0x30 to 0x800000.
    p[87] = OtherModeHi<0xBFFFF0>;
    p[33] = ConvertCoefficient;
    p[27] = ColorA;
    p[28] = ColorB;
    p[29] = ColorC;
    p[30] = p[31] = ColorDOrAlpha;
    p[32] = AlphaC;
    p[26] = CombinePreset;
    p[43] = ScissorMode;
    p[54] = DlFlag;
    p[67] = MatrixParams;
    p[68] = MatrixStack;
    p[88] = MoveWordIndex;
    p[90] = ClipOffset;
    p[91] = LightColorOffset;
    p[61] = MatrixWordOffset;
    p[69] = VertexWordOffset;
    p[92] = MoveMemIndex;
    p[55] = ClipRatio;
    p[75] = LightNumber;
    p[73] = LightsAddress;
    return p;
}

constexpr auto kPrinters = MakePrinters();

// Names fill two ranges, 0x00 to 0x08 and 0xD3 to 0xFF. The entries between them stay null, and
// CommandName prints those numbers in hex.
constexpr std::array<const char*, 256> MakeCommandNames() {
    std::array<const char*, 256> n{};
    const char* low[] = {"G_NOOP", "G_VTX",  "G_MODIFYVTX", "G_CULLDL", "G_BRANCH_Z",
                         "G_TRI1", "G_TRI2", "G_QUAD",      "G_LINE3D"};
    for (int i = 0; i < 9; i++) {
        n[i] = low[i];
    }
    const char* high[] = {
        "G_SPECIAL_3",    "G_SPECIAL_2",   "G_SPECIAL_1",     "G_DMA_IO",         "G_TEXTURE",         "G_POPMTX",
        "G_GEOMETRYMODE", "G_MTX",         "G_MOVEWORD",      "G_MOVEMEM",        "G_LOAD_UCODE",      "G_DL",
        "G_ENDDL",        "G_SPNOOP",      "G_RDPHALF_1",     "G_SETOTHERMODE_L", "G_SETOTHERMODE_H",  "G_TEXRECT",
        "G_TEXRECTFLIP",  "G_RDPLOADSYNC", "G_RDPPIPESYNC",   "G_RDPTILESYNC",    "G_RDPFULLSYNC",     "G_SETKEYGB",
        "G_SETKEYR",      "G_SETCONVERT",  "G_SETSCISSOR",    "G_SETPRIMDEPTH",   "G_RDPSETOTHERMODE", "G_LOADTLUT",
        "G_RDPHALF_2",    "G_SETTILESIZE", "G_LOADBLOCK",     "G_LOADTILE",       "G_SETTILE",         "G_FILLRECT",
        "G_SETFILLCOLOR", "G_SETFOGCOLOR", "G_SETBLENDCOLOR", "G_SETPRIMCOLOR",   "G_SETENVCOLOR",     "G_SETCOMBINE",
        "G_SETTIMG",      "G_SETZIMG",     "G_SETCIMG"};
    for (int i = 0; i < 45; i++) {
        // The position in `high` sets the command number, so inserting or dropping a name shifts
        // all that follow. "G_DL" is entry 11 and lands on 0xDE; the last, entry 44, lands on
        // 0xFF.
        n[0xD3 + i] = high[i];
    }
    return n;
}

constexpr auto kCommandNames = MakeCommandNames();

} // namespace

// The pointer stays valid for the whole program, but carries no length: the caller must keep the
// type code below kDlDisasmArgTypes.
const DlDisasmArgPrinter* dl_disasm_arg_printers() {
    return kPrinters.data();
}

const char* dl_disasm_command_name(uint32_t command) {
    // The range check covers numbers too large for the table; unnamed numbers below 256 give null
    // as well, so callers need just one test.
    return command < 256 ? kCommandNames[command] : nullptr;
}

} // namespace Fast
