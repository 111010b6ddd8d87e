#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32window/Input.h"
#include "platform/win32window/Timing.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "platform/win32window/Window.h"

using namespace Platform;

namespace {

std::vector<UINT> gMessages;

// Keeps the creation parameter in the window's user data, the usual way for a window procedure to
// find its object later. The test reads the pointer back to show that lpCreateParams travelled
// through WM_CREATE.
LRESULT Recorder(HWND window, UINT message, WPARAM, LPARAM lParam) {
    gMessages.push_back(message);
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return 0;
}

class Win32WindowStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        Win32WindowStandIn::Reset();
        gMessages.clear();
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Recorder;
        windowClass.lpszClassName = L"TEST";
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
    }
    void TearDown() override { Win32WindowStandIn::Reset(); }
};

TEST_F(Win32WindowStandInTest, AWindowIsCreatedSizedAndFedThroughItsQueue) {
    int param = 0;
    EXPECT_EQ(CreateWindowExW(0, L"NONE", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // The size given is the outer one: 656 by 519 less a frame of 16 by 39 leaves the 640 by 480
    // client area expected below.
    HWND window =
        CreateWindowExW(0, L"TEST", L"t", WS_OVERLAPPEDWINDOW, 50, 60, 656, 519, nullptr, nullptr, nullptr, &param);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(gMessages, (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&param));
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);

    gMessages.clear();
    PostMessageW(window, WM_KEYDOWN, 0, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    MSG message{};
    // The two posted messages reach the recorder only through this loop, which ends once the queue
    // is empty.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
    EXPECT_EQ(gMessages, (std::vector<UINT>{WM_KEYDOWN, WM_CLOSE}));

    // Moving without resizing sends only WM_MOVE.
    gMessages.clear();
    SetWindowPos(window, nullptr, 70, 80, 0, 0, SWP_NOSIZE);
    EXPECT_EQ(gMessages, std::vector<UINT>{WM_MOVE});
}

TEST_F(Win32WindowStandInTest, TheRawInputBufferHoldsWhatFitsAtEightByteSteps) {
    Win32WindowStandIn::QueueBufferedRawMouse(1, 2);
    Win32WindowStandIn::QueueBufferedRawMouse(3, 4);
    Win32WindowStandIn::QueueBufferedRawMouse(5, 6);
    UINT size = 0;
    EXPECT_EQ(GetRawInputBuffer(nullptr, &size, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_EQ(size, sizeof(RAWINPUT));
    std::vector<BYTE> buffer(100);
    // 40 bytes cannot hold even one record, so the call fails. It must also consume nothing, since
    // the reads below still find all three records.
    size = 40;
    EXPECT_EQ(GetRawInputBuffer(reinterpret_cast<RAWINPUT*>(buffer.data()), &size, sizeof(RAWINPUTHEADER)),
              static_cast<UINT>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Records stand 48 bytes apart, so 100 bytes take two (96) and the third waits for the next
    // call. The second therefore starts at byte 48 and holds the motion queued as 3, 4.
    size = 100;
    ASSERT_EQ(GetRawInputBuffer(reinterpret_cast<RAWINPUT*>(buffer.data()), &size, sizeof(RAWINPUTHEADER)), 2u);
    RAWINPUT second{};
    std::memcpy(&second, buffer.data() + 48, sizeof(second));
    EXPECT_EQ(second.data.mouse.lLastX, 3);
    EXPECT_EQ(GetRawInputBuffer(reinterpret_cast<RAWINPUT*>(buffer.data()), &size, sizeof(RAWINPUTHEADER)), 1u);
    EXPECT_EQ(GetRawInputBuffer(reinterpret_cast<RAWINPUT*>(buffer.data()), &size, sizeof(RAWINPUTHEADER)), 0u);
}

TEST_F(Win32WindowStandInTest, TheCounterAndTimerRunOnTheVirtualClock) {
    Win32WindowStandIn::UseVirtualClock(true, 0);
    Win32WindowStandIn::SetCounterFrequency(3'579'545);
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    EXPECT_EQ(frequency.QuadPart, 3'579'545);
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    ASSERT_NE(timer, nullptr);
    LARGE_INTEGER due{};
    due.QuadPart = -10'000'000; // one second, relative
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    // Waiting moves the virtual clock on to the due time, so the second costs no real time. From 0
    // the counter then reads about one second's worth of ticks, 3,579,545, with 10 allowed for
    // rounding.
    EXPECT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    EXPECT_NEAR(static_cast<double>(now.QuadPart), 3'579'545.0, 10.0);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x1234), 0), WAIT_FAILED);

    // With high-resolution timers off, only the request carrying that flag fails; a plain timer
    // can still be had, which is what a caller falls back on.
    Win32WindowStandIn::SetHighResolutionTimers(false);
    EXPECT_EQ(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS),
              nullptr);
    EXPECT_NE(CreateWaitableTimerA(nullptr, FALSE, nullptr), nullptr);
}

} // namespace
