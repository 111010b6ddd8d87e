/*
 * Implements swap chains whose pixels live in ordinary memory and whose timing comes from a
 * VirtualDisplay. CreateSwapChain checks the description, fills in missing sizes and gives the
 * chain its storage through FillSize before handing it out. Present, the statistics and the
 * latency calls pass their checks here and then go to the display, while GetBuffer lends the
 * storage out and ResizeBuffers replaces it. The display is shared with the latency object, and a
 * count of live back buffers in the shared books decides whether a resize may go ahead.
 */
#include <memory>
#include <new>

#include "platform/dxgi/DxgiBooks.h"
#include "platform/dxgi/SwapChain.h"
#include "platform/dxgi/VirtualDisplay.h"
#include "platform/win32window/StandInClock.h"
#include "platform/win32window/Window.h"

namespace Platform::DxgiBooks {
namespace {

// A back buffer handed out by GetBuffer; while one lives the buffers cannot
// be resized.
class BackBuffer final : public Object<IUnknown> {
public:
    // Counted on top of the Object base's own count, so that ResizeBuffers can tell back buffers
    // from other live objects.
    BackBuffer() { State().liveBackBuffers++; }
    ~BackBuffer() override { State().liveBackBuffers--; }
    HRESULT QueryInterface(REFIID riid, void** object) override { return Answer(riid, object, {&IID_IUnknown}, this); }
};

// The swap chain's frame-latency waitable object; the handle registry owns it.
class LatencyObject final : public StandInClock::Waitable {
public:
    explicit LatencyObject(std::shared_ptr<VirtualDisplay> display) : mDisplay(std::move(display)) {}
    DWORD Wait(DWORD milliseconds) override { return mDisplay->WaitLatency(milliseconds); }

private:
    // Shared with the swap chain, so a wait on the handle still has a display to work on after the
    // chain is released.
    std::shared_ptr<VirtualDisplay> mDisplay;
};

class SwapChain final : public Object<IDXGISwapChain2> {
public:
    SwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC1& desc)
        : mDevice(device), mDesc(desc),
          // A waitable swap chain starts with a latency of 1, others with the default of 3.
          mDisplay(std::make_shared<VirtualDisplay>(
              State().periodNs, (desc.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) != 0 ? 1 : 3)) {
        // The chain owns this reference until its destructor, so callers may release the device
        // first.
        mDevice->AddRef();
    }
    ~SwapChain() override { mDevice->Release(); }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IUnknown, &IID_IDXGISwapChain, &IID_IDXGISwapChain1, &IID_IDXGISwapChain2},
                      static_cast<IDXGISwapChain2*>(this));
    }

    HRESULT GetDevice(REFIID riid, void** device) override { return mDevice->QueryInterface(riid, device); }

    HRESULT Present(UINT syncInterval, UINT flags) override {
        if (const HRESULT failure = TakeFailure("Present"); FAILED(failure)) {
            return failure;
        }
        // Intervals run from 0 to 4. Tearing needs both interval 0 and a chain made with the
        // tearing flag: Present(1, DXGI_PRESENT_ALLOW_TEARING) fails even on a chain that allows
        // tearing.
        if (syncInterval > 4 || ((flags & DXGI_PRESENT_ALLOW_TEARING) != 0 &&
                                 (syncInterval != 0 || (mDesc.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) == 0))) {
            return DXGI_ERROR_INVALID_CALL;
        }
        if ((mDesc.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) == 0) {
            // Without the waitable object the device's latency limits the queue.
            UINT latency = 3;
            IDXGIDevice1* device = nullptr;
            // Asked at every present, so a new device latency applies from the next frame on. A
            // device that does not answer IDXGIDevice1 leaves the default of 3.
            if (SUCCEEDED(mDevice->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&device)))) {
                device->GetMaximumFrameLatency(&latency);
                device->Release();
            }
            // Must happen before the frame is queued, since the display's latency decides whether
            // this present has to wait.
            if (latency != mDisplay->Latency()) {
                mDisplay->SetLatency(latency);
            }
        }
        mDisplay->Present(syncInterval, flags);
        return S_OK;
    }

    HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override {
        if (surface == nullptr) {
            return E_POINTER;
        }
        *surface = nullptr;
        // The comparison takes in both flip effects. Chains with the older effects accept any
        // index, and all of them share the one storage.
        if (buffer != 0 && mDesc.SwapEffect >= DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL) {
            // Flip-model swap chains hand out buffer 0 only.
            return DXGI_ERROR_INVALID_CALL;
        }
        auto* backBuffer = new BackBuffer();
        if (riid == IID_IUnknown) {
            // The query adds the caller's reference and the Release drops the one from
            // construction, so the caller ends up with the only one.
            const HRESULT result = backBuffer->QueryInterface(riid, surface);
            backBuffer->Release();
            return result;
        }
        // Any other interface is the device's texture over this chain's
        // storage, which keeps the back buffer counted while it lives.
        std::shared_ptr<void> alive(backBuffer, [](void* buffer) { static_cast<BackBuffer*>(buffer)->Release(); });
        IStandInBackBufferSource* source = nullptr;
        if (FAILED(mDevice->QueryInterface(IID_StandInBackBufferSource, reinterpret_cast<void**>(&source)))) {
            return E_NOINTERFACE;
        }
        // The texture gets the storage itself, not a copy, so what is drawn through it lands in
        // this chain's pixels.
        const HRESULT result =
            source->WrapBackBuffer(mDesc.Width, mDesc.Height, mDesc.Format, mPixels, std::move(alive), riid, surface);
        source->Release();
        return result;
    }

    HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
        HRESULT result = TakeFailure("ResizeBuffers");
        // A queued failure takes precedence; otherwise a back buffer still held refuses the
        // resize, and the description and storage stay as they were.
        if (SUCCEEDED(result) && State().liveBackBuffers > 0) {
            result = DXGI_ERROR_INVALID_CALL;
        }
        if (SUCCEEDED(result)) {
            // A count of 0 and DXGI_FORMAT_UNKNOWN mean keep the current value.
            if (bufferCount != 0) {
                mDesc.BufferCount = bufferCount;
            }
            if (format != DXGI_FORMAT_UNKNOWN) {
                mDesc.Format = format;
            }
            mDesc.Flags = flags;
            result = FillSize(width, height);
        }
        // Refused and failed resizes are recorded too, so the list has one entry per call.
        State().resizes.push_back(result);
        return result;
    }

    HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) override {
        if (const HRESULT failure = TakeFailure("GetFrameStatistics"); FAILED(failure)) {
            return failure;
        }
        // Asking brings the display up to the present time first, so frames whose blank has passed
        // since the last call are included.
        const auto statistics = mDisplay->Statistics();
        if (!statistics) {
            return DXGI_ERROR_FRAME_STATISTICS_DISJOINT;
        }
        *stats = *statistics;
        return S_OK;
    }

    // Counts frames queued, so it can run ahead of the PresentCount in the statistics, which names
    // the last frame shown.
    HRESULT GetLastPresentCount(UINT* lastPresentCount) override {
        *lastPresentCount = mDisplay->LastPresentCount();
        return S_OK;
    }

    HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override {
        *desc = mDesc;
        return S_OK;
    }

    HRESULT SetMaximumFrameLatency(UINT maxLatency) override {
        if (const HRESULT failure = TakeFailure("SetMaximumFrameLatency"); FAILED(failure)) {
            return failure;
        }
        // Accepts 1 to 16, and only on a waitable chain; other chains take their limit from the
        // device in Present. Refused values are not recorded.
        if ((mDesc.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) == 0 || maxLatency < 1 ||
            maxLatency > 16) {
            return DXGI_ERROR_INVALID_CALL;
        }
        State().latencyCalls.push_back("SwapChain2:" + std::to_string(maxLatency));
        mDisplay->SetLatency(maxLatency);
        return S_OK;
    }

    HRESULT GetMaximumFrameLatency(UINT* maxLatency) override {
        *maxLatency = mDisplay->Latency();
        return S_OK;
    }

    HANDLE GetFrameLatencyWaitableObject() override {
        if ((mDesc.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) == 0) {
            return nullptr;
        }
        // Registered on first request and kept, so repeated calls return the same handle and draw
        // on one semaphore.
        if (mLatencyObject == nullptr) {
            mLatencyObject = StandInClock::Register(new LatencyObject(mDisplay));
        }
        return mLatencyObject;
    }

    // As DXGI does, a size whose buffers cannot be had fails the call and
    // keeps the buffers there were.
    HRESULT FillSize(UINT width, UINT height) {
        // The member is assigned only once the allocation has succeeded, which is what keeps the
        // old buffers on failure. Each texel takes four bytes, so 800 by 600 needs 1,920,000.
        // Widening to size_t first keeps the product from wrapping in 32 bits.
        try {
            // New buffers: textures over the old storage, were any alive, keep it.
            mPixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 4);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Set after the allocation so that the size GetBuffer passes on never exceeds the storage.
        mDesc.Width = width;
        mDesc.Height = height;
        return S_OK;
    }

