#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fast/backends/gfx_direct3d11/ComPtr.h"
#include "fast/backends/gfx_direct3d11/FramebufferDX11.h"
#include "fast/backends/gfx_direct3d11/ShaderProgramD3D11.h"
#include "fast/backends/gfx_direct3d11/TextureData.h"
#include "platform/windows/WindowsSdk.h"
#include "vorn/fast/ColorCombiner.h"
#include "vorn/fast/GfxRenderingAPI.h"

namespace Fast {

class GfxWindowBackendDXGI;
class GfxRenderingAPIDX11;

// The device-creation function Init hands the DXGI backend: makes the
// hardware device (software false) or the WARP one (software true), checks
// its feature level and compute support, and says whether the API now holds
// a usable device and context. A failure shows a "Warning" message box.
bool CreateDeviceFunc(GfxRenderingAPIDX11* api, bool software);

// The rendering API on Direct3D 11, drawing into the swap chain of the
// DXGI window backend. It compiles each combiner's HLSL program once, owns
// the vertex buffer, three constant buffers (per frame, per draw, per
// primitive depth), every texture and off-screen framebuffer, and answers
// depth queries with a small compute shader. It remembers the device state
// it applied and skips calls that would change nothing. Every failed
// Direct3D creation or mapping throws Vorn::HResultException. Frame thread
// only.
class GfxRenderingAPIDX11 final : public GfxRenderingAPI {
public:
    // Touches nothing of Direct3D before Init; the backend is not owned.
    explicit GfxRenderingAPIDX11(GfxWindowBackendDXGI* backend);
    ~GfxRenderingAPIDX11() override;
    GfxRenderingAPIDX11(const GfxRenderingAPIDX11&) = delete;
    GfxRenderingAPIDX11& operator=(const GfxRenderingAPIDX11&) = delete;

    const char* GetName() override;
    int32_t GetMaxTextureSize() override;
    GfxClipParameters GetClipParameters() override;
    void UnloadShader(ShaderProgram* oldPrg) override;
    void LoadShader(ShaderProgram* newPrg) override;
    void ClearShaderCache() override;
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
    // A buffer longer than the vertex buffer holds is refused with an error
    // log (the interpreter never sends one).
    void DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) override;
    void Init() override;
    void OnResize() override;
    void StartFrame() override;
    void EndFrame() override;
    void FinishRender() override;
    int32_t CreateFramebuffer() override;
    // The sample count is clamped to 1..32, then stepped down to one the
    // device supports.
    void UpdateFramebufferParameters(int32_t fbId, uint32_t width, uint32_t height, uint32_t msaaLevel,
                                     bool openglInvertY, bool renderTarget, bool hasDepthBuffer,
                                     bool canExtractDepth) override;
    void StartDrawToFramebuffer(int32_t fbId, float noiseScale) override;
    void CopyFramebuffer(int32_t fbDstId, int32_t fbSrcId, int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1,
                         int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1) override;
    void ClearFramebuffer(bool color, bool depth) override;
    // Scaled to width x height, top row first.
    void ReadFramebufferToCPU(int32_t fbId, uint32_t width, uint32_t height, uint16_t* rgba16Buf) override;
    void ResolveMSAAColorBuffer(int32_t fbIdTarget, int32_t fbIdSrc) override;
    // Leaves the current framebuffer bound as the render target again.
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

    // The device, the context and the feature level CreateDeviceFunc made.
    ID3D11Device* GetDevice() const { return mDevice.Get(); }
    ID3D11DeviceContext* GetContext() const { return mContext.Get(); }

private:
    friend bool CreateDeviceFunc(GfxRenderingAPIDX11* api, bool software);

