#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "TriangleFixture.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "fast/kit/RdpCodes.h"

using namespace FastKit::Cc;
using FastKit::TriangleFixture;
namespace Gbi = FastKit::Gbi;
namespace Rm = FastKit::Rm;

namespace {

using FastKit::kFmtRgba;
using FastKit::kSiz16;
constexpr uint32_t kClamp = 2, kMirror = 1;

class Triangles : public TriangleFixture {
protected:
    void SetUp() override {
        TriangleFixture::SetUp();
        PlaceTriangle();
        SetCombine1(ZERO, ZERO, ZERO, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE);
        SetOtherMode(0, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2));
    }
    size_t Buffered() const { return mGfx->mBufVboNumTris; }

    // A 32 x 32 RGBA16 image loaded as a block into texture memory word 0,
    // and render tiles 0 and 1 reading it with the given wrap, mask and
    // shift, over texels (2, 2) to (17, 17).
    void LoadTexture(uint32_t cms, uint32_t cmt, uint32_t shifts = 0, uint32_t shiftt = 0) {
        mTexels.assign(32 * 32, 0xF801);
        std::vector<Fast::F3DGfx> list = {
            Gbi::DPSetTextureImage(kFmtRgba, kSiz16, 32, Gbi::Ptr(mTexels.data())),
            Gbi::DPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
            Gbi::DPLoadBlock(7, 0, 0, 32 * 32 - 1, 256),
        };
        for (uint32_t tile = 0; tile < 2; tile++) {
            list.push_back(Gbi::DPSetTile(kFmtRgba, kSiz16, 8, 0, tile, 0, cmt, 0, shiftt, cms, 0, shifts));
            list.push_back(Gbi::DPSetTileSize(tile, 2 << 2, 2 << 2, 17 << 2, 17 << 2));
        }
        Execute(list);
        mGfx->GfxSpTexture(0xFFFF, 0xFFFF, 0, 0, 1);
    }
    std::vector<uint16_t> mTexels;
    std::vector<uint16_t> mSmall;
    bool mRect = false;
};

} // namespace

