// The DXGI backend's factory, swap chain, frame latency, frame pacing and
// present.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "fast/backends/gfx_dxgi/DxgiPacingClock.h"
#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/utils/ThrowIfFailed.h"

namespace Fast {
namespace DxgiPacingClock {
namespace {

int64_t sPacingStart = 0;
// Starts at 1 so that TicksTo has a divisor even before Start has run.
int64_t sPacingFrequency = 1;

} // namespace

// Has to run before frames are paced: IsFrameReady measures display times from the counter value
// stored here.
void Start() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    sPacingStart = value.QuadPart;
    QueryPerformanceFrequency(&value);
    sPacingFrequency = std::max<int64_t>(1, value.QuadPart);
}

int64_t Now() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

int64_t StartTicks() {
    return sPacingStart;
}

int64_t Frequency() {
    return sPacingFrequency;
}

// Whole seconds and remainder are converted apart to keep the product within 64 bits. At 10 MHz,
// 25,000,000 ticks become 2 * 1e9 + 5,000,000 * 1e9 / 1e7 = 2,500,000,000 ns; one direct product
// would overflow after some 15 minutes of ticks. Negative ticks work too, as quotient and
// remainder share their sign.
int64_t TicksTo(int64_t ticks, int64_t unitsPerSecond) {
    return (ticks / sPacingFrequency) * unitsPerSecond + (ticks % sPacingFrequency) * unitsPerSecond / sPacingFrequency;
}

} // namespace DxgiPacingClock

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int64_t kSecond100Ns = 10'000'000;
// A frame whose target time lies at most this far before the display
// estimate is dropped; further back, the pacing is re-based.
constexpr int64_t kDropLimitNs = 66'666'666;
// One refresh at 60 Hz, used when the measured period is implausible.
constexpr int64_t kDefaultPeriodNs = 16'666'666;
// The timer wakes this early (in 100 ns units); a spin covers the rest.
constexpr int64_t kTimerEarly100Ns = 15'000;
constexpr size_t kMaxFrameStatistics = 3;
// With more presents than this still listed as pending, IsFrameReady gives up its statistics and
// starts over.
constexpr size_t kMaxPresentHistory = 40;
constexpr const char* kDeviceFailureText = "Creating D3D renderer failed. Exiting";

int64_t ToNs(int64_t ticks) {
    return DxgiPacingClock::TicksTo(ticks, kSecondNs);
}

// Clears the pointer along with the reference, so a second call on it does nothing.
template <typename T> void ReleaseIfSet(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Holds one reference of a queried interface for a scope.
template <typename T> class QueriedInterface {
public:
    QueriedInterface() = default;
    ~QueriedInterface() { ReleaseIfSet(mObject); }
    QueriedInterface(const QueriedInterface&) = delete;
    QueriedInterface& operator=(const QueriedInterface&) = delete;
    // Meant to be filled once per object: a second query would overwrite the first reference
    // without releasing it.
    void** Out() { return reinterpret_cast<void**>(&mObject); }
    T* operator->() const { return mObject; }
    T* Get() const { return mObject; }

private:
    T* mObject = nullptr;
};

} // namespace

// Creates the factory, learns from its interfaces what the swap chain may use, then has the
// callback create the device. CreateSwapChain relies on the factory and on both feature flags set
// here.
void GfxWindowBackendDXGI::CreateFactoryAndDevice(bool debugFactory, int32_t, GfxRenderingAPIDX11* api,
                                                  bool (*createDevice)(GfxRenderingAPIDX11*, bool)) {
    ReleaseIfSet(mFactory);
    if (mCreateFactory1 == nullptr && mCreateFactory2 == nullptr) {
        // dxgi.dll was not found: say so rather than call through nothing.
        ThrowIfFailed(HRESULT_FROM_WIN32(GetLastError() != 0 ? GetLastError() : 126));
    }
    if (mCreateFactory2 != nullptr) {
        // Only this entry point takes flags, so debugFactory has no effect on the older path.
        ThrowIfFailed(mCreateFactory2(debugFactory ? DXGI_CREATE_FACTORY_DEBUG : 0, IID_IDXGIFactory2,
                                      reinterpret_cast<void**>(&mFactory)));
    } else {
        ThrowIfFailed(mCreateFactory1(IID_IDXGIFactory2, reinterpret_cast<void**>(&mFactory)));
    }

    QueriedInterface<IDXGIFactory4> factory4;
    // IDXGIFactory4 serves as the sign that flip-discard is available; without it CreateSwapChain
    // uses flip-sequential.
    if (SUCCEEDED(mFactory->QueryInterface(IID_IDXGIFactory4, factory4.Out()))) {
        mFlipDiscard = true;
        QueriedInterface<IDXGIFactory5> factory5;
        if (SUCCEEDED(mFactory->QueryInterface(IID_IDXGIFactory5, factory5.Out()))) {
            BOOL allowTearing = FALSE;
            mTearingSupported = SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING,
                                                                        &allowTearing, sizeof(allowTearing))) &&
                                allowTearing != FALSE;
        }
    }

    // The callback is asked a second time, with true, only after the first attempt returned false.
    if (!createDevice(api, false) && !createDevice(api, true)) {
        SPDLOG_CRITICAL(kDeviceFailureText);
        MessageBoxA(mWindow, kDeviceFailureText, "Error", MB_OK | MB_ICONERROR);
        // Nothing can go on without a device, and nothing may catch this.
        std::abort();
    }
}

