/*
 * Turns one display-list command, given as its two words hi and lo, into a macro id and argument
 * values in out. Handlers serving several commands tell them apart by the top byte of hi. They
 * return kDlDisasmOk, or kDlDisasmInvalid where the bits could not have come from the macro; out
 * is filled in either case. Where several macros pack to the same command, the handler picks the
 * most specific one that fits and falls back to a raw form. The combiners read these records by
 * argument index, so the order of the values is a contract.
 */
#include <cstdint>
#include <span>

#include "fast/GfxCommandField.h"
#include "fast/debug/DlDisasmF3dex2.h"
#include "fast/debug/DlDisasmPrinters.h"

namespace Fast::DlF3dex2Decode {

namespace {

using namespace DlF3dex2;

using GfxDecode::Field;

// A field of `width` bits widened with its sign.
constexpr uint32_t Sext(uint32_t field, int width) {
    const uint32_t sign = 1u << (width - 1);
    return (field ^ sign) - sign;
}

constexpr int Valid(bool valid) {
    return valid ? kDlDisasmOk : kDlDisasmInvalid;
}

void Set(DlDisasmMacro* out, int id, std::initializer_list<uint32_t> values = {}) {
    dl_disasm_f3dex2_set(out, id, values);
}

// Vertex indices are stored doubled; an odd byte cannot come from a macro.
constexpr bool Odd(uint32_t word, std::initializer_list<int> bits) {
    for (int bit : bits) {
        if (word & (1u << bit)) {
            return true;
        }
    }
    return false;
}

} // namespace

int Raw(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DlF3dex2::Raw, {hi, lo});
    return kDlDisasmOk;
}

int NoOp(uint32_t, uint32_t lo, DlDisasmMacro* out) {
    if (lo == 0) {
        Set(out, DPNoOp);
    } else {
        Set(out, DPNoOpTag, {lo});
    }
    return kDlDisasmOk;
}

int Vertex(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    const uint32_t n = Field(hi, 12, 19);
    // The command stores the end of the range, v0 + n, doubled, and not v0 itself. With n = 4 and
    // an end of 6 the first vertex is 2.
    Set(out, SPVertex, {lo, n, Field(hi, 1, 7) - n});
    return kDlDisasmOk;
}

int ModifyVertex(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // The vertex is halved, but the byte in bits 16-23 is passed on as it is.
    Set(out, SPModifyVertex, {Field(hi, 0, 15) / 2, Field(hi, 16, 23), lo});
    return Valid(!Odd(hi, {0}));
}

int CullDisplayList(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, SPCullDisplayList, {Field(hi, 0, 15) / 2, Field(lo, 0, 15) / 2});
    return Valid(!Odd(hi, {0}) && !Odd(lo, {0}));
}

int BranchZ(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // The vertex is stored twice: doubled in bits 0-11 and times five in 12-23.
    const uint32_t vtx = Field(hi, 1, 11);
    Set(out, DlF3dex2::BranchZ, {vtx, lo});
    // 20480 is 5 * 4096, so dividing the low 24 bits by it recovers the vertex: for vertex 3 they
    // are 15 * 4096 + 6 = 61446, and 61446 / 20480 = 3. Both copies have to agree with the index
    // in bits 1-11.
    return Valid(!Odd(hi, {0}) && Field(hi, 0, 23) / 20480 == vtx && Field(hi, 12, 23) == 5 * vtx);
}

int Triangle1(uint32_t hi, uint32_t, DlDisasmMacro* out) {
    // The macro's flag merely rotates the vertices before they are packed, so it cannot be read
    // back. Printing 0 with the stored order packs to the same words.
    Set(out, SP1Triangle, {Field(hi, 16, 23) / 2, Field(hi, 8, 15) / 2, Field(hi, 0, 7) / 2, 0});
    return Valid(!Odd(hi, {16, 8, 0}));
}

int Triangles2(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, SP2Triangles,
        {Field(hi, 16, 23) / 2, Field(hi, 8, 15) / 2, Field(hi, 0, 7) / 2, 0, Field(lo, 16, 23) / 2,
         Field(lo, 8, 15) / 2, Field(lo, 0, 7) / 2, 0});
    return Valid(!Odd(hi, {16, 8, 0}) && !Odd(lo, {16, 8, 0}));
}

