// The input editor on headless GUI frames: recording from SDL's virtual
// game controller (a real SDL device), the game-input and navigation
// blocks around the recording popups, removal and order of mappings, the
// value controls' bounds, the device toggles and the rumble test.

#include <gtest/gtest.h>

#include "InputEditorFixture.h"
#include "support/Command.h"
#include "vorn/controller/controldevice/controller/ControllerRumble.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"
#include "vorn/window/gui/InputEditorValueControl.h"

namespace {

constexpr uint32_t kA = 0x8000;
constexpr uint32_t kB = 0x4000;

using InputEditorTest = InputEditorFixture;

// Gamepad navigation on, through "gSettings.ControlNav" and a shown menu bar.
class InputEditorNavigationTest : public InputEditorFixture {
protected:
    std::string SettingsJson() override { return R"({"CVars": {"gSettings": {"ControlNav": 1}}})"; }
    void SetUp() override {
        InputEditorFixture::SetUp();
        mGui->SetMenuBar(std::make_shared<GuiKit::ProbeMenuBar>("", true));
        Frames(2);
        ASSERT_TRUE(mGui->GamepadNavigationEnabled());
    }
};

// Without gamepad navigation the popup listens from its first frame.
TEST_F(InputEditorTest, RecordingListensAtOnceWithoutGamepadNavigation) {
    mHarness->mDraw = [this] {
        Mark("add A");
        Access::AddButton(*mEditor, 0, kA);
    };
    Frames(2);
    Click(At("add A"));
    ASSERT_TRUE(AnyPopupOpen());
    mPad->Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(FramesUntilMapped(kA, 3), 1);
    mPad->Button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_TRUE(Port()->GetButtonByBitmask(kA)->GetAllButtonMappings().contains("P0-B32768-SDLB0"));
    EXPECT_FALSE(AnyPopupOpen());
    EXPECT_FALSE(Access::RecordingFlag(*mEditor));
}

// With gamepad navigation on, the press that confirmed the "+" button is
// still held when the popup opens: for a third of a second nothing is
// recorded, and the press that follows is. The settings file holds it.
TEST_F(InputEditorNavigationTest, RecordingIgnoresTheFirstThirdOfASecond) {
    mHarness->mDraw = [this] {
        Mark("add A");
        Access::AddButton(*mEditor, 0, kA);
    };
    Frames(2);
    Click(At("add A"));
    ASSERT_TRUE(AnyPopupOpen());
    // The popup opened in the harness, after the editor's frame update.
    Frame();
    EXPECT_FALSE(mGui->GamepadNavigationEnabled()) << "the popup blocks gamepad navigation";
    // Frames left of the third of a second that began before the popup opened.
    const int32_t left = Access::NavigationCountdown(*mEditor);
    ASSERT_GE(left, 3);
    ASSERT_LT(left, INT32_MAX);

    // The confirming press: the pad's A, held for the rest of that third.
    mPad->Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(FramesUntilMapped(kA, left - 1), -1) << "a press in the first third of a second was recorded";
    mPad->Button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_TRUE(AnyPopupOpen());
    Frames(5);

    // Then the press the player means: B on the pad.
    mPad->Button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(FramesUntilMapped(kA, 3), 1);
    mPad->Button(SDL_CONTROLLER_BUTTON_B, false);
    const auto mappings = Port()->GetButtonByBitmask(kA)->GetAllButtonMappings();
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_TRUE(mappings.contains("P0-B32768-SDLB1"));
    EXPECT_FALSE(AnyPopupOpen());

    // What the settings file holds, read by an independent reader.
    EXPECT_EQ(RunPython(R"(
import json
c = json.load(open("gui.json"))["CVars"]["gSettings"]["Controllers"]
print(c["Port1"]["Buttons"]["32768ButtonMappingIds"])
print(sorted(c["ButtonMappings"]["P0-B32768-SDLB1"].items()))
)"),
              "P0-B32768-SDLB1,\n"
              "[('Bitmask', 32768), ('ButtonMappingClass', 'SDLButtonToButtonMapping'), ('SDLControllerButton', 1)]"
              "\n");
    Frames(2);
    EXPECT_TRUE(mGui->GamepadNavigationEnabled()) << "navigation comes back once the popup is gone";
}

// The game reads zero pads from the first frame of a recording popup until
// about a third of a second after it closed, even with the new mapping held.
TEST_F(InputEditorTest, GameInputBlockedWhileRecordingAndAThirdOfASecondAfter) {
    // A keyboard A held all along, to show the block.
    Port()->GetButtonByBitmask(kA)->AddButtonMapping(
        std::make_shared<Vorn::KeyboardKeyToButtonMapping>(0, kA, static_cast<Vorn::KbScancode>(0x1E)));
    mDeck->ProcessKeyboardEvent(Vorn::QNZ_KB_EVENT_KEY_DOWN, static_cast<Vorn::KbScancode>(0x1E));
    mHarness->mDraw = [this] {
        Mark("add B");
        Access::AddButton(*mEditor, 0, kB);
    };
    Frames(2);
    ASSERT_EQ(ReadButtons(), kA);

    Click(At("add B"));
    ASSERT_TRUE(AnyPopupOpen());
    for (int frame = 0; frame < 10; frame++) {
        Frame();
        ASSERT_EQ(ReadButtons(), 0) << "frame " << frame << " of the open popup";
    }
    mPad->Button(SDL_CONTROLLER_BUTTON_X, true);
    ASSERT_EQ(FramesUntilMapped(kB, 2), 1);
    ASSERT_FALSE(AnyPopupOpen());
    EXPECT_EQ(ReadButtons(), 0);
    // Set from the frame rate in the frame that closed the popup.
    const int32_t third = Access::ReleaseCountdown(*mEditor);
    ASSERT_GE(third, 1);
    ASSERT_LT(third, INT32_MAX);

    int blocked = 1;
    while (blocked < 3 * third && ReadButtons() == 0) {
        Frame();
        blocked++;
    }
    EXPECT_EQ(blocked, third + 1) << "frames without input, the closing one included";
    EXPECT_EQ(ReadButtons(), kA | kB) << "the key and the newly recorded pad button";
    mPad->Button(SDL_CONTROLLER_BUTTON_X, false);
}

// A recording popup closed without an input leaves the button's keys to the
// game: a key pressed afterwards presses the button, and nothing is recorded.
TEST_F(InputEditorTest, ClosingARecordingPopupGivesTheKeysBackToTheGame) {
    const auto button = Port()->GetButtonByBitmask(kA);
    button->AddButtonMapping(
        std::make_shared<Vorn::KeyboardKeyToButtonMapping>(0, kA, static_cast<Vorn::KbScancode>(0x1E)));
    mHarness->mDraw = [this] {
        Mark("add A");
        Access::AddButton(*mEditor, 0, kA);
    };
    Frames(2);
    Click(At("add A"));
    Frames(3);
    ASSERT_TRUE(AnyPopupOpen());
    // A click beside the popup closes it.
    Click(At("add A", ImVec2(600, 500)));
    ASSERT_FALSE(AnyPopupOpen());
    // Frames of the game-input block still to run.
    const int32_t left = Access::ReleaseCountdown(*mEditor);
    ASSERT_LT(left, INT32_MAX);
    int frames = 0;
    while (ReadButtons() == 0 && frames < left + 10) {
        Frame();
        frames++;
        if (frames == 2) {
            mDeck->ProcessKeyboardEvent(Vorn::QNZ_KB_EVENT_KEY_DOWN, static_cast<Vorn::KbScancode>(0x1E));
        }
    }
    EXPECT_EQ(ReadButtons(), kA) << "the key reaches the game once the block is lifted";
    EXPECT_EQ(button->GetAllButtonMappings().size(), 1u) << "nothing was recorded";
    mDeck->ProcessKeyboardEvent(Vorn::QNZ_KB_EVENT_KEY_UP, static_cast<Vorn::KbScancode>(0x1E));
}

// The cross removes one mapping and leaves the others in their places; a
// mapping recorded later is listed last; re-recording replaces in place.
TEST_F(InputEditorTest, RemovingAndRecordingKeepTheLineInOrder) {
    const auto button = Port()->GetButtonByBitmask(kA);
    for (int key : {0x1E, 0x1F, 0x20}) {
        button->AddButtonMapping(
            std::make_shared<Vorn::KeyboardKeyToButtonMapping>(0, kA, static_cast<Vorn::KbScancode>(key)));
        // Each one listed before the next arrives.
        Access::UpdateOrder(*mEditor, 0);
    }
    ASSERT_EQ(Access::Order(*mEditor, 0, kA),
              (std::vector<std::string>{"P0-B32768-KB30", "P0-B32768-KB31", "P0-B32768-KB32"}));
    mHarness->mDraw = [this] {
        Access::UpdateOrder(*mEditor, 0);
        for (const std::string& id : Access::Order(*mEditor, 0, kA)) {
            Mark(id);
            Access::EditButton(*mEditor, 0, kA, id);
            ImGui::NewLine();
        }
        Mark("add A");
        Access::AddButton(*mEditor, 0, kA);
    };
    Frames(2);

    // The cross sits right after the mapping's button.
    const auto mapping = button->GetButtonMappingById("P0-B32768-KB31");
    const std::string text = std::string("\xef\x84\x9c ") + mapping->GetPhysicalInputName();
    const float crossX = ImGui::CalcTextSize(text.c_str()).x + 12.0f + 4.0f;
    Click(At("P0-B32768-KB31", ImVec2(crossX, 4)));
    Frame();
    EXPECT_EQ(button->GetButtonMappingById("P0-B32768-KB31"), nullptr);
    EXPECT_EQ(button->GetAllButtonMappings().size(), 2u);

    // A new one from the pad comes last.
    Click(At("add A"));
    mPad->Button(SDL_CONTROLLER_BUTTON_Y, true);
    ASSERT_EQ(FramesUntilMapped(kA, 2, 3), 1);
    mPad->Button(SDL_CONTROLLER_BUTTON_Y, false);
    Frame();
    std::vector<std::string> shown;
    for (const std::string& id : Access::Order(*mEditor, 0, kA)) {
        if (button->GetButtonMappingById(id)) {
            shown.push_back(id);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"P0-B32768-KB30", "P0-B32768-KB32", "P0-B32768-SDLB3"}));
}