// Needs the factory and the window to exist. The old swap chain is released before the new one is
// made, because a window can carry only one flip-model swap chain at a time.
void GfxWindowBackendDXGI::CreateSwapChain(IUnknown* device, std::function<void()>&& resizeHook) {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    // Zero for width and height makes DXGI take the size of the window's client area.
    desc.Width = 0;
    desc.Height = 0;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    // Flip-model swap chains do not allow multisampled buffers, so this has to stay 1.
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 3;
    // Windows 7 refuses DXGI_SCALING_NONE, and the creation would fail there.
    desc.Scaling = WindowsEightOrLater() ? DXGI_SCALING_NONE : DXGI_SCALING_STRETCH;
    desc.SwapEffect = mFlipDiscard ? DXGI_SWAP_EFFECT_FLIP_DISCARD : DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    desc.Flags = 0;
    // The CreateDXGIFactory2 entry point and the waitable object both came with Windows 8.1, so
    // finding the one vouches for the other.
    if (mCreateFactory2 != nullptr) {
        desc.Flags |= DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    }
    if (mTearingSupported) {
        desc.Flags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    }

    ReleaseIfSet(mSwapChain);
    mLatencyObject = nullptr;
    ThrowIfFailed(mFactory->CreateSwapChainForHwnd(device, mWindow, &desc, nullptr, nullptr, &mSwapChain));
    mSwapChainWaitable = (desc.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) != 0;
    // Keeps DXGI from switching to fullscreen by itself on Alt+Enter.
    ThrowIfFailed(mFactory->MakeWindowAssociation(mWindow, DXGI_MWA_NO_ALT_ENTER));
    ApplyMaxFrameLatency(mMaxFrameLatency, true);
    ThrowIfFailed(mSwapChain->GetDesc1(&desc));

    ReleaseIfSet(mDevice);
    mDevice = device;
    // Takes a reference of its own, which the ReleaseIfSet above gives back when another device
    // follows.
    mDevice->AddRef();
    // WM_SIZE calls this hook when the client size has changed.
    mResizeHook = std::move(resizeHook);
}

bool GfxWindowBackendDXGI::WindowsEightOrLater() {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    ULONGLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, condition) != FALSE;
}

// Sets the latency on the swap chain if it is waitable, otherwise on the device. The value is
// noted at the end, so that SwapBuffersEnd can tell whether the wanted one has changed.
void GfxWindowBackendDXGI::ApplyMaxFrameLatency(uint32_t latency, bool first) {
    QueriedInterface<IDXGISwapChain2> swapChain2;
    if (mSwapChainWaitable && SUCCEEDED(mSwapChain->QueryInterface(IID_IDXGISwapChain2, swapChain2.Out()))) {
        ThrowIfFailed(swapChain2->SetMaximumFrameLatency(latency));
        if (first) {
            // The handle is fetched once per swap chain. The wait that follows stands in for the
            // one before the first frame, since SwapBuffersEnd waits only for the frames after it.
            mLatencyObject = swapChain2->GetFrameLatencyWaitableObject();
            WaitOnLatencyObject();
        }
    } else {
        QueriedInterface<IDXGIDevice1> device1;
        ThrowIfFailed(mSwapChain->GetDevice(IID_IDXGIDevice1, device1.Out()));
        ThrowIfFailed(device1->SetMaximumFrameLatency(latency));
    }
    mAppliedMaxFrameLatency = latency;
}

void GfxWindowBackendDXGI::WaitOnLatencyObject() {
    if (mLatencyObject != nullptr) {
        WaitForSingleObject(mLatencyObject, INFINITE);
    }
}

