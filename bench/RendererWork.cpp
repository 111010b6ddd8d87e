// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fast/TextureDecode.h"
#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"
#include "vorn/Context.h"
#include "vorn/fast/MeteredRenderingAPI.h"

// What each costly renderer call takes on the OpenGL renderer, the figures
// the renderer-work weights of vorn/fast/MeteredRenderingAPI.h stand on: flat and
// textured fills of a target, the fixed cost of a draw call, texture
// uploads, one program build, clears, framebuffer copies, reads, MSAA
// resolves and framebuffer switches. Each runs a batch of calls and waits
// for the renderer to finish them. Run it as the tests run the renderer:
// LP_NUM_THREADS=0 (llvmpipe draws on the calling thread), and with the
// default too. Mesa's shader cache is off, so every build compiles. Needs a
// display (an X server with OpenGL); without one they skip.
namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
// The off-screen target the fills, clears and copies work on.
constexpr int kTargetWidth = 1920;
constexpr int kTargetHeight = 1080;
constexpr double kTargetPixels = double{kTargetWidth} * kTargetHeight;

bool StartVideo(std::string& error) {
    static const std::string startError = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? std::string() : std::string("no display: ") + SDL_GetError();
    }();
    error = startError;
    return error.empty();
}

// A window with an OpenGL context, the OpenGL API on it, and two off-screen
// targets of kTargetWidth x kTargetHeight (one multisampled).
class Renderer {
public:
    Renderer() {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        if (!StartVideo(mError)) {
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        mWindow =
            SDL_CreateWindow("renderer work", 0, 0, kWindowWidth, kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        mContext = mWindow != nullptr ? SDL_GL_CreateContext(mWindow) : nullptr;
        if (mContext == nullptr || SDL_GL_MakeCurrent(mWindow, mContext) != 0) {
            mError = std::string("no OpenGL window: ") + SDL_GetError();
            return;
        }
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
        mApi.Init();
        if (!mApi.IsInitialized()) {
            mError = "no OpenGL entry points";
            return;
        }
        mApi.UpdateFramebufferParameters(0, kWindowWidth, kWindowHeight, 1, false, true, true, true);
        mTarget = mApi.CreateFramebuffer();
        mApi.UpdateFramebufferParameters(mTarget, kTargetWidth, kTargetHeight, 1, true, true, true, true);
        mSecond = mApi.CreateFramebuffer();
        mApi.UpdateFramebufferParameters(mSecond, kTargetWidth, kTargetHeight, 1, true, true, true, true);
        mMultisampled = mApi.CreateFramebuffer();
        mApi.UpdateFramebufferParameters(mMultisampled, kTargetWidth, kTargetHeight, 4, true, true, true, true);
        mApi.StartFrame();
        DrawTo(mTarget);
        mTexture = mApi.NewTexture();
        mApi.SelectTexture(0, mTexture);
        std::vector<uint8_t> texels(64 * 64 * 4, 0x80);
        mApi.UploadTexture(texels.data(), 64, 64);
        mApi.SetSamplerParameters(0, false, 0, 0);
    }

    ~Renderer() {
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
    }

    void DrawTo(int32_t fb) {
        mApi.StartDrawToFramebuffer(fb, 1.0f);
        mApi.SetViewport(0, 0, kTargetWidth, kTargetHeight);
        mApi.SetScissor(0, 0, kTargetWidth, kTargetHeight);
    }

    // Loads the flat program (every combiner input 0: a constant colour, a
    // position a vertex) or the textured one (texel 0, with its coordinates).
    void UseProgram(bool textured) {
        const uint64_t id0 = textured ? uint64_t{8} << 12 : 0;
        Fast::ShaderProgram* program = mApi.LookupShader(id0, 0);
        if (program == nullptr) {
            program = mApi.CreateAndLoadNewShader(id0, 0);
        } else {
            mApi.LoadShader(program);
        }
        mFloatsPerVertex = textured ? 6 : 4;
    }

    // Two triangles over the whole target, or one triangle of a pixel at its corner.
    std::vector<float> Quad(bool whole) const {
        const float lo = -1.0f;
        const float hi = whole ? 1.0f : -1.0f + 2.0f / kTargetWidth;
        const std::array<std::array<float, 2>, 6> corners = {
            {{lo, lo}, {hi, lo}, {lo, hi}, {hi, lo}, {hi, hi}, {lo, hi}}};
        std::vector<float> floats;
        for (size_t v = 0; v < (whole ? 6u : 3u); v++) {
            floats.insert(floats.end(), {corners[v][0], corners[v][1], 0.5f, 1.0f});
            if (mFloatsPerVertex == 6) {
                floats.insert(floats.end(), {corners[v][0] * 32.0f, corners[v][1] * 32.0f});
            }
        }
        return floats;
    }

    void Draw(std::vector<float>& floats) {
        mApi.DrawTriangles(floats.data(), floats.size(), floats.size() / (3 * mFloatsPerVertex));
    }

    std::string mError;
    SDL_Window* mWindow = nullptr;
    SDL_GLContext mContext = nullptr;
    Fast::GfxRenderingAPIOGL mApi;
    int32_t mTarget = 0, mSecond = 0, mMultisampled = 0;
    uint32_t mTexture = 0;
    size_t mFloatsPerVertex = 4;
};

Renderer* Shared(benchmark::State& state) {
    static Renderer renderer;
    if (!renderer.mError.empty()) {
        state.SkipWithError(renderer.mError.c_str());
        return nullptr;
    }
    renderer.DrawTo(renderer.mTarget);
    return &renderer;
}

// Calls of `call` a batch, finished, as items; the rate counter takes
// `unitsPerCall` (pixels, texels) a call.
template <typename Call>
void Batches(benchmark::State& state, Renderer& r, int batch, double unitsPerCall, const char* unit, Call call) {
    for (auto _ : state) {
        for (int i = 0; i < batch; i++) {
            call(i);
        }
        glFinish();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch);
    if (unitsPerCall > 0) {
        state.counters[unit] = benchmark::Counter(static_cast<double>(state.iterations()) * batch * unitsPerCall,
                                                  benchmark::Counter::kIsRate);
    }
}

void BM_FillFlat(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    r->mApi.SetDepthTestAndMask(false, false);
    r->UseProgram(false);
    std::vector<float> quad = r->Quad(true);
    Batches(state, *r, 16, kTargetPixels, "pixels", [&](int) { r->Draw(quad); });
}
BENCHMARK(BM_FillFlat)->Unit(benchmark::kMillisecond)->UseRealTime();

// Textured, depth-tested and depth-written: the costliest common pixel.
void BM_FillTexturedDepth(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    r->mApi.SetDepthTestAndMask(true, true);
    r->UseProgram(true);
    r->mApi.SelectTexture(0, r->mTexture);
    std::vector<float> quad = r->Quad(true);
    Batches(state, *r, 16, kTargetPixels, "pixels", [&](int) {
        r->mApi.ClearFramebuffer(false, true);
        r->Draw(quad);
    });
    r->mApi.SetDepthTestAndMask(false, false);
}
BENCHMARK(BM_FillTexturedDepth)->Unit(benchmark::kMillisecond)->UseRealTime();

// A draw call of one pixel-sized triangle: the fixed cost of a call.
void BM_DrawCall(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    r->UseProgram(false);
    std::vector<float> tri = r->Quad(false);
    Batches(state, *r, 1024, 0, "", [&](int) { r->Draw(tri); });
}
BENCHMARK(BM_DrawCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Many pixel-sized triangles in one call: the cost of a triangle beside its area.
void BM_Triangle(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    r->UseProgram(false);
    std::vector<float> one = r->Quad(false);
    std::vector<float> many;
    for (int i = 0; i < 1024; i++) {
        many.insert(many.end(), one.begin(), one.end());
    }
    Batches(state, *r, 16, 1024, "triangles", [&](int) { r->Draw(many); });
}
BENCHMARK(BM_Triangle)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Upload(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    const auto side = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> texels(size_t{side} * side * 4, 0x5A);
    r->mApi.SelectTexture(0, r->mTexture);
    Batches(state, *r, 8, double{side} * side, "texels",
            [&](int) { r->mApi.UploadTexture(texels.data(), side, side); });
}
BENCHMARK(BM_Upload)->Arg(8)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A large texture imported as the interpreter imports a new cache entry:
// 8-bit intensity texels decoded to RGBA8, then uploaded into a fresh
// texture, whose storage the driver allocates and fills. Per texel this
// costs far more than an upload into storage already there (BM_Upload).
void BM_ImportLarge(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    const auto side = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> source(size_t{side} * side, 0x5A);
    std::vector<uint8_t> rgba(size_t{side} * side * 4);
    Batches(state, *r, 1, double{side} * side, "texels", [&](int) {
        Fast::DecodeI8(source.data(), side, side, side, rgba.data());
        const uint32_t texture = r->mApi.NewTexture();
        r->mApi.SelectTexture(0, texture);
        r->mApi.UploadTexture(rgba.data(), side, side);
        r->mApi.DeleteTexture(texture);
    });
    r->mApi.SelectTexture(0, r->mTexture);
}
BENCHMARK(BM_ImportLarge)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program built from nothing: a combiner each time, so every build compiles.
void BM_ShaderBuild(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    uint64_t next = 1;
    Batches(state, *r, 1, 0, "", [&](int) {
        r->mApi.ClearShaderCache();
        // Input a of the first cycle's colour runs through the 1-7 and 12-15 codes.
        const uint64_t id0 = (next % 15) + 1 + ((next / 15 % 15 + 1) << 16);
        next++;
        r->mApi.CreateAndLoadNewShader(id0, 0);
    });
}
BENCHMARK(BM_ShaderBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_Clear(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    Batches(state, *r, 16, kTargetPixels, "pixels", [&](int) { r->mApi.ClearFramebuffer(true, true); });
}
BENCHMARK(BM_Clear)->Unit(benchmark::kMillisecond)->UseRealTime();

// A region one pixel inside the target: a scissored clear, which the
// renderer cannot turn into a whole-buffer clear.
void BM_ClearDepthRegion(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    const double pixels = double{kTargetWidth - 2} * (kTargetHeight - 2);
    Batches(state, *r, 16, pixels, "pixels",
            [&](int) { r->mApi.ClearDepthRegion(1, 1, kTargetWidth - 2, kTargetHeight - 2); });
}
BENCHMARK(BM_ClearDepthRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyFramebuffer(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    Batches(state, *r, 16, kTargetPixels, "pixels", [&](int) {
        r->mApi.CopyFramebuffer(r->mSecond, r->mTarget, 0, 0, kTargetWidth, kTargetHeight, 0, 0, kTargetWidth,
                                kTargetHeight);
    });
}
BENCHMARK(BM_CopyFramebuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFramebuffer(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    std::vector<uint16_t> pixels(static_cast<size_t>(kTargetPixels));
    Batches(state, *r, 4, kTargetPixels, "pixels",
            [&](int) { r->mApi.ReadFramebufferToCPU(r->mTarget, kTargetWidth, kTargetHeight, pixels.data()); });
}
BENCHMARK(BM_ReadFramebuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResolveMsaa(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    Batches(state, *r, 8, kTargetPixels, "pixels",
            [&](int) { r->mApi.ResolveMSAAColorBuffer(r->mSecond, r->mMultisampled); });
}
BENCHMARK(BM_ResolveMsaa)->Unit(benchmark::kMillisecond)->UseRealTime();

// Switching targets, with a pixel drawn on each so the switch is not idle.
void BM_FramebufferSwitch(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    r->UseProgram(false);
    std::vector<float> tri = r->Quad(false);
    Batches(state, *r, 256, 0, "", [&](int i) {
        r->DrawTo(i % 2 == 0 ? r->mTarget : r->mSecond);
        r->Draw(tri);
    });
}
BENCHMARK(BM_FramebufferSwitch)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
