#pragma once

// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"
#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/SampleScene.h"
#include "vorn/Context.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/Interpreter.h"

// A sample-like frame run by the interpreter on the OpenGL renderer in a
// window of its own, for the benchmarks that measure a frame on a real
// renderer (llvmpipe under Xvfb). Needs a display (an X server with OpenGL);
// without one mError says why.
namespace BenchKit {

// The sample frame: a fill rectangle behind 600 lit, textured triangles in
// 20 loads of 32 vertices, with two textures and three combiners.
constexpr int kSampleFrameLoads = 20;
inline FastKit::SampleSceneShape SampleFrameShape() {
    return {.loads = kSampleFrameLoads, .directionalLights = 1, .background = true};
}

// The OpenGL API keeping, while asked, every draw with what the renderer
// drew it with, and the size of every framebuffer it was told of.
class CapturingOGL : public Fast::GfxRenderingAPIOGL {
public:
    struct Draw {
        Fast::ShaderProgram* program;
        uint32_t textures[2];
        std::vector<float> floats;
        size_t triangles;
        int32_t framebuffer;
        int32_t viewport[4];
    };
    struct Framebuffer {
        uint32_t width, height, samples;
    };

    void DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) override {
        if (mCapture) {
            mDraws.push_back({mCurrentShaderProgram,
                              {mCurrentTextureIds[0], mCurrentTextureIds[1]},
                              std::vector<float>(bufVbo, bufVbo + bufVboLen),
                              numTris,
                              mTarget,
                              {mViewport[0], mViewport[1], mViewport[2], mViewport[3]}});
        }
        mTriangles += numTris;
        GfxRenderingAPIOGL::DrawTriangles(bufVbo, bufVboLen, numTris);
    }
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override {
        mViewport[0] = x;
        mViewport[1] = y;
        mViewport[2] = width;
        mViewport[3] = height;
        GfxRenderingAPIOGL::SetViewport(x, y, width, height);
    }
    void StartDrawToFramebuffer(int32_t fbId, float noiseScale) override {
        mTarget = fbId;
        GfxRenderingAPIOGL::StartDrawToFramebuffer(fbId, noiseScale);
    }
    void UpdateFramebufferParameters(int32_t fbId, uint32_t width, uint32_t height, uint32_t msaaLevel,
                                     bool openglInvertY, bool renderTarget, bool hasDepthBuffer,
                                     bool canExtractDepth) override {
        mFramebuffers[fbId] = {width, height, msaaLevel};
        GfxRenderingAPIOGL::UpdateFramebufferParameters(fbId, width, height, msaaLevel, openglInvertY, renderTarget,
                                                        hasDepthBuffer, canExtractDepth);
    }

    bool mCapture = false;
    std::vector<Draw> mDraws;
    std::map<int32_t, Framebuffer> mFramebuffers;
    size_t mTriangles = 0;

private:
    int32_t mTarget = 0;
    int32_t mViewport[4] = {};
};

// SDL's video on the X server, started once for the whole process. Google
// Benchmark calls a benchmark several times; quitting SDL's video after each
// call and starting it again opens a new X connection every time, which a
// loaded X server sometimes refuses. SDL then falls back to another video
// driver whose OpenGL context is EGL, where GLEW, built for GLX, finds no
// entry points. The driver is pinned so a refusal reads as one.
inline bool StartVideo(std::string& error) {
    static const std::string startError = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? std::string() : std::string("no display: ") + SDL_GetError();
    }();
    error = startError;
    return error.empty();
}

// f3d.k2a, the shader templates, beside the program; empty when the
// program's folder cannot be read.
inline std::filesystem::path ShaderArchive() {
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) < 0) {
        return {};
    }
    return std::filesystem::path(self).parent_path() / "f3d.k2a";
}

// Ends what a benchmark with a window of its own made: every runtime
// context, then the OpenGL context and the window (each may be null).
inline void EndRuntimeAndWindow(SDL_Window* window, SDL_GLContext context) {
    while (!Vorn::Context::mContexts.empty()) {
        Vorn::Context::SetActiveInstance(Vorn::Context::mContexts.front().get());
        Vorn::Context::DestroyInstance();
    }
    if (context != nullptr) {
        SDL_GL_DeleteContext(context);
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
    }
}

// A window of `width` x `height` with an OpenGL context, and the interpreter
// on the capturing API drawing `scene`. The first frame, run here, builds
// the programs, converts the textures and is kept in mApi.mDraws.
class GlFrame {
public:
    GlFrame(std::unique_ptr<FastKit::SampleScene> scene, size_t triangles, uint32_t width = 640, uint32_t height = 480)
        : mScene(std::move(scene)) {
        if (!StartVideo(mError)) {
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        mWindow = SDL_CreateWindow("OpenGL frame", 0, 0, static_cast<int>(width), static_cast<int>(height),
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        mContext = mWindow != nullptr ? SDL_GL_CreateContext(mWindow) : nullptr;
        if (mContext == nullptr || SDL_GL_MakeCurrent(mWindow, mContext) != 0) {
            mError = std::string("no OpenGL window: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetSwapInterval(0);

        const auto archive = ShaderArchive();
        auto* context = Vorn::Context::CreateUninitializedInstance("bench", "bench", "bench.json");
        if (archive.empty() || !context->InitConfiguration() || !context->InitConsoleVariables() ||
            !context->InitResourceManager({archive.string()}, {}, 1, true)) {
            mError = "cannot open " + archive.string();
            return;
        }

        Fast::gfx_set_target_ucode(ucode_f3dex2);
        Fast::GfxSetInstance(mGfx);
        mGfx->Init(&mBackend, &mApi, "bench", false, width, height, 0, 0);
        if (!mApi.IsInitialized()) {
            mError = "no OpenGL entry points";
            return;
        }
        mGfx->mCurDimensions.width = width;
        mGfx->mCurDimensions.height = height;
        mGfx->mGameWindowViewport = {0, 0, width, height};
        mApi.mCapture = true;
        Run();
        mApi.mCapture = false;
        if (mApi.mTriangles < triangles) {
            mError = "the frame drew " + std::to_string(mApi.mTriangles) + " triangles";
        }
    }

    ~GlFrame() {
        mGfx.reset();
        Fast::GfxSetInstance(nullptr);
        EndRuntimeAndWindow(mWindow, mContext);
    }

    GlFrame(const GlFrame&) = delete;
    GlFrame& operator=(const GlFrame&) = delete;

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
    std::unique_ptr<FastKit::SampleScene> mScene;
    const std::unordered_map<MtxS*, MtxF> mNoReplacements;
};

} // namespace BenchKit