// Decides whether the next frame is worth drawing. It collects present statistics, estimates when
// the last queued frame reaches the screen, and compares that with this frame's target time. False
// means drop it, and mFrameDropped then tells SwapBuffersEnd not to wait.
bool GfxWindowBackendDXGI::IsFrameReady() {
    DXGI_FRAME_STATISTICS statistics{};
    if (mSwapChain != nullptr && SUCCEEDED(mSwapChain->GetFrameStatistics(&statistics)) &&
        (statistics.SyncRefreshCount != 0 || statistics.SyncQPCTime.QuadPart != 0)) {
        // Keyed by present count, so the newest sample is the last one; asking twice about the
        // same present adds nothing.
        if (mFrameStats.empty() || mFrameStats.rbegin()->first != statistics.PresentCount) {
            mFrameStats.insert({statistics.PresentCount, statistics});
        }
        if (mFrameStats.size() > kMaxFrameStatistics) {
            mFrameStats.erase(mFrameStats.begin());
        }
    }
    if (!mFrameStats.empty() && !mPendingFrames.empty()) {
        const uint32_t shown = mFrameStats.rbegin()->first;
        // Presents older than the newest one reported have had their turn. The reported one itself
        // stays in the list.
        while (!mPendingFrames.empty() && mPendingFrames.begin()->first < shown) {
            mPendingFrames.erase(mPendingFrames.begin());
        }
    }
    while (mPendingFrames.size() > kMaxPresentHistory) {
        mPendingFrames.erase(mPendingFrames.begin());
        mFrameStats.clear();
    }

    // Summing whole seconds and dividing by the frame rate later keeps rounding from piling up: at
    // 60 fps three frames give 3e9 / 60 = 50,000,000 ns, while three rounded steps would give
    // 49,999,998. It precedes the early return so that frames without statistics count as well.
    mPacingCounter += kSecondNs;
    if (mFrameStats.size() < 2) {
        return true;
    }

    const DXGI_FRAME_STATISTICS& oldest = mFrameStats.begin()->second;
    const DXGI_FRAME_STATISTICS& newest = mFrameStats.rbegin()->second;
    // Unsigned subtraction stays right when the refresh counter wraps around.
    uint32_t refreshes = newest.SyncRefreshCount - oldest.SyncRefreshCount;
    if (refreshes == 0) {
        refreshes = 1;
    }
    // At 10 MHz, samples 333,334 ticks and two refreshes apart give 166,667 ticks, or 16,666,700
    // ns.
    double periodTicks =
        static_cast<double>(newest.SyncQPCTime.QuadPart - oldest.SyncQPCTime.QuadPart) / static_cast<double>(refreshes);
    int64_t periodNs = ToNs(static_cast<int64_t>(periodTicks));
    // A period under 2 µs or over a second cannot be a display's. Both forms are replaced
    // together, because the estimate uses ticks and the comparison nanoseconds.
    if (periodNs < 2'000 || periodNs > kSecondNs) {
        periodNs = kDefaultPeriodNs;
        periodTicks = static_cast<double>(DxgiPacingClock::Frequency()) * kDefaultPeriodNs / kSecondNs;
    }

    int64_t queued = 0;
    for (const auto& [presentCount, syncInterval] : mPendingFrames) {
        // A synchronised present takes one refresh and an unsynchronised one none, so three queued
        // synchronised frames add three periods.
        queued += syncInterval;
    }
    // When the last queued frame will be on screen.
    const int64_t estimate = ToNs(static_cast<int64_t>(
        static_cast<double>(newest.SyncQPCTime.QuadPart - DxgiPacingClock::StartTicks()) + queued * periodTicks));

    const int64_t fps = mTargetFps;
    const int64_t target = mPacingCounter / fps;
    const int64_t difference = target - estimate;
    double periods = static_cast<double>(difference) / static_cast<double>(periodNs);
    if (periods <= 0) {
        // The counter has already moved on, so a dropped frame uses up its time slot and the next
        // target lies one frame later.
        if (difference >= -kDropLimitNs) {
            mFrameDropped = true;
            return false;
        }
        // Far behind: aim this frame a frame time's worth of periods after the estimate.
        periods = std::max(1.0, std::round(static_cast<double>(kSecondNs / fps) / static_cast<double>(periodNs)));
        // The inverse of the division that gave target. At 30 fps on a 60 Hz display periods is 2,
        // so the counter stands for two refreshes after the estimate.
        mPacingCounter = (periodNs * static_cast<int64_t>(periods) + estimate) * fps;
    }
    // Nothing to round, which also covers the re-based case above.
    if (periods == std::floor(periods)) {
        return true;
    }
    const int64_t frameNs = static_cast<int64_t>(static_cast<uint32_t>(kSecondNs / fps));
    // The shift of 2 ms tips near ties. At 60 fps and 60 Hz a target 7 ms after the estimate
    // counts as 9 ms: 9 ms from the refresh below, about 7.7 ms from the one above, so the frame
    // is kept.
    const int64_t adjusted = estimate + frameNs > target ? target + 2'000'000 : target - 2'000'000;
    const double below = std::floor(periods);
    const double above = std::ceil(periods);
    const double belowError = std::abs(static_cast<double>(adjusted) - (below * periodNs + estimate));
    const double aboveError = std::abs((above * periodNs + estimate) - static_cast<double>(adjusted));
    // Zero periods means the nearest refresh is the one the last queued frame already takes, which
    // leaves none for this frame.
    if ((belowError < aboveError ? below : above) == 0) {
        mFrameDropped = true;
        return false;
    }
    return true;
}

