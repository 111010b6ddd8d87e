/*
 * Folds a run of decoded display-list records back into the one macro that would have emitted
 * them. dl_disasm_combine_f3dex2 looks up the candidates for the command of window[0] and tries
 * them in ascending id order until one accepts. A combiner compares the records and their
 * arguments with what its macro would have packed, then rewrites window[0] with the new id and
 * arguments. A rejecting combiner returns before it writes, so the next candidate sees the same
 * window. The argument indices used here are the orders in which the decoders fill their records,
 * so the two must change together.
 */
#include <algorithm>

#include "fast/GfxCommandField.h"
#include "fast/debug/DlDisasmF3dex2.h"

namespace Fast {

namespace DlF3dex2Combine {

namespace {

using namespace DlF3dex2;
using GfxDecode::Field;

// Means that the window does not fit this macro. The dispatcher then moves on to the next
// candidate, and returns the same value when none fits.
constexpr int kReject = -1;

// A record of the window: its macro and its argument values by index.
struct Rec {
    const DlDisasmMacro& m;
    bool Is(int id) const { return m.id == id; }
    uint32_t operator[](int i) const { return m.args[i].value; }
};

// The six clamp, mask and shift arguments of a DPSetTile (cmt, maskt,
// shiftt, cms, masks, shifts), in the order the texture loads print them
// (cms, cmt, masks, maskt, shifts, shiftt).
struct Wrap {
    uint32_t cms, cmt, masks, maskt, shifts, shiftt;
    // Picks by DPSetTile argument index, where the t axis comes before the s axis; the swap to s
    // first happens here and nowhere else.
    static Wrap Of(Rec setTile) { return {setTile[9], setTile[6], setTile[10], setTile[7], setTile[11], setTile[8]}; }
    bool operator==(const Wrap&) const = default;
};

// The properties that tell the texture-load variants apart.
struct LoadVariant {
    bool tmem;
    bool rtile;
    bool yuv;
    bool fourBit;
    bool zeroDxt;
};

// Relies on the block-load ids being consecutive, in three groups of six. An id 8 past the first
// gives group 1 and kind 2: tmem is named, rtile is not, the texture is 4-bit and dxt must be 0.
// Inserting or reordering ids breaks this arithmetic.
LoadVariant BlockVariant(int id) {
    const int group = (id - FirstTextureBlockLoad) / 6; // MultiBlock, _LoadTextureBlock, LoadTextureBlock
    const int kind = (id - FirstTextureBlockLoad) % 6;  // YuvS, Yuv, _4bS, _4b, S, plain
    return {group < 2, group == 0, kind < 2, kind == 2 || kind == 3, kind % 2 == 0};
}

// Same scheme as BlockVariant with three kinds per group; a tile load has no dxt, so zeroDxt stays
// false.
LoadVariant TileVariant(int id) {
    const int group = (id - FirstTextureTileLoad) / 3; // MultiTile, _LoadTextureTile, LoadTextureTile
    const int kind = (id - FirstTextureTileLoad) % 3;  // Yuv, _4b, plain
    return {group < 2, group == 0, kind == 0, kind == 1, false};
}

// The render tile is not 0 exactly for the variants naming it; tmem is not 0
// exactly for those naming it, though a variant naming both accepts 0.
bool TilesFit(const LoadVariant& v, uint32_t rtile, uint32_t tmem) {
    if ((rtile != 0) != v.rtile) {
        return false;
    }
    return v.rtile || (tmem != 0) == v.tmem;
}

// Writes a texture load's arguments into window[0] in its macro's order.
void SetLoad(DlDisasmMacro* window, int id, const LoadVariant& v, uint32_t timg, uint32_t tmem, uint32_t rtile,
             uint32_t fmt, uint32_t siz, uint32_t width, uint32_t height, const uint32_t* tileRect, uint32_t pal,
             const Wrap& w) {
    // The longest list is 18 values: timg, tmem, rtile, fmt, siz, width, height, four rectangle
    // edges, pal and six wrap values. kDlDisasmMaxArgs has to be at least that.
    uint32_t values[kDlDisasmMaxArgs];
    int n = 0;
    values[n++] = timg;
    if (v.tmem) {
        values[n++] = tmem;
    }
    if (v.rtile) {
        values[n++] = rtile;
    }
    values[n++] = fmt;
    // The 4-bit macros imply their size, so it is not an argument of theirs.
    if (!v.fourBit) {
        values[n++] = siz;
    }
    values[n++] = width;
    values[n++] = height;
    if (tileRect) {
        std::copy(tileRect, tileRect + 4, values + n);
        n += 4;
    }
    for (uint32_t value : {pal, w.cms, w.cmt, w.masks, w.maskt, w.shifts, w.shiftt}) {
        values[n++] = value;
    }
    // The number of values depends on the variant at run time, which an initializer list cannot
    // express, so the id is set with an empty list and the values follow by index.
    dl_disasm_f3dex2_set(window, id, {});
    for (int i = 0; i < n; i++) {
        window->args[i].value = values[i];
    }
}

} // namespace

// Matches image, tile sync, load tile, load sync, TLUT load and pipe sync. The last form puts no
// limit on tmem or count, so it would also accept what the pal16 and pal256 forms describe; which
// one wins depends on the order of the ids.
int LoadTLUT(int id, DlDisasmMacro* window, int) {
    const Rec image{window[0]}, tileSync{window[1]}, tile{window[2]}, loadSync{window[3]}, load{window[4]},
        pipeSync{window[5]};
    if (!image.Is(DPSetTextureImage) || image[0] != 0 || image[1] != 2 || image[2] != 1 || !tileSync.Is(DPTileSync) ||
        !tile.Is(DPSetTile) || !loadSync.Is(DPLoadSync) || !load.Is(DPLoadTLUTCmd) || !pipeSync.Is(DPPipeSync) ||
        load[0] != 7) {
        return kReject;
    }
    // The load tile: G_IM_FMT_RGBA, G_IM_SIZ_4b, line 0, tile 7, everything else 0.
    for (int i = 0; i < 12; i++) {
        if (i != 3 && tile[i] != (i == 4 ? 7u : 0u)) {
            return kReject;
        }
    }
    const uint32_t tmem = tile[3];
    const uint32_t count = load[1];
    const uint32_t dram = image[3];
    // Palettes of 16 entries start at tmem 256 and lie 16 apart, so tmem 288 with a count field of
    // 15 is palette 2.
    if (id == DPLoadTLUT_pal16) {
        if (tmem < 256 || tmem % 16 != 0 || count != 15) {
            return kReject;
        }
        dl_disasm_f3dex2_set(window, id, {(tmem - 256) / 16, dram});
    } else if (id == DPLoadTLUT_pal256) {
        if (tmem != 256 || count != 255) {
            return kReject;
        }
        dl_disasm_f3dex2_set(window, id, {dram});
    } else {
        // The packet holds the entry count less one, hence the addition.
        dl_disasm_f3dex2_set(window, id, {count + 1, tmem, dram});
    }
    return kDlDisasmOk;
}

int TextureBlockLoad(int id, DlDisasmMacro* window, int) {
    const LoadVariant v = BlockVariant(id);
    const Rec image{window[0]}, loadTile{window[1]}, loadSync{window[2]}, block{window[3]}, pipeSync{window[4]},
        tile{window[5]}, size{window[6]};
    if (!image.Is(DPSetTextureImage) || !loadTile.Is(DPSetTile) || !loadSync.Is(DPLoadSync) || !block.Is(DPLoadBlock) ||
        !pipeSync.Is(DPPipeSync) || !tile.Is(DPSetTile) || !size.Is(DPSetTileSize)) {
        return kReject;
    }
    const uint32_t fmt = image[0], loadSiz = image[1], timg = image[3];
    const uint32_t siz = tile[1], line = tile[2], tmem = tile[3], rtile = tile[4], pal = tile[5];
    const Wrap wrap = Wrap::Of(loadTile);
    if (image[2] != 1 || loadTile[0] != fmt || loadTile[1] != loadSiz || loadTile[2] != 0 || loadTile[3] != tmem ||
        loadTile[4] != 7 || loadTile[5] != 0 || block[0] != 7 || block[1] != 0 || block[2] != 0 || tile[0] != fmt ||
        Wrap::Of(tile) != wrap || size[0] != rtile || size[1] != 0 || size[2] != 0 || size[3] % 4 != 0 ||
        size[4] % 4 != 0) {
        return kReject;
    }
    // The variants without yuv or fourBit do not exclude those textures here. A 4-bit load also
    // passes the plain variant's tests, so the 4-bit ids must stay below the plain ones to be
    // tried first.
    if ((v.yuv && fmt != 1) || (v.fourBit && siz != 0) || !TilesFit(v, rtile, tmem)) {
        return kReject;
    }
    // The load moves 16-bit texels for sizes below 16 bits.
    if (loadSiz != (siz <= 1 ? 2 : siz)) {
        return kReject;
    }
    // The far corner is inclusive and in quarter texels: 124 / 4 + 1 is 32 texels.
    const int64_t width = size[3] / 4 + 1;
    const int64_t height = size[4] / 4 + 1;
    const int64_t bits = int64_t{4} << siz;
    const int64_t words = ((width * height + 1) * bits - 1) / (int64_t{4} << std::max<uint32_t>(siz, 2));
    // A load holds at most 2048 texels, stored as 2047. A larger texture still matches with the
    // capped value, because its dimensions come from the tile size and not from this count.
    const int64_t lrs = words > 2048 ? 2047 : words - 1;
    // dxt is 2048 divided by the 64-bit words in a row, rounded up. A row of 32 16-bit texels is
    // 512 bits or 8 words, giving (8 + 2047) / 8 = 256. Rows of one word or less give 2048, which
    // also keeps the divisor from being 0.
    const int64_t dxt = v.zeroDxt ? 0 : width * bits > 64 ? (width * bits / 64 + 2047) / (width * bits / 64) : 2048;
    // 32-bit texels count as 16 bits per line, because tmem splits them between its two halves. A
    // line is in 64-bit words rounded up: 32 texels of 16 bits give (512 + 63) / 64 = 8, while the
    // YUV rule gives (32 + 7) / 8 = 4.
    const int64_t lineBits = siz < 2 ? bits : 16;
    const int64_t expectedLine = v.yuv ? (width + 7) / 8 : (width * lineBits + 63) / 64;
    if (block[3] != lrs || block[4] != dxt || line != expectedLine) {
        return kReject;
    }
    SetLoad(window, id, v, timg, tmem, rtile, fmt, siz, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
            nullptr, pal, wrap);
    return kDlDisasmOk;
}

// Follows TextureBlockLoad, but the source is a rectangle of a larger image. The load tile
// therefore carries the real line, and the load and tile-size rectangles must agree.
int TextureTileLoad(int id, DlDisasmMacro* window, int) {
    const LoadVariant v = TileVariant(id);
    const Rec image{window[0]}, loadTile{window[1]}, loadSync{window[2]}, load{window[3]}, pipeSync{window[4]},
        tile{window[5]}, size{window[6]};
    if (!image.Is(DPSetTextureImage) || !loadTile.Is(DPSetTile) || !loadSync.Is(DPLoadSync) || !load.Is(DPLoadTile) ||
        !pipeSync.Is(DPPipeSync) || !tile.Is(DPSetTile) || !size.Is(DPSetTileSize)) {
        return kReject;
    }
    const uint32_t fmt = image[0], loadSiz = image[1], timg = image[3];
    const uint32_t siz = tile[1], line = tile[2], tmem = tile[3], rtile = tile[4], pal = tile[5];
    const uint32_t uls = size[1], ult = size[2], lrs = size[3], lrt = size[4];
    const Wrap wrap = Wrap::Of(loadTile);
    if (loadTile[0] != fmt || loadTile[1] != loadSiz || loadTile[2] != line || loadTile[3] != tmem ||
        loadTile[4] != 7 || loadTile[5] != 0 || tile[0] != fmt || Wrap::Of(tile) != wrap || size[0] != rtile ||
        uls % 4 != 0 || ult % 4 != 0 || lrs % 4 != 0 || lrt % 4 != 0) {
        return kReject;
    }
    // 4-bit textures load as 8-bit texels of half the width.
    const uint32_t halve = v.fourBit ? 1 : 0;
    // Halving a whole-texel coordinate can leave half a texel, so the s edges need only be even:
    // texel 5 is 20 in quarter texels and loads as 10. The t edges are not halved and stay
    // multiples of 4.
    if (load[0] != 7 || load[1] % 2 != 0 || load[3] % 2 != 0 || load[2] % 4 != 0 || load[4] % 4 != 0 ||
        load[1] != uls >> halve || load[3] != lrs >> halve || load[2] != ult || load[4] != lrt) {
        return kReject;
    }
    if ((v.yuv && fmt != 1) || !TilesFit(v, rtile, tmem)) {
        return kReject;
    }
    if (v.fourBit ? (loadSiz != 1 || siz != 0) : siz != loadSiz) {
        return kReject;
    }
    // extent is the width less one, computed signed so that a rectangle with its edges reversed
    // does not wrap round. For texels 0 to 31 the 4-bit line is (32 / 2 + 7) / 8 = 2, and the
    // 16-bit one is (32 * 16 + 63) / 64 = 8.
    const int64_t extent = int64_t{lrs / 4} - int64_t{uls / 4};
    const int64_t lineBits = siz > 1 ? 16 : int64_t{4} << siz;
    const int64_t expectedLine = v.yuv       ? (extent + 8) / 8
                                 : v.fourBit ? ((extent + 1) / 2 + 7) / 8
                                             : ((extent + 1) * lineBits + 63) / 64;
    if (line != expectedLine) {
        return kReject;
    }
    const uint32_t rect[4] = {uls / 4, ult / 4, lrs / 4, lrt / 4};
    // The packets do not carry the texture's height.
    SetLoad(window, id, v, timg, tmem, rtile, fmt, siz, image[2] << halve, 0, rect, pal, wrap);
    return kDlDisasmOk;
}

int BranchLessZraw(int id, DlDisasmMacro* window, int) {
    const Rec half{window[0]}, branch{window[1]};
    if (!half.Is(DPHalf1) || !branch.Is(BranchZ)) {
        return kReject;
    }
    // The display list address travels in the half word ahead of the branch, yet it is the macro's
    // first argument.
    dl_disasm_f3dex2_set(window, id, {half[0], branch[0], branch[1]});
    return kDlDisasmOk;
}

int ClipRatio(int id, DlDisasmMacro* window, int) {
    const uint32_t r = window[0].args[2].value;
    static constexpr uint32_t kOffsets[] = {4, 12, 20, 28};
    for (int i = 0; i < 4; i++) {
        const Rec word{window[i]};
        // The first two words carry r and the last two its 16-bit negative: r = 2 needs 2, 2,
        // 0xFFFE, 0xFFFE. r is read before the first record's id is known, and the loop checks
        // that id before anything is written.
        const uint32_t value = i < 2 ? r : 0x10000 - r;
        if (!word.Is(MoveWd) || word[0] != 4 || word[1] != kOffsets[i] || word[2] != value) {
            return kReject;
        }
    }
    dl_disasm_f3dex2_set(window, id, {r});
    return kDlDisasmOk;
}

int ForceMatrix(int id, DlDisasmMacro* window, int) {
    const Rec mem{window[0]}, word{window[1]};
    // A 64-byte move to index 14 must be followed by the word write to index 12; the matrix
    // address is all that remains to print.
    if (!mem.Is(MoveMem) || mem[0] != 64 || mem[1] != 14 || mem[2] != 0 || !word.Is(MoveWd) || word[0] != 12 ||
        word[1] != 0 || word[2] != 0x10000) {
        return kReject;
    }
    dl_disasm_f3dex2_set(window, id, {mem[3]});
    return kDlDisasmOk;
}

int LoadUcode(int id, DlDisasmMacro* window, int) {
    const Rec half{window[0]}, load{window[1]};
    // The enumerator needs its namespace here because this function has the same name. A data size
    // of 2048 is the one the short macro implies; LoadUcodeEx takes any size, this one included,
    // and prints it.
    if (!half.Is(DPHalf1) || !load.Is(DlF3dex2::LoadUcode) || load[1] != 2048) {
        return kReject;
    }
    dl_disasm_f3dex2_set(window, id, {load[0], half[0]});
    return kDlDisasmOk;
}

int LoadUcodeEx(int id, DlDisasmMacro* window, int) {
    const Rec half{window[0]}, load{window[1]};
    if (!half.Is(DPHalf1) || !load.Is(DlF3dex2::LoadUcode)) {
        return kReject;
    }
    dl_disasm_f3dex2_set(window, id, {load[0], half[0], load[1]});
    return kDlDisasmOk;
}

int LookAt(int id, DlDisasmMacro* window, int) {
    const Rec x{window[0]}, y{window[1]};
    // The two 16-byte vectors must be adjacent in memory, as the single macro names just the first
    // address.
    if (!x.Is(SPLookAtX) || !y.Is(SPLookAtY) || y[0] != x[0] + 16) {
        return kReject;
    }
    dl_disasm_f3dex2_set(window, id, {x[0]});
    return kDlDisasmOk;
}

int SetLights(int id, DlDisasmMacro* window, int) {
    // The ambient light comes last, at the start of the Lights record; the
    // directional lights follow it in memory.
    const uint32_t n = static_cast<uint32_t>(id - SPSetLights1 + 1);
    const Rec count{window[0]}, ambient{window[n + 1]};
    if (!count.Is(SPNumLights) || count[0] != n || !ambient.Is(SPLight) || ambient[1] != n + 1) {
        return kReject;
    }
    const uint32_t address = ambient[0];
    for (uint32_t i = 1; i <= n; i++) {
        const Rec light{window[i]};
        if (!light.Is(SPLight) || light[1] != i || light[0] != address + 8 + 16 * (i - 1)) {
            return kReject;
        }
    }
    dl_disasm_f3dex2_set(window, id, {address});
    return kDlDisasmOk;
}

int LightColor(int id, DlDisasmMacro* window, int) {
    const Rec a{window[0]}, b{window[1]};
    // Each light takes 24 bytes and has its colour written twice, 4 bytes apart, with the same
    // value. Offset 0 is light 1, 48 is light 3 and the limit of 168 is light 8.
    if (!a.Is(MoveWd) || !b.Is(MoveWd) || a[0] != 10 || b[0] != 10 || a[1] % 24 != 0 || a[1] > 168 ||
        b[1] != a[1] + 4 || a[2] != b[2]) {
        return kReject;
    }
    dl_disasm_f3dex2_set(window, id, {a[1] / 24 + 1, a[2]});
    return kDlDisasmOk;
}

int TextureRectangle(int id, DlDisasmMacro* window, int) {
    const Rec rect{window[0]}, half1{window[1]}, half2{window[2]};
    if (!rect.Is(id == SPTextureRectangle ? TexRect : TexRectFlip) || !half1.Is(DPHalf1) || !half2.Is(DPHalf2)) {
        return kReject;
    }
    // Each half word packs two signed 16-bit values, widened here so that negative ones print as
    // such: 0xFC00 becomes -1024. half1 gives the starting texture coordinates and half2 the
    // steps.
    const auto high = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(Field(v, 16, 31))); };
    const auto low = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(Field(v, 0, 15))); };
    dl_disasm_f3dex2_set(
        window, id,
        {rect[0], rect[1], rect[2], rect[3], rect[4], high(half1[0]), low(half1[0]), high(half2[0]), low(half2[0])});
    return kDlDisasmOk;
}

