/*
 * Gives renderer code Direct3D 11 types to compile against: plain structures describe resources,
 * views and states, and abstract interfaces act on them. Use starts at D3D11CreateDevice, which
 * yields a device and its immediate context. The device turns descriptions into objects, and the
 * context binds those objects and moves data between them. Except for the device, the interfaces
 * declared here descend from ID3D11DeviceChild, and buffers and textures share ID3D11Resource, so
 * one copy or map call takes either.
 */
#pragma once

// Declarations of the Direct3D 11 interfaces the Direct3D renderer calls,
// with the SDK's names, values and signatures, answered on Linux by an
// in-process device (D3D11StandIn.h): resources keep their texels and bytes
// in memory, maps, copies, resolves and clears work on that memory, draws
// are recorded with the state they used (nothing is rasterised), and a
// dispatch runs the one compute shader the renderer has (a depth read) on
// the CPU. Only the methods callers here use are declared, in the SDK's
// relative order; nothing binds to the real vtables on Linux.
//
// Stands in for: D3D_FEATURE_LEVEL, D3D_DRIVER_TYPE, D3D11_SDK_VERSION,
// D3D11CreateDevice, PFN_D3D11_CREATE_DEVICE, ID3D11Device,
// ID3D11DeviceContext, ID3D11DeviceChild, ID3D11Resource, ID3D11Buffer,
// ID3D11Texture2D, ID3D11View, ID3D11ShaderResourceView,
// ID3D11RenderTargetView, ID3D11DepthStencilView,
// ID3D11UnorderedAccessView, ID3D11SamplerState, ID3D11BlendState,
// ID3D11DepthStencilState, ID3D11RasterizerState, ID3D11InputLayout,
// ID3D11VertexShader, ID3D11PixelShader, ID3D11ComputeShader,
// ID3D11ClassLinkage, ID3D11ClassInstance, the D3D11_* descriptions,
// enumerations and constants those take, and the IIDs.

#include <cstddef>
#include <cstdint>

#include "platform/dxgi/Dxgi.h"

