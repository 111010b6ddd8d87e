#pragma once

#include <cstdint>

#include "fast/backends/gfx_direct3d11/ComPtr.h"
#include "platform/windows/WindowsSdk.h"

namespace Fast {

// One framebuffer of the Direct3D 11 renderer, by framebuffer id; its
// colour is the texture `textureId` of the renderer's textures.
struct FramebufferDX11 {
    ComPtr<ID3D11RenderTargetView> renderTargetView;
    ComPtr<ID3D11DepthStencilView> depthStencilView;
    ComPtr<ID3D11ShaderResourceView> depthStencilSrv;
    uint32_t textureId = 0;
    bool hasDepthBuffer = false;
    uint32_t msaaLevel = 0;
};

} // namespace Fast
