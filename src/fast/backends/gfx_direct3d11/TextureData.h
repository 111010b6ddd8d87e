#pragma once

#include <cstdint>

#include "fast/backends/gfx_direct3d11/ComPtr.h"
#include "platform/windows/WindowsSdk.h"

namespace Fast {

// One texture of the Direct3D 11 renderer, by texture id.
struct TextureData {
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11ShaderResourceView> resourceView;
    ComPtr<ID3D11SamplerState> samplerState;
    uint32_t width = 0;
    uint32_t height = 0;
    bool linearFiltering = false;
};

} // namespace Fast