namespace Platform {

using FLOAT = float;
using INT = int32_t;
using UINT8 = uint8_t;
using SIZE_T = size_t;
using LPCVOID = const void*;

// The values rise with capability, so levels can be compared with < and >=. The first two hex
// digits are the version: 0xb1 is 11.1 and 0x93 is 9.3.
enum D3D_FEATURE_LEVEL : UINT {
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xa000,
    D3D_FEATURE_LEVEL_10_1 = 0xa100,
    D3D_FEATURE_LEVEL_11_0 = 0xb000,
    D3D_FEATURE_LEVEL_11_1 = 0xb100,
};

// In Direct3D, a caller that passes its own adapter must ask for UNKNOWN; the other types let the
// runtime choose the device.
enum D3D_DRIVER_TYPE : UINT {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};

// Goes into the sdkVersion argument of D3D11CreateDevice.
constexpr UINT D3D11_SDK_VERSION = 7;
// The largest finite float. As a sampler's MaxLOD it leaves the mip range without an upper limit.
constexpr FLOAT D3D11_FLOAT32_MAX = 3.402823466e+38f;
// Used as an AlignedByteOffset, it places an element right after the previous one in its slot:
// after a 12-byte position at 0, the next starts at 12.
constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xffffffff;
// All 32 bits set, so no sample is masked out when it is passed to OMSetBlendState.
constexpr UINT D3D11_DEFAULT_SAMPLE_MASK = 0xffffffff;
// The largest width or height of a 2D texture at feature level 11, in texels.
constexpr UINT D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION = 16384;

// Usage decides how the CPU may reach a resource. Map in Context.cpp takes DYNAMIC for discard and
// no-overwrite and STAGING for the rest; DEFAULT and IMMUTABLE are refused.
enum D3D11_USAGE : UINT {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

// These are bits to be ORed. The result is an integer, not an enumerator, which is why BindFlags
// is a UINT. A texture that is drawn to and then sampled uses 0x20 | 0x8 = 0x28.
enum D3D11_BIND_FLAG : UINT {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_STREAM_OUTPUT = 0x10,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
};

// Also bits: a staging resource mapped for reading and writing needs both, 0x30000.
enum D3D11_CPU_ACCESS_FLAG : UINT {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
};

// Marks a buffer whose elements have the size given in StructureByteStride.
enum D3D11_RESOURCE_MISC_FLAG : UINT {
    D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40,
};

// Modes, not bits. READ_WRITE equals READ | WRITE, but 4 and 5 do not follow that pattern, so test
// a mode by equality and not with a mask.
enum D3D11_MAP : UINT {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// Bits that may be combined. With one of them missing, ClearDepthStencilView keeps that part of a
// D24S8 texel.
enum D3D11_CLEAR_FLAG : UINT {
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
};

// Both spellings have the same values, and the alias after the enumeration makes them one type, so
// either prefix can be used with IASetPrimitiveTopology.
enum D3D_PRIMITIVE_TOPOLOGY : UINT {
    D3D_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
};
using D3D11_PRIMITIVE_TOPOLOGY = D3D_PRIMITIVE_TOPOLOGY;

// The chosen feature decides which structure CheckFeatureSupport expects behind its void pointer.
enum D3D11_FEATURE : UINT {
    D3D11_FEATURE_THREADING = 0,
    D3D11_FEATURE_DOUBLES = 1,
    D3D11_FEATURE_FORMAT_SUPPORT = 2,
    D3D11_FEATURE_FORMAT_SUPPORT2 = 3,
    D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS = 4,
};

// Compute shaders are optional on feature level 10 hardware, and this field says whether they are
// there together with raw and structured buffers.
struct D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS {
    BOOL ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x;
};

struct D3D11_BUFFER_DESC {
    // Size of the whole buffer in bytes, not of one element. Mapping reports it as the row pitch.
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    // Bytes per element of a structured buffer. Views count in elements, so this is what turns
    // their ranges into bytes.
    UINT StructureByteStride;
};

// Width and Height are in texels. The copy and resolve calls in Context.cpp compare them, along
// with the sample count, before touching memory.
struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

// Initial contents for a new resource. SysMemPitch is the distance in bytes between the starts of
// two texture rows, which may be more than a row's own bytes; a buffer has no rows and does not
// need it.
struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

// What Map fills in. Walk a texture by adding RowPitch for each row instead of assuming width
// times texel size, because a driver may pad rows. The pointer must not be used after Unmap.
struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};

// The far edges are exclusive: left 2 and right 5 cover columns 2, 3 and 4, and equal edges make
// an empty box. Context.cpp fills it by position, so the field order must stay near corner first,
// then far corner.
struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};

// Tells which union member of the view description is in use.
enum D3D11_SRV_DIMENSION : UINT {
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    D3D11_SRV_DIMENSION_BUFFER = 1,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
};

// Each anonymous union gives one 4-byte field two names. A range given as FirstElement and
// NumElements counts in elements, not bytes.
struct D3D11_BUFFER_SRV {
    union {
        UINT FirstElement;
        UINT ElementOffset;
    };
    union {
        UINT NumElements;
        UINT ElementWidth;
    };
};
struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};
// Multisampled textures have no mip chain to choose from, so the field is only a placeholder.
struct D3D11_TEX2DMS_SRV {
    UINT UnusedField_NothingToDefine;
};
// A tagged union: set ViewDimension and then only the member that matches it, since the members
// share storage.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_BUFFER_SRV Buffer;
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2DMS_SRV Texture2DMS;
    };
};

// The numbers differ between view kinds: TEXTURE2D is 4 here and 3 for depth stencil views. The
// enumerations must not be swapped.
enum D3D11_RTV_DIMENSION : UINT {
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
};
struct D3D11_TEX2D_RTV {
    UINT MipSlice;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    // A multisampled target has no mip slice to give, so Texture2D is the only member needed.
    union {
        D3D11_TEX2D_RTV Texture2D;
    };
};

enum D3D11_DSV_DIMENSION : UINT {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
};
struct D3D11_TEX2D_DSV {
    UINT MipSlice;
};
struct D3D11_TEX2DMS_DSV {
    UINT UnusedField_NothingToDefine;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    // Zero gives an ordinary writable view; in Direct3D, nonzero bits make depth or stencil
    // read-only.
    UINT Flags;
    union {
        D3D11_TEX2D_DSV Texture2D;
        D3D11_TEX2DMS_DSV Texture2DMS;
    };
};