TEST_F(Triangles, RejectedAndCulledTrianglesDrawNothing) {
    struct CullCase {
        const char* name;
        UcodeHandlers ucode;
        uint32_t mode;
        bool reversed;  // wound 0, 2, 1
        bool behindEye; // vertex 0 mirrored through the eye (w < 0), same screen position
        bool invert;    // the extra mode's cull inversion
        bool drawn;
    };
    const CullCase cases[] = {
        {"no culling", ucode_f3dex2, 0, false, false, false, true},
        {"F3DEX2 front", ucode_f3dex2, Gbi::F3DEX2_CULL_FRONT, false, false, false, false},
        {"F3DEX2 front, other winding", ucode_f3dex2, Gbi::F3DEX2_CULL_FRONT, true, false, false, true},
        {"F3DEX2 back", ucode_f3dex2, Gbi::F3DEX2_CULL_BACK, false, false, false, true},
        {"F3DEX2 back, other winding", ucode_f3dex2, Gbi::F3DEX2_CULL_BACK, true, false, false, false},
        {"F3DEX2 both", ucode_f3dex2, Gbi::F3DEX2_CULL_FRONT | Gbi::F3DEX2_CULL_BACK, true, false, false, false},
        {"F3DEX2 back, one w negative", ucode_f3dex2, Gbi::F3DEX2_CULL_BACK, false, true, false, false},
        {"F3DEX2 back, inverted", ucode_f3dex2, Gbi::F3DEX2_CULL_BACK, false, false, true, false},
        {"F3DEX2 back, one w negative, inverted", ucode_f3dex2, Gbi::F3DEX2_CULL_BACK, false, true, true, true},
        {"F3DEX2 bits under F3D", ucode_f3d, Gbi::F3DEX2_CULL_FRONT, false, false, false, true},
        {"F3D front", ucode_f3d, Gbi::F3D_CULL_FRONT, false, false, false, false},
        {"F3D back", ucode_f3dex, Gbi::F3D_CULL_BACK, true, false, false, false},
        {"F3D both", ucode_f3d, Gbi::F3D_CULL_FRONT | Gbi::F3D_CULL_BACK, false, false, false, false},
    };
    for (const CullCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fast::gfx_set_target_ucode(c.ucode);
        mGfx->GfxSpGeometryMode(~0u, c.mode);
        mGfx->GfxSpExtraGeometryMode(~0u, c.invert ? Fast::EX_INVERT_CULLING : 0);
        PlaceTriangle();
        if (c.behindEye) {
            Place(0, 0.5f, 0.5f, 0, -1);
        }
        // Moved off the screen's centre, made thin (the third corner just
        // above the first two) and each corner seen from its own depth: a
        // corner, or one of its coordinates, divided by another corner's w,
        // or a depth read for a height (z mirrors y), reverses the winding.
        const float depth[3] = {2.0f, 0.5f, 4.0f};
        const float raise[3] = {0.25f, 0.25f, -0.6875f};
        for (int i = 0; i < 3; i++) {
            Fast::LoadedVertex& v = Vertex(i);
            const float x = v.x / v.w + 1.0f, y = v.y / v.w + raise[i];
            v.w *= depth[i];
            v.x = x * v.w;
            v.y = y * v.w;
            v.z = -3.0f * v.y;
        }
        const size_t before = Buffered();
        mGfx->GfxSpTri1(0, c.reversed ? 2 : 1, c.reversed ? 1 : 2, false);
        EXPECT_EQ(Buffered(), before + (c.drawn ? 1 : 0));
    }

    // Outside one clip plane together: nothing drawn, and what waits keeps waiting.
    const size_t draws = mApi.mDrawCount;
    const size_t waiting = Buffered();
    ASSERT_GT(waiting, 0u);
    Fast::gfx_set_target_ucode(ucode_f3dex2);
    mGfx->GfxSpGeometryMode(~0u, 0);
    for (int i = 0; i < 3; i++) {
        Vertex(i).clip_rej = 2;
    }
    Vertex(0).clip_rej |= 1;
    mGfx->GfxSpTri1(0, 1, 2, false);
    EXPECT_EQ(Buffered(), waiting);
    EXPECT_EQ(mApi.mDrawCount, draws);
    // Indices past the loaded vertices are never read.
    PlaceTriangle();
    mGfx->GfxSpTri1(0, 1, Fast::kLoadedVertexCount, false);
    mGfx->GfxSpTri1(255, 1, 2, false);
    EXPECT_EQ(Buffered(), waiting);
}

