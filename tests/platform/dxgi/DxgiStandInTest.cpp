#include <gtest/gtest.h>

#include "platform/dxgi/DxgiStandIn.h"
#include "platform/dxgi/Modules.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "platform/win32window/Window.h"

using namespace Platform;

namespace {

LRESULT Quiet(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// One refresh at 60 Hz in nanoseconds: 1,000,000,000 / 60, rounded up.
constexpr int64_t kPeriod = 16'666'667;

class DxgiStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        Win32WindowStandIn::Reset();
        // Time starts at zero, so the first blank falls at kPeriod and the second at 2 * kPeriod.
        Win32WindowStandIn::UseVirtualClock(true, 0);
        DxgiStandIn::Reset();
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Quiet;
        windowClass.lpszClassName = L"TEST";
        RegisterClassExW(&windowClass);
        mWindow = CreateWindowExW(0, L"TEST", L"", 0, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        HMODULE module = LoadLibraryW(L"dxgi.dll");
        auto create = reinterpret_cast<HRESULT (*)(UINT, REFIID, void**)>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "CreateDXGIFactory2")));
        ASSERT_EQ(create(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&mFactory)), S_OK);
        mDevice = DxgiStandIn::NewDevice();
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BufferCount = 3;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
        IDXGISwapChain1* swapChain = nullptr;
        ASSERT_EQ(mFactory->CreateSwapChainForHwnd(mDevice, mWindow, &desc, nullptr, nullptr, &swapChain), S_OK);
        ASSERT_EQ(swapChain->QueryInterface(IID_IDXGISwapChain2, reinterpret_cast<void**>(&mSwapChain)), S_OK);
        // QueryInterface added a reference of its own, so the first one is dropped here; if kept,
        // it would fail the live object count in TearDown.
        swapChain->Release();
    }
    void TearDown() override {
        mSwapChain->Release();
        mDevice->Release();
        mFactory->Release();
        EXPECT_EQ(DxgiStandIn::LiveObjects(), 0);
        Win32WindowStandIn::Reset();
    }

    HWND mWindow = nullptr;
    IDXGIFactory2* mFactory = nullptr;
    IUnknown* mDevice = nullptr;
    IDXGISwapChain2* mSwapChain = nullptr;
};

TEST_F(DxgiStandInTest, FramesAreShownAtTheBlanksAndReportedInTheStatistics) {
    DXGI_FRAME_STATISTICS statistics{};
    EXPECT_EQ(mSwapChain->GetFrameStatistics(&statistics), DXGI_ERROR_FRAME_STATISTICS_DISJOINT);
    ASSERT_EQ(mSwapChain->Present(1, 0), S_OK);
    ASSERT_EQ(mSwapChain->Present(1, 0), S_OK);
    Win32WindowStandIn::AdvanceClock(3 * kPeriod);
    ASSERT_EQ(mSwapChain->GetFrameStatistics(&statistics), S_OK);
    // The second frame took the blank after the first one's.
    EXPECT_EQ(statistics.PresentCount, 2u);
    EXPECT_EQ(statistics.SyncRefreshCount, 2u);
    // The second blank is at 33,333,334 ns and the counter ticks every 100 ns, so the integer
    // division gives 333,333.
    EXPECT_EQ(statistics.SyncQPCTime.QuadPart, 2 * kPeriod / 100);
    UINT count = 0;
    mSwapChain->GetLastPresentCount(&count);
    EXPECT_EQ(count, 2u);
    // Tearing needs its swap chain flag.
    EXPECT_EQ(mSwapChain->Present(0, DXGI_PRESENT_ALLOW_TEARING), DXGI_ERROR_INVALID_CALL);
}

TEST_F(DxgiStandInTest, TheLatencyObjectIsRaisedByEachFrameShown) {
    ASSERT_EQ(mSwapChain->SetMaximumFrameLatency(2), S_OK);
    HANDLE latency = mSwapChain->GetFrameLatencyWaitableObject();
    EXPECT_EQ(WaitForSingleObject(latency, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(latency, INFINITE), WAIT_OBJECT_0);
    // Nothing queued will raise it again.
    EXPECT_EQ(WaitForSingleObject(latency, 0), WAIT_TIMEOUT);
    EXPECT_EQ(DxgiStandIn::StuckLatencyWaits(), 1);
    mSwapChain->Present(1, 0);
    // No clock advance comes between the present and this wait, so the wait itself has to last
    // until the frame is shown.
    EXPECT_EQ(WaitForSingleObject(latency, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(DxgiStandIn::ShownFrames().size(), 1u);
}

TEST_F(DxgiStandInTest, BuffersCannotBeResizedWhileABackBufferIsHeld) {
    IUnknown* backBuffer = nullptr;
    ASSERT_EQ(mSwapChain->GetBuffer(0, IID_IUnknown, reinterpret_cast<void**>(&backBuffer)), S_OK);
    // Zero buffers and DXGI_FORMAT_UNKNOWN keep the current count and format. The same call
    // succeeds below, once the back buffer is released.
    EXPECT_EQ(mSwapChain->ResizeBuffers(0, 640, 480, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
    backBuffer->Release();
    EXPECT_EQ(mSwapChain->ResizeBuffers(0, 640, 480, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    mSwapChain->GetDesc1(&desc);
    EXPECT_EQ(desc.Width, 640u);
}

} // namespace
