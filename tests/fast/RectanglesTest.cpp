#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TriangleFixture.h"
#include "support/Command.h"
#include "vorn/fast/GfxCommands.h"
#include "fast/kit/RdpCodes.h"

// Fill, texture and image rectangles and depth fills, drawn through the
// recording renderer; the commands' words come from an independent Python
// encoder of the public macro layouts.
using namespace FastKit::Cc;
using FastKit::TriangleFixture;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

using FastKit::kCycleCopy;
using FastKit::kCycleFill;
using FastKit::kLowerRight;
using FastKit::kUpperLeft;

class Rectangles : public TriangleFixture {
protected:
    void SetUp() override {
        TriangleFixture::SetUp();
        // A colour image apart from the depth image: fills draw colour.
        Rdp().z_buf_address = &mDepthImage;
        Rdp().color_image_address = &mColorImage;
        SetCombine1(ZERO, ZERO, ZERO, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE);
    }
    Fast::RdpState& Rdp() { return *mGfx->mRdp; }
    const Fast::LoadedVertex& RectVertex(int i) { return mGfx->mRsp->loaded_vertices[i]; }

    // A 32 x 32 RGBA16 image in slot 0, read by every tile; tile k starts k
    // texels in, so a draw's first texture coordinate tells its tile.
    void LoadTexturePerTile() {
        mTexels.assign(32 * 32, 0xF801);
        std::vector<F3DGfx> list = {Gbi::DPSetTextureImage(0, 2, 32, Gbi::Ptr(mTexels.data())),
                                    Gbi::DPSetTile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                                    Gbi::DPLoadBlock(7, 0, 0, 32 * 32 - 1, 256)};
        for (uint32_t tile = 0; tile < 7; tile++) {
            list.push_back(Gbi::DPSetTile(0, 2, 8, 0, tile, 0, 0, 0, 0, 0, 0, 0));
            list.push_back(Gbi::DPSetTileSize(tile, tile << 2, 0, (tile + 31) << 2, 31 << 2));
        }
        Execute(list);
        // Tile 7 was the load tile: it reads the same texels.
        Execute(
            {Gbi::DPSetTile(0, 2, 8, 0, 7, 0, 0, 0, 0, 0, 0, 0), Gbi::DPSetTileSize(7, 7 << 2, 0, 38 << 2, 31 << 2)});
        Rdp().first_tile_index = 0;
        SetCombine1(ZERO, ZERO, ZERO, TEXEL0, A_ZERO, A_ZERO, A_ZERO, A_TEXEL0);
    }

    int mDepthImage = 0;
    int mColorImage = 0;
    std::vector<uint16_t> mTexels;
};

} // namespace

