#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "platform/dxgi/DxgiStandIn.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "support/ContextFixture.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"

namespace DxgiTest {

// What the backend's callbacks were called with, in order.
struct CallbackLog {
    std::vector<std::string> calls;
    static CallbackLog& Get() {
        static CallbackLog log;
        return log;
    }
    static bool KeyDown(int32_t code) {
        Get().calls.push_back("down " + std::to_string(code));
        return true;
    }
    static bool KeyUp(int32_t code) {
        Get().calls.push_back("up " + std::to_string(code));
        return true;
    }
    static void AllKeysUp() { Get().calls.push_back("all up"); }
    static bool ButtonDown(int32_t button) {
        Get().calls.push_back("button down " + std::to_string(button));
        return true;
    }
    static bool ButtonUp(int32_t button) {
        Get().calls.push_back("button up " + std::to_string(button));
        return true;
    }
    static void Fullscreen(bool now) { Get().calls.push_back(now ? "fullscreen" : "windowed"); }
};

// The createDevice of the Direct3D API, answering from a script.
struct DeviceScript {
    bool hardware = true;
    bool software = true;
    std::vector<bool> asked;
    static DeviceScript& Get() {
        static DeviceScript script;
        return script;
    }
    static bool Create(Fast::GfxRenderingAPIDX11*, bool software) {
        Get().asked.push_back(software);
        return software ? Get().software : Get().hardware;
    }
};

// A settings context with a control deck and a file-drop manager, the
// stand-ins reset and on the virtual clock, and a backend to start. The
// windows have no X window unless a test asks for one: on the display the
// test run shares, other tests' windows move the pointer in and out and take
// the focus.
class DxgiBackendTest : public ContextFixture {
protected:
    explicit DxgiBackendTest(bool hostWindows = false) : mHostWindows(hostWindows) {}

    void SetUp() override {
        setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
        Platform::Win32WindowStandIn::Reset();
        Platform::Win32WindowStandIn::UseHostWindows(mHostWindows);
        Platform::DxgiStandIn::Reset();
        Platform::Win32WindowStandIn::UseVirtualClock(true, 1'000'000'000);
        CallbackLog::Get() = {};
        DeviceScript::Get() = {};
        mContext = MakeSettingsContext("dxgi");
        ASSERT_TRUE(mContext->InitFileDropMgr());
        mDeck = std::make_shared<QNZ::ControlDeck>();
        ASSERT_TRUE(mContext->InitControlDeck(mDeck));
    }
    void TearDown() override {
        mBackend.reset();
        if (mDevice != nullptr) {
            mDevice->Release();
        }
        ContextFixture::TearDown();
        Platform::Win32WindowStandIn::Reset();
    }

    void Start(uint32_t width = 640, uint32_t height = 480, int32_t x = 100, int32_t y = 100, bool full = false) {
        mBackend = std::make_unique<Fast::GfxWindowBackendDXGI>();
        mBackend->SetKeyboardCallbacks(CallbackLog::KeyDown, CallbackLog::KeyUp, CallbackLog::AllKeysUp);
        mBackend->SetMouseCallbacks(CallbackLog::ButtonDown, CallbackLog::ButtonUp);
        mBackend->SetFullscreenChangedCallback(CallbackLog::Fullscreen);
        mBackend->Init("Game", "DirectX 11", full, width, height, x, y);
        mWindow = mBackend->GetWindowHandle();
    }

    // Start, then the factory, a device and the swap chain, as the Direct3D API does.
    void StartWithSwapChain(std::function<void()> resizeHook = [] {}) {
        Start();
        mBackend->CreateFactoryAndDevice(false, 0, nullptr, DeviceScript::Create);
        if (mDevice != nullptr) {
            mDevice->Release();
        }
        mDevice = Platform::DxgiStandIn::NewDevice();
        mBackend->CreateSwapChain(mDevice, std::move(resizeHook));
    }

    // Posts a message and lets the backend handle the queue.
    void Deliver(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam) {
        Platform::Win32WindowStandIn::Post(mWindow, message, wParam, lParam);
        mBackend->HandleEvents();
    }

    Platform::Win32WindowStandIn::WindowState WindowState() {
        Platform::Win32WindowStandIn::WindowState state{};
        EXPECT_TRUE(Platform::Win32WindowStandIn::GetWindowState(mWindow, state));
        return state;
    }

    const bool mHostWindows;
    Vorn::Context* mContext = nullptr;
    std::shared_ptr<QNZ::ControlDeck> mDeck;
    std::unique_ptr<Fast::GfxWindowBackendDXGI> mBackend;
    Platform::HWND mWindow = nullptr;
    Platform::IUnknown* mDevice = nullptr;
};

} // namespace DxgiTest
