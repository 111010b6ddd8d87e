/*
 * Builds one F3DEX2 display list together with the matrices, viewport, lights, vertices and
 * textures its commands address. FillScene runs first and gives the data vectors their final
 * sizes, because the commands hold raw pointers into them and a later resize would leave those
 * dangling. BuildSampleScene then emits the state the whole frame shares, followed by the strips,
 * with either a full material change per load or one smaller change per batch. The returned object
 * must outlive every use of its list.
 */
#include "fast/kit/SampleScene.h"

#include <cstdint>
#include <cstring>

#include "fast/kit/GbiEncode.h"

namespace FastKit {

namespace {

using Fast::F3DGfx;

constexpr UcodeHandlers kUcode = ucode_f3dex2;

// Combiner inputs and the one-cycle render mode of an opaque, depth-buffered surface (gbi.h).
constexpr uint32_t kTexel0 = 1, kPrimitive = 3, kShade = 4, kEnvironment = 5, kZero = 31;
constexpr uint32_t kAlphaShade = 4, kAlphaPrimitive = 3, kAlphaZero = 7;
constexpr uint32_t kOpaqueSurface = 0x8 | 0x10 | 0x20 | 0x40 | 0x2000 | (1u << 22) | (1u << 18) | (1u << 20) |
                                    (1u << 16); // AA_EN Z_CMP Z_UPD IM_RD ALPHA_CVG_SEL, memory blend both cycles
constexpr uint32_t kBilinear = 2u << 12;
constexpr uint32_t kFillCycle = 3u << 20;
constexpr uint32_t kFmtRgba = 0, kFmtIa = 3, kSiz16 = 2;

// gsDPLoadTextureBlock for a 32 x 32 16-bit texture wrapping on both axes.
void LoadTexture(std::vector<F3DGfx>& list, uint32_t fmt, const uint16_t* texels) {
    list.push_back(Gbi::DPSetTextureImage(fmt, kSiz16, 1, Gbi::Ptr(texels)));
    list.push_back(Gbi::DPSetTile(fmt, kSiz16, 0, 0, 7, 0, 0, 5, 0, 0, 5, 0));
    list.push_back(Gbi::DPLoadSync());
    // The last texel index is 1023. A row of 32 two-byte texels is 64 bytes, or 8 words of texture
    // memory, so the line step is 2048 / 8 = 256.
    list.push_back(Gbi::DPLoadBlock(7, 0, 0, 32 * 32 - 1, 256));
    list.push_back(Gbi::DPPipeSync());
    // Tile 0 is the one drawn with; tile 7 served only for the load. The 8 is the row length in
    // 64-bit words, and a mask of 5 wraps at 2^5 = 32 texels.
    list.push_back(Gbi::DPSetTile(fmt, kSiz16, 8, 0, 0, 0, 0, 5, 0, 0, 5, 0));
    list.push_back(Gbi::DPSetTileSize(0, 0, 0, 31 << 2, 31 << 2));
}

void LoadTexture(SampleScene& scene, int which) {
    LoadTexture(scene.list, which == 0 ? kFmtRgba : kFmtIa, scene.textures[which].data());
}

void SetCombine(std::vector<F3DGfx>& list, int which) {
    static constexpr uint32_t kModes[3][8] = {
        {kTexel0, kZero, kShade, kZero, kAlphaZero, kAlphaZero, kAlphaZero, kAlphaShade},
        {kTexel0, kZero, kShade, kPrimitive, kAlphaZero, kAlphaZero, kAlphaZero, kAlphaPrimitive},
        {kTexel0, kEnvironment, kShade, kEnvironment, kAlphaZero, kAlphaZero, kAlphaZero, kAlphaShade},
    };
    // A row holds a, b, c, d of (a - b) * c + d for colour, then for alpha, so row 2 gives (texel
    // - environment) * shade + environment. Both cycles get the same row.
    const uint32_t* m = kModes[which];
    list.push_back(Gbi::DPSetCombineLERP(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[0], m[1], m[2], m[3], m[4],
                                         m[5], m[6], m[7]));
}

// Quads first to last - 1 of the strip loaded at vertex 0: (a b c) and (a c d), wound counter-clockwise.
void Quads(std::vector<F3DGfx>& list, int first, int last) {
    constexpr int kColumns = SampleScene::kColumns;
    for (int q = first; q < last; q++) {
        // Quad 0 uses vertices 0, 1, 17, 16 and quad 14 uses 14, 15, 31, 30, so `last` must not
        // pass 15 with 32 vertices loaded.
        const uint32_t a = q, b = q + 1, c = kColumns + q + 1, d = kColumns + q;
        list.push_back(Gbi::SP2Triangles(kUcode, a, b, c, 0, a, c, d, 0));
    }
}

void FillScene(SampleScene& scene, const SampleSceneShape& shape) {
    const float projection[4][4] = {{1 / 160.0f, 0, 0, 0}, {0, 1 / 120.0f, 0, 0}, {0, 0, -1 / 256.0f, 0}, {0, 0, 0, 1}};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    scene.projection = Gbi::MtxF2L(projection);
    scene.modelview = Gbi::MtxF2L(identity);
    // Viewport numbers carry two fraction bits: 640 and 480 are 160 and 120 pixels, as half extent
    // and as centre.
    scene.viewport = {{640, 480, 511, 0}, {640, 480, 511, 0}};

    const int8_t directions[2][3] = {{40, 60, 90}, {-70, 20, 80}};
    // The extra slot is the ambient light, so back() below is valid even with no directional
    // lights.
    scene.lights.assign(static_cast<size_t>(shape.directionalLights) + 1, Fast::F3DLight{});
    for (int l = 0; l < shape.directionalLights; l++) {
        Fast::F3DLight_t& light = scene.lights[l].l;
        light.col[0] = light.colc[0] = 200;
        light.col[1] = light.colc[1] = static_cast<uint8_t>(120 + 60 * (l % 2));
        light.col[2] = light.colc[2] = 90;
        std::memcpy(light.dir, directions[l % 2], 3);
    }
    Fast::F3DLight_t& ambient = scene.lights.back().l;
    ambient.col[0] = ambient.col[1] = ambient.col[2] = 40;

    constexpr int kColumns = SampleScene::kColumns;
    scene.vertices.resize(static_cast<size_t>(shape.loads) * 2 * kColumns);
    for (int load = 0; load < shape.loads; load++) {
        for (int row = 0; row < 2; row++) {
            for (int c = 0; c < kColumns; c++) {
                const int i = load * 2 * kColumns + row * kColumns + c;
                Fast::F3DVtxN_t& v = scene.vertices[i].n;
                v.ob[0] = static_cast<int16_t>(-150 + c * 20);
                // Loads 0 to 9 start their lower row at y -110 to 88, and the next ten repeat
                // those heights 15 units further along z. Load 100 lands on load 0 again.
                v.ob[1] = static_cast<int16_t>(-110 + (load % 10) * 22 + row * 20);
                v.ob[2] = static_cast<int16_t>(-70 + (load / 10 % 10) * 15);
                // Texture coordinates have five fraction bits: 64 steps two texels per column, and
                // 1024 spans all 32 texels between the rows.
                v.tc[0] = static_cast<int16_t>(c * 64);
                v.tc[1] = static_cast<int16_t>(row * 1024);
                // With lighting off these same bytes are read as colours: vertex 0 has the normal
                // (-50, -40, 100), which becomes red 206, green 216, blue 100.
                v.n[0] = static_cast<int8_t>((i * 37) % 101 - 50);
                v.n[1] = static_cast<int8_t>((i * 53) % 81 - 40);
                v.n[2] = static_cast<int8_t>(100 - i % 20);
                v.a = 255;
            }
        }
    }
    for (int t = 0; t < 2; t++) {
        scene.textures[t].resize(32 * 32);
        for (size_t i = 0; i < scene.textures[t].size(); i++) {
            scene.textures[t][i] = static_cast<uint16_t>(i * (t == 0 ? 0x9E37 : 0x7F4A) + 1);
        }
    }
}

} // namespace

std::unique_ptr<SampleScene> BuildSampleScene(const SampleSceneShape& shape) {
    auto scene = std::make_unique<SampleScene>();
    FillScene(*scene, shape);
    constexpr int kColumns = SampleScene::kColumns;

    std::vector<F3DGfx>& list = scene->list;
    list.push_back(Gbi::DPPipeSync());
    if (shape.background) {
        list.push_back(Gbi::DPSetScissor(0, 0, 0, 320, 240));
        list.push_back(Gbi::Cmd(Gbi::Sh(0xEF, 24, 8) | kFillCycle, 0));
        list.push_back(Gbi::DPSetFillColor(0x21C7'21C7));
        list.push_back(Gbi::DPFillRectangle(0, 0, 319, 239));
        list.push_back(Gbi::DPPipeSync());
    }
    list.push_back(Gbi::SPViewport(kUcode, Gbi::Ptr(&scene->viewport)));
    list.push_back(
        Gbi::SPMatrix(kUcode, Gbi::Ptr(&scene->projection), Gbi::F3DEX2_MTX_PROJECTION | Gbi::F3DEX2_MTX_LOAD));
    list.push_back(Gbi::SPMatrix(kUcode, Gbi::Ptr(&scene->modelview), Gbi::F3DEX2_MTX_LOAD));
    list.push_back(Gbi::SPNumLights(kUcode, static_cast<uint32_t>(shape.directionalLights)));
    for (size_t l = 0; l < scene->lights.size(); l++) {
        // Light numbers start at 1 and the ambient light must come right after the directional
        // ones: with one directional light it is number 2.
        list.push_back(Gbi::SPLight(kUcode, Gbi::Ptr(&scene->lights[l]), static_cast<uint32_t>(l + 1)));
    }
    const uint32_t cull = shape.cullBack ? Gbi::F3DEX2_CULL_BACK : 0;
    for (const F3DGfx& cmd :
         Gbi::SPGeometryMode(kUcode, ~0u,
                             Gbi::G_ZBUFFER | Gbi::G_SHADE | (shape.lighting ? Gbi::G_LIGHTING : 0) | cull |
                                 Gbi::F3DEX2_SHADING_SMOOTH)) {
        list.push_back(cmd);
    }
    list.push_back(Gbi::SPTexture(kUcode, 0xFFFF, 0xFFFF, 0, 0, 1));
    // This replaces both mode words, so it also ends the background's fill cycle: the cycle bits
    // are zero here, which means one-cycle drawing.
    list.push_back(Gbi::Cmd(Gbi::Sh(0xEF, 24, 8) | kBilinear, kOpaqueSurface)); // gsDPSetOtherMode
    list.push_back(Gbi::DPSetEnvColor(30, 40, 60, 255));
    list.push_back(Gbi::DPSetPrimColor(0, 0, 255, 255, 255, 255));

    if (!shape.batches) {
        for (int load = 0; load < shape.loads; load++) {
            list.push_back(Gbi::DPPipeSync());
            SetCombine(list, load % 3);
            LoadTexture(*scene, load % 2);
            list.push_back(
                Gbi::SPVertex(kUcode, Gbi::Ptr(&scene->vertices[size_t{2} * kColumns * load]), 2 * kColumns, 0));
            Quads(list, 0, kColumns - 1);
        }
        list.push_back(Gbi::SPEndDisplayList(kUcode));
        return scene;
    }

    // The first texture change comes only at batch 2, so the batches before it need a texture and
    // combiner already in place.
    SetCombine(list, 0);
    LoadTexture(*scene, 0);
    // With 3 batches each gets 15 / 3 = 5 quads. The division truncates, so a count that does not
    // divide 15 would leave quads undrawn, and zero must not be passed.
    const int quadsPerBatch = (kColumns - 1) / shape.batchesPerLoad;
    int batch = 0;
    for (int load = 0; load < shape.loads; load++) {
        list.push_back(Gbi::SPVertex(kUcode, Gbi::Ptr(&scene->vertices[size_t{2} * kColumns * load]), 2 * kColumns, 0));
        for (int b = 0; b < shape.batchesPerLoad; b++, batch++) {
            list.push_back(Gbi::DPPipeSync());
            // `batch` runs on across loads, so the kinds keep their turn: with 5 batches a load,
            // the second load starts at batch 5, a texture change to (5 / 3) % 2 = 1.
            switch (batch % 3) {
            case 0:
                SetCombine(list, (batch / 3) % 3);
                break;
            case 1:
                list.push_back(Gbi::DPSetPrimColor(0, 0, static_cast<uint8_t>(batch * 7), 200,
                                                   static_cast<uint8_t>(255 - batch), 255));
                break;
            default:
                LoadTexture(*scene, (batch / 3) % 2);
                break;
            }
            Quads(list, b * quadsPerBatch, (b + 1) * quadsPerBatch);
        }
    }
    list.push_back(Gbi::SPEndDisplayList(kUcode));
    return scene;
}

} // namespace FastKit