TEST_F(Triangles, OneDrawPerStateUpTo256Triangles) {
    for (int i = 0; i < 300; i++) {
        mGfx->GfxSpTri1(0, 1, 2, false);
    }
    ASSERT_EQ(mApi.mDraws.size(), 1u);
    EXPECT_EQ(mApi.mDraws[0].numTris, 256u);
    EXPECT_EQ(Drawn().back().numTris, 44u);

    // Each change of renderer state draws what waits first, and is sent once.
    mApi.mDraws.clear();
    mLog.lines.clear();
    const uint32_t opaque = Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2);
    const uint32_t translucent = Rm::AA_ZB_XLU_SURF(1) | Rm::AA_ZB_XLU_SURF(2);
    const uint32_t decal = Rm::AA_ZB_OPA_DECAL(1) | Rm::AA_ZB_OPA_DECAL(2);
    mGfx->GfxSpGeometryMode(0, Fast::G_ZBUFFER_BIT);
    for (uint32_t mode : {opaque, opaque, translucent, translucent, decal, opaque}) {
        SetOtherMode(0, mode);
        mGfx->GfxSpTri1(0, 1, 2, false);
    }
    const auto& draws = Drawn();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].numTris, 2u);
    EXPECT_TRUE(draws[1].useAlpha);
    EXPECT_EQ(draws[1].numTris, 2u);
    EXPECT_TRUE(draws[2].decal);
    EXPECT_FALSE(draws[3].decal);
    EXPECT_EQ(mLog.Matching("SetUseAlpha").size(), 2u);
    EXPECT_EQ(mLog.Matching("SetZmodeDecal").size(), 2u);
    EXPECT_EQ(mLog.Matching("SetDepthTestAndMask").size(), 3u);

    // Two combiners in turn: one draw per program switch, each program built
    // once. Combiners whose programs are alike (the shade or the primitive
    // colour as input 1) share draws: the vertices carry their inputs.
    const auto alternate = [this](std::array<uint32_t, 8> a, std::array<uint32_t, 8> b) {
        mApi.mDraws.clear();
        mLog.lines.clear();
        for (int i = 0; i < 4; i++) {
            const auto& m = i % 2 == 0 ? a : b;
            SetCombine1(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]);
            mGfx->GfxSpTri1(0, 1, 2, false);
        }
        return Drawn().size();
    };
    const std::array<uint32_t, 8> shade = {ZERO, ZERO, ZERO, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE};
    const std::array<uint32_t, 8> primitive = {ZERO, ZERO, ZERO, PRIMITIVE, A_ZERO, A_ZERO, A_ZERO, A_SHADE};
    const std::array<uint32_t, 8> shadeOpaque = {ZERO, ZERO, ZERO, SHADE, A_ZERO, A_ZERO, A_ZERO, A_ZERO};
    EXPECT_EQ(alternate(shade, primitive), 2u); // the new combiner draws what waits
    EXPECT_EQ(mLog.Matching("CreateAndLoadNewShader").size(), 0u);
    EXPECT_EQ(alternate(shade, shadeOpaque), 4u);
    EXPECT_EQ(mLog.Matching("CreateAndLoadNewShader").size(), 1u);
    EXPECT_EQ(mLog.Matching("LoadShader").size(), 2u); // a new program is loaded as it is created

    // The viewport and scissor are sent when the rasteriser's changed.
    mLog.lines.clear();
    mGfx->mRdp->viewport = {10, 20, 300, 200};
    mGfx->mRdp->scissor = {0, 0, 320, 240};
    mGfx->mRdp->viewport_or_scissor_changed = true;
    mGfx->GfxSpTri1(0, 1, 2, false);
    mGfx->GfxSpTri1(0, 1, 2, false);
    EXPECT_EQ(mLog.Matching("SetViewport").size(), 1u);
    EXPECT_EQ(mLog.Matching("SetScissor").size(), 1u);
    EXPECT_EQ(Drawn().back().viewport, (std::array<int32_t, 4>{10, 20, 300, 200}));
}

// Two clamped textures on both axes, fog, grayscale and seven inputs with
// alpha: 48 floats a vertex. 256 such triangles pass the buffer's 24,576
// floats: the buffer is drawn before it would overflow.
TEST_F(Triangles, WidestRecordNeverOverflowsTheBuffer) {
    LoadTexture(kClamp | kMirror, kClamp | kMirror);
    SetCombine(PRIMITIVE, CENTER, PRIMITIVE_ALPHA, SHADE, A_TEXEL0, A_TEXEL1, A_PRIMITIVE, A_SHADE, COMBINED, K4, K5,
               ENVIRONMENT, A_COMBINED, A_ENVIRONMENT, A_PRIM_LOD_FRAC, A_ZERO);
    SetOtherMode(Rm::CYC_2CYCLE, Rm::FOG_SHADE_A | Rm::AA_ZB_XLU_SURF(2));
    mGfx->mRdp->grayscale = true;
    for (int i = 0; i < 256; i++) {
        mGfx->GfxSpTri1(0, 1, 2, false);
    }
    const auto& draws = Drawn();
    size_t triangles = 0;
    for (const auto& draw : draws) {
        EXPECT_EQ(draw.program.floatsPerVertex, 48u);
        EXPECT_LE(draw.floats.size(), Fast::kMaxBufferedFloats);
        triangles += draw.numTris;
    }
    EXPECT_EQ(triangles, 256u);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].numTris, Fast::kMaxBufferedFloats / (3 * 48));
}

