#pragma once

#include <cstdint>
#include <vector>

#include "fast/kit/GbiEncode.h"

// F3DEX2 macros that the interpreter kit's encoders do not cover, written
// like them from the publicly documented graphics binary interface (the
// SDK's gbi.h expansions), on top of the kit's single-command encoders. For
// the disassembler's round trip only.
namespace FastKit::Gbi2 {

using Fast::F3DGfx;
using Gbi::Cmd;
using Gbi::Sh;
using Cmds = std::vector<F3DGfx>;

constexpr UcodeHandlers kEx2 = ucode_f3dex2;

// gsDma2p(c, adrs, len, idx, ofs).
constexpr F3DGfx Dma2p(uint32_t c, uint32_t adrs, uint32_t len, uint32_t idx, uint32_t ofs) {
    return Cmd(Sh(c, 24, 8) | Sh((len - 1) / 8, 19, 5) | Sh(ofs / 8, 8, 8) | Sh(idx, 0, 8), adrs);
}
constexpr uint32_t G_MV_VIEWPORT = 8, G_MV_LIGHT = 10, G_MV_MATRIX = 14;
constexpr uint32_t G_MW_FORCEMTX = 0x0C;

constexpr F3DGfx DPNoOpTag(uint32_t tag) {
    return Cmd(0, tag);
}
constexpr F3DGfx SPModifyVertex(uint32_t vtx, uint32_t where, uint32_t val) {
    return Cmd(Sh(0x02, 24, 8) | Sh(where, 16, 8) | Sh(vtx * 2, 0, 16), val);
}
// gsSPLineW3D(v0, v1, wd, flag); gsSPLine3D is width 0.
constexpr F3DGfx SPLineW3D(uint32_t v0, uint32_t v1, uint32_t wd) {
    return Cmd(Sh(0x08, 24, 8) | Sh(v0 * 2, 16, 8) | Sh(v1 * 2, 8, 8) | Sh(wd, 0, 8));
}
// gsSPBranchLessZraw(dl, vtx, zval).
inline Cmds SPBranchLessZraw(uint32_t dl, uint32_t vtx, uint32_t zval) {
    return {Cmd(Sh(0xE1, 24, 8), dl), Cmd(Sh(0x04, 24, 8) | Sh(vtx * 5, 12, 12) | Sh(vtx * 2, 0, 12), zval)};
}
// gsSPDma_io(flag, dmem, dram, size).
constexpr F3DGfx SPDmaIo(uint32_t flag, uint32_t dmem, uint32_t dram, uint32_t size) {
    return Cmd(Sh(0xD6, 24, 8) | Sh(flag, 23, 1) | Sh(dmem / 8, 13, 10) | Sh(size - 1, 0, 12), dram);
}
constexpr F3DGfx SPViewport(uint32_t v) {
    return Dma2p(0xDC, v, 16, G_MV_VIEWPORT, 0);
}
constexpr F3DGfx SPLookAtX(uint32_t l) {
    return Dma2p(0xDC, l, 16, G_MV_LIGHT, 0);
}
constexpr F3DGfx SPLookAtY(uint32_t l) {
    return Dma2p(0xDC, l, 16, G_MV_LIGHT, 24);
}
inline Cmds SPLookAt(uint32_t l) {
    return {SPLookAtX(l), SPLookAtY(l + 16)};
}
// gsSPLight(l, n): light n at offset (n + 1) * 24.
constexpr F3DGfx SPLight(uint32_t l, uint32_t n) {
    return Dma2p(0xDC, l, 16, G_MV_LIGHT, (n + 1) * 24);
}
constexpr F3DGfx SPNumLights(uint32_t n) {
    return Gbi::MoveWd(kEx2, Gbi::G_MW_NUMLIGHT, 0, n * 24);
}
// gsSPSetLights<n>(lights): the ambient light first in memory, then n lights of 16 bytes.
inline Cmds SPSetLights(uint32_t n, uint32_t lights) {
    Cmds cmds{SPNumLights(n)};
    for (uint32_t i = 1; i <= n; i++) {
        cmds.push_back(SPLight(lights + 8 + 16 * (i - 1), i));
    }
    cmds.push_back(SPLight(lights, n + 1));
    return cmds;
}
// gsSPLightColor(LIGHT_n, col): both colour words of light n.
inline Cmds SPLightColor(uint32_t n, uint32_t col) {
    const uint32_t offset = 24 * (n - 1);
    return {Gbi::MoveWd(kEx2, Gbi::G_MW_LIGHTCOL, offset, col), Gbi::MoveWd(kEx2, Gbi::G_MW_LIGHTCOL, offset + 4, col)};
}
// gsSPClipRatio(FRUSTRATIO_r).
inline Cmds SPClipRatio(uint32_t r) {
    return {Gbi::MoveWd(kEx2, Gbi::G_MW_CLIP, 4, r), Gbi::MoveWd(kEx2, Gbi::G_MW_CLIP, 12, r),
            Gbi::MoveWd(kEx2, Gbi::G_MW_CLIP, 20, 0x10000 - r), Gbi::MoveWd(kEx2, Gbi::G_MW_CLIP, 28, 0x10000 - r)};
}
inline Cmds SPForceMatrix(uint32_t mptr) {
    return {Dma2p(0xDC, mptr, 64, G_MV_MATRIX, 0), Gbi::MoveWd(kEx2, G_MW_FORCEMTX, 0, 0x10000)};
}
constexpr F3DGfx SPPerspNormalize(uint32_t s) {
    return Gbi::MoveWd(kEx2, Gbi::G_MW_PERSPNORM, 0, s);
}
// gsSPFogPosition(min, max).
constexpr F3DGfx SPFogPosition(int32_t min, int32_t max) {
    return Gbi::SPFogFactor(kEx2, static_cast<int16_t>(128000 / (max - min)),
                            static_cast<int16_t>((500 - min) * 256 / (max - min)));
}
// gsSPLoadUcode(text, data): the data segment of SP_UCODE_DATA_SIZE bytes.
inline Cmds SPLoadUcode(uint32_t text, uint32_t data) {
    return Gbi::SPLoadUcodeEx(kEx2, text, data, 2048);
}
constexpr F3DGfx DPHalf1(uint32_t w) {
    return Cmd(Sh(0xE1, 24, 8), w);
}
constexpr F3DGfx DPHalf2(uint32_t w) {
    return Cmd(Sh(0xF1, 24, 8), w);
}
constexpr F3DGfx DPSetOtherMode(uint32_t mode0, uint32_t mode1) {
    return Cmd(Sh(0xEF, 24, 8) | Sh(mode0, 0, 24), mode1);
}
// gsDPSetScissorFrac(mode, ulx, uly, lrx, lry) in 10.2.
constexpr F3DGfx DPSetScissorFrac(uint32_t mode, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return Cmd(Sh(0xED, 24, 8) | Sh(ulx, 12, 12) | Sh(uly, 0, 12), Sh(mode, 24, 2) | Sh(lrx, 12, 12) | Sh(lry, 0, 12));
}
constexpr F3DGfx DPSetRenderMode(uint32_t c0, uint32_t c1) {
    return Gbi::SPSetOtherMode(kEx2, false, 3, 29, c0 | c1);
}

// --- Texture loads ------------------------------------------------------------
// Per texel size (4, 8, 16, 32 bits): the load-block size, the rounding and
// shift of the texel count into 64-bit words, and the bytes per tile line.
struct SizeInfo {
    uint32_t loadBlock, incr, shift, bytes, lineBytes, tileBytes;
};
constexpr SizeInfo kSizes[4] = {{2, 3, 2, 0, 0, 0}, {2, 1, 1, 1, 1, 1}, {2, 0, 0, 2, 2, 2}, {3, 0, 0, 4, 2, 2}};
constexpr uint32_t G_TX_LOADTILE = 7, G_TX_RENDERTILE = 0, G_TX_DXT_FRAC = 11;

constexpr uint32_t TexelWords(uint32_t texels, uint32_t bytes) {
    return texels * bytes / 8 > 1 ? texels * bytes / 8 : 1;
}
constexpr uint32_t CalcDxt(uint32_t width, uint32_t bytes) {
    return ((1 << G_TX_DXT_FRAC) + TexelWords(width, bytes) - 1) / TexelWords(width, bytes);
}
constexpr uint32_t CalcDxt4b(uint32_t width) {
    const uint32_t words = width / 16 > 1 ? width / 16 : 1;
    return ((1 << G_TX_DXT_FRAC) + words - 1) / words;
}

struct Wrap {
    uint32_t cms, cmt, masks, maskt, shifts, shiftt;
};

struct BlockLoad {
    uint32_t timg, tmem = 0, rtile = G_TX_RENDERTILE, fmt, siz, width, height, pal = 0;
    Wrap wrap{};
    bool yuv = false, fourBit = false, zeroDxt = false;
};

// gsDPLoadMultiBlock and its _4b, S and Yuv forms; _gsDPLoadTextureBlock
// and gsDPLoadTextureBlock are the same with rtile 0 and, for the latter, tmem 0.
inline Cmds LoadBlock(const BlockLoad& b) {
    const Wrap& w = b.wrap;
    const SizeInfo s = kSizes[b.fourBit ? 0 : b.siz];
    const uint32_t loadSiz = b.fourBit ? 2 : s.loadBlock;
    const uint32_t lrs = ((b.width * b.height + s.incr) >> s.shift) - 1;
    const uint32_t dxt = b.zeroDxt ? 0 : b.fourBit ? CalcDxt4b(b.width) : CalcDxt(b.width, s.bytes);
    const uint32_t line = b.yuv       ? (b.width + 7) >> 3
                          : b.fourBit ? ((b.width >> 1) + 7) >> 3
                                      : ((b.width * s.lineBytes) + 7) >> 3;
    return {
        Gbi::DPSetTextureImage(b.fmt, loadSiz, 1, b.timg),
        Gbi::DPSetTile(b.fmt, loadSiz, 0, b.tmem, G_TX_LOADTILE, 0, w.cmt, w.maskt, w.shiftt, w.cms, w.masks, w.shifts),
        Gbi::DPLoadSync(),
        Gbi::DPLoadBlock(G_TX_LOADTILE, 0, 0, lrs < 2047 ? lrs : 2047, dxt),
        Gbi::DPPipeSync(),
        Gbi::DPSetTile(b.fmt, b.fourBit ? 0 : b.siz, line, b.tmem, b.rtile, b.pal, w.cmt, w.maskt, w.shiftt, w.cms,
                       w.masks, w.shifts),
        Gbi::DPSetTileSize(b.rtile, 0, 0, (b.width - 1) << 2, (b.height - 1) << 2)};
}

struct TileLoad {
    uint32_t timg, tmem = 0, rtile = G_TX_RENDERTILE, fmt, siz, width, height, uls, ult, lrs, lrt, pal = 0;
    Wrap wrap{};
    bool yuv = false, fourBit = false;
};

// gsDPLoadMultiTile, _gsDPLoadTextureTile and gsDPLoadTextureTile with their
// _4b and Yuv forms; 4-bit textures load as 8-bit texels of half the width.
inline Cmds LoadTile(const TileLoad& t) {
    const Wrap& w = t.wrap;
    const uint32_t texels = t.lrs - t.uls + 1;
    if (t.fourBit) {
        const uint32_t line = ((texels >> 1) + 7) >> 3;
        return {
            Gbi::DPSetTextureImage(t.fmt, 1, t.width >> 1, t.timg),
            Gbi::DPSetTile(t.fmt, 1, line, t.tmem, G_TX_LOADTILE, 0, w.cmt, w.maskt, w.shiftt, w.cms, w.masks,
                           w.shifts),
            Gbi::DPLoadSync(),
            Gbi::DPLoadTile(G_TX_LOADTILE, t.uls << 1, t.ult << 2, t.lrs << 1, t.lrt << 2),
            Gbi::DPPipeSync(),
            Gbi::DPSetTile(t.fmt, 0, line, t.tmem, t.rtile, t.pal, w.cmt, w.maskt, w.shiftt, w.cms, w.masks, w.shifts),
            Gbi::DPSetTileSize(t.rtile, t.uls << 2, t.ult << 2, t.lrs << 2, t.lrt << 2)};
    }
    const SizeInfo s = kSizes[t.siz];
    const uint32_t loadLine = t.yuv ? (texels + 7) >> 3 : ((texels * s.tileBytes) + 7) >> 3;
    const uint32_t line = t.yuv ? (texels + 7) >> 3 : ((texels * s.lineBytes) + 7) >> 3;
    return {
        Gbi::DPSetTextureImage(t.fmt, t.siz, t.width, t.timg),
        Gbi::DPSetTile(t.fmt, t.siz, loadLine, t.tmem, G_TX_LOADTILE, 0, w.cmt, w.maskt, w.shiftt, w.cms, w.masks,
                       w.shifts),
        Gbi::DPLoadSync(),
        Gbi::DPLoadTile(G_TX_LOADTILE, t.uls << 2, t.ult << 2, t.lrs << 2, t.lrt << 2),
        Gbi::DPPipeSync(),
        Gbi::DPSetTile(t.fmt, t.siz, line, t.tmem, t.rtile, t.pal, w.cmt, w.maskt, w.shiftt, w.cms, w.masks, w.shifts),
        Gbi::DPSetTileSize(t.rtile, t.uls << 2, t.ult << 2, t.lrs << 2, t.lrt << 2)};
}

// gsDPLoadTLUT_pal16(pal, dram), gsDPLoadTLUT_pal256(dram) and gsDPLoadTLUT(count, tmem, dram).
inline Cmds LoadTLUT(uint32_t count, uint32_t tmem, uint32_t dram) {
    return {Gbi::DPSetTextureImage(0, 2, 1, dram),
            Gbi::DPTileSync(),
            Gbi::DPSetTile(0, 0, 0, tmem, G_TX_LOADTILE, 0, 0, 0, 0, 0, 0, 0),
            Gbi::DPLoadSync(),
            Gbi::DPLoadTLUTCmd(G_TX_LOADTILE, count - 1),
            Gbi::DPPipeSync()};
}
inline Cmds LoadTLUTPal16(uint32_t pal, uint32_t dram) {
    return LoadTLUT(16, 256 + (pal & 0xF) * 16, dram);
}
inline Cmds LoadTLUTPal256(uint32_t dram) {
    return LoadTLUT(256, 256, dram);
}

} // namespace FastKit::Gbi2
