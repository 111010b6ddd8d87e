#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/InterpreterFixture.h"

namespace FastKit {

// Public values of the combiner inputs and the blender (gbi.h), for the
// triangle and combiner tests.
namespace Cc {
constexpr uint32_t COMBINED = 0, TEXEL0 = 1, TEXEL1 = 2, PRIMITIVE = 3, SHADE = 4, ENVIRONMENT = 5, CENTER = 6,
                   SCALE = 6, COMBINED_ALPHA = 7, TEXEL0_ALPHA = 8, TEXEL1_ALPHA = 9, PRIMITIVE_ALPHA = 10,
                   SHADE_ALPHA = 11, ENV_ALPHA = 12, LOD_FRACTION = 13, PRIM_LOD_FRAC = 14, NOISE = 7, K4 = 7, K5 = 15,
                   ONE = 6, ZERO = 31;
// Alpha inputs.
constexpr uint32_t A_COMBINED = 0, A_LOD_FRACTION = 0, A_TEXEL0 = 1, A_TEXEL1 = 2, A_PRIMITIVE = 3, A_SHADE = 4,
                   A_ENVIRONMENT = 5, A_PRIM_LOD_FRAC = 6, A_ONE = 6, A_ZERO = 7;
} // namespace Cc

// Render-mode bits and the two-cycle, filter and alpha-compare fields of the other modes.
namespace Rm {
constexpr uint32_t AA_EN = 0x8, Z_CMP = 0x10, Z_UPD = 0x20, IM_RD = 0x40, CLR_ON_CVG = 0x80, CVG_DST_CLAMP = 0,
                   CVG_DST_WRAP = 0x100, CVG_DST_FULL = 0x200, ZMODE_OPA = 0, ZMODE_XLU = 0x800, ZMODE_DEC = 0xC00,
                   CVG_X_ALPHA = 0x1000, ALPHA_CVG_SEL = 0x2000, FORCE_BL = 0x4000;
// Blender inputs (G_BL_*).
constexpr uint32_t BL_CLR_IN = 0, BL_CLR_MEM = 1, BL_CLR_BL = 2, BL_CLR_FOG = 3;
constexpr uint32_t BL_A_IN = 0, BL_A_FOG = 1, BL_A_SHADE = 2, BL_0 = 3;
constexpr uint32_t BL_1MA = 0, BL_A_MEM = 1, BL_1 = 2;
constexpr uint32_t Cycle1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return (p << 30) | (a << 26) | (m << 22) | (b << 18);
}
constexpr uint32_t Cycle2(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return (p << 28) | (a << 24) | (m << 20) | (b << 16);
}
// G_RM_AA_ZB_OPA_SURF and its cycle-2 form, and the others of the pairs below.
constexpr uint32_t AA_ZB_OPA_SURF(int c) {
    const uint32_t bits = AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | ZMODE_OPA | ALPHA_CVG_SEL;
    return bits | (c == 1 ? Cycle1(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_A_MEM)
                          : Cycle2(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_A_MEM));
}
constexpr uint32_t AA_ZB_XLU_SURF(int c) {
    const uint32_t bits = AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | CLR_ON_CVG | FORCE_BL | ZMODE_XLU;
    return bits |
           (c == 1 ? Cycle1(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_1MA) : Cycle2(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_1MA));
}
constexpr uint32_t AA_ZB_OPA_DECAL(int c) {
    const uint32_t bits = AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | ALPHA_CVG_SEL | ZMODE_DEC;
    return bits | (c == 1 ? Cycle1(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_A_MEM)
                          : Cycle2(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_A_MEM));
}
constexpr uint32_t AA_ZB_TEX_EDGE(int c) {
    const uint32_t bits = AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | ZMODE_OPA;
    return bits | (c == 1 ? Cycle1(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_A_MEM)
                          : Cycle2(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_A_MEM));
}
constexpr uint32_t AA_ZB_TEX_TERR(int c) {
    const uint32_t bits = AA_EN | Z_CMP | Z_UPD | IM_RD | CVG_DST_CLAMP | CVG_X_ALPHA | ALPHA_CVG_SEL | ZMODE_OPA;
    return bits |
           (c == 1 ? Cycle1(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_1MA) : Cycle2(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_1MA));
}
constexpr uint32_t XLU_SURF(int c) {
    const uint32_t bits = IM_RD | CVG_DST_FULL | FORCE_BL | ZMODE_OPA;
    return bits |
           (c == 1 ? Cycle1(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_1MA) : Cycle2(BL_CLR_IN, BL_A_IN, BL_CLR_MEM, BL_1MA));
}
constexpr uint32_t FOG_SHADE_A = Cycle1(BL_CLR_FOG, BL_A_SHADE, BL_CLR_IN, BL_1MA);
constexpr uint32_t FOG_PRIM_A = Cycle1(BL_CLR_FOG, BL_A_FOG, BL_CLR_IN, BL_1MA);
// Alpha compare (low word), depth source, cycle type, filter and LOD (high word).
constexpr uint32_t AC_THRESHOLD = 1, AC_DITHER = 3, ZS_PRIM = 4;
constexpr uint32_t CYC_2CYCLE = 1u << 20, TF_BILERP = 2u << 12, TF_AVERAGE = 3u << 12, TL_LOD = 1u << 16;
} // namespace Rm