TEST_F(Rectangles, CommandsDecodeAsThePublicEncodingSays) {
    int exitCode = -1;
    const std::string out = CommandOutput("/usr/bin/python3 " QNZ_TEST_SOURCE_DIR "/fast/rect_commands.py", &exitCode);
    ASSERT_EQ(exitCode, 0) << out;
    const auto cases = nlohmann::json::parse(out);
    ASSERT_GE(cases.size(), 15u);
    mGfx->GfxDpSetFillColor(0xF801); // red, opaque
    for (const auto& c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        LoadTexturePerTile();
        const bool textured = c.contains("tile");
        if (!textured) {
            SetCombine1(ZERO, ZERO, ZERO, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE);
        }
        std::vector<F3DGfx> list;
        for (const auto& words : c["words"]) {
            list.push_back({words[0].get<uint64_t>(), words[1].get<uint64_t>()});
        }
        const size_t drawsBefore = Drawn().size();
        Execute(list);
        const auto& draws = Drawn();
        ASSERT_EQ(draws.size(), drawsBefore + 1) << "one rectangle, one draw";
        EXPECT_EQ(draws.back().numTris, 2u);

        const auto corners = c["corners"].get<std::vector<float>>();
        // Single precision against Python's rounding of the same quotient.
        auto near = [](float expected) { return 1e-5 * std::max(1.0f, std::fabs(expected)); };
        EXPECT_NEAR(RectVertex(kUpperLeft).x, corners[0], near(corners[0]));
        EXPECT_NEAR(RectVertex(kUpperLeft).y, corners[1], near(corners[1]));
        EXPECT_NEAR(RectVertex(kLowerRight).x, corners[2], near(corners[2]));
        EXPECT_NEAR(RectVertex(kLowerRight).y, corners[3], near(corners[3]));
        if (c.contains("uv64")) {
            EXPECT_EQ(RectVertex(kUpperLeft).u, c["uv64"][0].get<float>());
            EXPECT_EQ(RectVertex(kUpperLeft).v, c["uv64"][1].get<float>());
            EXPECT_EQ(RectVertex(kLowerRight).u, c["uv66"][0].get<float>());
            EXPECT_EQ(RectVertex(kLowerRight).v, c["uv66"][1].get<float>());
        }
        EXPECT_EQ(Rdp().first_tile_index, 0) << "the tile the triangles use is restored";
        if (textured) {
            // u of the first vertex in texels, less the drawing tile's origin, over 32 texels.
            const float u = draws.back().floats[4] * 32;
            EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).u / 32 - u, c["tile"].get<float>()) << "drawn with another tile";
        } else if (c.contains("image")) {
            const auto& image = c["image"];
            const Fast::RdpTile& tile = Rdp().tiles[image["tile"].get<int>()];
            EXPECT_EQ(tile.siz, 1);
            EXPECT_EQ(tile.lrs, image["width"].get<float>() * 4);
            EXPECT_EQ(tile.lrt, image["height"].get<float>() * 4);
            EXPECT_EQ(tile.line_size_bytes, image["width"].get<uint32_t>());
            EXPECT_EQ(Rdp().loaded_textures[0].size_bytes,
                      image["width"].get<uint32_t>() * image["height"].get<uint32_t>());
        } else {
            EXPECT_EQ(RectVertex(kUpperLeft).color.r, 255);
            EXPECT_EQ(RectVertex(kUpperLeft).color.g, 0);
            EXPECT_EQ(RectVertex(kUpperLeft).color.a, 255);
        }
    }
}

