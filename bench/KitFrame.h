#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "fast/kit/SampleScene.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/Interpreter.h"

namespace BenchKit {

// A sample-like frame run by the interpreter as the window sets it up, on the
// test kit's renderer that only counts: what a frame costs the interpreter
// itself. The first frame, run here, builds the programs, converts the
// textures and tells how many floats a frame draws.
struct KitFrame {
    FastKit::RecordingRenderingAPI api;
    FastKit::NullWindowBackend backend;
    std::shared_ptr<Fast::Interpreter> gfx = std::make_shared<Fast::Interpreter>();
    std::unique_ptr<FastKit::SampleScene> scene;
    const std::unordered_map<MtxS*, MtxF> noReplacements;
    std::string fault;
    size_t floats = 0;      // vertex floats the frame hands the renderer
    uint64_t floatHash = 0; // of their bits, for two builds to compare

    explicit KitFrame(const FastKit::SampleSceneShape& shape) : scene(FastKit::BuildSampleScene(shape)) {
        api.mOnFault = [this](const std::string& what) { fault = what; };
        Fast::GfxSetInstance(gfx);
        gfx->SetGfxDebugger(std::make_shared<Fast::GfxDebugger>());
        gfx->Init(&backend, &api, "bench", false, 640, 480, 0, 0);
        gfx->mCurDimensions.width = 640;
        gfx->mCurDimensions.height = 480;
        gfx->mGameWindowViewport = {0, 0, 640, 480};
        Run();
        floatHash = 0xCBF2'9CE4'8422'2325ULL;
        for (const FastKit::DrawRecord& draw : api.mDraws) {
            floats += draw.floats.size();
            for (const float value : draw.floats) {
                uint32_t bits;
                std::memcpy(&bits, &value, sizeof(bits));
                floatHash = (floatHash ^ bits) * 0x100'0000'01B3ULL;
            }
        }
        api.mDraws.clear();
        api.mKeepDraws = false;
    }
    ~KitFrame() { Fast::GfxSetInstance(nullptr); }

    KitFrame(const KitFrame&) = delete;
    KitFrame& operator=(const KitFrame&) = delete;

    void Run() {
        gfx->StartFrame();
        gfx->Run(scene->list.data(), noReplacements);
        gfx->EndFrame();
    }
};

} // namespace BenchKit