// The record of each vertex: position by the clip conventions, texture
// coordinates through shift, tile origin, filtering and the shader's clamp,
// fog, grayscale and the inputs.
TEST_F(Triangles, VertexRecordFollowsTheProgramsLayout) {
    LoadTexture(kClamp, kClamp | kMirror, 1, 15);
    SetCombine1(TEXEL0, ZERO, SHADE, ZERO, A_TEXEL0, A_ZERO, A_SHADE, A_ZERO);
    SetOtherMode(Rm::TF_BILERP, Rm::FOG_SHADE_A | Rm::AA_ZB_XLU_SURF(2));
    mGfx->mRdp->grayscale = true;
    mGfx->GfxDpSetFogColor(255, 51, 102, 7);
    mGfx->GfxDpSetGrayscaleColor(10, 20, 30, 40);
    Place(0, -0.5f, -0.5f, 0.25f, 1);
    Vertex(0).u = 320; // 10 texels
    Vertex(0).v = 128; // 4 texels
    Vertex(0).color = {200, 100, 50, 128};

    mGfx->GfxSpTri1(0, 1, 2, false);
    const auto& draw = Drawn().back();
    // Position 4, texture 0 with its clamped T 3, fog 4, grayscale 4, one input 4.
    ASSERT_EQ(draw.program.floatsPerVertex, 19u);
    const std::vector<float> expected = {-0.5f, -0.5f, (0.25f + 1) / 2, 1,
                                         // u 10 / 2 (shift 1) - 2 (origin) + 0.5 (bilinear), over the 16 clamped
                                         // texels; v 4 * 2 (shift 15) - 2 + 0.5, over 16; the last texel's centre in T.
                                         3.5f / 16, 6.5f / 16, 15.5f / 16,
                                         // fog colour, and the vertex alpha as the fog factor
                                         1.0f, 51 / 255.0f, 102 / 255.0f, 128 / 255.0f, 10 / 255.0f, 20 / 255.0f,
                                         30 / 255.0f, 40 / 255.0f,
                                         // the shade: its alpha holds fog, so the input's alpha is opaque
                                         200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f};
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_FLOAT_EQ(draw.floats[i], expected[i]) << "float " << i;
    }
    // The S axis clamps at the tile's edge in the sampler; T mirrors there and the shader clamps.
    EXPECT_EQ(draw.samplers[0].linear, true);
    EXPECT_EQ(draw.samplers[0].cms, kClamp);
    EXPECT_EQ(draw.samplers[0].cmt, kMirror);
    EXPECT_EQ(draw.program.id1 & 0xF00, Fast::SHADER_OPT_TEXEL0_CLAMP_T);
    EXPECT_EQ(mApi.mTextures.at(draw.textures[0]).width, 16u);

    // Same texture and sampler again: neither imported nor set again.
    const size_t uploads = mLog.Matching("UploadTexture").size();
    const size_t samplers = mLog.Matching("SetSamplerParameters").size();
    mApi.mClip = {false, true};
    mGfx->GfxSpTri1(0, 1, 2, false);
    const auto& again = Drawn().back();
    EXPECT_EQ(mLog.Matching("UploadTexture").size(), uploads);
    EXPECT_EQ(mLog.Matching("SetSamplerParameters").size(), samplers);
    // Depth from -1 to 1 and Y pointing down.
    EXPECT_FLOAT_EQ(again.floats[1], 0.5f);
    EXPECT_FLOAT_EQ(again.floats[2], 0.25f);

    // Blended with the blend colour: fog from it, alpha from the fog colour;
    // the shade input's alpha is the vertex's own again.
    mGfx->GfxDpSetBlendColor(0, 255, 0, 9);
    SetOtherMode(Rm::TF_BILERP,
                 Rm::Cycle1(Rm::BL_CLR_BL, Rm::BL_A_SHADE, Rm::BL_CLR_IN, Rm::BL_1MA) | Rm::AA_ZB_XLU_SURF(2));
    mGfx->GfxSpTri1(0, 1, 2, true);
    const auto& blended = Drawn().back();
    EXPECT_FLOAT_EQ(blended.floats[4], 3.0f / 16) << "no half texel for rectangles";
    EXPECT_FLOAT_EQ(blended.floats[7], 0.0f);
    EXPECT_FLOAT_EQ(blended.floats[8], 1.0f);
    EXPECT_FLOAT_EQ(blended.floats[10], 7 / 255.0f);
    EXPECT_FLOAT_EQ(blended.floats[18], 128 / 255.0f);
}

