#pragma once

// Control and inspection of the Direct3D 11 stand-in (D3D11.h,
// D3DCompiler.h), for tests.
//
// The device: D3D11CreateDevice answers each driver type with the outcome a
// test set (by default a feature level 11_0 device with compute shaders);
// CheckMultisampleQualityLevels answers from a table (by default one level
// for 1, 2, 4 and 8 samples, none otherwise). Resources keep their memory:
// a texture 4 bytes per texel and sample (the samples of a texel side by
// side, rows top first; RGBA8 bytes, a float depth for the 32-bit depth
// formats, depth in the low 24 bits and stencil in the top 8 for the 24-bit
// ones), a buffer its bytes. The creation calls check what Direct3D checks
// and answer E_INVALIDARG as it does: descriptions the usage forbids
// (immutable without data, CPU access against the usage, bindings of a
// staging resource, a constant buffer not a multiple of 16 bytes, a
// structured buffer without its stride), views of a resource not bound for
// them or in a format its typeless format does not allow, and input layouts
// missing an input of the vertex shader's signature.
// Every call of the context and the device is counted by its method name.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11.h"

namespace Platform::D3D11StandIn {

// Back to the defaults: both modules and all their exports present, every
// driver type creating a feature level 11_0 device with compute shaders,
// the default quality-level table, no queued failures, empty records.
// Objects still alive keep working.
void Reset();

struct DeviceOutcome {
    HRESULT result = S_OK;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    bool computeShaders = true;
};
// What D3D11CreateDevice does for that driver type from now on.
void SetDeviceOutcome(D3D_DRIVER_TYPE driverType, DeviceOutcome outcome);
// The driver types D3D11CreateDevice was asked for, in order.
std::vector<D3D_DRIVER_TYPE> DeviceRequests();
// The quality levels reported for `sampleCount` samples (0: not supported).
void SetQualityLevels(UINT sampleCount, UINT levels);

// Takes "d3d11.dll" or "D3DCompiler_47.dll" away, or one export of them.
void RemoveModule(const wchar_t* fileName);
void RemoveExport(const std::string& name);
// The next call of the named method ("CreateBuffer", "Map", "D3DCompile",
// ...) fails with `result`.
void FailNextCall(const std::string& method, HRESULT result);

// Calls of each method since Reset or ClearCalls, by name.
int Calls(const std::string& method);
std::map<std::string, int> AllCalls();
void ClearCalls();

// A draw as the context had it set up. Objects are named by their
// addresses; the vertex bytes are those the draw reads from the buffer at
// slot 0, and the constants the contents of pixel-shader slots 0 to 2.
struct DrawRecord {
    UINT vertexCount = 0;
    UINT startVertex = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    UINT stride = 0;
    std::vector<uint8_t> vertices;
    const void* inputLayout = nullptr;
    const void* vertexShader = nullptr;
    const void* pixelShader = nullptr;
    const void* blendState = nullptr;
    const void* depthStencilState = nullptr;
    const void* rasterizerState = nullptr;
    const void* shaderResources[6] = {};
    const void* samplers[6] = {};
    std::vector<uint8_t> constants[3];
    const void* renderTarget = nullptr;
    const void* depthStencil = nullptr;
    D3D11_VIEWPORT viewport{};
    D3D11_RECT scissor{};
};
std::vector<DrawRecord> Draws();

// What the context has bound now, by address.
struct Bindings {
    const void* renderTarget = nullptr;
    const void* depthStencil = nullptr;
    const void* computeResources[2] = {};
    const void* computeShader = nullptr;
    const void* unorderedAccess = nullptr;
};
Bindings Bound();

// Stand-in objects (devices, contexts, resources, views, states, shaders,
// layouts, blobs) not yet released.
int LiveObjects();

// The memory of a resource, or of the resource a view sees (see above).
std::vector<uint8_t>& Memory(IUnknown* resourceOrView);
// The resource a view sees (no reference added), or the object itself.
ID3D11Resource* ResourceOf(IUnknown* resourceOrView);
// The description of a texture, or of the texture a view sees.
D3D11_TEXTURE2D_DESC TextureDesc(IUnknown* textureOrView);
D3D11_SAMPLER_DESC SamplerDesc(const void* sampler);
D3D11_BLEND_DESC BlendDesc(const void* blendState);
D3D11_DEPTH_STENCIL_DESC DepthStencilDesc(const void* state);
D3D11_RASTERIZER_DESC RasterizerDesc(const void* state);
// The elements an input layout was created with (semantic names copied).
std::vector<std::pair<std::string, D3D11_INPUT_ELEMENT_DESC>> LayoutElements(const void* inputLayout);

// The depth of one texel and sample of a depth texture, in 0 to 1.
float DepthAt(IUnknown* textureOrView, UINT x, UINT y, UINT sample = 0);
void SetDepthAt(IUnknown* textureOrView, UINT x, UINT y, float depth, UINT sample = 0);

} // namespace Platform::D3D11StandIn
