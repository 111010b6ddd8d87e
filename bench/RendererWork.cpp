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
#include "fast/backends/ShaderInlineSize.h"
#include "fast/backends/ShaderOperationCost.h"
#include "fast/backends/gfx_opengl/GlslProgram.h"
#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"
#include "vorn/Context.h"
#include "vorn/fast/MeteredRenderingAPI.h"

#include "GlFrame.h"

// What each costly renderer call takes on the OpenGL renderer, the figures
// the renderer-work weights of vorn/fast/MeteredRenderingAPI.h stand on: flat and
// textured fills of a target, the fixed cost of a draw call, texture
// uploads, one program build, the pixels and first draws of programs by
// the size of their text, clears, framebuffer copies, reads, MSAA resolves
// and framebuffer switches. Each runs a batch of calls and waits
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

// A window with an OpenGL context, the OpenGL API on it, and two off-screen
// targets of kTargetWidth x kTargetHeight (one multisampled).
class Renderer {
public:
    Renderer() {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        if (!BenchKit::StartVideo(mError)) {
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
        const std::filesystem::path archive = BenchKit::ShaderArchive();
        if (archive.empty()) {
            mError = "cannot find the program's folder";
            return;
        }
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

    ~Renderer() { BenchKit::EndRuntimeAndWindow(mWindow, mContext); }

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

// Draws that rotate through `range(0)` built programs, one pixel each: a
// draw with a program that has not drawn lately costs llvmpipe the
// compilation of the program's variant, and it keeps only so many variants.
// Past that count every draw of the rotation compiles again.
void BM_ProgramRotation(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    const auto count = static_cast<uint64_t>(state.range(0));
    r->mApi.ClearShaderCache();
    std::vector<Fast::ShaderProgram*> programs;
    for (uint64_t i = 0; i < count; i++) {
        // Every colour and alpha input of the first cycle from zero, one,
        // combined and combined alpha: no vertex inputs and no textures.
        uint64_t id0 = 0;
        for (int k = 0; k < 8; k++) {
            constexpr uint64_t kCodes[4] = {0, 12, 13, 14};
            id0 |= kCodes[(i >> (2 * k)) & 3] << (4 * k);
        }
        programs.push_back(r->mApi.CreateAndLoadNewShader(id0, 0));
    }
    r->mFloatsPerVertex = 4;
    std::vector<float> tri = r->Quad(false);
    // Each program draws once before the timing, so its variant exists.
    for (Fast::ShaderProgram* program : programs) {
        r->mApi.LoadShader(program);
        r->Draw(tri);
    }
    glFinish();
    uint64_t next = 0;
    Batches(state, *r, 256, 0, "", [&](int) {
        r->mApi.LoadShader(programs[next++ % count]);
        r->Draw(tri);
    });
    r->mApi.ClearShaderCache();
}
BENCHMARK(BM_ProgramRotation)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Arg(576)
    ->Arg(640)
    ->Arg(704)
    ->Arg(768)
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(8);

// A fragment shader of about `bytes` bytes of straight-line code that the
// compiler cannot fold away.
std::string StraightLineShader(size_t bytes) {
    std::string text = "#version 130\nuniform float u;\nvoid main() {\n    vec4 b = vec4(u);\n    float a = u;\n";
    for (int i = 0; text.size() < bytes; i++) {
        text += "    a = sin(a * " + std::to_string(1.0 + i * 1e-3) + " + b.x);\n";
        text += "    b = cos(b.yzwx + vec4(a * " + std::to_string(0.5 + i * 1e-3) + "));\n";
    }
    return text + "    gl_FragColor = b + vec4(a);\n}\n";
}

constexpr const char* kPlainVertexShader =
    "#version 130\nin vec4 aVtxPos;\nvoid main() {\n    gl_Position = aVtxPos;\n}\n";

std::string StraightLineBody(int kind, size_t bytes);

// A program of a generated text of `range(0)` bytes (0: the default
// template's flat program), built and, when `range(1)` is 1, drawn once: a
// build's work grows with its text, and so does the first draw's. The text
// is StraightLineShader's, or StraightLineBody's of kind `range(2)` when not 0.
void BM_ProgramTextBuild(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    const auto size = static_cast<size_t>(state.range(0));
    const bool draw = state.range(1) != 0;
    std::vector<float> tri;
    {
        r->mFloatsPerVertex = 4;
        tri = r->Quad(false);
    }
    size_t measured = 0;
    uint64_t next = 1;
    for (auto _ : state) {
        if (size == 0) {
            r->mApi.ClearShaderCache();
            const uint64_t id0 = (next % 15) + 1 + ((next / 15 % 15 + 1) << 16);
            next++;
            Fast::ShaderProgram* program = r->mApi.CreateAndLoadNewShader(id0, 0);
            measured = r->mApi.ShaderTextSize(program);
            if (draw) {
                r->mFloatsPerVertex = 4;
                r->Draw(tri);
            }
        } else {
            // A distinct constant each time, so no cache of Mesa's finds it.
            const int kind = static_cast<int>(state.range(2));
            const std::string fragment = (kind == 0 ? StraightLineShader(size) : StraightLineBody(kind, size)) + "// " +
                                         std::to_string(next++) + "\n";
            measured =
                Fast::ShaderInlineSize::Of(fragment).bytes + Fast::ShaderInlineSize::Of(kPlainVertexShader).bytes;
            std::string error;
            const GLuint program = Fast::BuildGlslProgram(kPlainVertexShader, fragment, error);
            if (program == 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            if (draw) {
                glUseProgram(program);
                const GLint position = glGetAttribLocation(program, "aVtxPos");
                glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(tri.size() * sizeof(float)), tri.data(),
                             GL_STREAM_DRAW);
                glEnableVertexAttribArray(position);
                glVertexAttribPointer(position, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
                glDrawArrays(GL_TRIANGLES, 0, 3);
            }
            glFinish();
            glUseProgram(0);
            glDeleteProgram(program);
        }
        glFinish();
    }
    r->mApi.ClearShaderCache();
    state.counters["text_bytes"] = static_cast<double>(measured);
}
BENCHMARK(BM_ProgramTextBuild)
    ->ArgsProduct({{0, 8192, 16384, 32768, 65536}, {0, 1}, {0}})
    ->ArgsProduct({{4096, 9216, 16384}, {0, 1}, {1, 2, 3, 4, 5}})
    ->ArgsProduct({{32768, 61440}, {1}, {4, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

// The square of kPixelSide x kPixelSide pixels at the target's corner that
// the per-pixel cases fill: large enough that the pixels outweigh the call,
// small enough that a long program's fill takes a second.
constexpr int kPixelSide = 512;
constexpr double kSquarePixels = double{kPixelSide} * kPixelSide;

// Two triangles over the square, `floats` floats a vertex (the position first,
// the rest 0).
std::vector<float> Square(size_t floats) {
    const float lo = -1.0f;
    const float right = -1.0f + 2.0f * kPixelSide / kTargetWidth;
    const float top = -1.0f + 2.0f * kPixelSide / kTargetHeight;
    const std::array<std::array<float, 2>, 6> corners = {
        {{lo, lo}, {right, lo}, {lo, top}, {right, lo}, {right, top}, {lo, top}}};
    std::vector<float> vertices;
    for (const auto& corner : corners) {
        vertices.insert(vertices.end(), {corner[0], corner[1], 0.5f, 1.0f});
        vertices.resize(vertices.size() + floats - 4, 0.0f);
    }
    return vertices;
}

// The first shader id of a combiner's inputs by cycle, channel (colour,
// alpha) and slot (a, b, c, d), in the codes the interpreter gives them.
uint64_t CombinerId(const uint64_t (&inputs)[2][2][4]) {
    uint64_t id0 = 0;
    for (int cycle = 0; cycle < 2; cycle++) {
        for (int channel = 0; channel < 2; channel++) {
            for (int k = 0; k < 4; k++) {
                id0 |= inputs[cycle][channel][k] << (32 * cycle + 16 * channel + 4 * k);
            }
        }
    }
    return id0;
}

// The shader ids of a default program: `which` 0 the flat one, 1 the
// textured one, 2 the largest a combiner makes (two cycles of seven inputs
// and two textures with every clamp, mask, blend and option but the ones
// that drop pixels: texture edge, alpha threshold, invisible), 3 one without
// textures that runs noise in both cycles with fog, grayscale, blending and
// the primitive's depth.
std::pair<uint64_t, uint64_t> DefaultProgramIds(int64_t which) {
    if (which == 1) {
        return {uint64_t{8} << 12, 0};
    }
    if (which == 3) {
        // Colour: noise, shade, primitive, environment; then combined,
        // noise, shade, primitive. Alpha: shade, primitive, environment, one;
        // then combined, shade, primitive, environment.
        const uint64_t noise[2][2][4] = {{{14, 1, 2, 3}, {1, 2, 3, 12}}, {{13, 14, 1, 2}, {13, 1, 2, 3}}};
        return {CombinerId(noise), Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_FOG | Fast::SHADER_OPT_NOISE |
                                       Fast::SHADER_OPT_2CYC | Fast::SHADER_OPT_GRAYSCALE |
                                       Fast::SHADER_OPT_PRIM_DEPTH};
    }
    if (which != 2) {
        return {0, 0};
    }
    const uint64_t most[2][2][4] = {{{1, 2, 8, 10}, {3, 4, 9, 11}}, {{5, 6, 13, 10}, {7, 14, 13, 11}}};
    return {CombinerId(most), 0x1FFFF & ~uint64_t{(1 << 2) | (1 << 5) | (1 << 6)}};
}

// Fills of the square with a default program (DefaultProgramIds). Beside the
// time a pixel, the program's text size, which the meter weighs programs by.
void BM_DefaultProgramPixels(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    const auto [id0, id1] = DefaultProgramIds(state.range(0));
    r->mApi.SetDepthTestAndMask(false, false);
    r->mApi.ClearShaderCache();
    Fast::ShaderProgram* program = r->mApi.CreateAndLoadNewShader(id0, id1);
    r->mApi.SelectTexture(0, r->mTexture);
    r->mApi.SelectTexture(1, r->mTexture);
    r->mFloatsPerVertex = program->numFloats;
    std::vector<float> square = Square(program->numFloats);
    r->Draw(square);
    glFinish();
    Batches(state, *r, 4, kSquarePixels, "pixels", [&](int) { r->Draw(square); });
    state.counters["text_bytes"] = static_cast<double>(r->mApi.ShaderTextSize(program));
    // What the meter weighs its pixel by, beside the flat or textured pixel.
    state.counters["operations_ns"] =
        static_cast<double>(Fast::ProgramOperationWork(r->mApi.ShaderOperations(program).pixel)) * 1e-3;
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()) * 4 * kSquarePixels,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    r->mApi.ClearShaderCache();
}
BENCHMARK(BM_DefaultProgramPixels)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A default program (DefaultProgramIds) built from nothing and, when
// `range(1)` is 1, drawn once, one pixel: the build, and the compilation of
// its variant at its first draw, of the default templates' programs from the
// smallest to the largest.
void BM_DefaultProgramFirstDraw(benchmark::State& state) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    const auto [id0, id1] = DefaultProgramIds(state.range(0));
    const bool draw = state.range(1) != 0;
    r->mApi.SetDepthTestAndMask(false, false);
    size_t measured = 0;
    for (auto _ : state) {
        r->mApi.ClearShaderCache();
        Fast::ShaderProgram* program = r->mApi.CreateAndLoadNewShader(id0, id1);
        measured = r->mApi.ShaderTextSize(program);
        if (draw) {
            r->mFloatsPerVertex = program->numFloats;
            std::vector<float> square = Square(program->numFloats);
            square.resize(3 * program->numFloats);
            // One pixel: the first vertex's corner, the others beside it.
            for (size_t v = 1; v < 3; v++) {
                square[v * program->numFloats] = -1.0f + (v == 1 ? 2.0f / kTargetWidth : 0.0f);
                square[v * program->numFloats + 1] = -1.0f + (v == 2 ? 2.0f / kTargetHeight : 0.0f);
            }
            r->Draw(square);
        }
        glFinish();
    }
    r->mApi.ClearShaderCache();
    state.counters["text_bytes"] = static_cast<double>(measured);
}
BENCHMARK(BM_DefaultProgramFirstDraw)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

// A fragment shader of about `bytes` bytes of straight-line code of one kind:
// 0 sines and cosines (as StraightLineShader), 1 the same step on three
// channels that a template's unrolled loop might write, 2 texture reads,
// 3 multiplies and adds, 4 and 5 the densest text: a sine, or a power, of
// four channels in a few bytes; 6 to 13 text denser in work than any byte
// weight, which its operations weigh (ShaderOperationCost): products of 4x4
// matrices, sines of sines, inverses of matrices, matrix-vector products;
// in a counted loop, products of matrices, sines, quotients of unsigned
// integers and products of matrices of doubles; 14 structs of 256 floats
// compared and swapped in a counted loop; 15 packing, unpacking and bit
// operations in a counted loop.
std::string StraightLineBody(int kind, size_t bytes) {
    // inverse() came with GLSL 1.40, doubles with 4.00, packing halves with 4.20.
    std::string text = std::string(kind == 15   ? "#version 420 compatibility\n"
                                   : kind >= 10 ? "#version 400 compatibility\n"
                                   : kind == 8  ? "#version 150 compatibility\n"
                                                : "#version 130\n") +
                       "uniform float u;\nuniform sampler2D tex;\n" +
                       (kind == 14 ? "struct Q {\n    mat4 m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, "
                                     "m14, m15;\n};\nuniform Q qa;\nuniform Q qb;\n"
                                   : "") +
                       "void main() {\n"
                       "    vec4 b = vec4(u);\n    float a = u;\n"
                       "    mat4 m = mat4(b, b.yzwx, b.zwxy, b.wxyz * 1.5);\n";
    for (int i = 0; text.size() < bytes; i++) {
        const std::string c = std::to_string(1.0 + i * 1e-3);
        switch (kind) {
        case 0:
            text += "    a = sin(a * " + c + " + b.x);\n    b = cos(b.yzwx + vec4(a * " + c + "));\n";
            break;
        case 1:
            text += "    b.rgb = fract(sin(b.rgb * " + c + " + 0.25) * 43.7);\n";
            break;
        case 2:
            text += "    b = texture(tex, b.yx * " + c + ");\n";
            break;
        case 4:
            text += "    b = sin(b);\n";
            break;
        case 5:
            text += "    b = pow(b, b);\n";
            break;
        case 6:
            text += "    m = m*m*m*m*m*m*m*m*m*m*m*m*m*m*m*m;\n";
            break;
        case 7:
            text += "    b = sin(sin(sin(sin(sin(sin(sin(sin(b))))))));\n";
            break;
        case 8:
            text += "    m = inverse(inverse(inverse(inverse(m))));\n";
            break;
        case 9:
            text += "    b = m*m*m*m*m*m*m*m*m*m*m*m*m*m*m*b;\n";
            break;
        case 10:
        case 11:
        case 12:
        case 13:
        case 15: {
            // The same products, or sines, in a loop counted to the size;
            // or divisions of unsigned integers, or products of matrices of
            // doubles.
            const char* bodies[] = {
                "m = m*m*m*m*m*m*m*m*m*m*m*m*m*m*m*m;", "b = sin(b); b = sin(b); b = sin(b);",
                "n = n / (n | 1u) + (n ^ 5u); n = n / (n | 3u) + (n ^ 7u);", "d = d*d*d*d*d*d*d*d*d*d*d*d*d*d*d*d;",
                "n.x = packHalf2x16(unpackHalf2x16(n.x) * 1.5); n.y = packSnorm4x8(unpackSnorm4x8(n.y)"
                " * 0.5); n = bitfieldReverse(n) ^ uvec4(bitCount(n)) ^ uvec4(findMSB(n));"};
            const char* body = bodies[kind == 15 ? 4 : kind - 10];
            const size_t passes = bytes / std::string(body).size();
            text += "    uvec4 n = uvec4(b * 1000.0);\n    dmat4 d = dmat4(m);\n";
            text += "    for (int i = 0; i < " + std::to_string(passes) + "; i++) { " + body + " }\n";
            return text + "    gl_FragColor = b + vec4(a) + m[0] + vec4(n) + vec4(d[0]);\n}\n";
        }
        case 14: {
            const std::string body = "if (A == B) a += 1.0; Q t = A; A = B; B = t;";
            const size_t passes = bytes / body.size();
            text += "    Q A = qa;\n    Q B = qb;\n    A.m0[0][0] = u;\n";
            text += "    for (int i = 0; i < " + std::to_string(passes) + "; i++) { " + body + " }\n";
            return text + "    gl_FragColor = b + vec4(a) + m[0] + A.m1[0];\n}\n";
        }
        default:
            text += "    b = b.yzwx * " + c + " + vec4(a);\n    a = a * b.z + " + c + ";\n";
            break;
        }
    }
    return text + "    gl_FragColor = b + vec4(a) + m[0];\n}\n";
}

// Draws `positions` (x, y, z, w a vertex) with the program of the two texts,
// `vertices` of them a call, as `unit`: the first draw, which compiles the
// variant, is not part of the time. Adds the texts' size as the meter counts
// it (ShaderInlineSize) and the time a vertex or pixel (`perUnit`, `units`
// of them a call).
void StraightLineDraws(benchmark::State& state, const std::string& vertex, const std::string& fragment,
                       const std::vector<float>& positions, const char* unit, double units, const char* perUnit) {
    Renderer* r = Shared(state);
    if (r == nullptr) {
        return;
    }
    std::string error;
    const GLuint program = Fast::BuildGlslProgram(vertex, fragment, error);
    if (program == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    r->mApi.SetDepthTestAndMask(false, false);
    r->mApi.ClearShaderCache();
    r->mApi.SelectTexture(0, r->mTexture);
    const auto vertices = static_cast<GLsizei>(positions.size() / 4);
    glUseProgram(program);
    const GLint position = glGetAttribLocation(program, "aVtxPos");
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(position);
    glVertexAttribPointer(position, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    Batches(state, *r, 1, units, unit, [&](int) { glDrawArrays(GL_TRIANGLES, 0, vertices); });
    glUseProgram(0);
    glDeleteProgram(program);
    state.counters["text_bytes"] =
        static_cast<double>(Fast::ShaderInlineSize::Of(fragment).bytes + Fast::ShaderInlineSize::Of(vertex).bytes);
    // The operations each vertex and pixel runs, as the meter weighs them.
    state.counters["operations"] =
        static_cast<double>(Fast::ShaderOperationCost::Run(fragment, Fast::ShaderArraySize::Source::GlslFragment) +
                            Fast::ShaderOperationCost::Run(vertex, Fast::ShaderArraySize::Source::GlslVertex));
    state.counters[perUnit] = benchmark::Counter(static_cast<double>(state.iterations()) * units,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Fills of the square with a program of `range(1)` bytes of straight-line
// code of kind `range(0)` (StraightLineBody): llvmpipe runs every
// instruction for every pixel, so a pixel's time grows with the text. The
// slope a byte (counted as the meter counts, ShaderInlineSize) past the
// default program's gives the meter's weight of a pixel a byte.
void BM_StraightLinePixels(benchmark::State& state) {
    const std::string fragment =
        StraightLineBody(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    StraightLineDraws(state, kPlainVertexShader, fragment, Square(4), "pixels", kSquarePixels, "ns_per_pixel");
}
BENCHMARK(BM_StraightLinePixels)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {512, 1024, 2048, 4096, 16384, 32768, 61440}})
    ->ArgsProduct({{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {4096, 16384}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Triangles of no area drawn with a vertex program of `range(1)` bytes of
// straight-line code of kind `range(0)` (StraightLineBody's, ending in the
// position): llvmpipe runs the vertex program at each of a triangle's three
// vertices whatever its area, and the interpreter hands over no shared
// vertices. The slope a byte gives the meter's weight of a vertex a byte.
void BM_StraightLineVertices(benchmark::State& state) {
    constexpr int kTriangles = 1 << 14;
    std::string vertex = StraightLineBody(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    vertex.replace(vertex.find("uniform float u;"), 0, "in vec4 aVtxPos;\n");
    const size_t colour = vertex.rfind("gl_FragColor = ");
    const size_t end = vertex.find(';', colour);
    const std::string value = vertex.substr(colour + 15, end - colour - 15);
    vertex.replace(colour, std::string::npos, "gl_Position = aVtxPos + (" + value + ") * 1e-30;\n}\n");
    // Every vertex at one point: no pixel is drawn.
    std::vector<float> points(size_t{kTriangles} * 3 * 4, 0.0f);
    for (size_t v = 3; v < points.size(); v += 4) {
        points[v] = 1.0f;
    }
    StraightLineDraws(state, vertex, "#version 130\nvoid main() {\n    gl_FragColor = vec4(1.0);\n}\n", points,
                      "vertices", kTriangles * 3.0, "ns_per_vertex");
}
BENCHMARK(BM_StraightLineVertices)
    ->ArgsProduct({{0, 4, 5}, {512, 4096, 16384}})
    ->ArgsProduct({{6, 7, 8, 9, 10, 11, 12, 13}, {4096, 16384}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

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
