/*
 * Runs a Python model as a child process, parses the JSON scenes it prints, and checks the
 * interpreter's vertex floats against the model's. Each scene passes through three stages: its
 * vertex state is loaded, its rasteriser state is set, then its triangles are submitted and
 * flushed. The recorded draws are joined into one float list and compared entry by entry, each
 * with its own tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OracleScene.h"
#include "TriangleFixture.h"
#include "support/Command.h"

using FastKit::TriangleFixture;
namespace Gbi = FastKit::Gbi;

namespace {

class TriangleOracle : public TriangleFixture {
protected:
    // The rasteriser state of the scene's draw, through the public commands.
    void LoadRasteriser(const nlohmann::json& scene) {
        // Tile 7 receives the texture load and tile 0 is the one the draw samples, so the image
        // and tile 7 must be set before the load command.
        const auto& load = scene["load"];
        const auto& tile = scene["tile"];
        const uint32_t loadSiz = load["siz"];
        std::vector<Fast::F3DGfx> list = {
            Gbi::DPSetTextureImage(0, loadSiz, load["image_width"], Gbi::Ptr(mTexels.data())),
            Gbi::DPSetTile(0, loadSiz, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
        };
        if (load["kind"] == "block") {
            list.push_back(Gbi::DPLoadBlock(7, 0, 0, load["lrs"], 0));
        } else {
            const std::vector<uint32_t> r = load["rect"];
            list.push_back(Gbi::DPLoadTile(7, r[0], r[1], r[2], r[3]));
        }
        list.push_back(Gbi::DPSetTile(0, tile["siz"], tile["line"], 0, 0, 0, tile["cmt"], tile["maskt"], tile["shiftt"],
                                      tile["cms"], tile["masks"], tile["shifts"]));
        list.push_back(Gbi::DPSetTileSize(0, tile["uls"], tile["ult"], tile["lrs"], tile["lrt"]));
        // The first eight values are cycle 1 (colour a to d, then alpha a to d), the last eight
        // cycle 2.
        const std::vector<uint32_t> c = scene["combine"];
        list.push_back(Gbi::DPSetCombineLERP(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11],
                                             c[12], c[13], c[14], c[15]));
        const auto& colors = scene["colors"];
        const auto rgba = [&colors](const char* name, int k) { return colors[name][k].get<uint8_t>(); };
        list.push_back(Gbi::DPSetPrimColor(0, colors["prim_lod"], rgba("prim", 0), rgba("prim", 1), rgba("prim", 2),
                                           rgba("prim", 3)));
        list.push_back(Gbi::DPSetEnvColor(rgba("env", 0), rgba("env", 1), rgba("env", 2), rgba("env", 3)));
        list.push_back(Gbi::DPSetFogColor(rgba("fog", 0), rgba("fog", 1), rgba("fog", 2), rgba("fog", 3)));
        list.push_back(Gbi::DPSetBlendColor(rgba("blend", 0), rgba("blend", 1), rgba("blend", 2), rgba("blend", 3)));
        Execute(list);
        SetOtherMode(scene["other_mode"][0], scene["other_mode"][1]);
        // The pair is depth from 0 to 1, then Y inverted: {false, true} keeps z as it is and
        // negates y.
        mApi.mClip = {scene["clip"][0].get<bool>(), scene["clip"][1].get<bool>()};
    }

    // Zeros are enough, as only vertex floats are compared. A member, because the load command
    // holds its address and the triangles are drawn after LoadRasteriser returns.
    std::vector<uint8_t> mTexels = std::vector<uint8_t>(64 * 64 * 4);
};

} // namespace

// Lit, textured triangles: the floats of every draw against an independent
// numpy model of the vertex pipeline and the record the programs read.
TEST_F(TriangleOracle, DrawsMatchTheNumpyOracle) {
    SetGameView(800, 450, 800, 450);
    // Starts as a failure, so the run passes only if a zero status is stored.
    int exitCode = -1;
    const std::string output =
        CommandOutput("/usr/bin/python3 " QNZ_TEST_SOURCE_DIR "/fast/triangle_oracle.py 800 450", &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    const auto scenes = nlohmann::json::parse(output);
    ASSERT_EQ(scenes.size(), 3u);

    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene["name"].get<std::string>());
        // Drawn returns everything recorded since the last clear, so an earlier scene's floats
        // would be counted here too.
        mApi.mDraws.clear();
        FastKit::LoadOracleScene(*mGfx, scene);
        LoadRasteriser(scene);
        const auto& triangles = scene["triangles"];
        ASSERT_GE(triangles.size(), 4u) << "too few triangles on screen to tell anything";
        for (const auto& t : triangles) {
            mGfx->GfxSpTri1(t[0], t[1], t[2], false);
        }
        // Joined in draw order, so it does not matter where the interpreter splits the batches.
        std::vector<float> drawn;
        for (const auto& draw : Drawn()) {
            drawn.insert(drawn.end(), draw.floats.begin(), draw.floats.end());
        }
        const std::vector<double> expected = scene["floats"];
        const std::vector<double> tolerance = scene["tolerances"];
        ASSERT_EQ(drawn.size(), expected.size());
        // With 4 triangles and 228 floats this is 228 / 12 = 19, so index 40 is reported as vertex
        // 2, float 2.
        const size_t perVertex = expected.size() / (triangles.size() * 3);
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_NEAR(drawn[i], expected[i], tolerance[i])
                << "vertex " << i / perVertex << ", float " << i % perVertex;
        }
    }
}
