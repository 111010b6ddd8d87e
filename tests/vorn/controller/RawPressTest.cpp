#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <SDL2/SDL.h>
#include <imgui.h>

#include "SDLPadFixture.h"
#include "support/Command.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"

using namespace Vorn;

// The input editor's capture of a new mapping: it polls the part once per
// GUI frame while its popup waits, and the player presses a key, a mouse
// button on the popup, the wheel on the popup, or something on a pad.
class RawPressTest : public SDLPadFixture {
protected:
    // A GUI frame with the editor's popup open at (300, 200)-(500, 300) and
    // the pointer at `mouse`.
    void EditorFrame(ImVec2 mouse) {
        mImGui.Frame(mouse, [this] {
            if (!mPopupOpen) {
                ImGui::OpenPopup("Press an input");
                mPopupOpen = true;
            }
            ImGui::SetNextWindowPos(ImVec2(300, 200));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
            if (ImGui::BeginPopup("Press an input")) {
                ImGui::EndPopup();
            }
        });
    }

    std::string Ids(const char* list) { return Variables()->GetString(list, ""); }

    static inline const ImVec2 kOverPopup{400, 250};
    HeadlessImGui mImGui;
    bool mPopupOpen = false;
};

TEST_F(RawPressTest, AButtonTakesAKeyAMouseButtonTheWheelOrAPadInput) {
    VirtualPad pad("VPad");
    Watch();
    const auto controller = mDeck->GetControllerByPort(0);
    const auto a = controller->GetButton(BTN_A);
    const char* list = "gSettings.Controllers.Port1.Buttons.32768ButtonMappingIds";
    a->AddDefaultMappings(PhysicalDeviceType::Keyboard);
    EXPECT_EQ(Ids(list), "P0-B32768-KB45,");
    EXPECT_FALSE(controller->HasConfig());

    // Nothing pressed: no mapping, but from now on a key going down is the
    // new input, not a press of the button.
    EXPECT_FALSE(a->AddOrEditButtonMappingFromRawPress(BTN_A, "P0-B32768-KB45"));
    EXPECT_TRUE(mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X));
    EXPECT_EQ(ReadPad().button, 0u) << "the key was taken for the capture";
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_UP, QNZ_KB_SCANCODE_X);
    EXPECT_FALSE(a->AddOrEditButtonMappingFromRawPress(BTN_A, "P0-B32768-KB45")) << "a released key is forgotten";
    EXPECT_TRUE(mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_Z));

    // The edited mapping goes with its block; the new one is saved.
    ASSERT_TRUE(a->AddOrEditButtonMappingFromRawPress(BTN_A, "P0-B32768-KB45"));
    EXPECT_EQ(Ids(list), "P0-B32768-KB44,");
    EXPECT_TRUE(controller->HasConfig());
    EXPECT_EQ(RunPython(R"(
import json
c = json.load(open("input.json"))["CVars"]["gSettings"]["Controllers"]
print(c["Port1"]["HasConfig"], c["Port1"]["Buttons"]["32768ButtonMappingIds"])
print([k for k, v in sorted(c["ButtonMappings"].items()) if v], sorted(c["ButtonMappings"]["P0-B32768-KB44"].items()))
)"),
              "1 P0-B32768-KB44,\n['P0-B32768-KB44'] [('Bitmask', 32768), ('ButtonMappingClass', "
              "'KeyboardKeyToButtonMapping'), ('KeyboardScancode', 44)]\n");
    // The capture is over: the key presses the button.
    EXPECT_TRUE(mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_Z));
    EXPECT_EQ(ReadPad().button, BTN_A);
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_ALL_KEYS_UP, QNZ_KB_SCANCODE_UNKNOWN);

    // A mouse button counts only when clicked on the popup; elsewhere it is
    // a click on the editor, and the pads are asked instead.
    EXPECT_FALSE(a->AddOrEditButtonMappingFromRawPress(BTN_A, ""));
    EXPECT_TRUE(mDeck->ProcessMouseButtonEvent(true, MOUSE_BTN_RIGHT));
    EditorFrame(HeadlessImGui::kOverGame);
    EditorFrame(HeadlessImGui::kOverGame);
    EXPECT_FALSE(a->AddOrEditButtonMappingFromRawPress(BTN_A, ""));
    EditorFrame(kOverPopup);
    ASSERT_TRUE(a->AddOrEditButtonMappingFromRawPress(BTN_A, ""));
    EXPECT_TRUE(a->GetButtonMappingById("P0-B32768-MOUSE2"));
    EXPECT_TRUE(a->GetButtonMappingById("P0-B32768-KB44")) << "an empty id edits nothing";

    // The wheel, on the popup.
    EXPECT_FALSE(a->AddOrEditButtonMappingFromRawPress(BTN_A, ""));
    mWindow->mWheel.push_back({0, -1});
    WheelHandler::GetInstance()->Update();
    ASSERT_TRUE(a->AddOrEditButtonMappingFromRawPress(BTN_A, ""));
    EXPECT_TRUE(a->GetButtonMappingById("P0-B32768-WHEEL4"));
    WheelHandler::GetInstance()->Update();

    // A pad: with the pointer anywhere, the button held on the port's pad.
    EditorFrame(HeadlessImGui::kOverGame);
    EXPECT_FALSE(a->AddOrEditButtonMappingFromRawPress(BTN_A, "P0-B32768-WHEEL4"));
    pad.Button(SDL_CONTROLLER_BUTTON_B, true);
    SDL_PumpEvents();
    ASSERT_TRUE(a->AddOrEditButtonMappingFromRawPress(BTN_A, "P0-B32768-WHEEL4"));
    EXPECT_FALSE(a->GetButtonMappingById("P0-B32768-WHEEL4"));
    EXPECT_EQ(a->GetAllButtonMappings().size(), 3u);
    EXPECT_EQ(ReadPad().button, BTN_A) << "the pad's B now presses A";
    pad.Release();
}