int Quadrangle(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // Two triangles sharing v0 and v2: (v0, v1, v2) and (v0, v2, v3).
    Set(out, SP1Quadrangle,
        {Field(hi, 16, 23) / 2, Field(hi, 8, 15) / 2, Field(lo, 8, 15) / 2, Field(lo, 0, 7) / 2, 0});
    // v0 and v2 are stored in both words, so a mismatch means two unrelated triangles and not a
    // quadrangle.
    return Valid(!Odd(hi, {16, 8, 0}) && !Odd(lo, {16, 8, 0}) && Field(lo, 16, 23) == Field(hi, 16, 23) &&
                 Field(hi, 0, 7) == Field(lo, 8, 15));
}

int Line3D(uint32_t hi, uint32_t, DlDisasmMacro* out) {
    const uint32_t width = Field(hi, 0, 7);
    // A width of 0 is what the macro without a width packs, so the shorter form is printed.
    if (width == 0) {
        Set(out, SPLine3D, {Field(hi, 16, 23) / 2, Field(hi, 8, 15) / 2, 0});
    } else {
        Set(out, SPLineW3D, {Field(hi, 16, 23) / 2, Field(hi, 8, 15) / 2, width, 0});
    }
    return Valid(!Odd(hi, {16, 8}));
}

int Special(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    static constexpr int kIds[] = {Special3, Special2, Special1};
    // The ids run against the command bytes: 0xD3 is Special3 and 0xD5 is Special1. Another
    // command byte would index outside the table, so this handler may serve only those three.
    Set(out, kIds[(hi >> 24) - 0xD3], {Field(hi, 0, 23), lo});
    return kDlDisasmOk;
}

int DmaIo(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // dmem / 8 sits in bits 13-22 and size - 1 in bits 0-11.
    Set(out, Field(hi, 23, 23) ? SPDmaWrite : SPDmaRead, {Field(hi, 13, 22) * 8, lo, Field(hi, 0, 11) + 1});
    return kDlDisasmOk;
}

int Texture(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // The two scales come from lo; level, tile and the on value come from hi.
    Set(out, SPTexture, {Field(lo, 16, 31), Field(lo, 0, 15), Field(hi, 11, 13), Field(hi, 8, 10), Field(hi, 1, 7)});
    return kDlDisasmOk;
}

int PopMatrix(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // The amount is in bytes and a matrix takes 64, so 128 pops two. A remainder in bits 0-5 makes
    // the command invalid, as do unexpected values in the fixed fields of hi. The 0 printed first
    // is not read from the command.
    const uint32_t count = lo / 64;
    if (count == 1) {
        Set(out, SPPopMatrix, {0});
    } else {
        Set(out, SPPopMatrixN, {0, count});
    }
    return Valid(Field(lo, 0, 5) == 0 && Field(hi, 19, 23) == 7 && Field(hi, 8, 15) == 0 && Field(hi, 0, 7) == 2);
}

int GeometryMode(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // hi holds the bits to keep, so its complement gives those cleared. Low bits of 0xFFFFFB mean
    // that mode bit 4 is cleared.
    const uint32_t cleared = Field(~hi, 0, 23);
    if (cleared == 0 && lo != 0) {
        Set(out, SPSetGeometryMode, {lo});
    } else if (cleared != 0 && lo == 0) {
        Set(out, SPClearGeometryMode, {cleared});
    } else if (cleared == 0xFFFFFF) {
        Set(out, SPLoadGeometryMode, {lo});
    } else {
        Set(out, SPGeometryMode, {cleared, lo});
    }
    return kDlDisasmOk;
}

int Matrix(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // F3DEX2 stores the push flag inverted.
    Set(out, SPMatrix, {lo, Field(hi, 0, 7) ^ 1});
    // This field holds the size as (bytes / 8) - 1, so 7 stands for the 64 bytes of a matrix.
    return Valid(Field(hi, 19, 23) == 7);
}

