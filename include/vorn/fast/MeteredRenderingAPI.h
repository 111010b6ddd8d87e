#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "vorn/Export.h"
#include "vorn/fast/GfxRenderingAPI.h"

// The work a frame hands the renderer, weighed by what each call costs, so
// that display lists from archives are bounded by what they make the
// renderer do rather than by how many commands they are: a cheap command
// can hand over costly work (a fill rectangle over the whole window is a
// flush and a depth clear; a huge triangle fills the window). The weights
// are fixed: the same lists weigh the same on any machine, whatever its load.
//
// The unit is the picosecond of Mesa's llvmpipe on the machine the weights
// were measured on, by bench/RendererWork.cpp on the release build, in CPU
// time with LP_NUM_THREADS=0 (llvmpipe then draws on the calling thread, as
// the tests run it), on a 1920 x 1080 target:
//   flat fill                    ~680 Mpixels/s (1.5 ns a pixel)
//   textured (three-point filter) and depth-tested ~68 Mpixels/s (15 ns)
//   a draw call                  ~0.7 us; a triangle beside its area ~1.1 us
//   a texture upload             ~8 us a call, then ~10 Gtexels/s into
//                                storage already there; every upload of the
//                                interpreter follows an import (decoding to
//                                RGBA8, then fresh storage the driver
//                                allocates and fills): ~16 ns a texel at
//                                4096 x 4096, charged to every texel
//   a program build              ~4 ms (Mesa's shader cache off) for the
//                                default templates' text (~2 KiB), then
//                                ~10 us a byte of straight-line code
//   a program's first draw       ~45 ms for the default textured program
//                                (llvmpipe compiles the program's variant);
//                                a custom template's dense text 0.24 ms a
//                                byte from its first at 2.4 KiB, growing
//                                to 0.71 ms at 35 KiB (25 s)
//   a pixel of a program         ~0.3 ns a byte of a custom template's text
//                                from its first byte, on the densest
//                                straight-line code (35 KiB ~10 us a pixel)
//   a draw with a program that   the same again: llvmpipe keeps the
//   did not draw lately          variants of about the last 512 to 768
//                                programs drawn
//   a switch of program          ~20 us with many programs
//   a whole clear                ~25 Gpixels/s a plane (colour or depth);
//                                a depth-region clear (scissored) ~0.8 Gpixels/s
//   a framebuffer copy           ~8 Gpixels/s; a read to the CPU ~0.9 Gpixels/s
//   an MSAA resolve (4x)         ~85 Mpixels/s (3 ns a sample)
//   a framebuffer switch         ~12 us; with llvmpipe's default threads it
//                                waits for them: ~200 us in real time
// With llvmpipe's default threads (one a core) pixels go faster in real
// time (flat ~1 Gpixels/s, textured ~180 Mpixels/s on 8 loaded cores) and
// the rest alike but for the waits: the weights are the single thread's.
namespace Fast {

class PushedShaderTime;

constexpr uint64_t kWorkPerFlatPixel = 1'500;
constexpr uint64_t kWorkPerTexturedPixel = 15'000;
constexpr uint64_t kWorkPerDrawCall = 1'000'000;
constexpr uint64_t kWorkPerTriangle = 1'000'000;
constexpr uint64_t kWorkPerUploadCall = 8'000'000;
constexpr uint64_t kWorkPerTexel = 16'000; // an imported texel, the large ones' cost
// A program's build and its first draw grow with the size of its generated
// text (ShaderInlineSize, WeighedTextBytes). BM_DefaultProgramFirstDraw and
// BM_ProgramTextBuild of bench/RendererWork.cpp, the highest processor time
// of two runs: the default templates' programs build in 1.6 to 4.5 ms and
// first draw, build included, in 22 ms (flat), 45 ms (textured) and 114 ms
// (the largest, 4.7 KiB); the densest text (a sine, or a power, of four
// channels a line) builds in ~4 us a byte and, build included, first draws
// in 0.24 ms a byte at 2.4 KiB, 0.29 at 5.4 KiB, 0.31 at 9.5 KiB, 0.41 at
// 18.5 KiB and 0.71 at 35 KiB, counted from its first byte: llvmpipe's
// compile grows faster than the text, so the variant weighs its text and
// the text's square (ProgramVariantWork), ~77 s at 64 KiB.
constexpr uint64_t kWorkPerProgramBuild = 4'000'000'000;
constexpr uint64_t kWorkPerProgramTextByte = 10'500'000;
constexpr uint64_t kWorkPerProgramVariant = 45'000'000'000;
constexpr uint64_t kWorkPerVariantTextByte = 250'000'000;
constexpr uint64_t kWorkPerVariantTextByteSquared = 14'000;
constexpr size_t kDefaultProgramTextBytes = 2'048;
// A pixel drawn by a program of a custom template weighs its text from the
// first byte, or the flat or textured pixel when that is more: llvmpipe runs
// every instruction of a fragment program for every pixel, and a custom
// template may write 64 KiB of straight-line code, dense from its first line.
// BM_StraightLinePixels, the highest of two runs: the densest text measured
// (a sine, or a power, of four channels in a few bytes a line) costs 160 to
// 310 ps a pixel a byte of the whole text from 0.4 to 35 KiB (about 10 us a
// pixel at 35 KiB); sines and cosines written out as a template's unrolled
// loop ~100 ps, texture reads ~75, multiplies and adds ~8. The default
// templates' own programs (1.5 to 4.7 KiB of text, 1 to 27 ns a pixel) weigh
// as flat or textured pixels, or by their operations when those weigh more
// (below).
constexpr uint64_t kWorkPerPixelPerProgramByte = 320;

// The text of a program that its build and first draw weigh: a custom
// template's from its first byte, since content may make every line of it
// dense code; the default templates' past their own size, the share their
// fixed weights do not cover.
constexpr uint64_t WeighedTextBytes(uint64_t textBytes, bool customTemplate) {
    if (customTemplate) {
        return textBytes;
    }
    return textBytes > kDefaultProgramTextBytes ? textBytes - kDefaultProgramTextBytes : 0;
}

// The work of compiling a program's variant at its first draw, by its
// WeighedTextBytes: llvmpipe's compile time grows faster than the text.
constexpr uint64_t ProgramVariantWork(uint64_t weighedTextBytes) {
    // Past 2^24 bytes (16 MiB, far past what a template may write) the
    // product would overflow: that much text weighs all there is.
    if (weighedTextBytes > uint64_t{1} << 24) {
        return UINT64_MAX;
    }
    return kWorkPerProgramVariant + weighedTextBytes * kWorkPerVariantTextByte +
           weighedTextBytes * weighedTextBytes * kWorkPerVariantTextByteSquared;
}

// The work of a new program's build and its first variant's compilation,
// by its WeighedTextBytes: what a frame is charged for the program before
// any pixel.
constexpr uint64_t ProgramBuildWork(uint64_t weighedTextBytes) {
    const uint64_t variant = ProgramVariantWork(weighedTextBytes);
    if (variant == UINT64_MAX) {
        return UINT64_MAX;
    }
    const uint64_t build = kWorkPerProgramBuild + weighedTextBytes * kWorkPerProgramTextByte;
    return variant > UINT64_MAX - build ? UINT64_MAX : variant + build;
}
// The most the build of a custom template's program may weigh, each text
// generated for it alone: eight frames' budgets (kMaxResourceWorkPerFrame).
// A frame cannot cut a build short, so a heavier one would hold its frame
// alone: 64 KiB of dense text weighs 77 s, and took the release program 100 s
// and 346 MB to its first frame (a fragment shader of 56 KB of powers of four
// channels a line, llvmpipe). The bound is some 16 KiB of the densest text;
// kelv's own custom program (the default's twin, 2.0 KB of inlined fragment
// text and 0.2 KB of vertex text) weighs 0.63 s and 0.11 s.
constexpr uint64_t kMaxCustomProgramBuildWork = 8'000'000'000'000;

// The work of a pixel of a program that weighs `basePixel` (flat or
// textured) and, when a custom template wrote it, has `customTextBytes` of
// text (0 for the default templates' programs).
constexpr uint64_t ProgramPixelWork(uint64_t basePixel, uint64_t customTextBytes) {
    if (customTextBytes > UINT64_MAX / kWorkPerPixelPerProgramByte) {
        return UINT64_MAX;
    }
    const uint64_t text = customTextBytes * kWorkPerPixelPerProgramByte;
    return text > basePixel ? text : basePixel;
}
// A vertex of a program a custom template wrote weighs its text from the
// first byte, as a pixel does: llvmpipe runs the vertex program at each of
// a triangle's three vertices whatever its area (the interpreter hands over
// no shared vertices). A pushed vertex program of 14 KB of dense sines drawn
// over a million triangles of no area a frame held the game at 0.3 frames a
// second, each weighed as a triangle alone. BM_StraightLineVertices, one
// run: the densest text (a power, or a sine, of four channels a line) costs
// 240 to 270 ps a vertex a byte of the whole text from 2.4 to 9.6 KiB (2.6 us
// a vertex at 9.6 KiB), mixed arithmetic 90; weighed as a pixel's byte.
constexpr uint64_t kWorkPerVertexPerProgramByte = 320;

// The work of a vertex of a program that, when a custom template wrote it,
// has `customTextBytes` of text (0 for the default templates' programs,
// whose vertices the triangle's weight covers).
constexpr uint64_t ProgramVertexWork(uint64_t customTextBytes) {
    if (customTextBytes > UINT64_MAX / kWorkPerVertexPerProgramByte) {
        return UINT64_MAX;
    }
    return customTextBytes * kWorkPerVertexPerProgramByte;
}
// A vertex or a pixel of a program a custom template wrote weighs its
// operations instead of its text when they weigh more: a few bytes may run
// far more work than the densest text the byte weights were measured on
// (GfxRenderingAPI::ShaderOperations, ShaderOperationCost, what the stage's
// entry runs). So does one of the default templates' programs instead of
// the flat or textured pixel: one without textures that runs noise in two
// cycles with fog, grayscale and blending costs 9.8 ns a pixel, not the flat
// pixel's 1.5 (6000 quads of the screen a frame held the game at 6.5 s a
// frame), and weighs 26 by its operations (BM_DefaultProgramPixels: the
// textured one 6.4 ns, 11 by its operations; the largest 22 ns, 40). A counted loop
// of 200 passes of 30 products of 4x4 matrices (12 KB of text) over a
// million triangles of no area a frame held the game at 0.3 to 0.6 frames a
// second, its text weighing a second. BM_StraightLineVertices and
// BM_StraightLinePixels, one run: products of 4x4 matrices in a loop 9.3 ps
// an operation a vertex (8.7 us a vertex at 16 KiB, 520 ps a byte) and 16 ps
// a pixel (3.5 us at 4 KiB); sines of four components 570 to 680 ps a
// component, in a loop or straight, nested or not (ShaderOperationCost
// weighs one as kTranscendental operations); structs of 256 floats compared
// and swapped in a loop 17 to 20 ps an operation (kAggregateCopy,
// kComparison).
constexpr uint64_t kWorkPerProgramOperation = 24;

// The work of `operations` of a program's vertex or pixel.
constexpr uint64_t ProgramOperationWork(uint64_t operations) {
    return operations > UINT64_MAX / kWorkPerProgramOperation ? UINT64_MAX : operations * kWorkPerProgramOperation;
}
// A draw with another program than the last draw's.
constexpr uint64_t kWorkPerProgramSwitch = 20'000'000;
// The programs whose compiled variants llvmpipe keeps: a draw with one
// drawn among the last kRecentPrograms draws finds its variant. A variant
// is compiled for a program and the state its pixels depend on (each
// sampler's filter and wrap modes, the depth test and write, blending), so
// the same program under a new state is another variant.
constexpr size_t kRecentPrograms = 512;
constexpr uint64_t kWorkPerClearedPixel = 40; // a plane of a whole clear
constexpr uint64_t kWorkPerRegionClearedPixel = 1'250;
constexpr uint64_t kWorkPerCopiedPixel = 150;
constexpr uint64_t kWorkPerReadPixel = 1'200;
constexpr uint64_t kWorkPerResolvedSample = 3'000;
// A call that waits for the renderer to finish what it was handed: a switch
// of target, each point of a depth query, a new framebuffer, and the start
// of a copy, read, resolve or depth-region clear. Counted between the
// single thread's switch and the threaded renderer's wait.
constexpr uint64_t kWorkPerSync = 100'000'000;

// Renderer work display-list resources may hand over in one frame, beside
// the command budget (kMaxResourceCommandsPerFrame): one second of
// llvmpipe's work, or sixteen textured screens of the game's framebuffer
// when those weigh more (a large window), so that no real frame is cut at
// any size. Real frames stay under it: kelv's sample scene hands the
// renderer 0.3 s of work from its list resources in its first frame, its
// programs built and first drawn and textures uploaded (1.1 s with the
// game's own lists), and 0.12 s in each frame after (0.13 s); an N64 frame
// drawn four times over at 4K (33 million textured pixels), with a first
// frame's hundred uploads of 64 x 64 and twenty programs built and first
// drawn, about three quarters of its sixteen screens (1.5 s of 2 s).
constexpr uint64_t kMaxResourceWorkPerFrame = 1'000'000'000'000;
constexpr uint64_t kResourceScreensPerFrame = 16;

// The budget of a frame whose game framebuffer is `width` x `height`.
constexpr uint64_t ResourceWorkBudget(uint32_t width, uint32_t height) {
    constexpr uint64_t kPerPixel = kResourceScreensPerFrame * kWorkPerTexturedPixel;
    const uint64_t area = uint64_t{width} * height;
    if (area > UINT64_MAX / kPerPixel) {
        return UINT64_MAX;
    }
    return area * kPerPixel > kMaxResourceWorkPerFrame ? area * kPerPixel : kMaxResourceWorkPerFrame;
}

// The area a draw or clear covers inside a framebuffer of `width` x
// `height`, in pixels, never more than the framebuffer's.
QNZ_API uint64_t ClampedArea(int64_t width, int64_t height, uint64_t targetArea);

// The pixels a renderer shades for a triangle in a viewport of
// `viewportWidth` x `viewportHeight`, from its three vertices' clip
// coordinates (x, y, z, w at `position[0..3]` of each, `stride` floats
// apart): its area, and the blocks
// along its edges and around a small triangle that the renderer shades
// whole. llvmpipe runs the fragment program on blocks of 4 x 4 pixels, so a
// triangle that covers one pixel centre shades 16 pixels, and a sliver
// shades the blocks along its length; 160,000 triangles of half a pixel
// under a heavy pushed program, weighed as no pixels, held the game at 0.2
// frames a second. Counted as the area, kEdgeShadedPixels for each pixel
// of its edges and kBlockShadedPixels more, rounded up and clamped to
// `targetArea`; a triangle of no area at all (the rasterizer drops it) as
// none. A triangle with a vertex at w <= 0 (crossing the eye's plane) or
// not finite counts as the whole target.
inline constexpr uint64_t kEdgeShadedPixels = 2;
inline constexpr uint64_t kBlockShadedPixels = 16;
QNZ_API uint64_t TriangleShadedPixels(const float* vertices, size_t stride, int32_t viewportWidth,
                                      int32_t viewportHeight, uint64_t targetArea);

// A rendering API in front of another that forwards every call and counts
// the work each costly one hands over (Work). The interpreter draws through
// one, so no call to the renderer escapes the count.
class QNZ_API MeteredRenderingAPI final : public GfxRenderingAPI {
public:
    // Forwards to `inner` from now on; the framebuffer records start anew.
    void Wrap(GfxRenderingAPI* inner);
    GfxRenderingAPI* Inner() const { return mInner; }
    // The work counted since Wrap, never decreasing.
    uint64_t Work() const { return mWork; }
    // Draws hand the renderer only the triangles whose work keeps Work()
    // within `work`: the first that would pass it and those after it are
    // dropped, and Work() then passes `work`. A list resource's draws stop
    // at the frame's budget so, however much one batch of triangles weighs;
    // UINT64_MAX, as after Wrap, lets every triangle through. The switch to
    // a draw's program and the compilation of its variant, which no limit
    // can cut short, are charged but take none of its triangles' room.
    void LimitDraws(uint64_t work) { mDrawLimit = work; }
    // The part of Work() that switches of program and compilations of
    // their variants at draws weigh (DrawWithProgram), never decreasing.
    uint64_t ProgramWork() const { return mProgramWork; }