int Word(int id, DlDisasmMacro* window, int) {
    const Rec half1{window[0]}, half2{window[1]};
    if (!half1.Is(DPHalf1) || !half2.Is(DPHalf2)) {
        return kReject;
    }
    dl_disasm_f3dex2_set(window, id, {half1[0], half2[0]});
    return kDlDisasmOk;
}

} // namespace DlF3dex2Combine

int dl_disasm_combine_f3dex2(DlDisasmMacro* window, int count) {
    // The combiners of each command in table order, gathered once: most
    // commands have none, the texture-image command has thirty.
    struct Combiners {
        // Command c owns ids[first[c]] up to, but not including, ids[first[c + 1]]; an empty range
        // means no combiners. The 257th entry closes the range of command 255. Offsets and ids are
        // stored as bytes, so neither may exceed 255.
        uint8_t first[257] = {};
        uint8_t ids[DlF3dex2::Count] = {};
    };
    static const Combiners kByCommand = [] {
        Combiners c;
        int n = 0;
        for (int command = 0; command < 256; command++) {
            c.first[command] = static_cast<uint8_t>(n);
            for (int id = 0; id < DlF3dex2::Count; id++) {
                if (kDlF3dex2Macros[id].combine && kDlF3dex2Macros[id].command == command) {
                    c.ids[n++] = static_cast<uint8_t>(id);
                }
            }
        }
        c.first[256] = static_cast<uint8_t>(n);
        return c;
    }();
    const int command = kDlF3dex2Macros[window[0].id].command;
    // A negative command would index before the table, so such records are turned away first.
    if (command < 0) {
        return DlF3dex2Combine::kReject;
    }
    const bool extended = dl_disasm_option(kDlDisasmExtended);
    for (int i = kByCommand.first[command]; i < kByCommand.first[command + 1]; i++) {
        const int id = kByCommand.ids[i];
        const DlDisasmMacroDef& def = kDlF3dex2Macros[id];
        // The combiners read their later records without checking count, so this test is what
        // keeps them inside the window. It also lets a longer macro be skipped near the end of a
        // list while shorter ones are still tried.
        if ((def.extended && !extended) || count < def.packetCount) {
            continue;
        }
        if (def.combine(id, window, count) == kDlDisasmOk) {
            return kDlDisasmOk;
        }
    }
    return DlF3dex2Combine::kReject;
}

} // namespace Fast
