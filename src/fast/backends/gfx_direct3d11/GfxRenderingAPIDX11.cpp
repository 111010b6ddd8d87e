/*
 * Brings up Direct3D 11 and keeps the frame-level state of the renderer. Init loads the system
 * libraries, has the window backend create the device through CreateDeviceFunc, then makes the
 * swap chain, the first framebuffer, the dynamic buffers and the depth shaders, each step relying
 * on the ones before it. Several setters only record a value in a member, while viewport and
 * scissor go straight to the context. The mLast members mirror what the context has bound, so
 * whatever clears the context must reset them too, as the swap chain resize does.
 */
#include "fast/backends/gfx_direct3d11/GfxRenderingAPIDX11.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <spdlog/spdlog.h>

#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "fast/window/gui/ActiveFast3dGui.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/utils/HResultException.h"
#include "vorn/utils/ThrowIfFailed.h"
#include "vorn/window/Window.h"

namespace Fast {

namespace {

// 0x18000 is 98304 bytes, or 24576 floats of four bytes. The assertion ties it to the
// interpreter's limit, so changing either one alone stops the build.
constexpr uint32_t kVertexBufferBytes = 0x18000;
static_assert(kVertexBufferBytes == kMaxBufferedFloats * sizeof(float),
              "the vertex buffer holds what the interpreter buffers");

// The hint appended to every device-creation failure.
constexpr const char* kSoftwareHint = "\nUsing software renderer failed.";
constexpr const char* kHardwareHint =
    "\nUsing software renderer. Performance issues are to be expected.\n\nPlease check your preferred GPU in Windows "
    "graphics or GPU driver settings and make sure you have the correct GPU drivers installed.\n\nYou can also try "
    "to change the graphic backend of the port in its config file.";

// The adapter's name as narrow text; characters outside ASCII become '?'.
void AdapterName(ID3D11Device* device, char (&name)[128]) {
    // Emptied first, so the early return below still leaves a terminated string for the messages.
    name[0] = '\0';
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> adapter;
    DXGI_ADAPTER_DESC desc{};
    // The order matters: each call goes through the pointer the one before it filled, and the
    // first failure skips the rest.
    if (FAILED(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(dxgiDevice.GetAddressOf()))) ||
        FAILED(dxgiDevice->GetAdapter(adapter.GetAddressOf())) || FAILED(adapter->GetDesc(&desc))) {
        return;
    }
    size_t i = 0;
    // The i + 1 keeps one byte free for the terminator, so at most 127 characters are copied into
    // the 128.
    for (; i + 1 < sizeof(name) && desc.Description[i] != L'\0'; i++) {
        const wchar_t c = desc.Description[i];
        name[i] = c > 0 && c < 0x80 ? static_cast<char>(c) : '?';
    }
    name[i] = '\0';
}

} // namespace

