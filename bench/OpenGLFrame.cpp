// GLEW first (through GlFrame.h): it refuses to follow the system's gl.h.
#include "GlFrame.h"

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fast/kit/SampleScene.h"
#include "vorn/Context.h"
#include "vorn/config/Config.h"
#include "vorn/fast/Fast3dWindow.h"

// A sample-like frame end to end on the OpenGL renderer: a fill rectangle
// behind 600 lit, textured triangles in 20 loads of 32 vertices, with two
// textures and three combiners, run by the interpreter and drawn, finished
// and presented in a 640 x 480 window. Beside it the same triangles drawn
// with the fewest raw OpenGL calls: the frame's vertex floats, as the
// interpreter produced them, in one buffer upload, then per program and
// texture one program switch, its attribute pointers, the texture binds and
// one draw. And the same frame as an engine hands it over: through the
// window an engine builds (a Fast3dWindow on the SDL2 backend with the OpenGL
// API), its GUI frame, the interpreter, the swap, with the pacing target set
// out of reach so that the frame rate is the machine's. Needs a display (an X
// server with OpenGL); without one they skip.
namespace {

constexpr UcodeHandlers kUcode = ucode_f3dex2;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTriangles = BenchKit::kSampleFrameLoads * FastKit::SampleScene::kTrianglesPerLoad;

std::unique_ptr<FastKit::SampleScene> BuildScene() {
    return FastKit::BuildSampleScene(BenchKit::SampleFrameShape());
}

// The frame on a window and context of its own.
struct GlFrame : BenchKit::GlFrame {
    GlFrame() : BenchKit::GlFrame(BuildScene(), kTriangles, kWidth, kHeight) {}
};

void BM_OpenGLFrameThroughInterpreter(benchmark::State& state) {
    GlFrame frame;
    if (!frame.mError.empty()) {
        state.SkipWithError(frame.mError.c_str());
        return;
    }
    for (auto _ : state) {
        frame.Run();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draws"] = static_cast<double>(frame.mApi.mDraws.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
}
BENCHMARK(BM_OpenGLFrameThroughInterpreter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same triangles with the fewest calls: the draws grouped by program and
// textures, their floats uploaded at once, one draw per group.
void BM_OpenGLFrameRawCalls(benchmark::State& state) {
    GlFrame frame;
    if (!frame.mError.empty()) {
        state.SkipWithError(frame.mError.c_str());
        return;
    }
    struct Group {
        Fast::ShaderProgram* program;
        uint32_t textures[2];
        size_t firstFloat;
        size_t vertices;
    };
    std::map<std::tuple<Fast::ShaderProgram*, uint32_t, uint32_t>, std::vector<const BenchKit::CapturingOGL::Draw*>>
        byState;
    for (const auto& draw : frame.mApi.mDraws) {
        byState[{draw.program, draw.textures[0], draw.textures[1]}].push_back(&draw);
    }
    std::vector<float> floats;
    std::vector<Group> groups;
    for (const auto& [key, draws] : byState) {
        Group group{std::get<0>(key), {std::get<1>(key), std::get<2>(key)}, floats.size(), 0};
        for (const auto* draw : draws) {
            floats.insert(floats.end(), draw->floats.begin(), draw->floats.end());
            group.vertices += draw->triangles * 3;
        }
        groups.push_back(group);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glClearColor(0.13f, 0.22f, 0.44f, 1.0f);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(floats.size() * sizeof(float)), floats.data(),
                     GL_STREAM_DRAW);
        for (const Group& group : groups) {
            const Fast::ShaderProgram& prg = *group.program;
            glUseProgram(prg.openglProgramId);
            size_t offset = group.firstFloat;
            for (int i = 0; i < prg.numAttribs; i++) {
                if (prg.attribLocations[i] >= 0) {
                    glEnableVertexAttribArray(prg.attribLocations[i]);
                    glVertexAttribPointer(prg.attribLocations[i], prg.attribSizes[i], GL_FLOAT, GL_FALSE,
                                          prg.numFloats * sizeof(float),
                                          reinterpret_cast<const void*>(offset * sizeof(float)));
                }
                offset += prg.attribSizes[i];
            }
            for (int t = 0; t < 2; t++) {
                if (prg.usedTextures[t]) {
                    glActiveTexture(GL_TEXTURE0 + t);
                    glBindTexture(GL_TEXTURE_2D, group.textures[t]);
                }
            }
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(group.vertices));
        }
        frame.Present();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draws"] = static_cast<double>(groups.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
}
BENCHMARK(BM_OpenGLFrameRawCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole window's frame: what DrawAndRunGraphicsCommands costs an engine.
void BM_SampleFrameThroughWindow(benchmark::State& state) {
    const std::filesystem::path archive = BenchKit::ShaderArchive();
    if (archive.empty()) {
        state.SkipWithError("cannot find the program's folder");
        return;
    }
    std::string error;
    if (!BenchKit::StartVideo(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto* context = Vorn::Context::CreateUninitializedInstance("bench-window", "bench-window", "bench-window.json");
    std::shared_ptr<Fast::Fast3dWindow> window;
    if (!context->InitConfiguration() || !context->InitConsoleVariables() ||
        !context->InitResourceManager({archive.string()}, {}, 1, true)) {
        error = "cannot open " + archive.string();
    } else {
        const auto config = context->GetConfig();
        config->SetInt("Window.Backend.Id", 2);
        config->SetInt("Window.Width", kWidth);
        config->SetInt("Window.Height", kHeight);
        config->SetInt("Window.PositionX", 0);
        config->SetInt("Window.PositionY", 0);
        window = std::make_shared<Fast::Fast3dWindow>();
        if (!context->InitWindow(window) || !window->IsRunning()) {
            error = std::string("no OpenGL window: ") + SDL_GetError();
        }
    }
    if (error.empty()) {
        // Pacing out of reach: one frame every 10 microseconds at most.
        window->SetTargetFps(100000);
        window->SetRendererUCode(kUcode);
        const std::unique_ptr<FastKit::SampleScene> scene = BuildScene();
        for (auto _ : state) {
            window->HandleEvents();
            window->DrawAndRunGraphicsCommands(scene->list.data(), {});
        }
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
    } else {
        state.SkipWithError(error.c_str());
    }
    window.reset();
    while (!Vorn::Context::mContexts.empty()) {
        Vorn::Context::SetActiveInstance(Vorn::Context::mContexts.front().get());
        Vorn::Context::DestroyInstance();
    }
}
BENCHMARK(BM_SampleFrameThroughWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