// The records of the common one-texture layouts, the vertex colour before,
// between and after the constant inputs, under each clip convention: every
// float of all three vertices, to the bit.
TEST_F(Triangles, ShadedTextureRecordsCarryEachVertexToTheBit) {
    struct LayoutCase {
        const char* name;
        std::array<uint32_t, 4> combine;
        std::vector<int> inputs; // per input of the record: -1 the vertex colour, else a constant byte
    };
    const LayoutCase cases[] = {
        {"shade only", {TEXEL0, ZERO, SHADE, ZERO}, {-1}},
        {"shade, then primitive", {TEXEL0, ZERO, SHADE, PRIMITIVE}, {-1, 90}},
        {"environment, then shade", {TEXEL0, ENVIRONMENT, SHADE, ENVIRONMENT}, {30, -1}},
        {"primitive and environment, then shade", {PRIMITIVE, ENVIRONMENT, TEXEL0, SHADE}, {90, 30, -1}},
    };
    LoadTexture(0, 0);
    mGfx->GfxDpSetPrimColor(0, 0, 90, 90, 90, 90);
    mGfx->GfxDpSetEnvColor(30, 30, 30, 30);
    SetOtherMode(0, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2));
    PlaceTriangle();
    const uint8_t colors[3][3] = {{200, 100, 50}, {1, 2, 3}, {254, 128, 7}};
    for (int k = 0; k < 3; k++) {
        Vertex(k).z = 0.125f * static_cast<float>(k + 1);
        Vertex(k).w = 1.5f + static_cast<float>(k);
        Vertex(k).u = static_cast<float>(-700 + 333 * k);
        Vertex(k).v = static_cast<float>(97 * k + 5);
        Vertex(k).color = {colors[k][0], colors[k][1], colors[k][2], 255};
    }
    for (const LayoutCase& c : cases) {
        const auto& m = c.combine;
        SetCombine1(m[0], m[1], m[2], m[3], A_ZERO, A_ZERO, A_ZERO, A_SHADE);
        for (const Fast::GfxClipParameters clip : {Fast::GfxClipParameters{true, false}, {false, true}}) {
            SCOPED_TRACE(std::string(c.name) + (clip.invertY ? ", Y inverted" : ", depth 0 to 1"));
            mApi.mClip = clip;
            mApi.mDraws.clear();
            mGfx->mTriangleSetup.valid = false;
            mGfx->GfxSpTri1(0, 1, 2, false);
            const auto& draw = Drawn().back();
            std::vector<float> expected;
            for (int k = 0; k < 3; k++) {
                const Fast::LoadedVertex& v = Vertex(k);
                expected.insert(expected.end(), {v.x, clip.invertY ? -v.y : v.y,
                                                 clip.z_is_from_0_to_1 ? (v.z + v.w) / 2.0f : v.z, v.w});
                // The tile spans texels 2 to 17.
                expected.push_back((v.u / 32.0f - 2.0f) / 16.0f);
                expected.push_back((v.v / 32.0f - 2.0f) / 16.0f);
                for (const int input : c.inputs) {
                    for (int i = 0; i < 3; i++) {
                        expected.push_back(static_cast<float>(input < 0 ? colors[k][i] : input) / 255.0f);
                    }
                }
            }
            ASSERT_EQ(draw.floats.size(), expected.size());
            for (size_t i = 0; i < expected.size(); i++) {
                EXPECT_EQ(draw.floats[i], expected[i]) << "float " << i;
            }
        }
    }
}

