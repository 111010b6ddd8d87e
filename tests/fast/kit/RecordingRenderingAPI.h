#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <tuple>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "FrameLog.h"
#include "vorn/fast/GfxRenderingAPI.h"

namespace FastKit {

// What the kit knows of a combiner program: read from the two shader ids by
// the documented layouts, independently of the interpreter.
struct ProgramInfo {
    uint64_t id0 = 0;
    uint64_t id1 = 0;
    uint8_t numInputs = 0;
    bool usedTextures[2] = {};
    size_t floatsPerVertex = 0;
    size_t textBytes = 0;                                // what ShaderTextSize answers
    Fast::GfxRenderingAPI::ProgramOperations operations; // what ShaderOperations answers
    bool customTemplate = false;                         // the ids name a custom shader
};
ProgramInfo DescribeProgram(uint64_t id0, uint64_t id1);

struct FramebufferRecord {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t samples = 1;
    bool invertY = false, renderTarget = false, hasDepth = false, canExtractDepth = false;
};

struct TextureRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // copies of the last upload
    int uploads = 0;
};

struct SamplerRecord {
    bool linear = false;
    uint32_t cms = 0, cmt = 0;
};

// One DrawTriangles with a copy of its floats and the state it was drawn with.
struct DrawRecord {
    std::vector<float> floats;
    size_t numTris = 0;
    ProgramInfo program;
    bool depthTest = false, depthMask = false, decal = false, useAlpha = false;
    std::array<int32_t, 4> viewport{}, scissor{};
    float primDepth = 0.0f;
    int32_t framebuffer = 0;
    std::array<uint32_t, 6> textures{};
    std::array<SamplerRecord, 6> samplers{};
};

// A rendering API that keeps everything it is told. With the log disabled and
// `keepDraws` false it only counts, for benchmarks. Every draw is checked: the
// float count must be triangles x 3 x the floats per vertex of the program.
class RecordingRenderingAPI : public Fast::GfxRenderingAPI {
public:
    explicit RecordingRenderingAPI(FrameLog* log = nullptr) : mLog(log) {}

    const char* GetName() override { return mName; }
    int32_t GetMaxTextureSize() override { return mMaxTextureSize; }
    Fast::GfxClipParameters GetClipParameters() override { return mClip; }
    void UnloadShader(Fast::ShaderProgram* oldPrg) override;
    void LoadShader(Fast::ShaderProgram* newPrg) override;
    void ClearShaderCache() override;
    Fast::ShaderProgram* CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) override;
    Fast::ShaderProgram* LookupShader(uint64_t shaderId0, uint64_t shaderId1) override;
    void ShaderGetInfo(Fast::ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) override;
    size_t ShaderTextSize(Fast::ShaderProgram* prg) override;
    ProgramOperations ShaderOperations(Fast::ShaderProgram* prg) override;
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
    void OnResize() override {}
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
    std::unordered_map<std::pair<float, float>, uint16_t, Fast::hash_pair_ff>
    GetPixelDepth(int32_t fbId, const std::set<std::pair<float, float>>& coordinates) override;
    void* GetFramebufferTextureId(int32_t fbId) override;
    void SelectTextureFb(int32_t fbId) override;
    void DeleteTexture(uint32_t texId) override;
    void SetTextureFilter(Fast::FilteringMode mode) override { mFilter = mode; }
    Fast::FilteringMode GetTextureFilter() override { return mFilter; }
    void SetSrgbMode() override { mSrgbMode = true; }
    void* GetTextureById(int32_t id) override;
    void SetCurrentPrimDepth(float primDepth) override;

    // The handle GetFramebufferTextureId gives for a framebuffer.
    static uint64_t TextureHandleOf(int32_t fbId) { return 0x1000 + static_cast<uint64_t>(fbId); }

    // Knobs.
    const char* mName = "Recording";
    int32_t mMaxTextureSize = 1024;
    Fast::GfxClipParameters mClip = {true, false};
    std::function<uint16_t(float x, float y)> mDepthAt = [](float, float) { return uint16_t{0}; };
    // What ReadFramebufferToCPU stores for pixel (x, y) of a framebuffer of
    // the given width; by default x + y x width.
    std::function<uint16_t(int32_t fbId, uint32_t x, uint32_t y, uint32_t width)> mPixelAt =
        [](int32_t, uint32_t x, uint32_t y, uint32_t width) { return static_cast<uint16_t>(x + y * width); };
    bool mKeepDraws = true;
    // Told of every broken contract (a draw whose float count does not fit its
    // program); by default a test failure.
    std::function<void(const std::string&)> mOnFault;

    // The programs built and not cleared.
    size_t ProgramCount() const { return mPrograms.size(); }
    // What was recorded.
    std::map<int32_t, FramebufferRecord> mFramebuffers; // 0 is the window
    std::map<uint32_t, TextureRecord> mTextures;
    std::vector<DrawRecord> mDraws;
    size_t mDrawCount = 0;
    size_t mTriangleCount = 0;
    int mPixelDepthCalls = 0;
    std::vector<std::set<std::pair<float, float>>> mPixelDepthQueries; // the points of each call
    struct CopyRecord {
        int32_t dst, src;
        std::array<int32_t, 4> from, to; // x0, y0, x1, y1
    };
    std::vector<CopyRecord> mCopies;
    // The renderer work of every call so far, summed here by the weights of
    // vorn/fast/MeteredRenderingAPI.h from what the kit recorded (each
    // draw's triangles by their program's layout), apart from the meter.
    uint64_t mWork = 0;
    // The text size and operations of the programs built from now on.
    size_t mProgramTextBytes = 0;
    Fast::GfxRenderingAPI::ProgramOperations mProgramOperations;
    int32_t mTextureFb = -1; // the framebuffer SelectTextureFb bound last
    int32_t mCurrentFramebuffer = 0;
    float mNoiseScale = 0.0f;
    int mInits = 0;

