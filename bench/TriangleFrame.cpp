#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fast/kit/GbiEncode.h"
#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/Interpreter.h"

// A game-like frame through Interpreter::Run: 3,000 lit, textured triangles
// from F3DEX2 loads of 32 vertices drawn by two-triangle commands, in 300
// batches of 10 that each change the combiner, the primitive colour or the
// texture first. The renderer only counts; the figure is the interpreter's
// own. Beside it the floor: copying the frame's vertex floats, which is all a
// renderer would be handed.
namespace {

namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

constexpr UcodeHandlers kUcode = ucode_f3dex2;
constexpr int kLoads = 100;
constexpr int kColumns = 16;                          // two rows of 16 vertices a load
constexpr int kTrianglesPerLoad = 2 * (kColumns - 1); // a strip of 15 quads
constexpr int kBatchesPerLoad = 3;
constexpr int kTriangles = kLoads * kTrianglesPerLoad;

// Combiner inputs and the one-cycle render mode of an opaque, depth-buffered surface (gbi.h).
constexpr uint32_t kTexel0 = 1, kPrimitive = 3, kShade = 4, kEnvironment = 5, kZero = 31;
constexpr uint32_t kAlphaShade = 4, kAlphaPrimitive = 3, kAlphaZero = 7;
constexpr uint32_t kOpaqueSurface = 0x8 | 0x10 | 0x20 | 0x40 | 0x2000 | (1u << 22) | (1u << 18) | (1u << 20) |
                                    (1u << 16); // AA_EN Z_CMP Z_UPD IM_RD ALPHA_CVG_SEL, memory blend both cycles
constexpr uint32_t kBilinear = 2u << 12;
constexpr uint32_t kFmtRgba = 0, kFmtIa = 3, kSiz16 = 2;

// Everything the frame's commands point at.
struct Scene {
    MtxS projection{};
    MtxS modelview{};
    Fast::F3DVp_t viewport{};
    Fast::F3DLight lights[3]{};
    std::vector<Fast::F3DVtx> vertices;
    std::vector<uint16_t> textures[2];
    std::vector<F3DGfx> list;
};

// gsDPLoadTextureBlock for a 32 x 32 16-bit texture wrapping on both axes.
void LoadTexture(std::vector<F3DGfx>& list, uint32_t fmt, const uint16_t* texels) {
    list.push_back(Gbi::DPSetTextureImage(fmt, kSiz16, 1, Gbi::Ptr(texels)));
    list.push_back(Gbi::DPSetTile(fmt, kSiz16, 0, 0, 7, 0, 0, 5, 0, 0, 5, 0));
    list.push_back(Gbi::DPLoadSync());
    list.push_back(Gbi::DPLoadBlock(7, 0, 0, 32 * 32 - 1, 256));
    list.push_back(Gbi::DPPipeSync());
    list.push_back(Gbi::DPSetTile(fmt, kSiz16, 8, 0, 0, 0, 0, 5, 0, 0, 5, 0));
    list.push_back(Gbi::DPSetTileSize(0, 0, 0, 31 << 2, 31 << 2));
}

void SetCombine(std::vector<F3DGfx>& list, int which) {
    // Three textured, lit combiners: modulate, primitive tint, env-faded.
    static constexpr uint32_t kModes[3][8] = {
        {kTexel0, kZero, kShade, kZero, kAlphaZero, kAlphaZero, kAlphaZero, kAlphaShade},
        {kTexel0, kZero, kShade, kPrimitive, kAlphaZero, kAlphaZero, kAlphaZero, kAlphaPrimitive},
        {kTexel0, kEnvironment, kShade, kEnvironment, kAlphaZero, kAlphaZero, kAlphaZero, kAlphaShade},
    };
    const uint32_t* m = kModes[which];
    list.push_back(Gbi::DPSetCombineLERP(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[0], m[1], m[2], m[3], m[4],
                                         m[5], m[6], m[7]));
}

std::unique_ptr<Scene> BuildScene() {
    auto scene = std::make_unique<Scene>();
    // An orthographic view of a 320 x 240 box, the camera at the origin.
    const float projection[4][4] = {{1 / 160.0f, 0, 0, 0}, {0, 1 / 120.0f, 0, 0}, {0, 0, -1 / 256.0f, 0}, {0, 0, 0, 1}};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    scene->projection = Gbi::MtxF2L(projection);
    scene->modelview = Gbi::MtxF2L(identity);
    scene->viewport = {{640, 480, 511, 0}, {640, 480, 511, 0}};
    const int8_t directions[2][3] = {{40, 60, 90}, {-70, 20, 80}};
    for (int l = 0; l < 2; l++) {
        Fast::F3DLight_t& light = scene->lights[l].l;
        light.col[0] = light.colc[0] = 200;
        light.col[1] = light.colc[1] = static_cast<uint8_t>(120 + 60 * l);
        light.col[2] = light.colc[2] = 90;
        std::memcpy(light.dir, directions[l], 3);
    }
    Fast::F3DLight_t& ambient = scene->lights[2].l;
    ambient.col[0] = ambient.col[1] = ambient.col[2] = 40;

    // Each load is a strip 300 units wide in one of ten rows and ten depths.
    scene->vertices.resize(size_t{kLoads} * 2 * kColumns);
    for (int load = 0; load < kLoads; load++) {
        for (int row = 0; row < 2; row++) {
            for (int c = 0; c < kColumns; c++) {
                const int i = load * 2 * kColumns + row * kColumns + c;
                Fast::F3DVtxN_t& v = scene->vertices[i].n;
                v.ob[0] = static_cast<int16_t>(-150 + c * 20);
                v.ob[1] = static_cast<int16_t>(-110 + (load % 10) * 22 + row * 20);
                v.ob[2] = static_cast<int16_t>(-70 + (load / 10) * 15);
                v.tc[0] = static_cast<int16_t>(c * 64);
                v.tc[1] = static_cast<int16_t>(row * 1024);
                v.n[0] = static_cast<int8_t>((i * 37) % 101 - 50);
                v.n[1] = static_cast<int8_t>((i * 53) % 81 - 40);
                v.n[2] = static_cast<int8_t>(100 - i % 20);
                v.a = 255;
            }
        }
    }
    for (int t = 0; t < 2; t++) {
        scene->textures[t].resize(32 * 32);
        for (size_t i = 0; i < scene->textures[t].size(); i++) {
            scene->textures[t][i] = static_cast<uint16_t>(i * (t == 0 ? 0x9E37 : 0x7F4A) + 1);
        }
    }

    std::vector<F3DGfx>& list = scene->list;
    list.push_back(Gbi::DPPipeSync());
    list.push_back(Gbi::SPViewport(kUcode, Gbi::Ptr(&scene->viewport)));
    list.push_back(
        Gbi::SPMatrix(kUcode, Gbi::Ptr(&scene->projection), Gbi::F3DEX2_MTX_PROJECTION | Gbi::F3DEX2_MTX_LOAD));
    list.push_back(Gbi::SPMatrix(kUcode, Gbi::Ptr(&scene->modelview), Gbi::F3DEX2_MTX_LOAD));
    list.push_back(Gbi::SPNumLights(kUcode, 2));
    for (uint32_t l = 0; l < 3; l++) {
        list.push_back(Gbi::SPLight(kUcode, Gbi::Ptr(&scene->lights[l]), l + 1));
    }
    for (const F3DGfx& cmd : Gbi::SPGeometryMode(kUcode, ~0u,
                                                 Gbi::G_ZBUFFER | Gbi::G_SHADE | Gbi::G_LIGHTING |
                                                     Gbi::F3DEX2_CULL_BACK | Gbi::F3DEX2_SHADING_SMOOTH)) {
        list.push_back(cmd);
    }
    list.push_back(Gbi::SPTexture(kUcode, 0xFFFF, 0xFFFF, 0, 0, 1));
    list.push_back(Gbi::Cmd(Gbi::Sh(0xEF, 24, 8) | kBilinear, kOpaqueSurface)); // gsDPSetOtherMode
    list.push_back(Gbi::DPSetEnvColor(30, 40, 60, 255));
    list.push_back(Gbi::DPSetPrimColor(0, 0, 255, 255, 255, 255));
    SetCombine(list, 0);
    LoadTexture(list, kFmtRgba, scene->textures[0].data());

    int batch = 0;
    for (int load = 0; load < kLoads; load++) {
        list.push_back(Gbi::SPVertex(kUcode, Gbi::Ptr(&scene->vertices[size_t{2} * kColumns * load]), 2 * kColumns, 0));
        for (int b = 0; b < kBatchesPerLoad; b++, batch++) {
            list.push_back(Gbi::DPPipeSync());
            switch (batch % 3) {
            case 0:
                SetCombine(list, (batch / 3) % 3);
                break;
            case 1:
                list.push_back(Gbi::DPSetPrimColor(0, 0, static_cast<uint8_t>(batch * 7), 200,
                                                   static_cast<uint8_t>(255 - batch), 255));
                break;
            default: {
                const int texture = (batch / 3) % 2;
                LoadTexture(list, texture == 0 ? kFmtRgba : kFmtIa, scene->textures[texture].data());
                break;
            }
            }
            // Quads c and c + 1 of the strip's five in this batch: (a b c') and (a c' d), wound counter-clockwise.
            for (int q = b * 5; q < b * 5 + 5; q++) {
                const uint32_t a = q, bb = q + 1, c = kColumns + q + 1, d = kColumns + q;
                list.push_back(Gbi::SP2Triangles(kUcode, a, bb, c, 0, a, c, d, 0));
            }
        }
    }
    list.push_back(Gbi::SPEndDisplayList(kUcode));
    return scene;
}

// An interpreter as the window sets it up, on a renderer that only counts.
struct Frame {
    FastKit::RecordingRenderingAPI api;
    FastKit::NullWindowBackend backend;
    std::shared_ptr<Fast::Interpreter> gfx = std::make_shared<Fast::Interpreter>();
    std::unique_ptr<Scene> scene = BuildScene();
    const std::unordered_map<MtxS*, MtxF> noReplacements;
    std::string fault;
    size_t floats = 0; // vertex floats the frame hands the renderer

