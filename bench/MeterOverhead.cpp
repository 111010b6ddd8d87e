// GLEW first (through GlFrame.h): it refuses to follow the system's gl.h.
#include "GlFrame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KitFrame.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "fast/kit/SampleScene.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/MeteredRenderingAPI.h"

// What the meter in front of the renderer (Fast::MeteredRenderingAPI, which
// the interpreter draws through) costs of a frame:
// - a draw of 1 to 64 triangles through the meter on a renderer that does
//   nothing, beside the same draw on that renderer alone: the difference is
//   the meter's bookkeeping and forwarding call, per draw and per triangle;
// - the interpreter's frame on the test kit's counting renderer, with the
//   meter and with the interpreter pointed past it: everything the meter
//   adds to a frame, every forwarded call included;
// - a frame on the OpenGL renderer (llvmpipe under Xvfb): its time, and its
//   draws replayed through the meter on the renderer that does nothing and
//   on that renderer alone, whose difference is the meter's own time, given
//   as a share of the frame.
// Two frames: the sample frame (600 triangles in 20 draws) and a heavy N64
// frame (1,920 triangles in about 210 draws).
namespace {

constexpr int kViewportWidth = 640;
constexpr int kViewportHeight = 480;

// A renderer that does nothing with what it is handed, so that a call
// through the meter costs the meter's work alone. Programs are the OpenGL
// API's records, read as the OpenGL API reads them.
class NullRenderingAPI final : public FastKit::RecordingRenderingAPI {
public:
    void LoadShader(Fast::ShaderProgram*) override {}
    void ShaderGetInfo(Fast::ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) override {
        *numInputs = prg->numInputs;
        usedTextures[0] = prg->usedTextures[0];
        usedTextures[1] = prg->usedTextures[1];
    }
    void SetViewport(int32_t, int32_t, int32_t, int32_t) override {}
    void StartDrawToFramebuffer(int32_t, float) override {}
    void UpdateFramebufferParameters(int32_t, uint32_t, uint32_t, uint32_t, bool, bool, bool, bool) override {}
    void DrawTriangles(float*, size_t, size_t numTris) override { mTriangleCount += numTris; }
};

// The renderer a benchmark draws through, as the interpreter calls it: by a
// pointer to the interface whose target the compiler cannot see.
Fast::GfxRenderingAPI* Opaque(Fast::GfxRenderingAPI* api) {
    benchmark::DoNotOptimize(api);
    return api;
}

// The meter on a null renderer, told of the window's framebuffer and
// viewport and of a textured program, as the interpreter leaves it before
// its first draw.
struct MeteredNull {
    NullRenderingAPI null;
    Fast::MeteredRenderingAPI meter;
    Fast::ShaderProgram texturedProgram;