// Holds the frame until one frame time after the last present, presents it, and lists it among the
// pending frames that IsFrameReady counts.
void GfxWindowBackendDXGI::SwapBuffersBegin() {
    Vorn::ConsoleVariable* variables = Vorn::ActiveConsoleVariablesRaw();
    const bool vsync = variables == nullptr || variables->GetInteger("gSettings.VsyncEnabled", 1) != 0;
    mVsyncEnabled = vsync;

    // One frame time after the last present, all in counter ticks; the
    // timer takes 100 ns units, converted from ticks at the counter's rate.
    const int64_t frequency = DxgiPacingClock::Frequency();
    // Half the divisor is added to round to the nearest tick: at 10 MHz and 60 fps, 10,000,030 /
    // 60 gives 166,667.
    const int64_t frameTicks = (frequency + mTargetFps / 2) / mTargetFps;
    const int64_t due = mLastPresentTime + frameTicks;
    // A full frame of 166,667 units leaves 151,667 for the timer, 1.5 ms short. When the frame is
    // late the result is negative and the timer is left out.
    const int64_t wait = DxgiPacingClock::TicksTo(due - DxgiPacingClock::Now(), kSecond100Ns) - kTimerEarly100Ns;
    if (wait > 0 && mTimer != nullptr) {
        LARGE_INTEGER dueTime;
        // A negative due time is relative to now; a positive one would be an absolute date.
        dueTime.QuadPart = -wait;
        SetWaitableTimer(mTimer, &dueTime, 0, nullptr, nullptr, FALSE);
        WaitForSingleObject(mTimer, INFINITE);
    }
    // Covers the last stretch after the timer, or the whole wait when there is no timer.
    while (DxgiPacingClock::Now() < due) {
        YieldProcessor();
    }
    // Taken before Present, so time spent blocked in it counts towards the next frame time.
    mLastPresentTime = DxgiPacingClock::Now();

    // DXGI accepts the tearing flag only with sync interval 0 and on a swap chain created with the
    // matching flag.
    if (mTearingSupported && !vsync) {
        ThrowIfFailed(mSwapChain->Present(0, DXGI_PRESENT_ALLOW_TEARING));
    } else {
        ThrowIfFailed(mSwapChain->Present(vsync ? 1 : 0, 0));
    }
    UINT presentCount = 0;
    if (SUCCEEDED(mSwapChain->GetLastPresentCount(&presentCount))) {
        mPendingFrames.insert({presentCount, vsync ? 1u : 0u});
    }
    mFrameDropped = false;
}

// Brings the latency up to date and then waits until the swap chain will take another frame.
void GfxWindowBackendDXGI::SwapBuffersEnd() {
    if (mMaxFrameLatency < mAppliedMaxFrameLatency) {
        // Lowering the latency: let the frames queued under the old one drain first.
        const uint32_t old = mAppliedMaxFrameLatency;
        ApplyMaxFrameLatency(1, false);
        for (uint32_t i = 0; i < old; ++i) {
            WaitOnLatencyObject();
        }
        ApplyMaxFrameLatency(mMaxFrameLatency, false);
        // The drain above has done the waiting, so the usual wait is left out.
        return;
    }
    if (mMaxFrameLatency != mAppliedMaxFrameLatency) {
        ApplyMaxFrameLatency(mMaxFrameLatency, false);
    }
    // A dropped frame was never presented, so waiting for it could take a count that no present
    // gives back.
    if (!mFrameDropped) {
        WaitOnLatencyObject();
    }
}

} // namespace Fast
