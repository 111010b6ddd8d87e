// The DXGI backend's window on a private X server: the stand-in window is a
// real X11 window, found and titled by the host's X11 helpers, and its X
// events come back to the backend as window messages.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "DxgiBackendFixture.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Windows.h"
#include "support/PrivateXvfb.h"
#include "support/WindowCloseRequest.h"

using DxgiTest::CallbackLog;

namespace {

// One server for the program: the host's X connection is opened once per process.
PrivateXServer& Server() {
    static PrivateXServer server;
    return server;
}

std::string ReadTitle(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return title;
}

class DxgiX11Window : public DxgiTest::DxgiBackendTest {
protected:
    DxgiX11Window() : DxgiBackendTest(true) {}

    void SetUp() override {
        if (Server().DisplayName().empty()) {
            GTEST_SKIP() << "no Xvfb";
        }
        setenv("DISPLAY", Server().DisplayName().c_str(), 1);
        DxgiBackendTest::SetUp();
        mPeer = XOpenDisplay(Server().DisplayName().c_str());
        ASSERT_NE(mPeer, nullptr);
    }
    void TearDown() override {
        if (mPeer != nullptr) {
            XCloseDisplay(mPeer);
        }
        DxgiBackendTest::TearDown();
    }

    // Handles the backend's events until `done` holds, for at most ten seconds.
    template <typename Condition> bool HandleEventsUntil(Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            mBackend->HandleEvents();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Window OwnWindow() {
        for (const Platform::NativeWindow window : Platform::EnumTopLevelWindows()) {
            if (Platform::WindowProcessId(window) == static_cast<uint32_t>(getpid())) {
                return window;
            }
        }
        return None;
    }

    Display* mPeer = nullptr;
};

TEST_F(DxgiX11Window, TheHostFindsAndTitlesTheGameWindow) {
    Start(640, 480, 100, 100);
    const Window window = OwnWindow();
    ASSERT_NE(window, None);
    EXPECT_EQ(window, WindowState().xWindow);
    EXPECT_EQ(ReadTitle(mPeer, window), "Game (DirectX 11)");
    EXPECT_TRUE(Platform::IsWindowVisible(window));
    int width = 0, height = 0;
    ASSERT_TRUE(Platform::GetClientSize(window, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    ASSERT_TRUE(Platform::SetWindowTitle(window, "Game (DirectX 11) - recording"));
    XSync(mPeer, False);
    EXPECT_EQ(ReadTitle(mPeer, window), "Game (DirectX 11) - recording");

    // The capture reads its client area: the black background.
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(Platform::CaptureClientArea(window, pixels, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size()));

    // Fullscreen resizes the X window with the stand-in's.
    mBackend->SetFullscreen(true);
    ASSERT_TRUE(Platform::GetClientSize(window, width, height));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
}

TEST_F(DxgiX11Window, XEventsArriveAsWindowMessages) {
    Start();
    const Window window = WindowState().xWindow;
    ASSERT_NE(window, 0u);

    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = mPeer;
    key.xkey.window = window;
    key.xkey.root = DefaultRootWindow(mPeer);
    key.xkey.keycode = 38; // evdev 30: A, set-1 scan code 0x1E
    key.xkey.same_screen = True;
    XSendEvent(mPeer, window, False, KeyPressMask, &key);
    key.xkey.type = KeyRelease;
    key.xkey.keycode = 114; // evdev 106: the right arrow, extended 0x4D
    XSendEvent(mPeer, window, False, KeyReleaseMask, &key);

    XEvent button{};
    button.xbutton.type = ButtonPress;
    button.xbutton.display = mPeer;
    button.xbutton.window = window;
    button.xbutton.button = Button3;
    button.xbutton.same_screen = True;
    XSendEvent(mPeer, window, False, ButtonPressMask, &button);
    XFlush(mPeer);
    ASSERT_TRUE(HandleEventsUntil([] { return CallbackLog::Get().calls.size() >= 3; }));
    EXPECT_EQ(CallbackLog::Get().calls, (std::vector<std::string>{"down 30", "up 333", "button down 2"}));

    RequestWindowClose(mPeer, window);
    EXPECT_TRUE(HandleEventsUntil([this] { return !mBackend->IsRunning(); }));
}

} // namespace
