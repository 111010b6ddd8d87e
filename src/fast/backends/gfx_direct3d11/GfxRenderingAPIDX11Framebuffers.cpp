// Framebuffers, read-back and depth queries of the Direct3D 11 rendering API.
#include "fast/backends/gfx_direct3d11/GfxRenderingAPIDX11.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "vorn/utils/HResultException.h"
#include "vorn/utils/ThrowIfFailed.h"

namespace Fast {

namespace {

// One thread per point: the depth texel at the point's coordinate.
constexpr const char* kDepthShader = R"(sampler my_sampler : register(s0);
Texture2D<float> tex : register(t0);
StructuredBuffer<int2> coord : register(t1);
RWStructuredBuffer<float> depthOut : register(u0);

[numthreads(1, 1, 1)]
void CSMain(uint3 DTid : SV_DispatchThreadID) {
    depthOut[DTid.x] = tex.Load(int3(coord[DTid.x], 0));
}
)";

// The same on a two-sample framebuffer: sample 0.
constexpr const char* kDepthShaderMsaa = R"(sampler my_sampler : register(s0);
Texture2DMS<float, 2> tex : register(t0);
StructuredBuffer<int2> coord : register(t1);
RWStructuredBuffer<float> depthOut : register(u0);

[numthreads(1, 1, 1)]
void CSMain(uint3 DTid : SV_DispatchThreadID) {
    depthOut[DTid.x] = tex.Load(coord[DTid.x], 0);
}
)";

// Describes a texture with one mip level and one slice. The colour, depth, resolve and staging
// textures below use it and differ only in the arguments.
D3D11_TEXTURE2D_DESC TextureDesc(uint32_t width, uint32_t height, uint32_t samples, DXGI_FORMAT format,
                                 D3D11_USAGE usage, uint32_t bind, uint32_t cpuAccess) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {samples, 0};
    desc.Usage = usage;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = cpuAccess;
    return desc;
}

} // namespace

// Prepares the shaders that GetPixelDepth runs. The plain one is created at once, while the
// two-sample one is kept as bytecode until a multisampled framebuffer is first queried.
void GfxRenderingAPIDX11::CompileDepthShaders() {
    const auto compile = [this](const char* text, const char* target, const char* failureText) {
        ComPtr<ID3DBlob> code;
        ComPtr<ID3DBlob> errors;
        const HRESULT result = mCompile(text, std::strlen(text), nullptr, nullptr, nullptr, "CSMain", target,
                                        D3DCOMPILE_OPTIMIZATION_LEVEL2, 0, code.GetAddressOf(), errors.GetAddressOf());
        // As in CompileShader, the message box comes before the exception, and a missing message
        // blob gives an empty text.
        if (FAILED(result)) {
            const char* message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
            MessageBoxA(WindowHandle(), message, "Error", MB_OK | MB_ICONERROR);
            throw Vorn::HResultException(result, failureText);
        }
        return code;
    };
    const ComPtr<ID3DBlob> plain = compile(kDepthShader, "cs_4_0", "Compute shader compilation failed");
    ThrowIfFailed(mDevice->CreateComputeShader(plain->GetBufferPointer(), plain->GetBufferSize(), nullptr,
                                               mComputeShader.ReleaseAndGetAddressOf()));
    // Target cs_4_1 needs feature level 10.1. UpdateFramebufferParameters keeps framebuffers at
    // one sample below that level, so creating the shader from this bytecode can wait until
    // GetPixelDepth meets more samples.
    mComputeShaderMsaaBlob = compile(kDepthShaderMsaa, "cs_4_1", "MSAA compute shader compilation failed");
}

