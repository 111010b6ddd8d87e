// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"
#include "fast/kit/GbiEncode.h"
#include "fast/kit/NullWindowBackend.h"
#include "vorn/Context.h"
#include "vorn/config/Config.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/Interpreter.h"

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

namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

constexpr UcodeHandlers kUcode = ucode_f3dex2;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kLoads = 20;
constexpr int kColumns = 16;
constexpr int kTrianglesPerLoad = 2 * (kColumns - 1);
constexpr int kTriangles = kLoads * kTrianglesPerLoad;

// gbi.h values.
constexpr uint32_t kTexel0 = 1, kPrimitive = 3, kShade = 4, kEnvironment = 5, kZero = 31;
constexpr uint32_t kAlphaShade = 4, kAlphaPrimitive = 3, kAlphaZero = 7;
constexpr uint32_t kOpaqueSurface =
    0x8 | 0x10 | 0x20 | 0x40 | 0x2000 | (1u << 22) | (1u << 18) | (1u << 20) | (1u << 16);
constexpr uint32_t kBilinear = 2u << 12;
constexpr uint32_t kFillCycle = 3u << 20;
constexpr uint32_t kFmtRgba = 0, kFmtIa = 3, kSiz16 = 2;

struct Scene {
    MtxS projection{};
    MtxS modelview{};
    Fast::F3DVp_t viewport{};
    Fast::F3DLight lights[2]{};
    std::vector<Fast::F3DVtx> vertices;
    std::vector<uint16_t> textures[2];
    std::vector<F3DGfx> list;
};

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
    const float projection[4][4] = {{1 / 160.0f, 0, 0, 0}, {0, 1 / 120.0f, 0, 0}, {0, 0, -1 / 256.0f, 0}, {0, 0, 0, 1}};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    scene->projection = Gbi::MtxF2L(projection);
    scene->modelview = Gbi::MtxF2L(identity);
    scene->viewport = {{640, 480, 511, 0}, {640, 480, 511, 0}};
    Fast::F3DLight_t& light = scene->lights[0].l;
    light.col[0] = light.colc[0] = 200;
    light.col[1] = light.colc[1] = 170;
    light.col[2] = light.colc[2] = 90;
    const int8_t direction[3] = {40, 60, 90};
    std::memcpy(light.dir, direction, 3);
    Fast::F3DLight_t& ambient = scene->lights[1].l;
    ambient.col[0] = ambient.col[1] = ambient.col[2] = 50;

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
    list.push_back(Gbi::DPSetScissor(0, 0, 0, 320, 240));
    // The background: a fill rectangle over the whole screen.
    list.push_back(Gbi::Cmd(Gbi::Sh(0xEF, 24, 8) | kFillCycle, 0));
    list.push_back(Gbi::DPSetFillColor(0x21C7'21C7));
    list.push_back(Gbi::DPFillRectangle(0, 0, 319, 239));
    list.push_back(Gbi::DPPipeSync());
    list.push_back(Gbi::SPViewport(kUcode, Gbi::Ptr(&scene->viewport)));
    list.push_back(
        Gbi::SPMatrix(kUcode, Gbi::Ptr(&scene->projection), Gbi::F3DEX2_MTX_PROJECTION | Gbi::F3DEX2_MTX_LOAD));
    list.push_back(Gbi::SPMatrix(kUcode, Gbi::Ptr(&scene->modelview), Gbi::F3DEX2_MTX_LOAD));
    list.push_back(Gbi::SPNumLights(kUcode, 1));
    for (uint32_t l = 0; l < 2; l++) {
        list.push_back(Gbi::SPLight(kUcode, Gbi::Ptr(&scene->lights[l]), l + 1));
    }
    for (const F3DGfx& cmd : Gbi::SPGeometryMode(
             kUcode, ~0u, Gbi::G_ZBUFFER | Gbi::G_SHADE | Gbi::G_LIGHTING | Gbi::F3DEX2_SHADING_SMOOTH)) {
        list.push_back(cmd);
    }
    list.push_back(Gbi::SPTexture(kUcode, 0xFFFF, 0xFFFF, 0, 0, 1));
    list.push_back(Gbi::Cmd(Gbi::Sh(0xEF, 24, 8) | kBilinear, kOpaqueSurface));
    list.push_back(Gbi::DPSetEnvColor(30, 40, 60, 255));
    list.push_back(Gbi::DPSetPrimColor(0, 0, 255, 255, 255, 255));
    for (int load = 0; load < kLoads; load++) {
        list.push_back(Gbi::DPPipeSync());
        SetCombine(list, load % 3);
        LoadTexture(list, load % 2 == 0 ? kFmtRgba : kFmtIa, scene->textures[load % 2].data());
        list.push_back(Gbi::SPVertex(kUcode, Gbi::Ptr(&scene->vertices[size_t{2} * kColumns * load]), 2 * kColumns, 0));
        for (int q = 0; q < kColumns - 1; q++) {
            const uint32_t a = q, b = q + 1, c = kColumns + q + 1, d = kColumns + q;
            list.push_back(Gbi::SP2Triangles(kUcode, a, b, c, 0, a, c, d, 0));
        }
    }
    list.push_back(Gbi::SPEndDisplayList(kUcode));
    return scene;
}

// The OpenGL API keeping, while asked, the floats, program and textures of
// every draw.
class CapturingOGL : public Fast::GfxRenderingAPIOGL {
public:
    struct Draw {
        Fast::ShaderProgram* program;
        uint32_t textures[2];
        std::vector<float> floats;
        size_t triangles;
    };

    void DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) override {
        if (mCapture) {
            mDraws.push_back({mCurrentShaderProgram,
                              {mCurrentTextureIds[0], mCurrentTextureIds[1]},
                              std::vector<float>(bufVbo, bufVbo + bufVboLen),
                              numTris});
        }
        mTriangles += numTris;
        GfxRenderingAPIOGL::DrawTriangles(bufVbo, bufVboLen, numTris);
    }

    bool mCapture = false;
    std::vector<Draw> mDraws;
    size_t mTriangles = 0;
};