TEST_F(RawPressTest, AStickDirectionTakesAKeyOrAPadAxis) {
    VirtualPad pad("VPad");
    Watch();
    const auto stick = mDeck->GetControllerByPort(1)->GetLeftStick();
    EXPECT_FALSE(stick->AddOrEditAxisDirectionMappingFromRawPress(UP, ""));
    EXPECT_TRUE(mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_W));
    ASSERT_TRUE(stick->AddOrEditAxisDirectionMappingFromRawPress(UP, ""));
    EXPECT_EQ(Ids("gSettings.Controllers.Port2.LeftStick.UpAxisDirectionMappingIds"), "P1-S0-D2-KB17,");
    EXPECT_EQ(Variables()->GetInteger("gSettings.Controllers.Port2.HasConfig", 0), 1);
    EXPECT_EQ(ReadPad(1).stick_y, 0) << "the key press was the capture's";
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_W);
    EXPECT_EQ(ReadPad(1).stick_y, 85);

    // A pad that port 2 is allowed to read.
    Devices()->UnignoreInstanceIdForPort(1, pad.InstanceId());
    EXPECT_FALSE(stick->AddOrEditAxisDirectionMappingFromRawPress(UP, "P1-S0-D2-KB17"));
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_ALL_KEYS_UP, QNZ_KB_SCANCODE_UNKNOWN);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
    SDL_PumpEvents();
    ASSERT_TRUE(stick->AddOrEditAxisDirectionMappingFromRawPress(UP, "P1-S0-D2-KB17"));
    EXPECT_EQ(Ids("gSettings.Controllers.Port2.LeftStick.UpAxisDirectionMappingIds"), "P1-S0-D2-SDLA1-ADN,");
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.AxisDirectionMappings.P1-S0-D2-KB17.KeyboardScancode"), nullptr);
    EXPECT_GT(ReadPad(1).stick_y, 60);
    pad.Release();
}
