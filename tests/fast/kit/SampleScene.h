#pragma once

#include <memory>
#include <vector>

#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/RspState.h"

namespace FastKit {

// What varies between the frame benchmarks' scenes.
struct SampleSceneShape {
    int loads = 20;            // strips of 30 triangles, 32 vertices loaded for each
    int directionalLights = 1; // beside one ambient light
    bool lighting = true;      // off: the vertices' own colours, G_LIGHTING clear
    bool background = false;   // a fill rectangle over the screen first
    bool cullBack = false;
    // Off: every load sets a combiner and loads a texture before its strip.
    // On: every strip goes in `batchesPerLoad` batches (1, 3, 5 or 15, which
    // divide its 15 quads) that each change first, in turn, the combiner, the
    // primitive colour or the texture.
    bool batches = false;
    int batchesPerLoad = 3;
};

// A sample-like F3DEX2 frame and everything its commands point at: lit (or not),
// textured strips 300 units wide in ten rows and ten depths, seen through an
// orthographic view of a 320 x 240 box from a 640 x 480 viewport, with two
// 32 x 32 16-bit textures (RGBA, IA) and three combiners (modulate, primitive
// tint, environment fade).
struct SampleScene {
    static constexpr int kColumns = 16; // two rows of 16 vertices a load
    static constexpr int kTrianglesPerLoad = 2 * (kColumns - 1);

    MtxS projection{};
    MtxS modelview{};
    Fast::F3DVp_t viewport{};
    std::vector<Fast::F3DLight> lights; // the directional ones, then the ambient
    std::vector<Fast::F3DVtx> vertices;
    std::vector<uint16_t> textures[2];
    std::vector<Fast::F3DGfx> list;
};

// The scene, built once; its list points into the returned object.
std::unique_ptr<SampleScene> BuildSampleScene(const SampleSceneShape& shape);

} // namespace FastKit
