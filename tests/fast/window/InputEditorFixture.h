#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "GuiKit.h"
#include "vorn/controller/VirtualPad.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/physicaldevice/ConnectedPhysicalDeviceManager.h"
#include "vorn/n64/Os.h"
#include "vorn/window/gui/InputEditorWindow.h"

namespace Vorn {

// Reaches the editor's pieces and what it keeps to itself.
class InputEditorWindowTestAccess {
public:
    using Editor = QNZ::InputEditorWindow;
    static void AddButton(Editor& e, uint8_t port, uint32_t bitmask) {
        e.DrawButtonLineAddMappingButton(port, bitmask);
    }
    static void EditButton(Editor& e, uint8_t port, uint32_t bitmask, const std::string& id) {
        e.DrawButtonLineEditMappingButton(port, bitmask, id);
    }
    static void AddRumble(Editor& e, uint8_t port) { e.DrawAddRumbleMappingButton(port); }
    static void RumbleSection(Editor& e, uint8_t port) { e.DrawRumbleSection(port); }
    static void DeviceToggles(Editor& e, uint8_t port) { e.DrawDeviceToggles(port); }
    static void UpdateOrder(Editor& e, uint8_t port) {
        e.UpdateBitmaskToMappingIds(port);
        e.UpdateStickDirectionToMappingIds(port);
    }
    static std::vector<std::string> Order(Editor& e, uint8_t port, uint32_t bitmask) {
        return e.mBitmaskToMappingIds[port][bitmask];
    }
    static bool RecordingFlag(const Editor& e) { return e.mInputEditorPopupOpen; }
    static int32_t NavigationCountdown(const Editor& e) { return e.mNavigationCountdown; }
    static int32_t ReleaseCountdown(const Editor& e) { return e.mGameInputReleaseCountdown; }
    static int32_t RumbleCountdown(const Editor& e) { return e.mRumbleTestCountdown; }
};

} // namespace Vorn

// A window that runs the test's drawing inside the GUI's frame, drawn right
// after the editor's frame update, as the editor's own drawing is.
class HarnessWindow : public Vorn::GuiWindow {
public:
    HarnessWindow() : Vorn::GuiWindow("", true, "Input Editor Harness", ImVec2(900, 700)) {}
    std::function<void()> mDraw;

protected:
    void DrawElement() override {
        if (mDraw) {
            mDraw();
        }
    }
    void InitElement() override {}
    void UpdateElement() override {}
};

// An active context with a headless GUI holding an input editor (hidden
// unless a test shows it) and a harness window, a full control deck whose
// port 0 starts without mappings, and a virtual SDL game controller that
// port 0 reads. Frame times come from the clock (the GUI has no platform
// back end), so the tests take the lengths of "a third of a second" and "a
// second" from Dear ImGui's frame rate in the frame that started them.
class InputEditorFixture : public GuiKit::GuiFrameTest {
protected:
    using Access = Vorn::InputEditorWindowTestAccess;

    void SetUp() override { StartEditor(SettingsJson()); }
    virtual std::string SettingsJson() { return "{}"; }

    void StartEditor(const std::string& json) {
        mEditor = std::make_shared<QNZ::InputEditorWindow>("", false, "Input Editor", ImVec2(700, 600));
        mHarness = std::make_shared<HarnessWindow>();
        Start(json, {mEditor, mHarness});
        // The keys the slider's text field reads, where the SDL back end puts them.
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
        io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
        io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
        io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
        mDeck = std::make_shared<QNZ::ControlDeck>();
        ASSERT_TRUE(mContext->InitControlDeck(mDeck));
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYAXISMOTION + 0xFF);
        uint8_t bits = 0;
        OSContStatus status[4]{};
        ASSERT_EQ(osContInit(nullptr, &bits, status), 0);
        Port()->ClearAllMappings();
        mPad = std::make_unique<VirtualPad>("Editor Pad");
        mDeck->GetConnectedPhysicalDeviceManager()->RefreshConnectedSDLGamepads();
        for (int i = 0; i < 3; i++) {
            Frame();
        }
    }

    void TearDown() override {
        mHarness->mDraw = nullptr;
        mPad.reset();
        mEditor.reset();
        mHarness.reset();
        mDeck.reset();
        GuiKit::GuiFrameTest::TearDown();
    }

    std::shared_ptr<Vorn::Controller> Port(uint8_t port = 0) { return mDeck->GetControllerByPort(port); }

    // One frame; `input` runs on the IO record first. SDL's events are
    // pumped before it, as the window back end does before the GUI's frame.
    void Frame(const std::function<void(ImGuiIO&)>& input = {}) {
        SDL_PumpEvents();
        GuiKit::GuiFrameTest::Frame(input);
    }
    void Frames(int count) {
        for (int i = 0; i < count; i++) {
            Frame();
        }
    }

    // Remembers where the next item goes, under `name`.
    void Mark(const std::string& name) { mMarks[name] = ImGui::GetCursorScreenPos(); }
    ImVec2 At(const std::string& name, ImVec2 offset = ImVec2(4, 4)) {
        EXPECT_TRUE(mMarks.contains(name)) << "nothing drawn as " << name;
        const ImVec2 at = mMarks[name];
        return ImVec2(at.x + offset.x, at.y + offset.y);
    }

    // Moves the pointer there, presses and releases the left button.
    void Click(ImVec2 at) {
        Frame([&](ImGuiIO& io) { io.MousePos = at; });
        Frame([&](ImGuiIO& io) { io.MouseDown[0] = true; });
        Frame([&](ImGuiIO& io) { io.MouseDown[0] = false; });
    }

    // osContGetReadData as the game calls it: the buttons of port 0.
    static uint16_t ReadButtons() {
        OSContPad pads[4];
        std::memset(pads, 0xAB, sizeof(pads));
        osContGetReadData(pads);
        return pads[0].button;
    }

    // Frames until the port's button has `count` mappings (at most
    // `limit`); the number of frames, or -1.
    int FramesUntilMapped(uint32_t bitmask, int limit, size_t count = 1) {
        for (int frame = 1; frame <= limit; frame++) {
            Frame();
            if (Port()->GetButtonByBitmask(bitmask)->GetAllButtonMappings().size() >= count) {
                return frame;
            }
        }
        return -1;
    }

    static bool AnyPopupOpen() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); }

    std::shared_ptr<QNZ::InputEditorWindow> mEditor;
    std::shared_ptr<HarnessWindow> mHarness;
    std::shared_ptr<QNZ::ControlDeck> mDeck;
    std::unique_ptr<VirtualPad> mPad;
    std::map<std::string, ImVec2> mMarks;
};