TEST_F(Rectangles, FillsGrowInCopyAndFillModesOnly) {
    mGfx->GfxDpSetFillColor(0x07C1); // green, opaque
    const uint64_t gameCombine = Rdp().combine_mode;
    struct Row {
        const char* name;
        uint32_t cycle;
        int32_t ulx, uly, lrx, lry;
        float x0, y0, x1, y1; // drawn corners, normalised
    } rows[] = {
        // The whole native screen grows past it, then by the fill pixel: (-1024, -1024, 2052, 2052).
        {"whole screen, fill", kCycleFill, 0, 0, 1276, 956, -1024 / 640.f - 1, 1 + 1024 / 480.f, 2052 / 640.f - 1,
         1 - 2052 / 480.f},
        {"part, fill", kCycleFill, 40, 40, 200, 120, 40 / 640.f - 1, 1 - 40 / 480.f, 204 / 640.f - 1, 1 - 124 / 480.f},
        {"part, copy", kCycleCopy, 40, 40, 200, 120, 40 / 640.f - 1, 1 - 40 / 480.f, 204 / 640.f - 1, 1 - 124 / 480.f},
        {"part, one cycle", 0, 40, 40, 200, 120, 40 / 640.f - 1, 1 - 40 / 480.f, 200 / 640.f - 1, 1 - 120 / 480.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetOtherMode(row.cycle, 0);
        const size_t before = Drawn().size();
        mGfx->GfxDpFillRectangle(row.ulx, row.uly, row.lrx, row.lry);
        const auto& draws = Drawn();
        ASSERT_EQ(draws.size(), before + 1);
        EXPECT_NEAR(RectVertex(kUpperLeft).x, row.x0, 1e-5);
        EXPECT_NEAR(RectVertex(kUpperLeft).y, row.y0, 1e-5);
        EXPECT_NEAR(RectVertex(kLowerRight).x, row.x1, 1e-5);
        EXPECT_NEAR(RectVertex(kLowerRight).y, row.y1, 1e-5);
        // The shade input is the fill colour in fill mode, and in one-cycle
        // mode too with this game's combiner (shade out).
        const auto& floats = draws.back().floats;
        EXPECT_FLOAT_EQ(floats[5], 1.0f) << "green";
        EXPECT_EQ(Rdp().combine_mode, gameCombine) << "the game's combiner is back";
        // Rectangles ignore the geometry modes and leave them and the viewport as they were.
        EXPECT_EQ(mGfx->mRsp->geometry_mode, 0u);
    }
    // Fill mode draws the shade whatever the game's combiner says.
    SetCombine1(ZERO, ZERO, ZERO, PRIMITIVE, A_ZERO, A_ZERO, A_ZERO, A_PRIMITIVE);
    mGfx->GfxDpSetPrimColor(0, 0, 0, 0, 255, 255);
    SetOtherMode(kCycleFill, 0);
    mGfx->GfxDpFillRectangle(0, 0, 40, 40);
    EXPECT_FLOAT_EQ(Drawn().back().floats[5], 1.0f) << "the fill colour, not the primitive colour";
    EXPECT_FLOAT_EQ(Drawn().back().floats[6], 0.0f);
}

TEST_F(Rectangles, DepthFillsClearOnlyTheirRegion) {
    mGfx->StartFrame(); // the window's size places the region
    Rdp().color_image_address = Rdp().z_buf_address;
    mGfx->mRsp->geometry_mode = 0x1;
    // The whole screen (and more): the frame's own clear stands.
    mGfx->GfxDpFillRectangle(0, 0, 1276, 956);
    mGfx->GfxDpFillRectangle(-8, -8, 2000, 2000);
    EXPECT_TRUE(mLog.Matching("ClearDepthRegion").empty());
    // Pixels (40, 20) to (119, 59) of 320 x 240 shown at 640 x 480 (4:3):
    // twice as large, y counted from the bottom.
    mGfx->GfxDpFillRectangle(160, 80, 476, 236);
    EXPECT_EQ(mLog.Matching("ClearDepthRegion"), std::vector<std::string>{"ClearDepthRegion(80, 360, 160, 80)"});
    EXPECT_TRUE(Drawn().empty()) << "a depth fill draws nothing";
    EXPECT_EQ(mGfx->mRsp->geometry_mode, 0x1u);

    // At 16:9 the region is narrowed about the centre as vertices are.
    mLog.lines.clear();
    SetGameView(854, 480, 854, 480);
    mGfx->StartFrame();
    mGfx->GfxDpFillRectangle(160, 80, 476, 236);
    // x = (40 - 160) * 4/3 / (854/480) + 160, width 80 * 4/3 / (854/480), both truncated, then scaled 854/320.
    const float aspect = 854.0f / 480.0f;
    const int32_t x = static_cast<int32_t>(-120.0f * (4.0f / 3.0f) / aspect + 160.0f);
    const int32_t w = static_cast<int32_t>(80.0f * (4.0f / 3.0f) / aspect);
    const float scale = 854.0f / 320.0f;
    EXPECT_EQ(mLog.Matching("ClearDepthRegion"),
              std::vector<std::string>{"ClearDepthRegion(" + std::to_string(static_cast<int32_t>(scale * x)) +
                                       ", 360, " + std::to_string(static_cast<int32_t>(scale * w)) + ", 80)"});
}

TEST_F(Rectangles, CopyModeTextureRectangleStepsOneTexelPerPixel) {
    LoadTexturePerTile();
    SetOtherMode(kCycleCopy | (2u << 12), 0); // bilinear filtering asked for
    const uint64_t gameCombine = Rdp().combine_mode;
    // (0, 0)-(124, 124) in copy mode: 32 x 32 pixels with dsdx 4 << 10.
    mGfx->GfxDpTextureRectangle(0, 0, 124, 124, 0, 0, 0, 4096, 1024, false);
    const auto& draw = Drawn().back();
    EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).u, 0.0f);
    EXPECT_FLOAT_EQ(RectVertex(kLowerRight).u, 32 * 32.0f) << "one texel (32 units) per pixel over 32 pixels";
    EXPECT_FLOAT_EQ(RectVertex(kLowerRight).v, 32 * 32.0f);
    EXPECT_NEAR(RectVertex(kLowerRight).x, 128 / 640.f - 1, 1e-6);
    EXPECT_FALSE(draw.samplers[0].linear) << "copy mode samples points";
    EXPECT_EQ(Rdp().other_mode_h, kCycleCopy | (2u << 12)) << "the filter bits are back";
    EXPECT_EQ(Rdp().combine_mode, gameCombine);
}

