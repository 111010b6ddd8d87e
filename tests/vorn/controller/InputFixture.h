#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/ContextFixture.h"
#include "support/HeadlessImGui.h"
#include "support/TestWindow.h"
#include "vorn/Context.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"
#include "vorn/n64/Os.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"

// A window with a GUI whose wheel motion the test queues frame by frame, and
// one named key.
class WheelWindow : public TestWindow {
public:
    explicit WheelWindow(std::shared_ptr<Vorn::Gui> gui = std::make_shared<Vorn::Gui>()) : TestWindow(std::move(gui)) {
        mPosX = 0;
        mPosY = 0;
        mKeyNames[0x2D] = "X";
        mUnnamedKey = "?";
    }
};

// A Dear ImGui context without a renderer: frames are begun and ended, and
// what they leave (hovered window, active item, popups) is what the deck's
// blocked queries read.
class HeadlessImGui {
public:
    HeadlessImGui() { StartHeadlessImGui(800, 600); }
    ~HeadlessImGui() { ImGui::DestroyContext(); }

    // One frame with the pointer at `mouse`: the game view "Main Game" fills
    // the left half, a window "Settings" the right half. `inside` runs
    // before the frame ends.
    void Frame(ImVec2 mouse, const std::function<void()>& inside = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        ImGui::NewFrame();
        Place("Main Game", ImVec2(0, 0));
        Place("Settings", ImVec2(400, 0));
        if (inside) {
            inside();
        }
        ImGui::EndFrame();
    }

    static inline const ImVec2 kOverGame{100, 100};
    static inline const ImVec2 kOverSettings{600, 100};
    static inline const ImVec2 kOutside{-50, -50};

private:
    static void Place(const char* name, ImVec2 position) {
        ImGui::SetNextWindowPos(position);
        ImGui::SetNextWindowSize(ImVec2(400, 600));
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
        ImGui::End();
    }
};

// An active context with settings, a window with a GUI and a full deck, as
// an engine builds them.
class InputFixture : public ContextFixture {
protected:
    void SetUp() override {
        mContext = MakeSettingsContext("input", "input.json");
        mWindow = std::make_shared<WheelWindow>();
        ASSERT_TRUE(mContext->InitWindow(mWindow));
        mDeck = std::make_shared<QNZ::ControlDeck>();
        ASSERT_TRUE(mContext->InitControlDeck(mDeck));
        // The wheel handler lives for the process: let earlier motion decay.
        for (int i = 0; i < 4; i++) {
            Vorn::WheelHandler::GetInstance()->Update();
        }
    }

    std::shared_ptr<Vorn::ConsoleVariable> Variables() { return mContext->GetConsoleVariables(); }

    // osContGetReadData as the game calls it; the record of `port`.
    OSContPad ReadPad(uint8_t port = 0) {
        OSContPad pads[4];
        std::memset(pads, 0xAB, sizeof(pads));
        osContGetReadData(pads);
        return pads[port];
    }

    void StartDeck() {
        uint8_t bits = 0;
        OSContStatus status[4]{};
        ASSERT_EQ(osContInit(nullptr, &bits, status), 0);
    }

    Vorn::Context* mContext = nullptr;
    std::shared_ptr<WheelWindow> mWindow;
    std::shared_ptr<QNZ::ControlDeck> mDeck;
};