bool CreateDeviceFunc(GfxRenderingAPIDX11* api, bool software) {
    if (software) {
        SPDLOG_INFO("Using software renderer.");
    }
    // Both holders must be empty before the creation call, because GetAddressOf does not release
    // what is held and a second attempt would leak the first objects.
    api->mContext = nullptr;
    api->mDevice = nullptr;
    // With no feature-level list the runtime picks from its default one, so the call can succeed
    // with a level below 10_0. That is why the level is tested separately further down.
    const HRESULT result = api->mCreateDevice(nullptr, software ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_HARDWARE,
                                              nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, api->mDevice.GetAddressOf(),
                                              &api->mFeatureLevel, api->mContext.GetAddressOf());
    char adapterName[128] = "";
    if (api->mDevice) {
        AdapterName(api->mDevice.Get(), adapterName);
    }
    SPDLOG_INFO("Using D3D adapter: {0}", adapterName);

    const char* hint = software ? kSoftwareHint : kHardwareHint;
    char message[512] = "";
    bool failed = false;
    // Without a device the adapter name is still empty here, so the message then names no adapter.
    if (FAILED(result) || !api->mDevice || !api->mContext) {
        SPDLOG_WARN("Failed to create a D3D device. HRESULT: 0x{0:08x}", static_cast<uint32_t>(result));
        std::snprintf(message, sizeof(message), "Failed to create a D3D device on %s\nHRESULT: 0x%08X%s", adapterName,
                      static_cast<uint32_t>(result), hint);
        failed = true;
    } else if (api->mFeatureLevel < D3D_FEATURE_LEVEL_10_0) {
        SPDLOG_WARN("D3D adapter doesn't support D3D feature level 10_0 or greater.");
        std::snprintf(message, sizeof(message), "%s doesn't support D3D feature level 10_0 or greater.%s", adapterName,
                      hint);
        failed = true;
    } else if (api->mFeatureLevel < D3D_FEATURE_LEVEL_10_1) {
        // Level 10_0 is accepted with a warning only: failed stays false and the device is kept.
        SPDLOG_WARN("D3D adapter doesn't support D3D feature level 10_1 or greater. MSAA setting will be ignored.");
    } else {
        D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS options{};
        const HRESULT checked =
            api->mDevice->CheckFeatureSupport(D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS, &options, sizeof(options));
        if (FAILED(checked) || !options.ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x) {
            SPDLOG_WARN("D3D adapter doesn't support compute shaders.");
            std::snprintf(message, sizeof(message), "%s doesn't support compute shaders.%s", adapterName, hint);
            failed = true;
        }
    }
    // Drops a device that was created but found lacking, so a false return never leaves a
    // half-usable pair behind. The message box blocks until the user closes it.
    if (failed) {
        api->mContext = nullptr;
        api->mDevice = nullptr;
        MessageBoxA(api->WindowHandle(), message, "Warning", MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

GfxRenderingAPIDX11::GfxRenderingAPIDX11(GfxWindowBackendDXGI* backend) : mBackend(backend) {
    // 0xFF is neither 0 nor 1, so these match no real setting and the first comparison counts as a
    // change.
    mLastDepthTest = 0xFF;
    mLastDepthMask = 0xFF;
    mLastZmodeDecal = 0xFF;
    // Starts set, so a first primitive depth equal to the member's initial value still counts as
    // not yet uploaded.
    mPrimDepthChanged = true;
    mCurrentFilterMode = FILTER_NONE;
}

// Members release their objects; the modules stay loaded.
GfxRenderingAPIDX11::~GfxRenderingAPIDX11() {
    mShaderProgram = nullptr;
    mLastShaderProgram = nullptr;
}

HWND GfxRenderingAPIDX11::WindowHandle() const {
    return mBackend != nullptr ? mBackend->GetWindowHandle() : nullptr;
}

const char* GfxRenderingAPIDX11::GetName() {
    return "DirectX 11";
}

int32_t GfxRenderingAPIDX11::GetMaxTextureSize() {
    return 16384;
}

GfxClipParameters GfxRenderingAPIDX11::GetClipParameters() {
    return {true, false};
}

void GfxRenderingAPIDX11::Init() {
    // The library is loaded at run time, so a system lacking it gets a readable error here instead
    // of failing to start the program.
    mD3d11Module = LoadLibraryW(L"d3d11.dll");
    if (mD3d11Module == nullptr) {
        ThrowIfFailed(HRESULT_FROM_WIN32(GetLastError()), WindowHandle(), "d3d11.dll not found");
    }
    // The cast goes through a plain function pointer type because GetProcAddress returns a generic
    // one. A null result survives the casts and is tested below.
    mCreateDevice = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void (*)()>(GetProcAddress(mD3d11Module, "D3D11CreateDevice")));
    mCompilerModule = LoadLibraryW(L"D3DCompiler_47.dll");
    if (mCompilerModule == nullptr) {
        ThrowIfFailed(HRESULT_FROM_WIN32(GetLastError()), WindowHandle(), "D3DCompiler_47.dll not found");
    }
    mCompile =
        reinterpret_cast<pD3DCompile>(reinterpret_cast<void (*)()>(GetProcAddress(mCompilerModule, "D3DCompile")));
    // A module without its export is as good as missing.
    if (mCreateDevice == nullptr) {
        ThrowIfFailed(HRESULT_FROM_WIN32(GetLastError()), WindowHandle(), "d3d11.dll not found");
    }
    if (mCompile == nullptr) {
        ThrowIfFailed(HRESULT_FROM_WIN32(GetLastError()), WindowHandle(), "D3DCompiler_47.dll not found");
    }

    // Fills mDevice and mContext through the callback. Everything after this line needs them, the
    // swap chain first.
    mBackend->CreateFactoryAndDevice(false, 11, this, CreateDeviceFunc);
    // The callback captures this, so the object must stay alive for as long as the backend may
    // call it.
    mBackend->CreateSwapChain(mDevice.Get(), [this] { OnSwapChainResize(); });

    // Has to be the first framebuffer created: OnSwapChainResize takes index 0 to be the one
    // drawing into the back buffer.
    const int32_t fb0 = CreateFramebuffer();
    DXGI_SWAP_CHAIN_DESC1 desc{};
    ThrowIfFailed(mBackend->GetSwapChain()->GetDesc1(&desc));
    mTextures[mFramebuffers[fb0].textureId].width = desc.Width;
    mTextures[mFramebuffers[fb0].textureId].height = desc.Height;
    mFramebuffers[fb0].msaaLevel = 1;

    // Entry samples - 1 holds the quality levels for that count, so 4 samples are at index 3. Zero
    // there means the device does not support the count.
    for (uint32_t samples = 1; samples <= 32; samples++) {
        ThrowIfFailed(mDevice->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, samples,
                                                             &mMsaaQualityLevels[samples - 1]));
    }

    CreateDynamicBuffer(mVertexBuffer, kVertexBufferBytes, D3D11_BIND_VERTEX_BUFFER, "Failed to create vertex buffer.");
    CreateDynamicBuffer(mPerFrameCb, sizeof(PerFrameCB), D3D11_BIND_CONSTANT_BUFFER,
                        "Failed to create per-frame constant buffer.");
    CreateDynamicBuffer(mPerDrawCb, sizeof(PerDrawCB), D3D11_BIND_CONSTANT_BUFFER,
                        "Failed to create per-draw constant buffer.");
    CreateDynamicBuffer(mPerPrimDepthCb, sizeof(PerPrimDepthCB), D3D11_BIND_CONSTANT_BUFFER,
                        "Failed to create per-prim-depth constant buffer.");

    CompileDepthShaders();

    // Comes last because the GUI receives the finished window handle, context and device. Without
    // an active GUI the step is skipped.
    if (const auto gui = ActiveFast3dGui()) {
        gui->Init({WindowHandle(), mContext.Get(), mDevice.Get(), GuiKind::Win32Dx11});
    }
}

void GfxRenderingAPIDX11::CreateDynamicBuffer(ComPtr<ID3D11Buffer>& buffer, uint32_t bytes, uint32_t bind,
                                              const char* text) {
    // Dynamic usage with CPU write access is what lets WriteDynamicBuffer map the buffer. No
    // initial data is given, so the contents are undefined until the first write. Constant buffers
    // also need a size that is a multiple of 16, which the header's assertion on the structs
    // keeps.
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ThrowIfFailed(mDevice->CreateBuffer(&desc, nullptr, buffer.ReleaseAndGetAddressOf()), WindowHandle(), text);
}

void GfxRenderingAPIDX11::WriteDynamicBuffer(ID3D11Buffer* buffer, const void* data, size_t bytes) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding hands back fresh memory while the GPU may still read the old, so there is no
    // wait. The earlier contents are lost, so a caller must write everything the next draw reads,
    // not just the part that changed.
    ThrowIfFailed(mContext->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    // With zero bytes the data pointer may be null, which memcpy does not allow.
    if (bytes > 0) {
        std::memcpy(mapped.pData, data, bytes);
    }
    mContext->Unmap(buffer, 0);
}

void GfxRenderingAPIDX11::OnSwapChainResize() {
    // The list is still empty if the callback runs during swap chain creation, before Init has
    // made framebuffer 0.
    if (!mFramebuffers.empty()) {
        mFramebuffers[0].renderTargetView = nullptr;
        mTextures[mFramebuffers[0].textureId].texture = nullptr;
    }
    if (mContext) {
        // Releasing our own references is not enough: the context keeps bound views alive, and
        // destruction is deferred until a flush. Resizing the buffers fails while any reference to
        // them remains.
        mContext->ClearState();
        mContext->Flush();
    }
    // ClearState has unbound everything, so the remembered state no longer holds. If it were kept,
    // later draws could skip binds they need.
    mLastShaderProgram = nullptr;
    mLastVertexBufferStride = 0;
    mLastBlendState = nullptr;
    for (int i = 0; i < 6; i++) {
        mLastResourceViews[i] = nullptr;
        mLastSamplerStates[i] = nullptr;
    }
    mLastDepthTest = 0xFF;
    mLastDepthMask = 0xFF;
    mLastZmodeDecal = 0xFF;
    mLastPrimitiveTopology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
}

void GfxRenderingAPIDX11::OnResize() {}

void GfxRenderingAPIDX11::StartFrame() {
    // Array order sets the pixel shader registers: per frame in slot 0, per draw in 1, primitive
    // depth in 2.
    ID3D11Buffer* buffers[3] = {mPerFrameCb.Get(), mPerDrawCb.Get(), mPerPrimDepthCb.Get()};
    mContext->PSSetConstantBuffers(0, 3, buffers);
    mPerFrameCbData.noiseFrame++;
    if (mPerFrameCbData.noiseFrame > 150) {
        // The noise pattern repeats every 151 frames.
        mPerFrameCbData.noiseFrame = 0;
    }
}

void GfxRenderingAPIDX11::EndFrame() {
    mContext->Flush();
}

void GfxRenderingAPIDX11::FinishRender() {}

void GfxRenderingAPIDX11::UnloadShader(ShaderProgram*) {}

void GfxRenderingAPIDX11::LoadShader(ShaderProgram* newPrg) {
    // The base type is only a handle here, so the pointer must be one this API handed out. No
    // context call is made.
    mShaderProgram = reinterpret_cast<ShaderProgramD3D11*>(newPrg);
}

void GfxRenderingAPIDX11::SetDepthTestAndMask(bool depthTest, bool depthMask) {
    // Only recorded; the context's depth state is left as it is by this call.
    mCurrentDepthTest = depthTest;
    mCurrentDepthMask = depthMask;
}

void GfxRenderingAPIDX11::SetZmodeDecal(bool zmodeDecal) {
    mCurrentZmodeDecal = zmodeDecal;
}

void GfxRenderingAPIDX11::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    D3D11_VIEWPORT viewport{};
    viewport.TopLeftX = static_cast<float>(x);
    // Callers count y from the bottom edge, Direct3D from the top. In a 480 high framebuffer, y 0
    // with height 100 gives a top of 380. The current framebuffer height must therefore be right
    // before this is called.
    viewport.TopLeftY = static_cast<float>(mCurrentFramebufferHeight - y - height);
    viewport.Width = static_cast<float>(width);
    viewport.Height = static_cast<float>(height);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    mContext->RSSetViewports(1, &viewport);
}

