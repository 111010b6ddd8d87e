#pragma once

// Declarations of the DXGI interfaces the Direct3D renderer and the DXGI
// window back end call, with the SDK's names, values and signatures,
// answered on Linux by an in-process stand-in (DxgiStandIn.h): a factory, a
// flip-model swap chain on a virtual display whose refresh runs on the
// stand-in clock, and the frame-latency waitable object. Only the methods
// callers here use are declared, in the SDK's relative order; nothing binds
// to the real vtables on Linux.
//
// Stands in for: IDXGIObject, IDXGIDeviceSubObject, IDXGIAdapter,
// IDXGIDevice, IDXGIDevice1, IDXGISwapChain, IDXGISwapChain1,
// IDXGISwapChain2, IDXGIFactory to IDXGIFactory5, IDXGIOutput (opaque),
// DXGI_FORMAT, DXGI_SAMPLE_DESC, DXGI_USAGE_*, DXGI_SCALING,
// DXGI_SWAP_EFFECT, DXGI_ALPHA_MODE, DXGI_SWAP_CHAIN_DESC1,
// DXGI_SWAP_CHAIN_FULLSCREEN_DESC, DXGI_SWAP_CHAIN_FLAG, DXGI_FEATURE,
// DXGI_FRAME_STATISTICS, DXGI_ADAPTER_DESC, DXGI_PRESENT_ALLOW_TEARING,
// DXGI_MWA_NO_ALT_ENTER, DXGI_CREATE_FACTORY_DEBUG, DXGI_ERROR_*, the IIDs,
// CreateDXGIFactory1, CreateDXGIFactory2.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32window/Timing.h"
#include "platform/win32window/WindowTypes.h"

namespace Platform {

enum DXGI_FORMAT : UINT {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R32_TYPELESS = 39,
    DXGI_FORMAT_D32_FLOAT = 40,
    DXGI_FORMAT_R32_FLOAT = 41,
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
};

struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};

struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};

using DXGI_USAGE = UINT;
constexpr DXGI_USAGE DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;

enum DXGI_SCALING : UINT { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1, DXGI_SCALING_ASPECT_RATIO_STRETCH = 2 };
enum DXGI_SWAP_EFFECT : UINT {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
    DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};
enum DXGI_ALPHA_MODE : UINT { DXGI_ALPHA_MODE_UNSPECIFIED = 0 };
enum DXGI_SWAP_CHAIN_FLAG : UINT {
    DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT = 0x40,
    DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING = 0x800,
};
enum DXGI_FEATURE : UINT { DXGI_FEATURE_PRESENT_ALLOW_TEARING = 0 };

struct DXGI_SWAP_CHAIN_DESC1 {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    DXGI_SCALING Scaling;
    DXGI_SWAP_EFFECT SwapEffect;
    DXGI_ALPHA_MODE AlphaMode;
    UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
    DXGI_RATIONAL RefreshRate;
    UINT ScanlineOrdering;
    UINT Scaling;
    BOOL Windowed;
};

struct DXGI_FRAME_STATISTICS {
    UINT PresentCount;
    UINT PresentRefreshCount;
    UINT SyncRefreshCount;
    LARGE_INTEGER SyncQPCTime;
    LARGE_INTEGER SyncGPUTime;
};

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
struct DXGI_ADAPTER_DESC {
    wchar_t Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    size_t DedicatedVideoMemory;
    size_t DedicatedSystemMemory;
    size_t SharedSystemMemory;
    LUID AdapterLuid;
};

constexpr UINT DXGI_PRESENT_ALLOW_TEARING = 0x00000200;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 0x2;
constexpr UINT DXGI_CREATE_FACTORY_DEBUG = 0x1;

constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005);
constexpr HRESULT DXGI_ERROR_FRAME_STATISTICS_DISJOINT = static_cast<HRESULT>(0x887A000B);