TEST_F(Triangles, TileWithNothingLoadedKeepsCoordinatesFinite) {
    // Texture 0 sampled while its slot records no bytes: the image has no
    // rows, yet every float of the vertex record stays a number.
    SetCombine1(TEXEL0, ZERO, SHADE, ZERO, A_TEXEL0, A_ZERO, A_SHADE, A_ZERO);
    Execute({Gbi::DPSetTile(kFmtRgba, kSiz16, 8, 0, 0, 0, kClamp, 0, 0, kClamp, 0, 0),
             Gbi::DPSetTileSize(0, 0, 0, 15 << 2, 15 << 2)});
    mGfx->GfxSpTexture(0xFFFF, 0xFFFF, 0, 0, 1);
    Vertex(0).u = 64;
    mGfx->GfxSpTri1(0, 1, 2, false);
    const auto& draws = Drawn();
    ASSERT_FALSE(draws.empty());
    for (size_t i = 0; i < draws.back().floats.size(); i++) {
        EXPECT_TRUE(std::isfinite(draws.back().floats[i])) << "float " << i << " is " << draws.back().floats[i];
    }
}

TEST_F(Triangles, TextureCoordinatesAreTheExactQuotientForEverySide) {
    // Clamped tiles of 16, 15 and 12 texels from texel 2: the coordinates are
    // divided by that side, to the last bit, whether or not it is a power of two.
    mTexels.assign(32 * 32, 0xF801);
    SetCombine1(TEXEL0, ZERO, SHADE, ZERO, A_TEXEL0, A_ZERO, A_SHADE, A_ZERO);
    for (const uint32_t side : {16u, 15u, 12u}) {
        Execute({Gbi::DPSetTextureImage(kFmtRgba, kSiz16, 32, Gbi::Ptr(mTexels.data())),
                 Gbi::DPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                 Gbi::DPLoadBlock(7, 0, 0, 32 * 32 - 1, 256),
                 Gbi::DPSetTile(kFmtRgba, kSiz16, 8, 0, 0, 0, kClamp, 0, 0, kClamp, 0, 0),
                 Gbi::DPSetTileSize(0, 2 << 2, 2 << 2, (side + 1) << 2, (side + 1) << 2)});
        mGfx->GfxSpTexture(0xFFFF, 0xFFFF, 0, 0, 1);
        for (int16_t u = -700; u < 700; u += 7) {
            Vertex(0).u = u;
            Vertex(0).v = static_cast<int16_t>(3 * u + 1);
            mGfx->GfxSpTri1(0, 1, 2, false);
            const auto& draw = Drawn().back();
            const float s = static_cast<float>(u) / 32.0f - 2.0f;
            const float t = static_cast<float>(3 * u + 1) / 32.0f - 2.0f;
            ASSERT_EQ(draw.floats[4], s / static_cast<float>(side)) << "side " << side << ", u " << u;
            ASSERT_EQ(draw.floats[5], t / static_cast<float>(side)) << "side " << side << ", v " << 3 * u + 1;
        }
    }
}