// Adds a framebuffer and the texture entry it draws into, and returns its index. There is no image
// or view yet; UpdateFramebufferParameters must run before the framebuffer is drawn to.
int32_t GfxRenderingAPIDX11::CreateFramebuffer() {
    // The texture entry is added before the reference below is taken, as growing the list may move
    // its entries.
    const uint32_t textureId = NewTexture();
    TextureData& texture = mTextures[textureId];
    D3D11_SAMPLER_DESC desc{};
    desc.Filter =
        mCurrentFilterMode == FILTER_LINEAR ? D3D11_FILTER_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_POINT;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.MinLOD = 0;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    ThrowIfFailed(mDevice->CreateSamplerState(&desc, texture.samplerState.ReleaseAndGetAddressOf()));
    // In three-point mode DrawTriangles passes this flag on, so the shader filters a framebuffer
    // drawn as a texture.
    texture.linearFiltering = true;

    FramebufferDX11 framebuffer;
    framebuffer.textureId = textureId;
    mFramebuffers.push_back(std::move(framebuffer));
    return static_cast<int32_t>(mFramebuffers.size() - 1);
}

// Brings a framebuffer to the requested size, sample count and views, and recreates just what
// differs. Framebuffer 0 draws into the swap chain's buffer, while the others own their colour
// texture.
void GfxRenderingAPIDX11::UpdateFramebufferParameters(int32_t fbId, uint32_t width, uint32_t height, uint32_t msaaLevel,
                                                      bool, bool renderTarget, bool hasDepthBuffer,
                                                      bool canExtractDepth) {
    FramebufferDX11& fb = mFramebuffers[static_cast<size_t>(fbId)];
    TextureData& texture = mTextures[fb.textureId];
    // A minimised window can ask for a size of 0, which Direct3D does not accept for a texture.
    width = std::max(width, 1u);
    height = std::max(height, 1u);

    // The quality table covers 1 to 32 samples; the setting is not bounded.
    uint32_t samples = std::clamp(msaaLevel, 1u, 32u);
    if (mFeatureLevel < D3D_FEATURE_LEVEL_10_1) {
        samples = 1;
    }
    // Entry samples - 1 tells whether that count is supported. A request for 5 with no support at
    // 5 but some at 4 ends at 4, and the loop stops at 1 in any case.
    while (samples > 1 && mMsaaQualityLevels[samples - 1] == 0) {
        samples--;
    }

    // Compared with the sample count after the reduction, which is also what gets stored below.
    // Asking again for an unsupported count therefore does not rebuild the framebuffer.
    const bool unchanged = texture.width == width && texture.height == height && fb.msaaLevel == samples;
    bool colourDone = unchanged && static_cast<bool>(fb.renderTargetView) == renderTarget;
    if (!colourDone && fbId != 0) {
        // A multisampled colour texture is not made readable by shaders; its pixels have to be
        // resolved into a single-sample framebuffer first.
        const uint32_t bind = (samples == 1 ? static_cast<uint32_t>(D3D11_BIND_SHADER_RESOURCE) : 0u) |
                              (renderTarget ? static_cast<uint32_t>(D3D11_BIND_RENDER_TARGET) : 0u);
        const D3D11_TEXTURE2D_DESC desc =
            TextureDesc(width, height, samples, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, bind, 0);
        ThrowIfFailed(mDevice->CreateTexture2D(&desc, nullptr, texture.texture.ReleaseAndGetAddressOf()));
        if (samples == 1) {
            ThrowIfFailed(mDevice->CreateShaderResourceView(texture.texture.Get(), nullptr,
                                                            texture.resourceView.ReleaseAndGetAddressOf()));
        } else {
            // A view of the previous texture would show stale pixels.
            texture.resourceView = nullptr;
        }
    } else if (!colourDone) {
        if (unchanged && !renderTarget) {
            texture.width = width;
            texture.height = height;
            colourDone = true;
        } else if (!(unchanged && texture.texture)) {
            IDXGISwapChain1* swapChain = mBackend->GetSwapChain();
            DXGI_SWAP_CHAIN_DESC1 desc{};
            ThrowIfFailed(swapChain->GetDesc1(&desc));
            // On first use the swap chain may already have the right size, and then its buffer is
            // just fetched.
            if (desc.Width != width || desc.Height != height) {
                // The buffers resize only with no reference to them alive,
                // the context's bindings included.
                OnSwapChainResize();
                ThrowIfFailed(swapChain->ResizeBuffers(desc.BufferCount, width, height, desc.Format, desc.Flags));
            }
            // Fetched after any resize, since ResizeBuffers replaces the buffers and an earlier
            // pointer would refer to a released one.
            ThrowIfFailed(swapChain->GetBuffer(0, IID_ID3D11Texture2D,
                                               reinterpret_cast<void**>(texture.texture.ReleaseAndGetAddressOf())));
        }
    }
    if (!colourDone) {
        if (renderTarget) {
            ThrowIfFailed(mDevice->CreateRenderTargetView(texture.texture.Get(), nullptr,
                                                          fb.renderTargetView.ReleaseAndGetAddressOf()));
        }
        // Stored once the objects above exist. If a creation throws during a size change, the old
        // size remains and a repeated call tries again.
        texture.width = width;
        texture.height = height;
    }

    // The views hold the depth texture's remaining references, so clearing both frees it.
    if (!hasDepthBuffer) {
        fb.depthStencilView = nullptr;
        fb.depthStencilSrv = nullptr;
    } else if (!unchanged || !fb.hasDepthBuffer || static_cast<bool>(fb.depthStencilSrv) != canExtractDepth) {
        // Reached when the size or sample count changed, when there was no depth buffer before, or
        // when shader access to it is wanted and missing or the reverse.
        UpdateFramebufferDepth(fb, width, height, samples, true, canExtractDepth);
    }
    fb.msaaLevel = samples;
    fb.hasDepthBuffer = hasDepthBuffer;
}