enum D3D11_UAV_DIMENSION : UINT {
    D3D11_UAV_DIMENSION_UNKNOWN = 0,
    D3D11_UAV_DIMENSION_BUFFER = 1,
};
// As in the buffer shader view, the range counts in elements. Dispatch in Context.cpp writes one
// 4-byte float per element here.
struct D3D11_BUFFER_UAV {
    UINT FirstElement;
    UINT NumElements;
    UINT Flags;
};
// Buffer is the only dimension declared besides UNKNOWN, so the union has a single member.
struct D3D11_UNORDERED_ACCESS_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_UAV_DIMENSION ViewDimension;
    union {
        D3D11_BUFFER_UAV Buffer;
    };
};

enum D3D11_FILTER : UINT {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
};

// Numbering starts at 1, so a zero-filled sampler description holds no valid address mode and all
// three axes must be set. The comparison, blend, stencil, fill and cull enumerations have no zero
// value either.
enum D3D11_TEXTURE_ADDRESS_MODE : UINT {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

// The new value is on the left: with LESS, a fragment at depth 0.3 passes against a stored 0.5,
// and one at 0.5 fails.
enum D3D11_COMPARISON_FUNC : UINT {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};

struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    // Read only where an address mode is BORDER.
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
};

// Factors multiply the source and destination before the blend operation joins them. SRC_ALPHA
// with INV_SRC_ALPHA and ADD mixes by alpha: at alpha 0.25, source 1.0 over destination 0.0 gives
// 0.25.
enum D3D11_BLEND : UINT {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
};

// SUBTRACT takes the destination from the source, so the order of the two matters.
enum D3D11_BLEND_OP : UINT {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
};

// One bit per channel; ALL is 1 + 2 + 4 + 8 = 15.
enum D3D11_COLOR_WRITE_ENABLE : UINT {
    D3D11_COLOR_WRITE_ENABLE_RED = 1,
    D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
    D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
    D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
    D3D11_COLOR_WRITE_ENABLE_ALL = 0xF,
};

// Colour and alpha have separate factors and operations, so both sets need filling when blending
// is on.
struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    // Applies even with blending off. A zeroed mask writes no channel at all, so a zero-filled
    // description draws nothing visible.
    UINT8 RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    // Entry 0 serves all targets unless IndependentBlendEnable is set.
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

// ZERO still lets the depth test run; it only stops passing fragments from storing their depth.
enum D3D11_DEPTH_WRITE_MASK : UINT {
    D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    D3D11_DEPTH_WRITE_MASK_ALL = 1,
};

// KEEP leaves the stored stencil value as it is, whichever test outcome it is assigned to.
enum D3D11_STENCIL_OP : UINT {
    D3D11_STENCIL_OP_KEEP = 1,
};

struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};

// Depth and stencil are switched separately. The two face descriptions matter only with
// StencilEnable set.
struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

enum D3D11_FILL_MODE : UINT {
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
};

enum D3D11_CULL_MODE : UINT {
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
};

// Direct3D's own default has DepthClipEnable on, so a zero-filled description differs from that
// default as well as lacking a fill and cull mode.
struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};