TEST_F(Triangles, StateWrittenBetweenTwoTrianglesReachesTheSecond) {
    // Triangles of one list share what they make of the state; a write
    // between two of them, through a command or straight into the state as
    // the GUI and the debugger do, must reach the second. Each second
    // triangle is drawn again with nothing remembered: both must agree.
    struct WriteCase {
        const char* name;
        std::function<void()> write;
        bool changesDraw; // the second triangle differs from the first
    };
    const WriteCase cases[] = {
        {"combine mode", [this] { SetCombine1(TEXEL0, ZERO, ENVIRONMENT, ZERO, A_TEXEL0, A_ZERO, A_SHADE, A_ZERO); },
         true},
        {"primitive colour", [this] { mGfx->GfxDpSetPrimColor(0, 0, 1, 2, 3, 4); }, true},
        {"primitive colour in place", [this] { mGfx->mRdp->prim_color.g = 77; }, true},
        {"tile size", [this] { Execute({Gbi::DPSetTileSize(0, 0, 0, 31 << 2, 31 << 2)}); }, true},
        {"tile shift in place", [this] { mGfx->mRdp->tiles[0].shifts = 1; }, true},
        {"tile wrap", [this] { Execute({Gbi::DPSetTile(kFmtRgba, kSiz16, 8, 0, 0, 0, kMirror, 0, 0, kClamp, 0, 0)}); },
         true},
        {"first tile", [this] { mGfx->GfxSpTexture(0xFFFF, 0xFFFF, 0, 1, 1); }, true}, // tile 1 is wider
        {"geometry mode", [this] { mGfx->GfxSpGeometryMode(0, Fast::G_ZBUFFER_BIT); }, true},
        {"point sampling", [this] { SetOtherMode(0, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2)); }, true},
        {"blender reads alpha", [this] { SetOtherMode(Rm::TF_BILERP, Rm::AA_ZB_XLU_SURF(1) | Rm::AA_ZB_XLU_SURF(2)); },
         true},
        {"fog", [this] { SetOtherMode(Rm::TF_BILERP, Rm::FOG_SHADE_A | Rm::AA_ZB_XLU_SURF(2)); }, true},
        {"grayscale in place", [this] { mGfx->mRdp->grayscale = true; }, true},
        {"level of detail from each first vertex",
         [this] {
             SetCombine1(TEXEL0, ZERO, LOD_FRACTION, ZERO, A_TEXEL0, A_ZERO, A_SHADE, A_ZERO);
             SetOtherMode(Rm::TL_LOD, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2));
             mGfx->GfxSpTri1(0, 1, 2, false);
             mGfx->Flush();
             Vertex(0).w = 4500;
         },
         true},
        {"texture load of another size",
         [this] {
             mSmall.assign(16 * 16, 0x07C1);
             Execute({Gbi::DPSetTextureImage(kFmtRgba, kSiz16, 16, Gbi::Ptr(mSmall.data())),
                      Gbi::DPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                      Gbi::DPLoadBlock(7, 0, 0, 16 * 16 - 1, 512),
                      Gbi::DPSetTile(kFmtRgba, kSiz16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                      Gbi::DPSetTileSize(0, 0, 0, 15 << 2, 15 << 2)});
         },
         true},
        {"loaded size in place",
         [this] {
             for (Fast::LoadedTexture& slot : mGfx->mRdp->loaded_textures) {
                 slot.orig_size_bytes = 256;
                 slot.size_bytes = 256;
             }
         },
         true},
        {"rectangle", [this] { mRect = true; }, true},
        {"programs cleared", [this] { mGfx->ShaderCacheClear(); }, false},
        {"textures cleared", [this] { mGfx->TextureCacheClear(); }, false},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        mApi.mDraws.clear();
        mGfx->ShaderCacheClear();
        mGfx->TextureCacheClear();
        mGfx->GfxSpGeometryMode(~0u, 0);
        mGfx->mRdp->grayscale = false;
        mGfx->GfxDpSetPrimColor(0, 0, 10, 20, 30, 40);
        mGfx->GfxDpSetEnvColor(50, 60, 70, 80);
        mRect = false;
        LoadTexture(0, 0);
        Execute({Gbi::DPSetTileSize(1, 0, 0, 31 << 2, 31 << 2)});
        SetCombine1(TEXEL0, ZERO, PRIMITIVE, SHADE, A_TEXEL0, A_ZERO, A_SHADE, A_ZERO);
        SetOtherMode(Rm::TF_BILERP, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2));
        Place(0, -0.5f, -0.5f, 0, 2000);
        Vertex(0).u = 320;
        Vertex(0).v = 96;
        mGfx->GfxSpTri1(0, 1, 2, false);
        mGfx->Flush();
        mGfx->GfxSpTri1(0, 1, 2, false);
        const FastKit::DrawRecord first = Drawn().back();

        c.write();
        mGfx->GfxSpTri1(0, 1, 2, mRect);
        const FastKit::DrawRecord second = Drawn().back();
        mGfx->mTriangleSetup.valid = false;
        mGfx->GfxSpTri1(0, 1, 2, mRect);
        const FastKit::DrawRecord fresh = Drawn().back();

        EXPECT_EQ(second.floats, fresh.floats);
        EXPECT_EQ(second.program.id0, fresh.program.id0);
        EXPECT_EQ(second.program.id1, fresh.program.id1);
        EXPECT_EQ(second.useAlpha, fresh.useAlpha);
        EXPECT_EQ(second.depthTest, fresh.depthTest);
        EXPECT_EQ(second.textures, fresh.textures);
        for (size_t t = 0; t < 2; t++) {
            EXPECT_EQ(second.samplers[t].linear, fresh.samplers[t].linear) << "texture " << t;
            EXPECT_EQ(second.samplers[t].cms, fresh.samplers[t].cms) << "texture " << t;
            EXPECT_EQ(second.samplers[t].cmt, fresh.samplers[t].cmt) << "texture " << t;
        }
        if (c.changesDraw) {
            const bool same = first.floats == second.floats && first.program.id0 == second.program.id0 &&
                              first.program.id1 == second.program.id1 && first.depthTest == second.depthTest &&
                              first.textures == second.textures;
            EXPECT_FALSE(same) << "the write changed nothing the test can see";
        }
    }
}