private:
    // Formats the line only when a log is attached: benchmarks run the
    // interpreter on this renderer without one.
    template <typename... Args> void Log(fmt::format_string<Args...> format, Args&&... args) {
        if (mLog != nullptr) {
            mLog->Add(fmt::format(format, std::forward<Args>(args)...));
        }
    }
    void Fault(const std::string& what);
    void CheckFramebuffer(int32_t fbId, const char* call);
    ProgramInfo* Program(Fast::ShaderProgram* prg);
    // The pixels (times samples) of a framebuffer, 1 for one never made.
    uint64_t AreaOf(int32_t fbId) const;
    uint64_t SamplesOf(int32_t fbId) const;
    uint64_t TrianglePixels(const float* vertices, size_t stride) const;

    FrameLog* mLog;
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<ProgramInfo>> mPrograms;
    ProgramInfo* mCurrentProgram = nullptr;
    // For the work of program switches: the program the next draw uses, its
    // first draw still to come, the state the last draw had, and the
    // programs drawn with their states (llvmpipe's variants), the most
    // recent first.
    // The depth test and write, blending, the depth test's decal mode, and
    // the filter, wrap modes and shape of each sampled slot's texture, in the
    // meter's bits.
    using VariantState = uint64_t;
    VariantState CurrentVariantState() const;
    const ProgramInfo* mWorkProgram = nullptr;
    bool mWorkProgramPending = false;
    VariantState mWorkState{};
    std::list<std::pair<const ProgramInfo*, VariantState>> mDrawnPrograms;
    int32_t mNextFramebuffer = 1;
    uint32_t mNextTexture = 1;
    int32_t mCurrentSlot = 0;
    std::array<uint32_t, 6> mBound{};
    // Whether each slot's texture's width (bit 0) and height (bit 1) are not
    // powers of two, and the texture each slot's shape follows (none while a
    // framebuffer is sampled there), as the meter keeps them.
    std::array<uint8_t, 6> mSlotShapes{};
    std::array<uint32_t, 6> mShapeTextures{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    // Filter and wrap modes belong to the texture, as in the meter: each
    // slot's, and each texture's.
    std::array<uint8_t, 6> mSlotSamplerBits{};
    std::map<uint32_t, uint8_t> mTextureSamplerBits;
    std::array<SamplerRecord, 6> mSamplers{};
    bool mUseAlpha = false;
    std::array<int32_t, 4> mViewport{}, mScissor{};
    Fast::FilteringMode mFilter = Fast::FILTER_THREE_POINT;
};

} // namespace FastKit