    const char* GetName() override;
    int32_t GetMaxTextureSize() override;
    GfxClipParameters GetClipParameters() override;
    void UnloadShader(ShaderProgram* oldPrg) override;
    void LoadShader(ShaderProgram* newPrg) override;
    void ClearShaderCache() override;
    ShaderProgram* CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) override;
    ShaderProgram* LookupShader(uint64_t shaderId0, uint64_t shaderId1) override;
    void ShaderGetInfo(ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) override;
    uint32_t NewTexture() override;
    void SelectTexture(int32_t tile, uint32_t textureId) override;
    void UploadTexture(const uint8_t* rgba32Buf, uint32_t width, uint32_t height) override;
    void SetSamplerParameters(int32_t sampler, bool linearFilter, uint32_t cms, uint32_t cmt) override;
    void SetDepthTestAndMask(bool depthTest, bool depthMask) override;
    void SetZmodeDecal(bool zmodeDecal) override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SetUseAlpha(bool useAlpha) override;
    void DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) override;
    void Init() override;
    void OnResize() override;
    void StartFrame() override;
    void EndFrame() override;
    void FinishRender() override;
    int32_t CreateFramebuffer() override;
    void UpdateFramebufferParameters(int32_t fbId, uint32_t width, uint32_t height, uint32_t msaaLevel,
                                     bool openglInvertY, bool renderTarget, bool hasDepthBuffer,
                                     bool canExtractDepth) override;
    void StartDrawToFramebuffer(int32_t fbId, float noiseScale) override;
    void CopyFramebuffer(int32_t fbDstId, int32_t fbSrcId, int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1,
                         int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1) override;
    void ClearFramebuffer(bool color, bool depth) override;
    void ClearDepthRegion(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void ReadFramebufferToCPU(int32_t fbId, uint32_t width, uint32_t height, uint16_t* rgba16Buf) override;
    void ResolveMSAAColorBuffer(int32_t fbIdTarget, int32_t fbIdSrc) override;
    std::unordered_map<std::pair<float, float>, uint16_t, hash_pair_ff>
    GetPixelDepth(int32_t fbId, const std::set<std::pair<float, float>>& coordinates) override;
    void* GetFramebufferTextureId(int32_t fbId) override;
    void SelectTextureFb(int32_t fbId) override;
    void DeleteTexture(uint32_t texId) override;
    void SetTextureFilter(FilteringMode mode) override;
    FilteringMode GetTextureFilter() override;
    void SetSrgbMode() override;
    void* GetTextureById(int32_t id) override;
    void SetCurrentPrimDepth(float primDepth) override;

private:
    struct Target {
        uint32_t width = 1;
        uint32_t height = 1;
        uint32_t samples = 1;
        uint64_t Area() const { return uint64_t{width} * height; }
    };
    // A framebuffer's record; an unknown id counts as 1 x 1.
    const Target& TargetOf(int32_t fbId) const;
    void Add(uint64_t work);

    // Notes what the program's pixels weigh: whether it samples a texture,
    // and its text when a custom template wrote it.
    void NoteProgram(ShaderProgram* program);
    // Makes `program` the one the next draw uses.
    void SwitchTo(ShaderProgram* program);
    // Charges the compilation of the current program's variant for `state`
    // (VariantState) when it is not among the recently drawn ones, and
    // makes it the most recent. True when that variant is new and a custom
    // template wrote its program: the draw then compiles pushed text.
    bool DrawWithProgram(uint64_t state);
    // Forgets `program` among the recently drawn ones.
    void ForgetRecent(ShaderProgram* program);

    GfxRenderingAPI* mInner = nullptr;
    uint64_t mWork = 0;
    uint64_t mProgramWork = 0;
    uint64_t mDrawLimit = UINT64_MAX;
    bool mTextured = false;
    // The current program's custom text, and the work its operations weigh
    // at each vertex and each pixel (the text 0 for the default templates').
    uint64_t mPixelTextBytes = 0;
    uint64_t mVertexOperationWork = 0;
    uint64_t mPixelOperationWork = 0;
    // Whether the program's vertex stage may put its vertices anywhere: each
    // of its triangles then weighs the whole target's pixels.
    bool mPlacesVertices = false;
    // The operations of each program built, and whether a custom template
    // wrote it with its text.
    struct KnownProgram {
        bool custom = false;
        uint64_t textBytes = 0;
        GfxRenderingAPI::ProgramOperations operations;
    };
    std::unordered_map<ShaderProgram*, KnownProgram> mPrograms;
    // The program of the next draw, and whether a draw has used it since
    // it was loaded.
    ShaderProgram* mProgram = nullptr;
    bool mProgramDrawn = true;
    // The state a variant is compiled for: the depth test and write,
    // blending and the depth test's decal mode (bits 10 to 13) as set, and
    // with the sampled textures' states (VariantState) as the last draw had
    // it.
    uint64_t mState = 0;
    uint64_t mDrawnState = 0;
    // llvmpipe compiles a variant for each filter and wrap mode of each
    // sampled texture, and for each texture whose width or height is not a
    // power of two: 16 sizes of two textures under one program compiled 16
    // variants, 43 to 151 ms each, weighed as one. Filter and wrap modes
    // belong to the texture (the interpreter sets them only when the bound
    // texture's own differ), so four copies of a texture with their own
    // wraps drew four variants of each program, weighed as one.
    // The texture bound in each of the six slots; each slot's filter and
    // wrap modes (bit 0: linear, bits 1 and 2: S, bits 3 and 4: T) and its
    // shape (bit 0: the width is not a power of two, bit 1: the height);
    // each texture's; the slot the next upload fills; the tiles the program
    // samples (bits 0 and 1).
    static constexpr size_t kTextureSlots = 6;
    // A slot with no texture of an id bound (none yet, or a framebuffer's):
    // its modes and shape are its own.
    static constexpr uint32_t kNoTexture = UINT32_MAX;
    uint32_t mBoundTextures[kTextureSlots] = {kNoTexture, kNoTexture, kNoTexture, kNoTexture, kNoTexture, kNoTexture};
    uint8_t mSlotSamplers[kTextureSlots] = {};
    uint8_t mSlotShapes[kTextureSlots] = {};
    std::unordered_map<uint32_t, uint8_t> mTextureSamplers;
    std::unordered_map<uint32_t, uint8_t> mTextureShapes;
    int32_t mSelectedSlot = 0;
    uint32_t mSampledTiles = 0;
    // Sets a slot's modes or shape (`slots`) to `value`, and the same for
    // its texture (`textures`) and every other slot that texture is bound in.
    void NoteBoundTexture(size_t slot, uint8_t value, uint8_t (&slots)[kTextureSlots],
                          std::unordered_map<uint32_t, uint8_t>& textures);
    // mState with the modes and shapes of the textures the program samples:
    // those of its tiles, their masks and their blended replacements.
    uint64_t VariantState() const;
    // The last variants drawn, the most recent first.
    struct Variant {
        ShaderProgram* program = nullptr;
        uint64_t state = 0;
    };
    Variant mRecent[kRecentPrograms] = {};
    size_t mRecentCount = 0;
    std::map<int32_t, Target> mTargets;
    int32_t mCurrentTarget = 0;
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;

public:
    // Counts work the interpreter does itself for a command, in the same
    // unit as the renderer's (vertex transforms and lighting), so that it
    // weighs against the same budget.
    void ChargeWork(uint64_t picoseconds);
    // The part of Work that ChargeWork counted, never decreasing.
    uint64_t ChargedWork() const { return mCharged; }

    // Counts the builds of pushed shaders' programs in `time` rather than
    // in the process's count (tests); null restores the process's.
    void CountPushedShadersIn(PushedShaderTime* time) { mPushedShaderTime = time; }

private:
    PushedShaderTime& PushedTime() const;

    uint64_t mCharged = 0;
    PushedShaderTime* mPushedShaderTime = nullptr;
};