void GfxRenderingAPIDX11::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    D3D11_RECT rect{};
    rect.left = x;
    // The same flip as in SetViewport, with right and bottom exclusive: in a height of 480, y 10
    // and height 100 cover rows 370 to 469.
    rect.top = mCurrentFramebufferHeight - y - height;
    rect.right = x + width;
    rect.bottom = mCurrentFramebufferHeight - y;
    mContext->RSSetScissorRects(1, &rect);
}

void GfxRenderingAPIDX11::SetUseAlpha(bool) {}

void GfxRenderingAPIDX11::DeleteTexture(uint32_t) {}

void GfxRenderingAPIDX11::SetTextureFilter(FilteringMode mode) {
    mCurrentFilterMode = mode;
    // Runs on every call, even when the mode is unchanged, so setting the filter repeatedly costs
    // the cached textures each time.
    gfx_texture_cache_clear();
}

FilteringMode GfxRenderingAPIDX11::GetTextureFilter() {
    return mCurrentFilterMode;
}

void GfxRenderingAPIDX11::SetSrgbMode() {
    mSrgbMode = true;
}

void* GfxRenderingAPIDX11::GetTextureById(int32_t id) {
    // The id must be an existing index into mTextures. The pointer is borrowed with no reference
    // added, so it lasts only while the texture keeps this view.
    return mTextures[static_cast<size_t>(id)].resourceView.Get();
}

void GfxRenderingAPIDX11::SetCurrentPrimDepth(float primDepth) {
    // A NaN on either side counts as a change.
    if (!(primDepth == mCurrentPrimDepth)) {
        mCurrentPrimDepth = primDepth;
        mPrimDepthChanged = true;
    }
}

} // namespace Fast