inline constexpr IID IID_IDXGIAdapter = {0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
inline constexpr IID IID_IDXGIDevice = {0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
inline constexpr IID IID_IDXGIDevice1 = {0x77db970f, 0x6276, 0x48ba, {0xba, 0x28, 0x07, 0x01, 0x43, 0xb4, 0x39, 0x2c}};
inline constexpr IID IID_IDXGISwapChain = {
    0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};
inline constexpr IID IID_IDXGISwapChain1 = {
    0x790a45f7, 0x0d42, 0x4876, {0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa}};
inline constexpr IID IID_IDXGISwapChain2 = {
    0xa8be2ac4, 0x199f, 0x4946, {0xb3, 0x31, 0x79, 0x59, 0x9f, 0xb9, 0x8d, 0xe7}};
inline constexpr IID IID_IDXGIFactory1 = {0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
inline constexpr IID IID_IDXGIFactory2 = {0x50c83a1c, 0xe072, 0x4c48, {0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0}};
inline constexpr IID IID_IDXGIFactory4 = {0x1bc6ea02, 0xef36, 0x464f, {0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a}};
inline constexpr IID IID_IDXGIFactory5 = {0x7632e1f5, 0xee65, 0x4dca, {0x87, 0xfd, 0x84, 0xcd, 0x75, 0xf8, 0x83, 0x8d}};

class IDXGIOutput;

class IDXGIObject : public IUnknown {};

class IDXGIDeviceSubObject : public IDXGIObject {
public:
    // The device the object was made for, as the interface `riid`.
    virtual HRESULT GetDevice(REFIID riid, void** device) = 0;
};

class IDXGIAdapter : public IDXGIObject {
public:
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

class IDXGIDevice : public IDXGIObject {
public:
    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

class IDXGIDevice1 : public IDXGIDevice {
public:
    virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;
    virtual HRESULT GetMaximumFrameLatency(UINT* maxLatency) = 0;
};

class IDXGISwapChain : public IDXGIDeviceSubObject {
public:
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
    virtual HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
    virtual HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) = 0;
    virtual HRESULT GetLastPresentCount(UINT* lastPresentCount) = 0;
};

class IDXGISwapChain1 : public IDXGISwapChain {
public:
    virtual HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
};

class IDXGISwapChain2 : public IDXGISwapChain1 {
public:
    virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;
    virtual HRESULT GetMaximumFrameLatency(UINT* maxLatency) = 0;
    virtual HANDLE GetFrameLatencyWaitableObject() = 0;
};

class IDXGIFactory : public IDXGIObject {
public:
    virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
};

class IDXGIFactory1 : public IDXGIFactory {};

class IDXGIFactory2 : public IDXGIFactory1 {
public:
    virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                           IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) = 0;
};

class IDXGIFactory3 : public IDXGIFactory2 {};

class IDXGIFactory4 : public IDXGIFactory3 {};

class IDXGIFactory5 : public IDXGIFactory4 {
public:
    virtual HRESULT CheckFeatureSupport(DXGI_FEATURE feature, void* supportData, UINT supportDataSize) = 0;
};

// Not in the SDK: what a stand-in Direct3D device offers (answered by its
// QueryInterface for IID_StandInBackBufferSource) so that a swap chain made
// for it hands out its back buffer as the device's own texture.
inline constexpr IID IID_StandInBackBufferSource = {
    0x5a1d0b3e, 0x7c21, 0x4f0e, {0x9d, 0x4b, 0x51, 0x0e, 0x8a, 0x63, 0x2f, 0x11}};
class IStandInBackBufferSource : public IUnknown {
public:
    // A texture of the device, as the interface `riid`, over the swap
    // chain's storage `pixels` (width x height RGBA8 texels, top row first),
    // a render target of one sample. It holds `alive` for as long as it, or
    // a view of it, lives.
    virtual HRESULT WrapBackBuffer(UINT width, UINT height, DXGI_FORMAT format,
                                   std::shared_ptr<std::vector<uint8_t>> pixels, std::shared_ptr<void> alive,
                                   REFIID riid, void** surface) = 0;
};

// The module's factory creators, found by name in "dxgi.dll" (Modules.h).
HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
HRESULT CreateDXGIFactory2(UINT flags, REFIID riid, void** factory);

} // namespace Platform