    MeteredNull() {
        meter.Wrap(&null);
        meter.UpdateFramebufferParameters(0, kViewportWidth, kViewportHeight, 1, false, true, true, true);
        meter.StartDrawToFramebuffer(0, 1.0f);
        meter.SetViewport(0, 0, kViewportWidth, kViewportHeight);
        texturedProgram.numInputs = 2;
        texturedProgram.usedTextures[0] = true;
        meter.LoadShader(&texturedProgram);
    }
};

// `triangles` triangles of an N64 scene as the interpreter hands them over:
// clip coordinates (x, y, z, w) then texture coordinates and a colour, 10
// floats a vertex, of triangles 4 to 60 pixels across at depths w from 2 to
// 200 anywhere in the viewport. With `crossing`, one triangle in eight has a
// vertex behind the eye (w <= 0), which the meter weighs as the whole target.
std::vector<float> Batch(size_t triangles, bool crossing) {
    constexpr size_t kStride = 10;
    std::vector<float> floats(triangles * 3 * kStride, 0.5f);
    uint32_t seed = 0x2545'F491;
    const auto next = [&seed](float low, float high) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        return low + (high - low) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (size_t t = 0; t < triangles; t++) {
        const float cx = next(0, kViewportWidth), cy = next(0, kViewportHeight), size = next(4, 60);
        const float w = next(2, 200);
        for (size_t v = 0; v < 3; v++) {
            float* vertex = floats.data() + (t * 3 + v) * kStride;
            const float px = cx + next(-size, size), py = cy + next(-size, size);
            // Pixels from the viewport's corner to clip space at depth w.
            vertex[0] = (px / (kViewportWidth / 2.0f) - 1.0f) * w;
            vertex[1] = (py / (kViewportHeight / 2.0f) - 1.0f) * w;
            vertex[2] = next(0, w);
            vertex[3] = crossing && t % 8 == 3 && v == 0 ? -next(0, 5) : w;
        }
    }
    return floats;
}

void DrawBatch(benchmark::State& state, bool metered) {
    const auto triangles = static_cast<size_t>(state.range(0));
    std::vector<float> batch = Batch(triangles, state.range(1) != 0);
    MeteredNull renderer;
    Fast::GfxRenderingAPI* api = Opaque(metered ? static_cast<Fast::GfxRenderingAPI*>(&renderer.meter)
                                                : static_cast<Fast::GfxRenderingAPI*>(&renderer.null));
    for (auto _ : state) {
        api->DrawTriangles(batch.data(), batch.size(), triangles);
    }
    benchmark::DoNotOptimize(renderer.meter.Work());
    state.counters["per_triangle"] = benchmark::Counter(
        static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DrawThroughMeter(benchmark::State& state) {
    DrawBatch(state, true);
}
void BM_DrawAlone(benchmark::State& state) {
    DrawBatch(state, false);
}
void DrawArguments(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"triangles", "crossing"});
    for (const int64_t crossing : {0, 1}) {
        for (const int64_t triangles : {1, 2, 8, 32, 64}) {
            bench->Args({triangles, crossing});
        }
    }
}
BENCHMARK(BM_DrawThroughMeter)->Apply(DrawArguments);
BENCHMARK(BM_DrawAlone)->Apply(DrawArguments);

// The two frames; `scene` is the benchmarks' argument.
enum Scene : int64_t { kSampleFrame = 0, kHeavyFrame = 1 };

FastKit::SampleSceneShape ShapeOf(int64_t scene) {
    if (scene == kSampleFrame) {
        return BenchKit::SampleFrameShape();
    }
    // Batches of six triangles, each changing the combiner, the primitive
    // colour or the texture first, as a busy N64 scene does; a primitive
    // colour that the combiner does not read ends no draw, so two batches in
    // three start one.
    return {.loads = 64, .directionalLights = 2, .cullBack = true, .batches = true, .batchesPerLoad = 5};
}

size_t TrianglesOf(int64_t scene) {
    return static_cast<size_t>(ShapeOf(scene).loads) * FastKit::SampleScene::kTrianglesPerLoad;
}

// The interpreter's frame with the meter, or pointed past it at the
// renderer the meter wraps.
void BM_InterpreterFrame(benchmark::State& state) {
    BenchKit::KitFrame frame(ShapeOf(state.range(0)));
    if (!frame.fault.empty() || frame.api.mTriangleCount != TrianglesOf(state.range(0))) {
        state.SkipWithError(
            ("the first frame drew " + std::to_string(frame.api.mTriangleCount) + " triangles " + frame.fault).c_str());
        return;
    }
    const size_t draws = frame.api.mDrawCount;
    if (state.range(1) == 0) {
        frame.gfx->mRenderingApi = frame.gfx->mMeteredApi.Inner();
    }
    for (auto _ : state) {
        frame.Run();
    }
    state.counters["draws"] = static_cast<double>(draws);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(TrianglesOf(state.range(0))));
}
BENCHMARK(BM_InterpreterFrame)
    ->ArgNames({"scene", "metered"})
    ->ArgsProduct({{kSampleFrame, kHeavyFrame}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A frame's draws handed over again in order, each after the framebuffer,
// viewport and program it was drawn with when they change, as the
// interpreter hands them.
class FrameReplay {
public:
    explicit FrameReplay(const BenchKit::CapturingOGL& api) : mDraws(api.mDraws) {
        mMeter.Wrap(&mNull);
        for (const auto& [id, framebuffer] : api.mFramebuffers) {
            mMeter.UpdateFramebufferParameters(id, framebuffer.width, framebuffer.height, framebuffer.samples, false,
                                               true, true, true);
        }
    }

    // Nanoseconds a replay takes through the meter, and on the null renderer
    // alone: the median of rounds taken in turn, so that both meet the same
    // load.
    std::pair<double, double> Measure() {
        constexpr int kRounds = 101;
        constexpr int kReplaysPerRound = 20;
        std::vector<double> metered;
        std::vector<double> alone;
        for (int round = 0; round < kRounds; round++) {
            metered.push_back(Time(&mMeter, kReplaysPerRound));
            alone.push_back(Time(&mNull, kReplaysPerRound));
        }
        return {Median(metered), Median(alone)};
    }

private:
    void Replay(Fast::GfxRenderingAPI* api) {
        int32_t framebuffer = -1;
        int32_t viewport[4] = {-1, -1, -1, -1};
        Fast::ShaderProgram* program = nullptr;
        for (BenchKit::CapturingOGL::Draw& draw : mDraws) {
            if (draw.framebuffer != framebuffer) {
                framebuffer = draw.framebuffer;
                api->StartDrawToFramebuffer(framebuffer, 1.0f);
            }
            if (!std::equal(viewport, viewport + 4, draw.viewport)) {
                std::copy(draw.viewport, draw.viewport + 4, viewport);
                api->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            }
            if (draw.program != program) {
                program = draw.program;
                api->LoadShader(program);
            }
            api->DrawTriangles(draw.floats.data(), draw.floats.size(), draw.triangles);
        }
    }

    double Time(Fast::GfxRenderingAPI* api, int replays) {
        api = Opaque(api);
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < replays; r++) {
            Replay(api);
        }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        return took.count() / replays;
    }

    static double Median(std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }

    std::vector<BenchKit::CapturingOGL::Draw> mDraws;
    NullRenderingAPI mNull;
    Fast::MeteredRenderingAPI mMeter;
};

// The frame drawn, finished and presented on the OpenGL renderer, and the
// meter's share of it.
void BM_GlFrameMeterShare(benchmark::State& state) {
    const int64_t scene = state.range(0);
    BenchKit::GlFrame frame(FastKit::BuildSampleScene(ShapeOf(scene)), TrianglesOf(scene));
    if (!frame.mError.empty()) {
        state.SkipWithError(frame.mError.c_str());
        return;
    }
    FrameReplay replay(frame.mApi);
    const auto [meteredNs, aloneNs] = replay.Measure();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame.Run();
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    const double frameNs = took.count() / static_cast<double>(state.iterations());
    size_t triangles = 0;
    for (const auto& draw : frame.mApi.mDraws) {
        triangles += draw.triangles;
    }
    state.counters["draws"] = static_cast<double>(frame.mApi.mDraws.size());
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["meter_us"] = (meteredNs - aloneNs) / 1000.0;
    state.counters["replay_alone_us"] = aloneNs / 1000.0;
    state.counters["meter_share_pct"] = 100.0 * (meteredNs - aloneNs) / frameNs;
}
BENCHMARK(BM_GlFrameMeterShare)
    ->ArgName("scene")
    ->Arg(kSampleFrame)
    ->Arg(kHeavyFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