// Names the writes that have a macro of their own by index and offset, and leaves the rest as
// MoveWd. The ClipRatio, LightColor and ForceMatrix combiners look for those MoveWd records, so
// naming one of their indices here would stop them from matching.
int MoveWord(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    const uint32_t index = Field(hi, 16, 23);
    const uint32_t offset = Field(hi, 0, 15);
    // Segment slots are 4 bytes apart, so offset 24 is segment 6.
    if (index == 6) {
        Set(out, SPSegment, {offset / 4, lo});
        return Valid(Field(offset, 0, 1) == 0);
    }
    if (index == 2 && offset == 0) {
        // The count is stored as a byte size of 24 per light, so 48 means two lights. Zero or a
        // partial light is invalid.
        Set(out, SPNumLights, {lo / 24});
        return Valid(lo >= 24 && lo % 24 == 0);
    }
    if (index == 14 && offset == 0) {
        Set(out, SPPerspNormalize, {Field(lo, 0, 15)});
        return kDlDisasmOk;
    }
    if (index == 8 && offset == 0) {
        const int32_t fm = static_cast<int32_t>(Sext(Field(lo, 16, 31), 16));
        const int32_t fo = static_cast<int32_t>(Sext(Field(lo, 0, 15), 16));
        // Zero would divide by zero below, so it goes straight to the raw factors.
        if (fm != 0) {
            // Undoes fm = 128000 / (max - min), fo = (500 - min) * 256 / (max - min).
            const int64_t d = 128000 / fm;
            int64_t e = int64_t{fo} * d;
            // The stored fo was cut towards zero, so the magnitude is raised by 255 before
            // dividing back. With min 900 and max 1000, fm is 1280 and fo is -1024; then d = 100,
            // e = -102400 - 255, e / 256 = -400, which gives min 900 and max 1000.
            e += e > 0 ? 255 : (e < 0 ? -255 : 0);
            const int64_t min = 500 - e / 256;
            const int64_t max = d + min;
            // Positions outside 0 to 1000 are not taken as a fog range; the factors are then
            // printed as stored.
            if (min >= 0 && min <= 1000 && max >= 0 && max <= 1000) {
                Set(out, SPFogPosition, {static_cast<uint32_t>(min), static_cast<uint32_t>(max)});
                return kDlDisasmOk;
            }
        }
        Set(out, SPFogFactor, {static_cast<uint32_t>(fm), static_cast<uint32_t>(fo)});
        return kDlDisasmOk;
    }
    Set(out, MoveWd, {index, offset, lo});
    // What the offset stands for depends on the index, so its argument type is chosen here, after
    // Set has established the macro.
    out->args[1].type = index == 0 ? 61 : index == 4 ? 90 : index == 10 ? 91 : 89;
    return kDlDisasmOk;
}

int MoveMemory(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    const uint32_t size = Field(hi, 19, 23);
    const uint32_t index = Field(hi, 0, 7);
    const uint32_t offset = Field(hi, 8, 15);
    if (size == 1) { // 16 bytes
        // Offsets count 8-byte units and a slot takes three of them. Slots 0 and 1 belong to the
        // two look-at vectors, so light 1 starts at 6 and light 8 at 27; offset 12 gives 12 / 3 -
        // 1 = 3.
        if (index == 10 && offset >= 6 && offset <= 27 && offset % 3 == 0) {
            Set(out, SPLight, {lo, offset / 3 - 1});
            return kDlDisasmOk;
        }
        if (index == 10 && (offset == 0 || offset == 3)) {
            Set(out, offset == 0 ? SPLookAtX : SPLookAtY, {lo});
            return kDlDisasmOk;
        }
        if (index == 8 && offset == 0) {
            Set(out, SPViewport, {lo});
            return kDlDisasmOk;
        }
    }
    // Size and offset are printed in bytes: a size field of 7 becomes 64, the value the
    // ForceMatrix combiner tests for.
    Set(out, MoveMem, {(size + 1) * 8, index, offset * 8, lo});
    return kDlDisasmOk;
}