// Creates a new depth texture with its views and replaces the old ones. The size and sample count
// must be those of the colour target, as Direct3D requires them to match when both are bound.
void GfxRenderingAPIDX11::UpdateFramebufferDepth(FramebufferDX11& fb, uint32_t width, uint32_t height, uint32_t samples,
                                                 bool rebuild, bool canExtractDepth) {
    if (!rebuild) {
        return;
    }
    const bool level10 = mFeatureLevel >= D3D_FEATURE_LEVEL_10_0;
    const uint32_t bind = static_cast<uint32_t>(D3D11_BIND_DEPTH_STENCIL) |
                          (canExtractDepth ? static_cast<uint32_t>(D3D11_BIND_SHADER_RESOURCE) : 0u);
    // The typeless format lets the same memory be seen as depth by the output stage and as a plain
    // number by a shader, which a fixed depth format does not allow.
    const D3D11_TEXTURE2D_DESC desc =
        TextureDesc(width, height, samples, level10 ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_R24G8_TYPELESS,
                    D3D11_USAGE_DEFAULT, bind, 0);
    // A local reference is enough, because the views created below keep the texture alive.
    ComPtr<ID3D11Texture2D> depthTexture;
    ThrowIfFailed(mDevice->CreateTexture2D(&desc, nullptr, depthTexture.GetAddressOf()));

    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
    viewDesc.Format = level10 ? DXGI_FORMAT_D32_FLOAT : DXGI_FORMAT_D24_UNORM_S8_UINT;
    // The view's dimension must agree with the texture's sample count, otherwise its creation
    // fails.
    viewDesc.ViewDimension = samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    viewDesc.Flags = 0;
    viewDesc.Texture2D.MipSlice = 0;
    ThrowIfFailed(
        mDevice->CreateDepthStencilView(depthTexture.Get(), &viewDesc, fb.depthStencilView.ReleaseAndGetAddressOf()));

    if (canExtractDepth) {
        D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
        // Both formats deliver the depth in the red channel as a value from 0 to 1, so one shader
        // text serves both feature levels.
        srvDesc.Format = level10 ? DXGI_FORMAT_R32_FLOAT : DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
        srvDesc.ViewDimension = samples > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
        srvDesc.Texture2D.MostDetailedMip = 0;
        // A level count of -1 means all levels from the first one on, here the single one.
        srvDesc.Texture2D.MipLevels = static_cast<UINT>(-1);
        ThrowIfFailed(mDevice->CreateShaderResourceView(depthTexture.Get(), &srvDesc,
                                                        fb.depthStencilSrv.ReleaseAndGetAddressOf()));
    } else {
        // An old view would still show the previous depth texture. UpdateFramebufferParameters
        // also takes the presence of this view as the sign that depth can be read.
        fb.depthStencilSrv = nullptr;
    }
}