private:
    // A counted reference, released in the destructor.
    IUnknown* mDevice;
    DXGI_SWAP_CHAIN_DESC1 mDesc;
    std::shared_ptr<VirtualDisplay> mDisplay;
    HANDLE mLatencyObject = nullptr;
    // The buffers' texels, shared by the textures GetBuffer hands out.
    std::shared_ptr<std::vector<uint8_t>> mPixels;
};

} // namespace

HRESULT CreateSwapChain(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc, IDXGISwapChain1** swapChain) {
    // Checked before the queued failure is taken, so a call with a null argument leaves that
    // failure for the next one.
    if (swapChain == nullptr || desc == nullptr || device == nullptr) {
        return E_INVALIDARG;
    }
    *swapChain = nullptr;
    if (const HRESULT failure = TakeFailure("CreateSwapChainForHwnd"); FAILED(failure)) {
        return failure;
    }
    RECT client{};
    // Fails for a window that is not valid, and otherwise supplies the default size used below.
    if (!GetClientRect(window, &client)) {
        return E_INVALIDARG;
    }
    const bool flip =
        desc->SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || desc->SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD;
    // Flip chains need 2 to 16 buffers and a single sample; the older effects are not checked for
    // either.
    if (flip && (desc->BufferCount < 2 || desc->BufferCount > 16 || desc->SampleDesc.Count != 1)) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if ((desc->Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) != 0 && !State().tearing) {
        return DXGI_ERROR_INVALID_CALL;
    }
    // A copy, so the caller's description stays untouched. With a client area of 1280 by 720, a
    // request of width 0 and height 600 becomes 1280 by 600.
    DXGI_SWAP_CHAIN_DESC1 accepted = *desc;
    if (accepted.Width == 0) {
        accepted.Width = static_cast<UINT>(client.right - client.left);
    }
    if (accepted.Height == 0) {
        accepted.Height = static_cast<UINT>(client.bottom - client.top);
    }
    auto* created = new SwapChain(device, accepted);
    if (const HRESULT filled = created->FillSize(accepted.Width, accepted.Height); FAILED(filled)) {
        // Drops the only reference, which deletes the chain and gives back its hold on the device.
        created->Release();
        return filled;
    }
    // The books get the sizes filled in above, and only for chains that were really made.
    State().descs.push_back(accepted);
    *swapChain = created;
    return S_OK;
}

} // namespace Platform::DxgiBooks