TEST_F(Rectangles, FlippedRectangleRunsBackAlongBothAxes) {
    // With flip and positive steps, s falls down the rectangle and t across it.
    mGfx->GfxDpTextureRectangle(0, 0, 64, 32, 0, 320, 640, 1024, 1024, true);
    EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).u, 320);
    EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).v, 640);
    // Lower-left (65): s after the 8-pixel height; upper-right (67): t after the 16-pixel width.
    EXPECT_FLOAT_EQ(RectVertex(65).u, 320 - 8 * 32);
    EXPECT_FLOAT_EQ(RectVertex(65).v, 640);
    EXPECT_FLOAT_EQ(RectVertex(67).u, 320);
    EXPECT_FLOAT_EQ(RectVertex(67).v, 640 - 16 * 32);
}

TEST_F(Rectangles, OtherTileIsImportedAndTheOldOneComesBack) {
    LoadTexturePerTile();
    mGfx->GfxSpTri1(0, 1, 2, false);
    Rdp().textures_changed[0] = Rdp().textures_changed[1] = false;
    mGfx->GfxDpTextureRectangle(0, 0, 124, 124, 3, 0, 0, 1024, 1024, false);
    EXPECT_EQ(Rdp().first_tile_index, 0);
    EXPECT_TRUE(Rdp().textures_changed[0] && Rdp().textures_changed[1]) << "the next triangle imports again";
    // The same tile as the triangles': nothing to import again.
    Rdp().textures_changed[0] = Rdp().textures_changed[1] = false;
    mGfx->GfxDpTextureRectangle(0, 0, 124, 124, 0, 0, 0, 1024, 1024, false);
    EXPECT_FALSE(Rdp().textures_changed[0]);
}

TEST_F(Rectangles, ExtraFramebufferPlacesRectanglesInItsOwnSize) {
    // A 160 x 120 framebuffer that does not follow the render size: no 4:3 correction.
    SetGameView(854, 480, 854, 480);
    const int fb = mGfx->CreateFrameBuffer(160, 120, 320, 240, 0, false);
    Execute({Gbi::SetFb(fb)});
    mGfx->GfxDpSetFillColor(0xFFFF);
    mGfx->GfxDpFillRectangle(0, 0, 316, 236); // pixels 0-79, 0-59 of 160 x 120: the upper-left quarter
    EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).x, -1.0f);
    EXPECT_FLOAT_EQ(RectVertex(kLowerRight).x, 316 / 320.f - 1);
    EXPECT_FLOAT_EQ(RectVertex(kLowerRight).y, 1 - 236 / 240.f);
    const auto& draw = Drawn().back();
    EXPECT_EQ(draw.framebuffer, fb);
    EXPECT_EQ(draw.viewport, (std::array<int32_t, 4>{0, 0, 160, 120})) << "the whole framebuffer";

    // Back in the window the same fill is corrected for 16:9.
    Execute({Gbi::ResetFb()});
    mGfx->GfxDpFillRectangle(0, 0, 316, 236);
    EXPECT_NEAR(RectVertex(kUpperLeft).x, -1.0f * (4.0f / 3.0f) / (854.0f / 480.0f), 1e-6);
}