// Shared by StartDrawToFramebuffer and GetPixelDepth, which uses it to restore the target after a
// query. Without a depth buffer only the colour target is bound.
void GfxRenderingAPIDX11::BindFramebuffer(const FramebufferDX11& fb) {
    ID3D11RenderTargetView* target = fb.renderTargetView.Get();
    mContext->OMSetRenderTargets(1, &target, fb.hasDepthBuffer ? fb.depthStencilView.Get() : nullptr);
}

// Makes the framebuffer the current one. ClearFramebuffer acts on it, and GetPixelDepth returns to
// it after reading another one.
void GfxRenderingAPIDX11::StartDrawToFramebuffer(int32_t fbId, float noiseScale) {
    const FramebufferDX11& fb = mFramebuffers[static_cast<size_t>(fbId)];
    // UpdateRasterizerState scales the decal bias with this height.
    mCurrentFramebufferHeight = static_cast<int32_t>(mTextures[fb.textureId].height);
    BindFramebuffer(fb);
    mCurrentFramebuffer = fbId;
    // A NaN counts as not 0.
    if (!(noiseScale == 0.0f)) {
        // The shader gets the reciprocal, so a scale of 2 is passed as 0.5. A scale of 0 leaves
        // the last value in place, which avoids a division by zero.
        mPerFrameCbData.noiseScale = 1.0f / noiseScale;
    }
    WriteDynamicBuffer(mPerFrameCb.Get(), &mPerFrameCbData, sizeof(mPerFrameCbData));
}