    // Drops every reference to the back buffer and forgets the applied
    // state; runs before the swap chain's buffers are resized.
    void OnSwapChainResize();
    void CreateDynamicBuffer(ComPtr<ID3D11Buffer>& buffer, uint32_t bytes, uint32_t bind, const char* text);
    void WriteDynamicBuffer(ID3D11Buffer* buffer, const void* data, size_t bytes);
    ComPtr<ID3DBlob> CompileShader(const std::string& text, const char* entry, const char* target,
                                   const char* failureText);
    void CreateInputLayout(ShaderProgramD3D11& program, const CCFeatures& features, ID3DBlob* vertexBlob);
    void CreateBlendState(ShaderProgramD3D11& program, bool alpha);
    void UpdateDepthStencilState();
    void UpdateRasterizerState();
    void BindFramebuffer(const FramebufferDX11& fb);
    void UpdateFramebufferDepth(FramebufferDX11& fb, uint32_t width, uint32_t height, uint32_t samples,
                                bool sizeChanged, bool canExtractDepth);
    void EnsureReadbackCapacity(size_t points);
    void CompileDepthShaders();
    HWND WindowHandle() const;

    PFN_D3D11_CREATE_DEVICE mCreateDevice = nullptr;
    ComPtr<ID3D11DeviceContext> mContext;
    ComPtr<ID3D11Device> mDevice;
    GfxWindowBackendDXGI* mBackend;
    D3D_FEATURE_LEVEL mFeatureLevel{};
    HMODULE mD3d11Module = nullptr;
    HMODULE mCompilerModule = nullptr;
    pD3DCompile mCompile = nullptr;
    uint32_t mMsaaQualityLevels[32] = {};
    ComPtr<ID3D11RasterizerState> mRasterizerState;
    ComPtr<ID3D11DepthStencilState> mDepthStencilState;
    ComPtr<ID3D11Buffer> mVertexBuffer;
    ComPtr<ID3D11Buffer> mPerFrameCb;
    ComPtr<ID3D11Buffer> mPerDrawCb;
    ComPtr<ID3D11Buffer> mPerPrimDepthCb;
    ComPtr<ID3D11Buffer> mCoordBuffer;
    ComPtr<ID3D11ShaderResourceView> mCoordBufferSrv;
    ComPtr<ID3D11Buffer> mDepthValueOutputBuffer;
    ComPtr<ID3D11Buffer> mDepthValueOutputBufferCopy;
    ComPtr<ID3D11UnorderedAccessView> mDepthValueOutputUav;
    ComPtr<ID3D11ComputeShader> mComputeShader;
    ComPtr<ID3D11ComputeShader> mComputeShaderMsaa;
    ComPtr<ID3DBlob> mComputeShaderMsaaBlob;
    size_t mCoordBufferSize = 0;

    struct PerFrameCB {
        uint32_t noiseFrame;
        float noiseScale;
        uint32_t padding[2];
    } mPerFrameCbData{};
    struct PerDrawCB {
        struct Texture {
            uint32_t width;
            uint32_t height;
            uint32_t linearFiltering;
            uint32_t padding;
        } textures[6];
    } mPerDrawCbData{};
    struct PerPrimDepthCB {
        float primDepth;
        uint32_t padding[3];
    } mPerPrimDepthCbData{};
    static_assert(sizeof(PerFrameCB) == 16 && sizeof(PerDrawCB) == 96 && sizeof(PerPrimDepthCB) == 16,
                  "the constant buffers' sizes");

    std::map<std::pair<uint64_t, uint32_t>, ShaderProgramD3D11> mShaderProgramPool;
    std::vector<TextureData> mTextures;
    int32_t mCurrentTile = 0;
    uint32_t mCurrentTextureIds[6] = {};
    std::vector<FramebufferDX11> mFramebuffers;
    ShaderProgramD3D11* mShaderProgram = nullptr;
    int32_t mCurrentFramebufferHeight = 0;
    int32_t mCurrentFramebuffer = 0;
    FilteringMode mCurrentFilterMode = FILTER_NONE;
    ShaderProgramD3D11* mLastShaderProgram = nullptr;
    uint32_t mLastVertexBufferStride = 0;
    ComPtr<ID3D11BlendState> mLastBlendState;
    ComPtr<ID3D11ShaderResourceView> mLastResourceViews[6];
    ComPtr<ID3D11SamplerState> mLastSamplerStates[6];
    D3D11_PRIMITIVE_TOPOLOGY mLastPrimitiveTopology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ComPtr<ID3D11Texture2D> mReadbackTexture;
    uint32_t mReadbackWidth = 0;
    uint32_t mReadbackHeight = 0;
};

} // namespace Fast
