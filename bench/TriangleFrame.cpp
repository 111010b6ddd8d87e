#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "fast/kit/SampleScene.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/Interpreter.h"

// A game-like frame through Interpreter::Run: 3,000 lit, textured triangles
// from F3DEX2 loads of 32 vertices drawn by two-triangle commands, in 300
// batches of 10 that each change the combiner, the primitive colour or the
// texture first. The renderer only counts; the figure is the interpreter's
// own. Beside it the floor: copying the frame's vertex floats, which is all a
// renderer would be handed.
namespace {

constexpr int kLoads = 100;
constexpr int kTriangles = kLoads * FastKit::SampleScene::kTrianglesPerLoad;

// An interpreter as the window sets it up, on a renderer that only counts.
struct Frame {
    FastKit::RecordingRenderingAPI api;
    FastKit::NullWindowBackend backend;
    std::shared_ptr<Fast::Interpreter> gfx = std::make_shared<Fast::Interpreter>();
    std::unique_ptr<FastKit::SampleScene> scene =
        FastKit::BuildSampleScene({.loads = kLoads, .directionalLights = 2, .cullBack = true, .batches = true});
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