// Clears the views of the framebuffer set by StartDrawToFramebuffer. Direct3D clears a view as a
// whole, whatever the scissor rectangle is, and a missing view is skipped.
void GfxRenderingAPIDX11::ClearFramebuffer(bool color, bool depth) {
    const FramebufferDX11& fb = mFramebuffers[static_cast<size_t>(mCurrentFramebuffer)];
    if (color && fb.renderTargetView) {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        mContext->ClearRenderTargetView(fb.renderTargetView.Get(), black);
    }
    if (depth && fb.hasDepthBuffer && fb.depthStencilView) {
        // Depth 1 is the farthest value, so the first nearer pixel passes the LESS test.
        mContext->ClearDepthStencilView(fb.depthStencilView.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    }
}

// Copies colour between two framebuffers. With equal sizes the whole image is copied and the
// rectangles are ignored. Otherwise the source rectangle is placed at dstX0, dstY0 without
// scaling, and dstX1 and dstY1 serve only for the bounds test.
void GfxRenderingAPIDX11::CopyFramebuffer(int32_t fbDstId, int32_t fbSrcId, int32_t srcX0, int32_t srcY0, int32_t srcX1,
                                          int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1) {
    if (fbDstId < 0 || fbSrcId < 0 || static_cast<size_t>(fbDstId) >= mFramebuffers.size() ||
        static_cast<size_t>(fbSrcId) >= mFramebuffers.size()) {
        return;
    }
    const FramebufferDX11& source = mFramebuffers[static_cast<size_t>(fbSrcId)];
    const FramebufferDX11& target = mFramebuffers[static_cast<size_t>(fbDstId)];
    const TextureData& from = mTextures[source.textureId];
    const TextureData& to = mTextures[target.textureId];
    if (from.width == to.width && from.height == to.height) {
        // A plain copy needs equal sample counts, so a multisampled source is averaged into the
        // target instead.
        if (source.msaaLevel > 1) {
            mContext->ResolveSubresource(to.texture.Get(), 0, from.texture.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
        } else {
            mContext->CopyResource(to.texture.Get(), from.texture.Get());
        }
        return;
    }
    // A rectangle reaching outside either image cancels the whole copy; it is not trimmed.
    if (srcX1 > static_cast<int32_t>(from.width) || srcY1 > static_cast<int32_t>(from.height) ||
        dstX1 > static_cast<int32_t>(to.width) || dstY1 > static_cast<int32_t>(to.height) || srcX0 < 0 || srcY0 < 0 ||
        dstX0 < 0 || dstY0 < 0) {
        return;
    }
    D3D11_BOX box{};
    box.left = static_cast<UINT>(srcX0);
    box.top = static_cast<UINT>(srcY0);
    box.front = 0;
    // Right and bottom are exclusive: a box from 0 to 320 covers columns 0 to 319.
    box.right = static_cast<UINT>(srcX1);
    box.bottom = static_cast<UINT>(srcY1);
    // The box needs a depth of one, because a box with equal front and back is empty and copies
    // nothing.
    box.back = 1;
    if (source.msaaLevel > 1) {
        const D3D11_TEXTURE2D_DESC desc =
            TextureDesc(from.width, from.height, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, 0, 0);
        // Part of a multisampled texture cannot be copied, so the image is resolved at full size
        // into a temporary texture and the box is cut from that.
        ComPtr<ID3D11Texture2D> resolved;
        ThrowIfFailed(mDevice->CreateTexture2D(&desc, nullptr, resolved.GetAddressOf()));
        mContext->ResolveSubresource(resolved.Get(), 0, from.texture.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
        mContext->CopySubresourceRegion(to.texture.Get(), 0, static_cast<UINT>(dstX0), static_cast<UINT>(dstY0), 0,
                                        resolved.Get(), 0, &box);
        return;
    }
    mContext->CopySubresourceRegion(to.texture.Get(), 0, static_cast<UINT>(dstX0), static_cast<UINT>(dstY0), 0,
                                    from.texture.Get(), 0, &box);
}

// Copies the framebuffer into a CPU-readable texture and writes it to rgba16Buf at the wanted
// size, taking the nearest source pixel without filtering. The buffer must hold width * height
// values. CopyResource needs a single-sample source, so a multisampled one has to be resolved
// beforehand.
void GfxRenderingAPIDX11::ReadFramebufferToCPU(int32_t fbId, uint32_t width, uint32_t height, uint16_t* rgba16Buf) {
    if (fbId < 0 || static_cast<size_t>(fbId) >= mFramebuffers.size()) {
        return;
    }
    const TextureData& texture = mTextures[mFramebuffers[static_cast<size_t>(fbId)].textureId];
    const uint32_t fbWidth = texture.width;
    const uint32_t fbHeight = texture.height;
    // The staging texture is kept between calls and replaced only when the framebuffer size
    // differs, because CopyResource needs equal dimensions.
    if (!mReadbackTexture || mReadbackWidth != fbWidth || mReadbackHeight != fbHeight) {
        const D3D11_TEXTURE2D_DESC desc = TextureDesc(fbWidth, fbHeight, 1, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                      D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        ThrowIfFailed(mDevice->CreateTexture2D(&desc, nullptr, mReadbackTexture.ReleaseAndGetAddressOf()));
        mReadbackWidth = fbWidth;
        mReadbackHeight = fbHeight;
    }
    mContext->CopyResource(mReadbackTexture.Get(), texture.texture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping for reading waits until the GPU has finished the copy.
    ThrowIfFailed(mContext->Map(mReadbackTexture.Get(), 0, D3D11_MAP_READ, 0, &mapped));
    const auto* pixels = static_cast<const uint8_t*>(mapped.pData);
    // Reduces 8 bits to 5 with rounding: 0 to 4 give 0, 128 gives 16, and 251 to 255 give 31.
    const auto five = [](uint32_t c) { return ((c + 4) * 31) / 255; };
    for (uint32_t i = 0; i < height; i++) {
        // RowPitch is used for the step because the driver may pad rows beyond four bytes per
        // pixel. Reading 240 rows from a height of 480 takes row 20 for i = 10.
        const uint8_t* row = pixels + static_cast<size_t>(i * fbHeight / height) * mapped.RowPitch;
        for (uint32_t j = 0; j < width; j++) {
            const uint8_t* pixel = row + static_cast<size_t>(j * fbWidth / width) * 4;
            // Packs red, green and blue into five bits each and alpha into the lowest bit, which
            // is set for any alpha but 0. Opaque red becomes 0xF801.
            rgba16Buf[static_cast<size_t>(width) * i + j] = static_cast<uint16_t>(
                (five(pixel[0]) << 11) | (five(pixel[1]) << 6) | (five(pixel[2]) << 1) | (pixel[3] != 0 ? 1 : 0));
        }
    }
    mContext->Unmap(mReadbackTexture.Get(), 0);
}

// Averages the samples of the whole source into the target. Both must have the same size and the
// target a single sample, and the ids must be valid, as they are not tested here.
void GfxRenderingAPIDX11::ResolveMSAAColorBuffer(int32_t fbIdTarget, int32_t fbIdSrc) {
    const TextureData& target = mTextures[mFramebuffers[static_cast<size_t>(fbIdTarget)].textureId];
    const TextureData& source = mTextures[mFramebuffers[static_cast<size_t>(fbIdSrc)].textureId];
    mContext->ResolveSubresource(target.texture.Get(), 0, source.texture.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
}

// Provides the buffers for GetPixelDepth: the coordinates going in, the depths coming out and a
// copy the CPU can read. They grow to the largest number of points asked for so far and are reused
// for smaller queries.
void GfxRenderingAPIDX11::EnsureReadbackCapacity(size_t points) {
    if (points <= mCoordBufferSize) {
        return;
    }
    // The old objects are released first, as GetAddressOf below hands out the pointer's address
    // without releasing what it holds.
    mCoordBuffer = nullptr;
    mCoordBufferSrv = nullptr;
    mDepthValueOutputBuffer = nullptr;
    mDepthValueOutputBufferCopy = nullptr;
    mDepthValueOutputUav = nullptr;
    const auto count = static_cast<UINT>(points);

    D3D11_BUFFER_DESC desc{};
    // A point is two 32-bit integers, matching int2 in the shader; 100 points take 800 bytes here
    // and 400 bytes for their depths.
    desc.ByteWidth = count * 8;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = 8;
    ThrowIfFailed(mDevice->CreateBuffer(&desc, nullptr, mCoordBuffer.GetAddressOf()));
    D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
    // A structured buffer's view has no format of its own; the element size comes from
    // StructureByteStride.
    srvDesc.Format = DXGI_FORMAT_UNKNOWN;
    srvDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    srvDesc.Buffer.FirstElement = 0;
    srvDesc.Buffer.NumElements = count;
    ThrowIfFailed(mDevice->CreateShaderResourceView(mCoordBuffer.Get(), &srvDesc, mCoordBufferSrv.GetAddressOf()));

    // The descriptor is reused, so the structured flag set above carries over to the two depth
    // buffers.
    desc.ByteWidth = count * 4;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_UNORDERED_ACCESS;
    desc.CPUAccessFlags = 0;
    desc.StructureByteStride = 4;
    ThrowIfFailed(mDevice->CreateBuffer(&desc, nullptr, mDepthValueOutputBuffer.GetAddressOf()));
    D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
    uavDesc.Format = DXGI_FORMAT_UNKNOWN;
    uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    uavDesc.Buffer.FirstElement = 0;
    uavDesc.Buffer.NumElements = count;
    ThrowIfFailed(mDevice->CreateUnorderedAccessView(mDepthValueOutputBuffer.Get(), &uavDesc,
                                                     mDepthValueOutputUav.GetAddressOf()));

    // The CPU cannot map the buffer the shader writes, so a staging twin of the same size receives
    // its contents.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ThrowIfFailed(mDevice->CreateBuffer(&desc, nullptr, mDepthValueOutputBufferCopy.GetAddressOf()));
    mCoordBufferSize = points;
}

// Reads the depth at the given points by running a compute shader with one thread per point and
// waiting for the result. The framebuffer must have been set up with canExtractDepth, or there is
// no depth view to read.
std::unordered_map<std::pair<float, float>, uint16_t, hash_pair_ff>
GfxRenderingAPIDX11::GetPixelDepth(int32_t fbId, const std::set<std::pair<float, float>>& coordinates) {
    std::unordered_map<std::pair<float, float>, uint16_t, hash_pair_ff> result;
    // No points means no GPU work, and a buffer or mapping for zero points is never attempted.
    if (coordinates.empty()) {
        return result;
    }
    const FramebufferDX11& fb = mFramebuffers[static_cast<size_t>(fbId)];
    EnsureReadbackCapacity(coordinates.size());

    if (fb.msaaLevel > 1 && !mComputeShaderMsaa) {
        ThrowIfFailed(mDevice->CreateComputeShader(mComputeShaderMsaaBlob->GetBufferPointer(),
                                                   mComputeShaderMsaaBlob->GetBufferSize(), nullptr,
                                                   mComputeShaderMsaa.GetAddressOf()));
    }
    // The two shaders declare different texture types, so the choice has to follow the
    // framebuffer's sample count.
    mContext->CSSetShader(fb.msaaLevel > 1 ? mComputeShaderMsaa.Get() : mComputeShader.Get(), nullptr, 0);
    ID3D11UnorderedAccessView* uav = mDepthValueOutputUav.Get();
    mContext->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);

    const int32_t height = static_cast<int32_t>(mTextures[fb.textureId].height);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ThrowIfFailed(mContext->Map(mCoordBuffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    auto* points = static_cast<int32_t*>(mapped.pData);
    size_t i = 0;
    // A std::set iterates in a fixed order, so point i here is the same as point i in the reading
    // loop below, which pairs depths and points by position alone.
    for (const auto& [x, y] : coordinates) {
        points[i * 2] = static_cast<int32_t>(x);
        // Coordinates count y from the bottom while texture rows count from the top: at height
        // 240, y = 0 reads row 239 and y = 239 reads row 0. Fractions are cut off.
        points[i * 2 + 1] = static_cast<int32_t>(static_cast<float>(height - 1) - y);
        i++;
    }
    mContext->Unmap(mCoordBuffer.Get(), 0);

    // The depth texture cannot be read while bound as the depth target.
    mContext->OMSetRenderTargets(0, nullptr, nullptr);
    // The order matches the shader's registers: t0 is the depth texture, t1 the coordinates.
    ID3D11ShaderResourceView* views[2] = {fb.depthStencilSrv.Get(), mCoordBufferSrv.Get()};
    mContext->CSSetShaderResources(0, 2, views);
    mContext->Dispatch(static_cast<UINT>(coordinates.size()), 1, 1);
    mContext->CopyResource(mDepthValueOutputBufferCopy.Get(), mDepthValueOutputBuffer.Get());

    // This map waits for the dispatch and the copy, so a query stalls the CPU until the GPU has
    // caught up.
    ThrowIfFailed(mContext->Map(mDepthValueOutputBufferCopy.Get(), 0, D3D11_MAP_READ, 0, &mapped));
    const auto* depths = static_cast<const float*>(mapped.pData);
    i = 0;
    for (const auto& point : coordinates) {
        // Scales depth to an integer: 0.5 becomes 32766 and the far value 1.0 becomes 65532.
        result[point] = static_cast<uint16_t>(depths[i] * 65532.0f);
        i++;
    }
    mContext->Unmap(mDepthValueOutputBufferCopy.Get(), 0);
    // The depth view leaves the compute stage before its texture can become a depth target again
    // in BindFramebuffer.
    ID3D11ShaderResourceView* none[2] = {nullptr, nullptr};
    mContext->CSSetShaderResources(0, 2, none);

    // Later draws go to the framebuffer they went to before the query.
    BindFramebuffer(mFramebuffers[static_cast<size_t>(mCurrentFramebuffer)]);
    return result;
}

// Returns the view without adding a reference, so the caller must not release it, and it is good
// only until the framebuffer is rebuilt. A multisampled framebuffer has no such view and gives
// null.
void* GfxRenderingAPIDX11::GetFramebufferTextureId(int32_t fbId) {
    return mTextures[mFramebuffers[static_cast<size_t>(fbId)].textureId].resourceView.Get();
}

// Puts the framebuffer's colour texture into slot 0, as SelectTexture does with an ordinary
// texture; the next DrawTriangles binds it.
void GfxRenderingAPIDX11::SelectTextureFb(int32_t fbId) {
    mCurrentTile = 0;
    mCurrentTextureIds[0] = mFramebuffers[static_cast<size_t>(fbId)].textureId;
}

} // namespace Fast