int LoadUcode(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // The size is stored less one, so 0x7FF is the 2048 that lets the LoadUcode combiner choose
    // its short form.
    Set(out, DlF3dex2::LoadUcode, {lo, Field(hi, 0, 15) + 1});
    return kDlDisasmOk;
}

int DisplayList(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    const uint32_t flag = Field(hi, 16, 23);
    if (flag == 0) {
        Set(out, SPDisplayList, {lo});
    } else if (flag == 1) {
        Set(out, SPBranchList, {lo});
    } else {
        // Flags other than call and branch have no named macro, so the flag itself is kept as an
        // argument.
        Set(out, DlF3dex2::DisplayList, {lo, flag});
    }
    return kDlDisasmOk;
}

int EndDisplayList(uint32_t, uint32_t, DlDisasmMacro* out) {
    Set(out, SPEndDisplayList);
    return kDlDisasmOk;
}

int SpNoOp(uint32_t, uint32_t, DlDisasmMacro* out) {
    Set(out, SPNoOp);
    return kDlDisasmOk;
}

// A half word means little alone; the combiners join it with the neighbouring command when they
// recognise the pair.
int Half1(uint32_t, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPHalf1, {lo});
    return kDlDisasmOk;
}

int Half2(uint32_t, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPHalf2, {lo});
    return kDlDisasmOk;
}

namespace {

struct FieldMacro {
    int shift;
    int length;
    int id;
};

// Both other-mode commands write a bit field of a mode word. The field is looked up by its exact
// shift and length, and one that matches no entry, such as a write covering two neighbouring
// fields, keeps its raw numbers.
int OtherMode(uint32_t hi, uint32_t lo, DlDisasmMacro* out, bool high) {
    static constexpr FieldMacro kHigh[] = {
        {4, 2, DPSetAlphaDither},    {6, 2, DPSetColorDither}, {8, 1, DPSetCombineKey},  {9, 3, DPSetTextureConvert},
        {12, 2, DPSetTextureFilter}, {14, 2, DPSetTextureLUT}, {16, 1, DPSetTextureLOD}, {17, 2, DPSetTextureDetail},
        {19, 1, DPSetTexturePersp},  {20, 2, DPSetCycleType},  {23, 1, DPPipelineMode},
    };
    static constexpr FieldMacro kLow[] = {
        {0, 2, DPSetAlphaCompare}, {2, 1, DPSetDepthSource}, {3, 29, DPSetRenderMode}};
    const int length = static_cast<int>(Field(hi, 0, 7)) + 1;
    // The command stores 32 - shift - length in place of the shift. Bytes of 10 and 1 give length
    // 2 and shift 32 - 10 - 2 = 20, which is DPSetCycleType.
    const int shift = 32 - static_cast<int>(Field(hi, 8, 15)) - length;
    for (const FieldMacro& field : high ? std::span<const FieldMacro>(kHigh) : std::span<const FieldMacro>(kLow)) {
        if (field.shift == shift && field.length == length) {
            // lo is given twice for the sake of DPSetRenderMode, which takes a value for each of
            // the two cycles.
            Set(out, field.id, {lo, lo});
            return kDlDisasmOk;
        }
    }
    const uint32_t sft = static_cast<uint32_t>(shift);
    const uint32_t len = static_cast<uint32_t>(length);
    if (dl_disasm_option(kDlDisasmExtended)) {
        Set(out, high ? SPSetOtherModeHi : SPSetOtherModeLo, {sft, len, lo});
    } else {
        // The general macro serves both mode words, so it needs the command byte as an argument,
        // and the type of the data argument must follow the word being written.
        Set(out, SPSetOtherMode, {hi >> 24, sft, len, lo});
        out->args[3].type = high ? 87 : 85;
    }
    return kDlDisasmOk;
}

} // namespace

int OtherModeLo(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    return OtherMode(hi, lo, out, false);
}

int OtherModeHi(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    return OtherMode(hi, lo, out, true);
}

