#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <SDL2/SDL.h>
#include <imgui.h>

#include "support/ContextFixture.h"
#include "support/PrivateXvfb.h"
#include "support/HeadlessImGui.h"
#include "support/TestWindow.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToButtonMapping.h"
#include "vorn/n64/Os.h"
#include "vorn/window/gui/Gui.h"

// X11 last: its macros would rename the runtime's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

class RealWindowInputTest : public ContextFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(mServer.DisplayName().empty()) << "cannot start Xvfb";
        setenv("DISPLAY", mServer.DisplayName().c_str(), 1);
        mX = XOpenDisplay(mServer.DisplayName().c_str());
        ASSERT_NE(mX, nullptr);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        mSdlWindow = SDL_CreateWindow("input test", 0, 0, 400, 300, SDL_WINDOW_SHOWN);
        ASSERT_NE(mSdlWindow, nullptr) << SDL_GetError();

        Vorn::Context* context = MakeSettingsContext("input", "input.json");
        mWindow = std::make_shared<TestWindow>();
        ASSERT_TRUE(context->InitWindow(mWindow));
        mDeck = std::make_shared<QNZ::ControlDeck>();
        ASSERT_TRUE(context->InitControlDeck(mDeck));
        uint8_t bits = 0;
        OSContStatus status[4]{};
        ASSERT_EQ(osContInit(nullptr, &bits, status), 0) << "port 1 gets the keyboard defaults";

        StartHeadlessImGui(400, 300);
    }

    void TearDown() override {
        if (ImGui::GetCurrentContext() != nullptr) {
            ImGui::DestroyContext();
        }
        DestroyAllContexts();
        if (mSdlWindow != nullptr) {
            SDL_DestroyWindow(mSdlWindow);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (mX != nullptr) {
            XCloseDisplay(mX);
        }
    }

    // One game frame: the window's events go to the GUI and the deck as the
    // SDL2 back end sends them, the GUI draws the game view over the whole
    // window, and the game reads its pad.
    uint32_t Frame() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGuiIO& io = ImGui::GetIO();
            switch (event.type) {
            case SDL_MOUSEMOTION:
                io.MousePos = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // The one key this test types: X, set-1 scancode 0x2D.
                if (event.key.keysym.scancode == SDL_SCANCODE_X) {
                    mDeck->ProcessKeyboardEvent(event.type == SDL_KEYDOWN ? Vorn::QNZ_KB_EVENT_KEY_DOWN
                                                                          : Vorn::QNZ_KB_EVENT_KEY_UP,
                                                Vorn::QNZ_KB_SCANCODE_X);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                mDeck->ProcessMouseButtonEvent(event.type == SDL_MOUSEBUTTONDOWN,
                                               static_cast<Vorn::MouseBtn>(event.button.button - 1));
                break;
            case SDL_MOUSEWHEEL:
                // The back end reports the motion of the last wheel event until read.
                mWindow->mWheel.clear();
                mWindow->mWheel.push_back({static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)});
                break;
            default:
                break;
            }
        }
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        // The game view on the left half, a settings window on the right.
        for (const auto& [name, x] : {std::pair{"Main Game", 0.0f}, std::pair{"Settings", 200.0f}}) {
            ImGui::SetNextWindowPos(ImVec2(x, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 300));
            ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
            ImGui::End();
        }
        ImGui::EndFrame();

        OSContPad pads[4];
        osContGetReadData(pads);
        return pads[0].button;
    }

    // Runs frames until the pad's buttons satisfy `done`, with a generous
    // deadline for a loaded machine; the buttons of the last frame.
    uint32_t FramesUntil(const std::function<bool(uint32_t)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        uint32_t buttons = Frame();
        while (!done(buttons) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            buttons = Frame();
        }
        return buttons;
    }

    // A few frames in which the window takes what the server sent.
    uint32_t RunFrames(int count) {
        uint32_t seen = 0;
        for (int i = 0; i < count; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen |= Frame();
        }
        return seen;
    }

    void MovePointer(int x, int y) {
        XTestFakeMotionEvent(mX, -1, x, y, 0);
        XSync(mX, False);
    }

    PrivateXServer mServer;
    Display* mX = nullptr;
    SDL_Window* mSdlWindow = nullptr;
    std::shared_ptr<TestWindow> mWindow;
    std::shared_ptr<QNZ::ControlDeck> mDeck;
};

} // namespace

TEST_F(RealWindowInputTest, KeyMouseButtonAndWheelReachThePad) {
    const auto port = mDeck->GetControllerByPort(0);
    port->GetButton(Vorn::BTN_B)
        ->AddButtonMapping(std::make_shared<Vorn::MouseButtonToButtonMapping>(0, Vorn::BTN_B, Vorn::MOUSE_BTN_LEFT));
    port->GetButton(Vorn::BTN_CUP)
        ->AddButtonMapping(std::make_shared<Vorn::MouseWheelToButtonMapping>(0, Vorn::BTN_CUP, Vorn::QNZ_WHEEL_UP));
    SDL_RaiseWindow(mSdlWindow);
    MovePointer(100, 150);
    EXPECT_EQ(RunFrames(20), 0u) << "nothing pressed yet";
    const KeyCode x = XKeysymToKeycode(mX, XK_x);

    // X is A in the default keyboard mappings.
    XTestFakeKeyEvent(mX, x, True, 0);
    XSync(mX, False);
    EXPECT_EQ(FramesUntil([](uint32_t b) { return b & Vorn::BTN_A; }), Vorn::BTN_A);
    XTestFakeKeyEvent(mX, x, False, 0);
    XSync(mX, False);
    EXPECT_EQ(FramesUntil([](uint32_t b) { return b == 0; }), 0u);

    // The left button over the game view.
    XTestFakeButtonEvent(mX, 1, True, 0);
    XSync(mX, False);
    EXPECT_EQ(FramesUntil([](uint32_t b) { return b & Vorn::BTN_B; }), Vorn::BTN_B);
    XTestFakeButtonEvent(mX, 1, False, 0);
    XSync(mX, False);
    EXPECT_EQ(FramesUntil([](uint32_t b) { return b == 0; }), 0u);

    // One wheel step up (X button 4) presses C-up for one frame.
    XTestFakeButtonEvent(mX, 4, True, 0);
    XTestFakeButtonEvent(mX, 4, False, 0);
    XSync(mX, False);
    EXPECT_EQ(FramesUntil([](uint32_t b) { return b & Vorn::BTN_CUP; }), Vorn::BTN_CUP);
    EXPECT_EQ(Frame(), 0u) << "the wheel button counts in one frame only";

    // Over the settings window the button is held but does not reach the
    // game; back over the game view it does.
    MovePointer(300, 150);
    RunFrames(10);
    XTestFakeButtonEvent(mX, 1, True, 0);
    XSync(mX, False);
    EXPECT_EQ(RunFrames(30), 0u);
    MovePointer(100, 150);
    EXPECT_EQ(FramesUntil([](uint32_t b) { return b & Vorn::BTN_B; }), Vorn::BTN_B);
    XTestFakeButtonEvent(mX, 1, False, 0);
    XSync(mX, False);
}