    Frame() {
        api.mOnFault = [this](const std::string& what) { fault = what; };
        Fast::GfxSetInstance(gfx);
        gfx->SetGfxDebugger(std::make_shared<Fast::GfxDebugger>());
        gfx->Init(&backend, &api, "bench", false, 640, 480, 0, 0);
        gfx->mCurDimensions.width = 640;
        gfx->mCurDimensions.height = 480;
        gfx->mGameWindowViewport = {0, 0, 640, 480};
        // A first frame kept whole: it builds the programs, converts the
        // textures and tells how many floats a frame draws.
        Run();
        for (const FastKit::DrawRecord& draw : api.mDraws) {
            floats += draw.floats.size();
        }
        api.mDraws.clear();
        api.mKeepDraws = false;
    }
    ~Frame() { Fast::GfxSetInstance(nullptr); }

    void Run() {
        gfx->StartFrame();
        gfx->Run(scene->list.data(), noReplacements);
        gfx->EndFrame();
    }
};

// Whether the first frame drew what the benchmark claims: every triangle,
// and both textures converted once at their size.
std::string WrongFrame(const Frame& frame) {
    if (!frame.fault.empty()) {
        return frame.fault;
    }
    if (frame.api.mTriangleCount != kTriangles) {
        return "the frame drew " + std::to_string(frame.api.mTriangleCount) + " triangles";
    }
    int textures = 0;
    for (const auto& [id, texture] : frame.api.mTextures) {
        textures += texture.width == 32 && texture.height == 32 && texture.uploads == 1;
    }
    return textures == 2 ? "" : "the frame converted " + std::to_string(textures) + " textures";
}

void BM_TriangleFrame(benchmark::State& state) {
    Frame frame;
    if (const std::string wrong = WrongFrame(frame); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    const size_t draws = frame.api.mDrawCount;
    for (auto _ : state) {
        frame.Run();
    }
    if (!frame.fault.empty()) {
        state.SkipWithError(frame.fault.c_str());
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
    state.counters["draws"] = static_cast<double>(draws);
    state.counters["floats"] = static_cast<double>(frame.floats);
}
BENCHMARK(BM_TriangleFrame)->Unit(benchmark::kMicrosecond);

// The floor: the same number of vertex floats copied from one buffer to another.
void BM_CopyFrameFloats(benchmark::State& state) {
    const size_t floats = Frame().floats;
    std::vector<float> src(floats, 0.5f);
    std::vector<float> dst(floats);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
    state.counters["floats"] = static_cast<double>(floats);
}
BENCHMARK(BM_CopyFrameFloats)->Unit(benchmark::kMicrosecond);

} // namespace