int TextureRectangle(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // lo carries the tile and the upper left corner, hi the lower right one, so lo is read first.
    // Texture coordinates are not in these words; the TextureRectangle combiner takes them from
    // the two half words that follow.
    Set(out, (hi >> 24) == 0xE4 ? TexRect : TexRectFlip,
        {Field(lo, 12, 23), Field(lo, 0, 11), Field(hi, 12, 23), Field(hi, 0, 11), Field(lo, 24, 26)});
    return kDlDisasmOk;
}

int Sync(uint32_t hi, uint32_t, DlDisasmMacro* out) {
    static constexpr int kIds[] = {DPLoadSync, DPPipeSync, DPTileSync, DPFullSync};
    // The table follows the command bytes 0xE6 to 0xE9 in order, and no other byte may reach it.
    Set(out, kIds[(hi >> 24) - 0xE6]);
    return kDlDisasmOk;
}

int SetKeyGB(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPSetKeyGB,
        {Field(lo, 24, 31), Field(lo, 16, 23), Sext(Field(hi, 12, 23), 12), Field(lo, 8, 15), Field(lo, 0, 7),
         Sext(Field(hi, 0, 11), 12)});
    return kDlDisasmOk;
}

int SetKeyR(uint32_t, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPSetKeyR, {Field(lo, 8, 15), Field(lo, 0, 7), Sext(Field(lo, 16, 27), 12)});
    return kDlDisasmOk;
}

int SetConvert(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // k2 straddles the two words: its high four bits end the first.
    Set(out, DPSetConvert,
        {Sext(Field(hi, 13, 21), 9), Sext(Field(hi, 4, 12), 9), Sext((Field(hi, 0, 3) << 5) | Field(lo, 27, 31), 9),
         Sext(Field(lo, 18, 26), 9), Sext(Field(lo, 9, 17), 9), Sext(Field(lo, 0, 8), 9)});
    return kDlDisasmOk;
}

int SetScissor(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    const uint32_t mode = Field(lo, 24, 25);
    // Coordinates are in quarter pixels. If all four are whole, the two low bits are dropped and
    // 1280 prints as 320; a single fraction, as in 1282, switches all four to the form that prints
    // the raw quarters.
    const bool fraction = Field(hi, 0, 1) || Field(hi, 12, 13) || Field(lo, 0, 1) || Field(lo, 12, 13);
    if (fraction) {
        Set(out, DPSetScissorFrac, {mode, Field(hi, 12, 23), Field(hi, 0, 11), Field(lo, 12, 23), Field(lo, 0, 11)});
    } else {
        Set(out, DPSetScissor, {mode, Field(hi, 14, 23), Field(hi, 2, 11), Field(lo, 14, 23), Field(lo, 2, 11)});
    }
    return kDlDisasmOk;
}

int SetPrimDepth(uint32_t, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPSetPrimDepth, {Sext(Field(lo, 16, 31), 16), Sext(Field(lo, 0, 15), 16)});
    return kDlDisasmOk;
}

int SetOtherMode(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPSetOtherMode, {Field(hi, 0, 23), lo});
    return kDlDisasmOk;
}

int LoadTLUTCmd(uint32_t, uint32_t lo, DlDisasmMacro* out) {
    // The count stays as stored, one less than the number of entries; the LoadTLUT combiner
    // expects 15 for 16 colours and adds the one itself.
    Set(out, DPLoadTLUTCmd, {Field(lo, 24, 26), Field(lo, 14, 23)});
    return kDlDisasmOk;
}

int TileSize(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // Both commands share a layout and an argument order, which lets the TextureTileLoad combiner
    // compare the two rectangles index by index.
    Set(out, (hi >> 24) == 0xF2 ? DPSetTileSize : DPLoadTile,
        {Field(lo, 24, 26), Field(hi, 12, 23), Field(hi, 0, 11), Field(lo, 12, 23), Field(lo, 0, 11)});
    return kDlDisasmOk;
}

int LoadBlock(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPLoadBlock,
        {Field(lo, 24, 26), Field(hi, 12, 23), Field(hi, 0, 11), Field(lo, 12, 23), Field(lo, 0, 11)});
    // The SDK caps the texel count at 2047.
    return Valid(!Field(lo, 23, 23));
}