// An interpreter with a triangle's worth of helpers: vertices placed in clip
// space, combiner and other modes set through the real rasteriser commands.
class TriangleFixture : public InterpreterFixture {
protected:
    Fast::LoadedVertex& Vertex(int i) { return mGfx->mRsp->loaded_vertices[i]; }
    void Place(int i, float x, float y, float z, float w, uint8_t clip = 0) {
        Fast::LoadedVertex& v = Vertex(i);
        v = {};
        v.x = x;
        v.y = y;
        v.z = z;
        v.w = w;
        v.clip_rej = clip;
        v.color = {200, 100, 50, 255};
    }
    // Vertices 0-2: a triangle on screen whose cross product (the culling
    // test's) is negative; 0, 2, 1 winds the other way.
    void PlaceTriangle() {
        Place(0, -0.5f, -0.5f, 0, 1);
        Place(1, 0.5f, -0.5f, 0, 1);
        Place(2, 0, 0.5f, 0, 1);
    }
    // Runs a list of commands (the end command is appended) on the current interpreter.
    void Execute(std::vector<Fast::F3DGfx> commands) {
        commands.push_back(Gbi::SPEndDisplayList(ucode_f3dex2));
        StepTrace(commands.data());
    }
    void SetCombine(uint32_t a0, uint32_t b0, uint32_t c0, uint32_t d0, uint32_t aa0, uint32_t ab0, uint32_t ac0,
                    uint32_t ad0, uint32_t a1, uint32_t b1, uint32_t c1, uint32_t d1, uint32_t aa1, uint32_t ab1,
                    uint32_t ac1, uint32_t ad1) {
        Execute({Gbi::DPSetCombineLERP(a0, b0, c0, d0, aa0, ab0, ac0, ad0, a1, b1, c1, d1, aa1, ab1, ac1, ad1)});
    }
    // One-cycle settings name the same inputs for both cycles (gsDPSetCombineMode(mode, mode)).
    void SetCombine1(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac,
                     uint32_t ad) {
        SetCombine(a, b, c, d, aa, ab, ac, ad, a, b, c, d, aa, ab, ac, ad);
    }
    void SetOtherMode(uint32_t h, uint32_t l) { mGfx->GfxDpSetOtherMode(h, l); }
    // Draws what waits and returns the draws recorded so far.
    const std::vector<DrawRecord>& Drawn() {
        mGfx->Flush();
        return mApi.mDraws;
    }
};

} // namespace FastKit
