#pragma once

// Control and inspection of the DXGI stand-in (Dxgi.h, Modules.h), for tests.
//
// The virtual display: vertical blanks every refresh period on the stand-in
// clock (Win32WindowStandIn.h: the real clock or the virtual one), blank n
// at n periods. A present joins the swap chain's queue and is shown at the
// first blank after it that is at least its sync interval after the frame
// before it; a present finding as many frames queued as the maximum frame
// latency first waits for the oldest to be shown. The frame statistics
// describe the last frame shown (DXGI_ERROR_FRAME_STATISTICS_DISJOINT before
// any), with that blank's number and counter time. The latency object is a
// semaphore starting at the maximum latency, raised each time a frame is
// shown; a wait on it with nothing to raise it fails rather than hang (and is
// counted). Raising the maximum latency raises the object by the difference;
// lowering it takes nothing back, so a caller drains the frames queued under
// the old latency by waiting that many times.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dxgi/Dxgi.h"

namespace Platform::DxgiStandIn {

// Back to the defaults: both factory creators present, factories answering
// up to IDXGIFactory5 with tearing allowed, a 60 Hz display (16 666 667 ns),
// empty records. Objects still alive keep working.
void Reset();

// The newest factory interface answered: 2, 4 or 5.
void SetFactoryLevel(int level);
void SetTearingSupported(bool supported);
// Takes "dxgi.dll" away, or one export of it.
void RemoveModule();
void RemoveExport(const std::string& name);
void SetRefreshPeriodNs(int64_t periodNs);
// The next call of the named method ("CreateSwapChainForHwnd", "Present",
// "SetMaximumFrameLatency", "GetFrameStatistics", "CreateDXGIFactory2", ...)
// fails with `result`.
void FailNextCall(const std::string& method, HRESULT result);

// A device object a swap chain can be made for: it answers IDXGIDevice and
// IDXGIDevice1 (whose SetMaximumFrameLatency calls are recorded).
IUnknown* NewDevice();

struct Present {
    UINT syncInterval;
    UINT flags;
    UINT presentCount;
    int64_t atNs;
};
std::vector<Present> Presents();
struct ShownFrame {
    UINT presentCount;
    uint64_t vblank;
};
// Frames shown, in order.
std::vector<ShownFrame> ShownFrames();
// Every accepted swap chain description, in order.
std::vector<DXGI_SWAP_CHAIN_DESC1> SwapChainDescs();
// Factory creation flags, one entry per factory made.
std::vector<UINT> FactoryFlags();
std::vector<UINT> WindowAssociationFlags();
// SetMaximumFrameLatency values, prefixed "SwapChain2:" or "Device1:".
std::vector<std::string> LatencyCalls();
// Waits on latency objects that returned WAIT_OBJECT_0, and those that could
// never be satisfied.
int LatencyWaits();
int StuckLatencyWaits();
// The semaphore's count now, of the latest swap chain.
int LatencyObjectCount();
// Back buffers (GetBuffer results) not yet released, of every swap chain.
int LiveBackBuffers();
// ResizeBuffers results, in order.
std::vector<HRESULT> ResizeResults();
// Stand-in objects not yet released.
int LiveObjects();

} // namespace Platform::DxgiStandIn