int SetTile(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPSetTile,
        {Field(hi, 21, 23), Field(hi, 19, 20), Field(hi, 9, 17), Field(hi, 0, 8), Field(lo, 24, 26), Field(lo, 20, 23),
         Field(lo, 18, 19), Field(lo, 14, 17), Field(lo, 10, 13), Field(lo, 8, 9), Field(lo, 4, 7), Field(lo, 0, 3)});
    return kDlDisasmOk;
}

int FillRectangle(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // The upper left corner is in lo and the lower right in hi; both are printed in whole pixels
    // without their two fraction bits.
    Set(out, DPFillRectangle, {Field(lo, 14, 23), Field(lo, 2, 11), Field(hi, 14, 23), Field(hi, 2, 11)});
    return kDlDisasmOk;
}

int SetFillColor(uint32_t, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPSetFillColor, {lo});
    return kDlDisasmOk;
}

int SetColor(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    const uint32_t command = hi >> 24;
    Set(out,
        command == 0xF8   ? DPSetFogColor
        : command == 0xF9 ? DPSetBlendColor
                          : DPSetEnvColor,
        {Field(lo, 24, 31), Field(lo, 16, 23), Field(lo, 8, 15), Field(lo, 0, 7)});
    return kDlDisasmOk;
}

int SetPrimColor(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPSetPrimColor,
        {Field(hi, 8, 15), Field(hi, 0, 7), Field(lo, 24, 31), Field(lo, 16, 23), Field(lo, 8, 15), Field(lo, 0, 7)});
    return kDlDisasmOk;
}

int SetCombine(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // a, b, c, d, Aa, Ab, Ac, Ad of each cycle.
    const uint32_t cycles[2][8] = {
        {Field(hi, 20, 23), Field(lo, 28, 31), Field(hi, 15, 19), Field(lo, 15, 17), Field(hi, 12, 14),
         Field(lo, 12, 14), Field(hi, 9, 11), Field(lo, 9, 11)},
        {Field(hi, 5, 8), Field(lo, 24, 27), Field(hi, 0, 4), Field(lo, 6, 8), Field(lo, 21, 23), Field(lo, 3, 5),
         Field(lo, 18, 20), Field(lo, 0, 2)},
    };
    int modes[2];
    for (int c = 0; c < 2; c++) {
        // The colour inputs past the named ones all mean zero, which the table holds as 31.
        static constexpr uint32_t kFirstZero[4] = {8, 8, 16, 7};
        uint8_t inputs[8];
        for (int i = 0; i < 8; i++) {
            const uint32_t v = cycles[c][i];
            // Folding lets different encodings of zero find the same named mode: an a input of 15
            // is past 8 and becomes 31. The four alpha inputs are passed through unchanged.
            inputs[i] = static_cast<uint8_t>(i < 4 && v >= kFirstZero[i] ? 31 : v);
        }
        modes[c] = dl_disasm_find_combine_mode(inputs);
    }
    // The short macro takes two mode names, so one unnamed cycle is enough to print all sixteen
    // inputs. Those are the stored values and not the folded ones, so the exact bits survive.
    if (modes[0] >= 0 && modes[1] >= 0) {
        Set(out, DPSetCombineMode, {static_cast<uint32_t>(modes[0]), static_cast<uint32_t>(modes[1])});
    } else {
        const uint32_t* a = cycles[0];
        const uint32_t* b = cycles[1];
        Set(out, DPSetCombineLERP,
            {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]});
    }
    return kDlDisasmOk;
}

int SetImage(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    Set(out, (hi >> 24) == 0xFD ? DPSetTextureImage : DPSetColorImage,
        {Field(hi, 21, 23), Field(hi, 19, 20), Field(hi, 0, 11) + 1, lo});
    return kDlDisasmOk;
}

int SetDepthImage(uint32_t, uint32_t lo, DlDisasmMacro* out) {
    Set(out, DPSetDepthImage, {lo});
    return kDlDisasmOk;
}

} // namespace Fast::DlF3dex2Decode