enum D3D11_INPUT_CLASSIFICATION : UINT {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

// One entry per vertex attribute. SemanticName and SemanticIndex together match a vertex shader
// input, and InstanceDataStepRate stays 0 for per-vertex data.
struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

// Position and size are floats in pixels, unlike the integer scissor rectangle. Depth is mapped
// into MinDepth to MaxDepth, so a zeroed viewport covers no area.
struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

using D3D11_RECT = RECT;

// {db6f6ddb-ac77-4e88-8253-819df9bbf140}
inline constexpr IID IID_ID3D11Device = {0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
// {dc8e63f3-d12b-4952-b47b-5e45026a862d}
inline constexpr IID IID_ID3D11Resource = {
    0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
// {6f15aaf2-d208-4e89-9ab4-489535d34f9c}
inline constexpr IID IID_ID3D11Texture2D = {
    0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};

// Declared early because GetDevice names the device, while the device's own methods name the
// interfaces that follow.
class ID3D11Device;

class ID3D11DeviceChild : public IUnknown {
public:
    // Under COM rules the returned device carries a reference that the caller must release.
    virtual void GetDevice(ID3D11Device** device) = 0;
};

// Adds no methods; it is the common type for copy, map and resolve arguments. Context.cpp finds
// out with dynamic_cast whether one is a buffer or a texture.
class ID3D11Resource : public ID3D11DeviceChild {};

class ID3D11Buffer : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

class ID3D11Texture2D : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11View : public ID3D11DeviceChild {
public:
    // The viewed resource, with a reference added.
    virtual void GetResource(ID3D11Resource** resource) = 0;
};

// The view kinds add no methods but are separate types, so the compiler rejects, for example, a
// render target view passed as a shader resource.
class ID3D11ShaderResourceView : public ID3D11View {};
class ID3D11RenderTargetView : public ID3D11View {};
class ID3D11DepthStencilView : public ID3D11View {};
class ID3D11UnorderedAccessView : public ID3D11View {};

// GetDesc on the state objects fills a structure supplied by the caller.
class ID3D11SamplerState : public ID3D11DeviceChild {
public:
    virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};
class ID3D11BlendState : public ID3D11DeviceChild {
public:
    virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
class ID3D11DepthStencilState : public ID3D11DeviceChild {
public:
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
class ID3D11RasterizerState : public ID3D11DeviceChild {
public:
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};

// Layouts and shaders offer nothing beyond the base class: callers create them, bind them and
// release them.
class ID3D11InputLayout : public ID3D11DeviceChild {};
class ID3D11VertexShader : public ID3D11DeviceChild {};
class ID3D11PixelShader : public ID3D11DeviceChild {};
class ID3D11ComputeShader : public ID3D11DeviceChild {};
class ID3D11ClassLinkage : public ID3D11DeviceChild {};
class ID3D11ClassInstance : public ID3D11DeviceChild {};

// The immediate context. Binding a state or view holds a reference to it
// until it is unbound or ClearState runs, as Direct3D does.
class ID3D11DeviceContext : public ID3D11DeviceChild {
public:
    // The array and its entries are only read, and numBuffers must not exceed the array's length.
    // The other slot setters follow the same pattern.
    virtual void PSSetConstantBuffers(UINT startSlot, UINT numBuffers, ID3D11Buffer* const* constantBuffers) = 0;
    virtual void PSSetShaderResources(UINT startSlot, UINT numViews,
                                      ID3D11ShaderResourceView* const* shaderResourceViews) = 0;
    virtual void PSSetShader(ID3D11PixelShader* pixelShader, ID3D11ClassInstance* const* classInstances,
                             UINT numClassInstances) = 0;
    virtual void PSSetSamplers(UINT startSlot, UINT numSamplers, ID3D11SamplerState* const* samplers) = 0;
    virtual void VSSetShader(ID3D11VertexShader* vertexShader, ID3D11ClassInstance* const* classInstances,
                             UINT numClassInstances) = 0;
    virtual void Draw(UINT vertexCount, UINT startVertexLocation) = 0;
    // Check the result before using mappedResource: the implementation in Context.cpp leaves it
    // unwritten on failure.
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                        D3D11_MAPPED_SUBRESOURCE* mappedResource) = 0;
    // Pairs with a successful Map of the same resource; until then that resource cannot be mapped
    // again.
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout* inputLayout) = 0;
    // The three arrays run in parallel: entry i of each describes slot startSlot + i, with strides
    // and offsets in bytes.
    virtual void IASetVertexBuffers(UINT startSlot, UINT numBuffers, ID3D11Buffer* const* vertexBuffers,
                                    const UINT* strides, const UINT* offsets) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    // Sets the complete output state. Targets not named in the call are unbound, and so is the
    // depth view when null.
    virtual void OMSetRenderTargets(UINT numViews, ID3D11RenderTargetView* const* renderTargetViews,
                                    ID3D11DepthStencilView* depthStencilView) = 0;
    virtual void OMSetBlendState(ID3D11BlendState* blendState, const FLOAT blendFactor[4], UINT sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* depthStencilState, UINT stencilRef) = 0;
    virtual void Dispatch(UINT threadGroupCountX, UINT threadGroupCountY, UINT threadGroupCountZ) = 0;
    virtual void RSSetState(ID3D11RasterizerState* rasterizerState) = 0;
    virtual void RSSetViewports(UINT numViewports, const D3D11_VIEWPORT* viewports) = 0;
    virtual void RSSetScissorRects(UINT numRects, const D3D11_RECT* rects) = 0;
    // A null box means the whole source. There is no return value, so a caller cannot tell from
    // the call that a copy was dropped.
    virtual void CopySubresourceRegion(ID3D11Resource* dstResource, UINT dstSubresource, UINT dstX, UINT dstY,
                                       UINT dstZ, ID3D11Resource* srcResource, UINT srcSubresource,
                                       const D3D11_BOX* srcBox) = 0;
    virtual void CopyResource(ID3D11Resource* dstResource, ID3D11Resource* srcResource) = 0;
    // The array parameter is really a pointer, so the caller must supply four floats. They are in
    // red, green, blue, alpha order whatever the target's format.
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* renderTargetView, const FLOAT colorRGBA[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* depthStencilView, UINT clearFlags, FLOAT depth,
                                       UINT8 stencil) = 0;
    virtual void ResolveSubresource(ID3D11Resource* dstResource, UINT dstSubresource, ID3D11Resource* srcResource,
                                    UINT srcSubresource, DXGI_FORMAT format) = 0;
    // Compute bindings are separate from the pixel stage: a view set here is not visible through
    // the PSSet calls.
    virtual void CSSetShaderResources(UINT startSlot, UINT numViews,
                                      ID3D11ShaderResourceView* const* shaderResourceViews) = 0;
    virtual void CSSetUnorderedAccessViews(UINT startSlot, UINT numUAVs,
                                           ID3D11UnorderedAccessView* const* unorderedAccessViews,
                                           const UINT* uavInitialCounts) = 0;
    virtual void CSSetShader(ID3D11ComputeShader* computeShader, ID3D11ClassInstance* const* classInstances,
                             UINT numClassInstances) = 0;
    // Useful before releasing or resizing targets, because a bound object stays alive through the
    // context's reference even after the caller has let go of its own.
    virtual void ClearState() = 0;
    virtual void Flush() = 0;
};

// Creates the objects that the context binds. By COM convention each one is handed back through
// the last parameter with a reference the caller owns, so check the HRESULT before using it.
class ID3D11Device : public IUnknown {
public:
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                    ID3D11Texture2D** texture2D) = 0;
    // In Direct3D a null description makes a view of the whole resource in its own format. That is
    // not possible for a typeless texture, which needs an explicit format.
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** srView) = 0;
    virtual HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                              ID3D11UnorderedAccessView** uaView) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** rtView) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** depthStencilView) = 0;
    // Needs the vertex shader's bytecode because Direct3D matches the elements against its input
    // signature.
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* inputElementDescs, UINT numElements,
                                      const void* shaderBytecodeWithInputSignature, SIZE_T bytecodeLength,
                                      ID3D11InputLayout** inputLayout) = 0;
    virtual HRESULT CreateVertexShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                       ID3D11ClassLinkage* classLinkage, ID3D11VertexShader** vertexShader) = 0;
    virtual HRESULT CreatePixelShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                      ID3D11ClassLinkage* classLinkage, ID3D11PixelShader** pixelShader) = 0;
    virtual HRESULT CreateComputeShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                        ID3D11ClassLinkage* classLinkage, ID3D11ComputeShader** computeShader) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* blendStateDesc, ID3D11BlendState** blendState) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* depthStencilDesc,
                                            ID3D11DepthStencilState** depthStencilState) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* rasterizerDesc,
                                          ID3D11RasterizerState** rasterizerState) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* samplerDesc, ID3D11SamplerState** samplerState) = 0;
    // Direct3D reports zero quality levels for an unsupported format and sample count, so test the
    // count as well as the HRESULT.
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* numQualityLevels) = 0;
    // The size must be that of the structure belonging to the feature, since the void pointer says
    // nothing about its type.
    virtual HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* featureSupportData,
                                        UINT featureSupportDataSize) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
};

// The module's device creator, found by name in "d3d11.dll".
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT numFeatureLevels, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** immediateContext);
using PFN_D3D11_CREATE_DEVICE = HRESULT (*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*,
                                            UINT, UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);

} // namespace Platform