TEST_F(Triangles, TwoTriangleCommandDrawsAsTwoOneTriangleCommands) {
    // The second triangle of a command takes over what the first found or
    // set up; what the first left undone (culled or rejected before it looked
    // at the state, or a level of detail of its own) the second must do.
    struct PairCase {
        const char* name;
        std::function<void()> prepare;
        std::array<uint32_t, 6> v;
    };
    const uint32_t lod = Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2);
    const PairCase cases[] = {
        {"both drawn", [] {}, {0, 1, 2, 3, 1, 2}},
        {"first culled", [this] { mGfx->GfxSpGeometryMode(0, Gbi::F3DEX2_CULL_BACK); }, {0, 2, 1, 0, 1, 2}},
        {"first rejected", [] {}, {4, 5, 6, 0, 1, 2}},
        {"first names no loaded vertex", [] {}, {0, 1, 100, 0, 1, 2}},
        {"second culled", [this] { mGfx->GfxSpGeometryMode(0, Gbi::F3DEX2_CULL_BACK); }, {0, 1, 2, 0, 2, 1}},
        {"level of detail from each first vertex",
         [this] {
             SetCombine1(SHADE, ZERO, LOD_FRACTION, ZERO, A_ZERO, A_ZERO, A_ZERO, A_SHADE);
             SetOtherMode(Rm::TL_LOD, lod);
         },
         {0, 1, 2, 3, 1, 2}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FastKit::DrawRecord> drawn[2];
        for (const bool pair : {false, true}) {
            mApi.mDraws.clear();
            mGfx->ShaderCacheClear();
            mGfx->GfxSpGeometryMode(~0u, 0);
            SetCombine1(ZERO, ZERO, ZERO, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE);
            SetOtherMode(0, lod);
            PlaceTriangle();
            Place(0, -0.5f, -0.5f, 0, 2000);
            Place(3, -0.25f, -0.75f, 0, 5000);
            for (int i = 4; i < 7; i++) {
                Place(i, 2, 2, 0, 1, 2);
            }
            // The setup the first triangle finds is from another combiner.
            mGfx->GfxSpTri1(0, 1, 2, false);
            mGfx->Flush();
            mApi.mDraws.clear();
            mGfx->GfxDpSetPrimColor(0, 0, 10, 20, 30, 40);
            SetCombine1(ZERO, ZERO, ZERO, PRIMITIVE, A_ZERO, A_ZERO, A_ZERO, A_SHADE);
            c.prepare();
            const auto& v = c.v;
            if (pair) {
                Execute({Gbi::SP2Triangles(ucode_f3dex2, v[0], v[1], v[2], 0, v[3], v[4], v[5], 0)});
            } else {
                Execute({Gbi::SP1Triangle(ucode_f3dex2, v[0], v[1], v[2]),
                         Gbi::SP1Triangle(ucode_f3dex2, v[3], v[4], v[5])});
            }
            drawn[pair] = Drawn();
        }
        ASSERT_EQ(drawn[0].size(), 1u);
        ASSERT_EQ(drawn[1].size(), 1u);
        EXPECT_EQ(drawn[1][0].numTris, drawn[0][0].numTris);
        EXPECT_EQ(drawn[1][0].floats, drawn[0][0].floats);
        EXPECT_EQ(drawn[1][0].program.id0, drawn[0][0].program.id0);
        EXPECT_EQ(drawn[1][0].program.id1, drawn[0][0].program.id1);
    }
}