// The interpreter's own work for a vertex load (ChargeWork), measured by
// bench/VertexTransform.cpp (BM_VertexLoadWork) on the release build, 64
// vertices a load: the transform, clip codes, fog and texture coordinates of
// a vertex (~9 ns), and each light on a lit one: ~5 ns a directional light,
// ~21 ns a positional one, which works out its distance and attenuation
// (one light of either costs a few ns more, the lit vertex's own share).
constexpr uint64_t kWorkPerVertex = 10'000;
constexpr uint64_t kWorkPerVertexDirectionalLight = 6'000;
constexpr uint64_t kWorkPerVertexPositionalLight = 21'000;
// A command's use of a resource path, a byte of it: the path is copied and
// hashed, and looked up in the resource cache and the archives, on every
// use. Measured in processor time on the release program: kelv running a
// list resource that loads vertices by a missing path of 4 KiB 20,000 times
// a frame, ~5 us a use.
constexpr uint64_t kWorkPerPathByte = 1'500;
// Resources a command loads: the bytes read from the archives, and the XML
// elements and attributes parsed and read, counted by the load
// (Vorn::LoadWork) and charged to the command that caused it, so that a
// frame loading many resources stops at its budget and the frames after it
// load on. A path looked up by its hash, and the interpreter's own work on a
// list's texts (folders pushed, shader names compared, blended texture names
// kept), per byte. Measured by bench/ResourceLoadWork.cpp on the release
// build, in processor time, over runs on a loaded machine: a texture entry
// inflated 1.7 to 2.0 ns a byte; an XML list of bare commands 0.20 to 0.22 us
// an element; attributes 0.20 to 0.26 us (vertices), 0.35 to 0.38 us
// (combiner names), 0.42 to 0.48 us in elements of 64 (the most an element
// may hold, where the parser's cost per attribute is highest); a path by its
// hash and the cached resource 45 to 60 ns; a pushed folder 32 to 37 ps a
// byte. The weights are the highest of each. The shader template reader
// copies a byte at a time (32 to 37 ns a byte): the byte's weight is that of
// the readers of what lists load, not that one's.
constexpr uint64_t kWorkPerLoadedByte = 2'000;
constexpr uint64_t kWorkPerXmlElement = 220'000;
constexpr uint64_t kWorkPerXmlAttribute = 480'000;
constexpr uint64_t kWorkPerHashResolve = 60'000;
constexpr uint64_t kWorkPerTextByte = 37;

// The work of loads that read `bytes` and parsed `elements` and `attributes`.
constexpr uint64_t LoadWorkWeight(uint64_t bytes, uint64_t elements, uint64_t attributes) {
    return bytes * kWorkPerLoadedByte + elements * kWorkPerXmlElement + attributes * kWorkPerXmlAttribute;
}

} // namespace Fast
