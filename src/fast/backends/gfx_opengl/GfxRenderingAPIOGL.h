#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/fast/ColorCombiner.h"
#include "vorn/fast/GfxRenderingAPI.h"

namespace Fast {

// What the API knows of one texture name.
struct TextureInfo {
    uint16_t width = 0;
    uint16_t height = 0;
    // 0 when the texture's last sampler set-up asked for linear filtering,
    // else 1; the programs read it per tile ("texture_filtering").
    uint16_t filtering = 0;
};

// One framebuffer: the window's default one (id 0, all names 0) or an
// off-screen one drawn into a colour texture, or into a multisampled colour
// renderbuffer when it has more than one sample.
struct FramebufferOGL {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasDepthBuffer = false;
    uint32_t msaaLevel = 0;
    bool invertY = false;
    uint32_t fbo = 0;
    uint32_t colorTexture = 0;
    uint32_t colorRenderbufferMsaa = 0;
    uint32_t depthRenderbuffer = 0;
};

// A linked combiner program with where its vertex record's attributes and
// its uniforms live. Attributes the linker dropped keep a location of -1 and
// still take their place in the record.
struct ShaderProgram {
    uint32_t openglProgramId = 0;
    uint8_t numInputs = 0;
    // texture 0, texture 1, mask 0, mask 1, blend 0, blend 1
    bool usedTextures[6] = {};
    uint8_t numFloats = 0;
    int32_t attribLocations[16] = {};
    uint8_t attribSizes[16] = {};
    uint8_t numAttribs = 0;
    int32_t frameCountLocation = -1;
    int32_t noiseScaleLocation = -1;
    int32_t primDepthLocation = -1;
    int32_t textureWidthLocation = -1;
    int32_t textureHeightLocation = -1;
    int32_t textureFilteringLocation = -1;
    // The generated text's size (ShaderInlineSize) of both stages.
    size_t textBytes = 0;
    // A pushed shader's operations (ShaderOperationCost) at each vertex and
    // each pixel.
    GfxRenderingAPI::ProgramOperations operations;
};

// The OpenGL rendering API. It issues calls on the context that is current
// on the frame thread (the SDL2 window back end makes one); entry points come
// through GLEW. It remembers the state it last set (active unit, bound
// textures, blending, scissor test, program in use, depth and decal state)
// and skips calls that would change nothing, so code that changes the same
// state behind its back leaves these caches stale.
class GfxRenderingAPIOGL : public GfxRenderingAPI {
public:
    GfxRenderingAPIOGL();
    // Frees the records only: the context and its objects end with the window.
    ~GfxRenderingAPIOGL() override = default;

    const char* GetName() override;
    int32_t GetMaxTextureSize() override;
    GfxClipParameters GetClipParameters() override;
    void UnloadShader(ShaderProgram* oldPrg) override;
    void LoadShader(ShaderProgram* newPrg) override;
    // Deletes every program it built.
    void ClearShaderCache() override;
    // Compiles and links the program; a shader that does not compile or a
    // program that does not link writes the driver's log to standard error
    // and ends the process.
    ShaderProgram* CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) override;
    ShaderProgram* LookupShader(uint64_t shaderId0, uint64_t shaderId1) override;
    void ShaderGetInfo(ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) override;
    size_t ShaderTextSize(ShaderProgram* prg) override;
    ProgramOperations ShaderOperations(ShaderProgram* prg) override;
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
    // Loads the entry points; without a current context or without them it
    // logs an error, creates nothing and IsInitialized stays false. The
    // calls that follow then reach no OpenGL: programs keep the layout the
    // interpreter reads and nothing is drawn or read back.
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
    // Drops the interpreter's textures, so they are imported again for the
    // new mode, then keeps the mode.
    void SetTextureFilter(FilteringMode mode) override;
    FilteringMode GetTextureFilter() override;
    void SetSrgbMode() override;
    void* GetTextureById(int32_t id) override;
    void SetCurrentPrimDepth(float primDepth) override;

    // The fragment shader of a combiner program for this API's filtering
    // mode and sRGB flag (see BuildGlslFragmentShader).
    std::string BuildFsShader(const CCFeatures& features);

    // Whether Init found a context and its entry points.
    bool IsInitialized() const { return mInitialized; }
    // Read-only views for the GUI's back end, tools and tests.
    const FramebufferOGL* GetFramebuffer(int32_t fbId) const;
    const TextureInfo* GetTextureInfo(uint32_t texId) const;
    uint32_t GetFrameCount() const { return mFrameCount; }
    int32_t GetMaxSamples() const { return mMaxMsaa; }
    uint64_t GetDepthReadbackCapacity() const { return mPixelDepthRboSize; }
    size_t GetShaderCount() const { return mShaderProgramPool.size(); }

protected:
    // Each goes to OpenGL only when the cache says the state differs.
    void SetActiveTextureUnit(int32_t unit);
    void BindTexture(int32_t unit, uint32_t textureId);
    void SetScissorTest(bool enabled);
    void GrowTextureRecords(uint32_t texId);
    // The row of a depth query point in the framebuffer's own rows.
    int32_t DepthRow(const FramebufferOGL& fb, float y) const;

    std::vector<TextureInfo> mTextures;
    uint32_t mCurrentTextureIds[6] = {};
    uint32_t mLastBoundTextures[6] = {};
    uint8_t mCurrentTile = 0;
    int8_t mActiveUnitCache = -1;
    int8_t mBlendingCache = -1;
    int8_t mScissorCache = -1;
    std::map<std::pair<uint64_t, uint32_t>, ShaderProgram> mShaderProgramPool;
    ShaderProgram* mCurrentShaderProgram = nullptr;
    ShaderProgram* mProgramInUse = nullptr;
    uint32_t mOpenglVbo = 0;
    uint32_t mFrameCount = 0;
    std::vector<FramebufferOGL> mFramebuffers;
    uint64_t mCurrentFramebuffer = 0;
    float mCurrentNoiseScale = 0.0f;
    FilteringMode mCurrentFilterMode = FILTER_THREE_POINT;
    int32_t mMaxMsaa = 1;
    uint32_t mPixelDepthRb = 0;
    uint32_t mPixelDepthFb = 0;
    uint64_t mPixelDepthRboSize = 0;
    bool mInitialized = false;
};

} // namespace Fast