// Each value control stops at 0 and at its maximum: the "-" and "+" buttons
// are disabled there, and a value typed into the slider is clamped.
TEST_F(InputEditorTest, ValueControlsStopAtTheirBounds) {
    const auto stick = Port()->GetLeftStick();
    struct Row {
        const char* name;
        int32_t maximum;
        std::function<int32_t()> get;
        std::function<void(int32_t)> set;
    };
    const Row rows[] = {
        {"Sensitivity0", 200, [&] { return stick->GetSensitivityPercentage(); },
         [&](int32_t v) { stick->SetSensitivity(static_cast<uint8_t>(v)); }},
        {"Deadzone0", 100, [&] { return stick->GetDeadzonePercentage(); },
         [&](int32_t v) { stick->SetDeadzone(static_cast<uint8_t>(v)); }},
        {"NotchProximityThreshold0", 45, [&] { return stick->GetNotchSnapAngle(); },
         [&](int32_t v) { stick->SetNotchSnapAngle(static_cast<uint8_t>(v)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int sets = 0;
        mHarness->mDraw = [&] {
            Mark("control");
            QNZ::DrawInputEditorValueControl({row.name,
                                              row.maximum,
                                              "%d%%",
                                              row.get(),
                                              [&](int32_t v) {
                                                  sets++;
                                                  row.set(v);
                                              },
                                              "",
                                              {},
                                              {}});
        };
        const float minusWidth = ImGui::CalcTextSize("-").x + ImGui::GetStyle().FramePadding.x * 2.0f;
        const float sliderWidth = 160.0f;
        const ImVec2 plus(minusWidth + sliderWidth + 4.0f, 6.0f);

        row.set(row.maximum);
        Frames(2);
        Click(At("control", plus));
        EXPECT_EQ(row.get(), row.maximum);
        EXPECT_EQ(sets, 0) << "+ at the maximum";
        Click(At("control", ImVec2(4, 6)));
        EXPECT_EQ(row.get(), row.maximum - 1) << "- below the maximum";

        row.set(0);
        Frame();
        sets = 0;
        Click(At("control", ImVec2(4, 6)));
        EXPECT_EQ(row.get(), 0);
        EXPECT_EQ(sets, 0) << "- at 0";
        Click(At("control", plus));
        EXPECT_EQ(row.get(), 1);

        // Ctrl+click types into the slider; too much is clamped.
        const ImVec2 slider = At("control", ImVec2(minusWidth + 40.0f, 6.0f));
        Frame([&](ImGuiIO& io) { io.MousePos = slider; });
        Frame([&](ImGuiIO& io) {
            io.KeyCtrl = true;
            io.MouseDown[0] = true;
        });
        Frame([&](ImGuiIO& io) {
            io.KeyCtrl = false;
            io.MouseDown[0] = false;
        });
        Frame([&](ImGuiIO& io) {
            io.KeysDown[SDL_SCANCODE_A] = true;
            io.KeyCtrl = true;
        });
        Frame([&](ImGuiIO& io) {
            io.KeysDown[SDL_SCANCODE_A] = false;
            io.KeyCtrl = false;
        });
        Frame([&](ImGuiIO& io) { io.AddInputCharactersUTF8("999"); });
        Frame([&](ImGuiIO& io) { io.KeysDown[SDL_SCANCODE_RETURN] = true; });
        Frame([&](ImGuiIO& io) { io.KeysDown[SDL_SCANCODE_RETURN] = false; });
        Frames(2);
        EXPECT_EQ(row.get(), row.maximum) << "typed 999";
    }
}

// A gamepad gets a checkbox under each port tab; unticking it for a port
// makes that port alone ignore it.
TEST_F(InputEditorTest, DeviceTogglesIgnoreAGamepadForOnePort) {
    const auto devices = mDeck->GetConnectedPhysicalDeviceManager();
    const int32_t id = mPad->InstanceId();
    uint8_t shownPort = 2;
    mHarness->mDraw = [&] {
        Mark("toggles");
        Access::DeviceToggles(*mEditor, shownPort);
    };
    Frames(2);
    // Two chip lines above the checkbox.
    const float line = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 checkbox(6.0f, line * 2.0f + 6.0f);
    ASSERT_TRUE(devices->PortIsIgnoringInstanceId(2, id));
    Click(At("toggles", checkbox));
    EXPECT_FALSE(devices->PortIsIgnoringInstanceId(2, id)) << "ticked on port 3";
    EXPECT_TRUE(devices->PortIsIgnoringInstanceId(1, id));
    EXPECT_TRUE(devices->PortIsIgnoringInstanceId(3, id));

    shownPort = 0;
    Frames(2);
    Click(At("toggles", checkbox));
    EXPECT_TRUE(devices->PortIsIgnoringInstanceId(0, id)) << "unticked on port 1";
    EXPECT_FALSE(devices->PortIsIgnoringInstanceId(2, id));
}

// A rumble device recorded from the pad; "Test" drives the pad's motors for
// about a second of frames, "Stop" ends it at once.
TEST_F(InputEditorTest, RumbleTestReachesTheVirtualPad) {
    mHarness->mDraw = [this] {
        Mark("rumble");
        Access::RumbleSection(*mEditor, 0);
    };
    Frames(2);
    const auto rumble = Port()->GetRumble();
    ASSERT_TRUE(rumble->GetAllRumbleMappings().empty());
    // The add button follows the bullet text on its line.
    const float addX = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.x * 2.0f +
                       ImGui::CalcTextSize("Add rumble device").x + ImGui::GetStyle().ItemSpacing.x + 6.0f;
    Click(At("rumble", ImVec2(addX, 6)));
    ASSERT_TRUE(AnyPopupOpen());
    mPad->Button(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    mPad->Button(SDL_CONTROLLER_BUTTON_A, false);
    ASSERT_EQ(rumble->GetAllRumbleMappings().size(), 1u);
    EXPECT_FALSE(AnyPopupOpen());
    Frames(2);

    // "Test" sits after the chip and the cross, found from the item layout.
    const auto mapping = rumble->GetAllRumbleMappings().begin()->second;
    const float chip =
        ImGui::CalcTextSize(mapping->GetPhysicalDeviceName().c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    // The chip stands 30 pixels from the window's edge, not its padding.
    const float testX = 30.0f - ImGui::GetStyle().WindowPadding.x + chip + ImGui::GetStyle().ItemSpacing.x + 20.0f +
                        ImGui::GetStyle().ItemSpacing.x + 6.0f;
    mPad->mRumbles.clear();
    Click(At("rumble", ImVec2(testX, 6)));
    EXPECT_TRUE(mEditor->TestingRumble());
    // A second of frames at the frame rate of the click's frame.
    const int32_t second = Access::RumbleCountdown(*mEditor);
    EXPECT_EQ(second, static_cast<int32_t>(ImGui::GetIO().Framerate));
    Frames(5);
    ASSERT_FALSE(mPad->mRumbles.empty()) << "the test reached the pad";
    EXPECT_NE(mPad->mRumbles.back(), (VirtualPad::Rumble{0, 0}));

    int frames = 0;
    while (mEditor->TestingRumble() && frames < second + 10) {
        Frame();
        frames++;
    }
    EXPECT_FALSE(mEditor->TestingRumble());
    EXPECT_EQ(frames + 5, second) << "about one second of frames";
    EXPECT_EQ(mPad->mRumbles.back(), (VirtualPad::Rumble{0, 0})) << "stopped at the end";

    // "Stop" ends a running test at once.
    Click(At("rumble", ImVec2(testX, 6)));
    Frames(3);
    ASSERT_TRUE(mEditor->TestingRumble());
    Click(At("rumble", ImVec2(testX, 6)));
    EXPECT_FALSE(mEditor->TestingRumble());
    EXPECT_EQ(mPad->mRumbles.back(), (VirtualPad::Rumble{0, 0}));

    // A test still running when the window goes away stops with it.
    Click(At("rumble", ImVec2(testX, 6)));
    Frames(3);
    ASSERT_NE(mPad->mRumbles.back(), (VirtualPad::Rumble{0, 0}));
    mHarness->mDraw = nullptr;
    mGui->RemoveGuiWindow(mEditor);
    mEditor.reset();
    EXPECT_EQ(mPad->mRumbles.back(), (VirtualPad::Rumble{0, 0}));
}

// The whole window with mappings of every kind on every part: drawn for a
// few frames without upsetting Dear ImGui's own checks.
TEST_F(InputEditorTest, DrawsEveryPortWithDefaultMappings) {
    for (const auto type :
         {Vorn::PhysicalDeviceType::Keyboard, Vorn::PhysicalDeviceType::Mouse, Vorn::PhysicalDeviceType::SDLGamepad}) {
        Port()->AddDefaultMappings(type);
    }
    mEditor->Show();
    Frames(3);
    ImGuiWindow* window = Find("Input Editor");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    // Every default button mapping of port 1 is listed.
    size_t listed = 0;
    for (const auto& [bitmask, button] : Port()->GetAllButtons()) {
        listed += Access::Order(*mEditor, 0, bitmask).size();
        EXPECT_EQ(Access::Order(*mEditor, 0, bitmask).size(), button->GetAllButtonMappings().size()) << bitmask;
    }
    EXPECT_GT(listed, 10u);
}

} // namespace