// A window with an OpenGL context and the interpreter on the capturing API.
class GlFrame {
public:
    GlFrame() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            mError = std::string("no display: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        mWindow = SDL_CreateWindow("OpenGL frame", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        mContext = mWindow != nullptr ? SDL_GL_CreateContext(mWindow) : nullptr;
        if (mContext == nullptr) {
            mError = std::string("no OpenGL window: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetSwapInterval(0);

        // The shader templates: f3d.k2a beside the program.
        char self[PATH_MAX] = {};
        if (readlink("/proc/self/exe", self, sizeof(self) - 1) < 0) {
            mError = "cannot find the program's folder";
            return;
        }
        const auto archive = std::filesystem::path(self).parent_path() / "f3d.k2a";
        auto* context = Vorn::Context::CreateUninitializedInstance("bench", "bench", "bench.json");
        if (!context->InitConfiguration() || !context->InitConsoleVariables() ||
            !context->InitResourceManager({archive.string()}, {}, 1, true)) {
            mError = "cannot open " + archive.string();
            return;
        }

        Fast::gfx_set_target_ucode(kUcode);
        Fast::GfxSetInstance(mGfx);
        mGfx->Init(&mBackend, &mApi, "bench", false, kWidth, kHeight, 0, 0);
        if (!mApi.IsInitialized()) {
            mError = "no OpenGL entry points";
            return;
        }
        mGfx->mCurDimensions.width = kWidth;
        mGfx->mCurDimensions.height = kHeight;
        mGfx->mGameWindowViewport = {0, 0, kWidth, kHeight};
        // A first frame kept whole: it builds the programs, converts the
        // textures and gives the raw path its floats.
        mApi.mCapture = true;
        Run();
        mApi.mCapture = false;
        if (mApi.mTriangles < kTriangles) {
            mError = "the frame drew " + std::to_string(mApi.mTriangles) + " triangles";
        }
    }

    ~GlFrame() {
        mGfx.reset();
        Fast::GfxSetInstance(nullptr);
        while (!Vorn::Context::mContexts.empty()) {
            Vorn::Context::SetActiveInstance(Vorn::Context::mContexts.front().get());
            Vorn::Context::DestroyInstance();
        }
        if (mContext != nullptr) {
            SDL_GL_DeleteContext(mContext);
        }
        if (mWindow != nullptr) {
            SDL_DestroyWindow(mWindow);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void Run() {
        mGfx->StartFrame();
        mGfx->Run(mScene->list.data(), mNoReplacements);
        mGfx->EndFrame();
        Present();
    }

    void Present() {
        SDL_GL_SwapWindow(mWindow);
        glFinish();
    }

    std::string mError;
    SDL_Window* mWindow = nullptr;
    SDL_GLContext mContext = nullptr;
    CapturingOGL mApi;
    FastKit::NullWindowBackend mBackend;
    std::shared_ptr<Fast::Interpreter> mGfx = std::make_shared<Fast::Interpreter>();
    std::unique_ptr<Scene> mScene = BuildScene();
    const std::unordered_map<MtxS*, MtxF> mNoReplacements;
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
    std::map<std::tuple<Fast::ShaderProgram*, uint32_t, uint32_t>, std::vector<const CapturingOGL::Draw*>> byState;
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
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) < 0) {
        state.SkipWithError("cannot find the program's folder");
        return;
    }
    const auto archive = std::filesystem::path(self).parent_path() / "f3d.k2a";
    auto* context = Vorn::Context::CreateUninitializedInstance("bench-window", "bench-window", "bench-window.json");
    std::string error;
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
        const std::unique_ptr<Scene> scene = BuildScene();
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
