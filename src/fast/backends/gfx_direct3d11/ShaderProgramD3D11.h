#pragma once

#include <cstddef>
#include <cstdint>

#include "fast/backends/gfx_direct3d11/ComPtr.h"
#include "platform/windows/WindowsSdk.h"
#include "vorn/fast/GfxRenderingAPI.h"

namespace Fast {

// One compiled combiner program of the Direct3D 11 renderer. The interpreter
// holds it as an opaque ShaderProgram pointer.
struct ShaderProgramD3D11 {
    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11PixelShader> pixelShader;
    ComPtr<ID3D11InputLayout> inputLayout;
    ComPtr<ID3D11BlendState> blendState;
    uint64_t shaderId0 = 0;
    uint64_t shaderId1 = 0;
    uint8_t numInputs = 0;
    uint8_t numFloats = 0;
    // Tile textures 0 and 1, their masks (2, 3) and their blended replacements (4, 5).
    bool usedTextures[6] = {};
    // The generated text's size (ShaderInlineSize), once for each stage
    // compiled from it.
    size_t textBytes = 0;
    // A pushed shader's operations (ShaderOperationCost): the one text's,
    // both entry points and what they call, at each vertex and each pixel.
    GfxRenderingAPI::ProgramOperations operations;
};

} // namespace Fast
