/*
 * Exercises the mappings that turn keyboard keys, mouse buttons and the mouse wheel into pad
 * button bits and stick deflection. Key and button events go straight to mapping objects, or
 * through a controller taken from the deck, and the outcome is read afterwards with UpdatePad,
 * GetNormalizedAxisDirectionValue or ReadPad. Wheel motion takes a longer path: it is queued on
 * the fixture's window and reaches the mappings through the process-wide WheelHandler, so Update
 * has to run between queuing and reading. Mouse and wheel readings also depend on where the
 * pointer is, which is why those tests draw ImGui frames first. The remaining tests pin ids, input
 * names and the settings blocks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/mapping/factories/AxisDirectionMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/factories/ButtonMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToButtonMapping.h"

namespace {

using namespace Vorn;

class KeyboardMouseMappingTest : public InputFixture {
protected:
    // One game frame of the wheel: the window reports `motion`, the deck
    // updates the handler.
    void WheelFrame(CoordsF motion) {
        // The motion has to be queued before Update, which is the step that picks it up. Positive
        // y is up and negative x is left; a motion of {0, 0} stands for a frame in which the wheel
        // rests.
        mWindow->mWheel.push_back(motion);
        WheelHandler::GetInstance()->Update();
    }
};

} // namespace

TEST_F(KeyboardMouseMappingTest, KeyEventsSetAndClearThePressedKey) {
    // The return value and the state afterwards are separate columns because they can differ: an
    // event for a foreign key returns false and must leave the held state as it was.
    struct Row {
        const char* what;
        bool pressedBefore;
        KbEventType type;
        int32_t scancode;
        bool handled;
        bool pressedAfter;
    };
    // In "another key up" X is held and C is released, so the mapping answers false and X still
    // counts as pressed. All-keys-up is matched by its type alone: 0x1234 is not the mapped
    // scancode, yet the event is handled and releases the key.
    const Row rows[] = {
        {"its key down", false, QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X, true, true},
        {"its key up", true, QNZ_KB_EVENT_KEY_UP, QNZ_KB_SCANCODE_X, true, false},
        {"another key up", true, QNZ_KB_EVENT_KEY_UP, QNZ_KB_SCANCODE_C, false, true},
        {"another key down", false, QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_C, false, false},
        {"all keys up, any scancode", true, QNZ_KB_EVENT_ALL_KEYS_UP, 0x1234, true, false},
        {"an unknown event type", false, static_cast<KbEventType>(7), QNZ_KB_SCANCODE_X, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both mappings are built anew for each row, so no pressed state leaks from one row into
        // the next. They share one key to show that buttons and sticks follow the same event
        // rules.
        KeyboardKeyToButtonMapping key(0, BTN_A, QNZ_KB_SCANCODE_X);
        KeyboardKeyToAxisDirectionMapping stick(0, LEFT_STICK, RIGHT, QNZ_KB_SCANCODE_X);
        if (row.pressedBefore) {
            key.ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X);
            stick.ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X);
        }
        EXPECT_EQ(key.ProcessKeyboardEvent(row.type, static_cast<KbScancode>(row.scancode)), row.handled);
        EXPECT_EQ(stick.ProcessKeyboardEvent(row.type, static_cast<KbScancode>(row.scancode)), row.handled);
        // The word starts with a foreign bit set. BTN_A is 0x8000, so a held key gives 0x0100 |
        // 0x8000 = 0x8100, while a mapping that assigned instead of ORing would lose the 0x0100
        // set by someone else.
        uint32_t buttons = 0x0100;
        key.UpdatePad(buttons);
        EXPECT_EQ(buttons, row.pressedAfter ? 0x8100u : 0x0100u) << "the bit is ORed in";
        // A key has no partial travel: the stick direction is either fully deflected at 85 or at
        // 0.
        EXPECT_EQ(stick.GetNormalizedAxisDirectionValue(), row.pressedAfter ? 85.0f : 0.0f);
    }

    // The result tells whether the button is the mapping's own, not whether it is down, so the
    // release returns true just like the press.
    MouseButtonToButtonMapping mouse(0, BTN_B, MOUSE_BTN_RIGHT);
    EXPECT_FALSE(mouse.ProcessMouseButtonEvent(true, MOUSE_BTN_LEFT));
    EXPECT_TRUE(mouse.ProcessMouseButtonEvent(true, MOUSE_BTN_RIGHT));
    EXPECT_TRUE(mouse.ProcessMouseButtonEvent(false, MOUSE_BTN_RIGHT));
}

TEST_F(KeyboardMouseMappingTest, BlocksActWhenThePadIsReadNotOnTheEvents) {
    HeadlessImGui imgui;
    // ImGui finds the hovered window from the windows laid out in the previous frame. The first
    // frame therefore only creates them, and the second one can see the pointer over the game.
    imgui.Frame(HeadlessImGui::kOverGame);
    imgui.Frame(HeadlessImGui::kOverGame);
    KeyboardKeyToButtonMapping key(0, BTN_A, QNZ_KB_SCANCODE_X);
    KeyboardKeyToAxisDirectionMapping keyStick(0, LEFT_STICK, UP, QNZ_KB_SCANCODE_W);
    MouseButtonToButtonMapping mouse(0, BTN_B, MOUSE_BTN_LEFT);
    MouseButtonToAxisDirectionMapping mouseStick(0, LEFT_STICK, DOWN, MOUSE_BTN_LEFT);
    // Each read starts from an empty button word, so a bit from an earlier read cannot hide a
    // missing one. Keyboard and mouse are read together because one block has to silence both.
    const auto read = [&] {
        uint32_t buttons = 0;
        key.UpdatePad(buttons);
        mouse.UpdatePad(buttons);
        return std::make_tuple(buttons, keyStick.GetNormalizedAxisDirectionValue(),
                               mouseStick.GetNormalizedAxisDirectionValue());
    };

    // The same number, 3, is handed to UnblockGameInput below to lift this block again.
    mDeck->BlockGameInput(3);
    // Events keep arriving while blocked.
    key.ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X);
    keyStick.ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_W);
    mouse.ProcessMouseButtonEvent(true, MOUSE_BTN_LEFT);
    mouseStick.ProcessMouseButtonEvent(true, MOUSE_BTN_LEFT);
    // The presses above were recorded, but reading yields nothing while the block stands. The
    // block gates the reading and not the bookkeeping, so no new event is needed afterwards.
    EXPECT_EQ(read(), std::make_tuple(0u, 0.0f, 0.0f));
    mDeck->UnblockGameInput(3);
    // 0xC000 is BTN_A, 0x8000, together with BTN_B, 0x4000.
    EXPECT_EQ(read(), std::make_tuple(0xC000u, 85.0f, 85.0f)) << "held through the block: pressed again at once";

    // No button is released here; only the pointer moves. The keyboard mappings go on working,
    // while both mouse mappings drop out, which takes 0x4000 from the word and the deflection from
    // the mouse stick.
    imgui.Frame(HeadlessImGui::kOverSettings);
    EXPECT_EQ(read(), std::make_tuple(0x8000u, 85.0f, 0.0f)) << "the pointer left the game view";
}

TEST_F(KeyboardMouseMappingTest, WheelBufferFillsToThreeAndDecaysByOne) {
    struct Row {
        float y;
        float bufferedUp;
        WheelDirection vertical;
    };
    // The buffer adds the motion of a frame up to a ceiling of 3 and loses 1 in a frame without
    // motion: 2, then 2 + 2 capped to 3, then 3 again, then 2, 1, 0. The direction does not linger
    // like that; it falls back to QNZ_WHEEL_NONE in the first still frame, although 2 is still
    // buffered.
    const Row rows[] = {{2, 2, QNZ_WHEEL_UP},    {2, 3, QNZ_WHEEL_UP},   {2, 3, QNZ_WHEEL_UP},
                        {0, 2, QNZ_WHEEL_NONE},  {0, 1, QNZ_WHEEL_NONE}, {0, 0, QNZ_WHEEL_NONE},
                        {-1, 0, QNZ_WHEEL_DOWN}, {0, 0, QNZ_WHEEL_NONE}};
    int frame = 0;
    // The rows are consecutive frames of one handler, so each expected buffer builds on the row
    // before. Reordering or removing a row changes the numbers after it.
    for (const Row& row : rows) {
        SCOPED_TRACE("frame " + std::to_string(frame++));
        WheelFrame({0, row.y});
        const auto wheel = WheelHandler::GetInstance();
        EXPECT_EQ(wheel->GetBufferedDirectionValue(QNZ_WHEEL_UP), row.bufferedUp);
        EXPECT_EQ(wheel->GetDirections().UpDown, row.vertical);
        EXPECT_EQ(wheel->GetDirections().LeftRight, QNZ_WHEEL_NONE);
        EXPECT_EQ(wheel->GetDirectionValue(QNZ_WHEEL_UP), row.y > 0 ? row.y : 0.0f);
        // Direction values are magnitudes: a motion of y = -1 reads as 1 for down and as 0 for up.
        EXPECT_EQ(wheel->GetDirectionValue(QNZ_WHEEL_DOWN), row.y < 0 ? -row.y : 0.0f);
        // None and unknown are accepted as arguments and read as 0, even in the frames where the
        // up buffer is full.
        EXPECT_EQ(wheel->GetBufferedDirectionValue(QNZ_WHEEL_NONE), 0.0f);
        EXPECT_EQ(wheel->GetBufferedDirectionValue(QNZ_WHEEL_UNKNOWN), 0.0f);
    }
    EXPECT_EQ(WheelHandler::GetInstance(), WheelHandler::GetInstance()) << "one handler for the process";
}

TEST_F(KeyboardMouseMappingTest, WheelPressesButtonsForOneFrameAndSticksWhileBuffered) {
    HeadlessImGui imgui;
    imgui.Frame(HeadlessImGui::kOverGame);
    imgui.Frame(HeadlessImGui::kOverGame);
    // One vertical and one horizontal direction are mapped on each output, so a motion on one axis
    // can be seen not to disturb the other.
    MouseWheelToButtonMapping up(0, BTN_CUP, QNZ_WHEEL_UP);
    MouseWheelToButtonMapping left(0, BTN_CLEFT, QNZ_WHEEL_LEFT);
    MouseWheelToAxisDirectionMapping upStick(0, RIGHT_STICK, UP, QNZ_WHEEL_UP);
    MouseWheelToAxisDirectionMapping leftStick(0, RIGHT_STICK, LEFT, QNZ_WHEEL_LEFT);
    const auto buttons = [&] {
        uint32_t pad = 0;
        up.UpdatePad(pad);
        left.UpdatePad(pad);
        return pad;
    };

    // A single step already gives the full 85. The stick asks whether anything is buffered for its
    // direction, not how much.
    WheelFrame({0, 1});
    EXPECT_EQ(buttons(), BTN_CUP);
    EXPECT_EQ(upStick.GetNormalizedAxisDirectionValue(), 85.0f);
    WheelFrame({0, 0});
    EXPECT_EQ(buttons(), 0u) << "a button counts only in the frame of the motion";
    EXPECT_EQ(upStick.GetNormalizedAxisDirectionValue(), 0.0f) << "one step decays in one frame";

    // Left buffers its 3 and up its 2, so after one still frame both are above zero and both
    // sticks stay deflected, while the buttons had only this frame.
    WheelFrame({-3, 2});
    EXPECT_EQ(buttons(), BTN_CUP | BTN_CLEFT) << "both axes in one frame";
    WheelFrame({0, 0});
    EXPECT_EQ(leftStick.GetNormalizedAxisDirectionValue(), 85.0f) << "a burst keeps the stick deflected";
    EXPECT_EQ(upStick.GetNormalizedAxisDirectionValue(), 85.0f);

    // The wheel does move in the next frame, so the zeros come from the pointer's position and not
    // from a lack of motion.
    imgui.Frame(HeadlessImGui::kOutside);
    WheelFrame({0, 1});
    EXPECT_EQ(buttons(), 0u) << "outside the game view the wheel does not reach the game";
    EXPECT_EQ(upStick.GetNormalizedAxisDirectionValue(), 0.0f);
}

TEST_F(KeyboardMouseMappingTest, IdentifiersAndInputNamesWithUnknownOutsideTheTables) {
    // The id and the name in a row come from different mappings. A row is only a pair of
    // independent checks, so a wrong name says nothing about the id beside it.
    struct Row {
        std::string id;
        std::string expectedId;
        std::string name;
        std::string expectedName;
    };
    // The three helpers take plain integers and cast them, which lets the table ask for codes that
    // the enums do not name.
    const auto keyName = [](int32_t scancode) {
        return KeyboardKeyToButtonMapping(0, BTN_A, static_cast<KbScancode>(scancode)).GetPhysicalInputName();
    };
    const auto mouseName = [](int32_t button) {
        return MouseButtonToButtonMapping(0, BTN_A, static_cast<MouseBtn>(button)).GetPhysicalInputName();
    };
    const auto wheelName = [](int32_t direction) {
        return MouseWheelToAxisDirectionMapping(0, LEFT_STICK, UP, static_cast<WheelDirection>(direction))
            .GetPhysicalInputName();
    };
    // An id is built from the port, the target and the input, all in decimal: BTN_A is 0x8000 and
    // gives B32768, scancode 0x2D gives KB45. Axis ids carry stick and direction instead of the
    // mask, with left, right, up and down as D0 to D3. Mouse button 6 and wheel direction 5 are
    // still entries of the name tables and answer their own names; values beyond either end answer
    // "Unknown".
    const Row rows[] = {
        {KeyboardKeyToButtonMapping(0, BTN_A, QNZ_KB_SCANCODE_X).GetButtonMappingId(), "P0-B32768-KB45", keyName(0x2D),
         "X"},
        {KeyboardKeyToAxisDirectionMapping(1, RIGHT_STICK, DOWN, QNZ_KB_SCANCODE_S).GetAxisDirectionMappingId(),
         "P1-S1-D3-KB31", keyName(0x5000), "Unknown"},
        {MouseButtonToButtonMapping(2, BTN_Z, MOUSE_BTN_FORWARD).GetButtonMappingId(), "P2-B8192-MOUSE4", mouseName(2),
         "MouseRight"},
        {MouseButtonToAxisDirectionMapping(3, LEFT_STICK, LEFT, MOUSE_BTN_MIDDLE).GetAxisDirectionMappingId(),
         "P3-S0-D0-MOUSE1", mouseName(6), "MOUSE_BTN_UNKNOWN"},
        {MouseWheelToButtonMapping(0, BTN_CRIGHT, QNZ_WHEEL_RIGHT).GetButtonMappingId(), "P0-B1-WHEEL2", mouseName(7),
         "Unknown"},
        {MouseWheelToAxisDirectionMapping(0, LEFT_STICK, UP, QNZ_WHEEL_DOWN).GetAxisDirectionMappingId(),
         "P0-S0-D2-WHEEL4", mouseName(-1), "Unknown"},
        {"", "", wheelName(3), "WheelUp"},
        {"", "", wheelName(5), "QNZ_WHEEL_UNKNOWN"},
        {"", "", wheelName(9), "Unknown"},
        {"", "", wheelName(-4), "Unknown"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expectedId + " " + row.expectedName);
        EXPECT_EQ(row.id, row.expectedId);
        EXPECT_EQ(row.name, row.expectedName);
    }
}

TEST_F(KeyboardMouseMappingTest, BlocksAreSavedForAnIndependentReaderAndErasedAgain) {
    // One mapping for each kind of input, on different ports, so that the saved blocks cannot be
    // mistaken for one another.
    const std::vector<std::shared_ptr<ControllerButtonMapping>> buttons = {
        std::make_shared<KeyboardKeyToButtonMapping>(0, BTN_A, QNZ_KB_SCANCODE_X),
        std::make_shared<MouseButtonToButtonMapping>(1, BTN_B, MOUSE_BTN_BACKWARD),
        std::make_shared<MouseWheelToButtonMapping>(2, BTN_Z, QNZ_WHEEL_LEFT),
    };
    const std::vector<std::shared_ptr<ControllerAxisDirectionMapping>> axes = {
        std::make_shared<KeyboardKeyToAxisDirectionMapping>(0, LEFT_STICK, UP, QNZ_KB_SCANCODE_W),
        std::make_shared<MouseButtonToAxisDirectionMapping>(1, RIGHT_STICK, LEFT, MOUSE_BTN_MIDDLE),
        std::make_shared<MouseWheelToAxisDirectionMapping>(3, RIGHT_STICK, DOWN, QNZ_WHEEL_DOWN),
    };
    // A neighbour that erasing must leave alone.
    Variables()->SetInteger("gSettings.Controllers.Port1.HasConfig", 1);
    // Each mapping writes one block, named after its id, under ButtonMappings or
    // AxisDirectionMappings.
    for (const auto& mapping : buttons) {
        mapping->SaveToConfig();
    }
    for (const auto& mapping : axes) {
        mapping->SaveToConfig();
    }
    // Python parses the settings file by itself, which pins key names and nesting without help
    // from the program's own loader. Sorting keeps the output independent of the order within the
    // file.
    const std::string dump = R"(
import json
controllers = json.load(open("input.json"))["CVars"]["gSettings"]["Controllers"]
for kind in ("ButtonMappings", "AxisDirectionMappings"):
    for name, block in sorted(controllers.get(kind, {}).items()):
        print(kind, name, sorted(block.items()))
)";
    // The port appears only in the name of a block, never as a field inside it. That is why
    // loading needs the port from the caller.
    EXPECT_EQ(RunPython(dump),
              "ButtonMappings P0-B32768-KB45 [('Bitmask', 32768), ('ButtonMappingClass', "
              "'KeyboardKeyToButtonMapping'), ('KeyboardScancode', 45)]\n"
              "ButtonMappings P1-B16384-MOUSE3 [('Bitmask', 16384), ('ButtonMappingClass', "
              "'MouseButtonToButtonMapping'), ('MouseButton', 3)]\n"
              "ButtonMappings P2-B8192-WHEEL1 [('Bitmask', 8192), ('ButtonMappingClass', 'MouseWheelToButtonMapping'), "
              "('WheelDirection', 1)]\n"
              "AxisDirectionMappings P0-S0-D2-KB17 [('AxisDirectionMappingClass', "
              "'KeyboardKeyToAxisDirectionMapping'), ('Direction', 2), ('KeyboardScancode', 17), ('Stick', 0)]\n"
              "AxisDirectionMappings P1-S1-D0-MOUSE1 [('AxisDirectionMappingClass', "
              "'MouseButtonToAxisDirectionMapping'), ('Direction', 0), ('MouseButton', 1), ('Stick', 1)]\n"
              "AxisDirectionMappings P3-S1-D3-WHEEL4 [('AxisDirectionMappingClass', "
              "'MouseWheelToAxisDirectionMapping'), ('Direction', 3), ('Stick', 1), ('WheelDirection', 4)]\n");

    // The blocks rebuild the same mappings.
    for (const auto& mapping : buttons) {
        // Port 0 is passed for every block, so P1-B16384-MOUSE3 comes back as P0-B16384-MOUSE3.
        // Dropping two characters, the P and a one-digit port, leaves the part that must match.
        const auto rebuilt = ButtonMappingFactory::CreateButtonMappingFromConfig(0, mapping->GetButtonMappingId());
        ASSERT_TRUE(rebuilt) << mapping->GetButtonMappingId();
        EXPECT_EQ(rebuilt->GetButtonMappingId().substr(2), mapping->GetButtonMappingId().substr(2))
            << "the port comes from the caller";
    }
    for (const auto& mapping : axes) {
        // The character at index 1 is the port digit, so an id beginning with P3 passes port 3.
        // The left stick is passed even for blocks saved with Stick 1, which shows that the stored
        // stick does not decide.
        const auto rebuilt = AxisDirectionMappingFactory::CreateAxisDirectionMappingFromConfig(
            mapping->GetAxisDirectionMappingId()[1] - '0', LEFT_STICK, mapping->GetAxisDirectionMappingId());
        ASSERT_TRUE(rebuilt) << mapping->GetAxisDirectionMappingId();
        EXPECT_EQ(rebuilt->GetDirection(), mapping->GetDirection());
        EXPECT_EQ(rebuilt->GetStickIndex(), LEFT_STICK) << "the stick comes from the caller";
    }

    // Erasing has to wait until here, since the factories above read these very blocks.
    for (const auto& mapping : buttons) {
        mapping->EraseFromConfig();
    }
    for (const auto& mapping : axes) {
        mapping->EraseFromConfig();
    }
    // Names whose block is empty are filtered out, so only a variable left behind would show up in
    // the list.
    const std::string left = RunPython(R"(
import json
controllers = json.load(open("input.json"))["CVars"]["gSettings"]["Controllers"]
print([name for kind in ("ButtonMappings", "AxisDirectionMappings")
       for name, block in controllers.get(kind, {}).items() if block], controllers["Port1"])
)");
    EXPECT_EQ(left, "[] {'HasConfig': 1}\n") << "erasing removes every variable of the blocks, and only those";
    EXPECT_FALSE(ButtonMappingFactory::CreateButtonMappingFromConfig(0, "P0-B32768-KB45"));
}

TEST_F(KeyboardMouseMappingTest, PartsHandEventsToEveryKeyboardOrMouseMapping) {
    const auto controller = mDeck->GetControllerByPort(0);
    const auto a = controller->GetButton(BTN_A);
    // Three inputs feed one button, so an event has to be offered to each of its mappings and not
    // just to the first.
    a->AddButtonMapping(std::make_shared<KeyboardKeyToButtonMapping>(0, BTN_A, QNZ_KB_SCANCODE_X));
    a->AddButtonMapping(std::make_shared<KeyboardKeyToButtonMapping>(0, BTN_A, QNZ_KB_SCANCODE_Z));
    a->AddButtonMapping(std::make_shared<MouseWheelToButtonMapping>(0, BTN_A, QNZ_WHEEL_UP));
    const auto stick = controller->GetLeftStick();
    stick->AddAxisDirectionMapping(
        RIGHT, std::make_shared<KeyboardKeyToAxisDirectionMapping>(0, LEFT_STICK, RIGHT, QNZ_KB_SCANCODE_D));
    stick->AddAxisDirectionMapping(
        LEFT, std::make_shared<MouseButtonToAxisDirectionMapping>(0, LEFT_STICK, LEFT, MOUSE_BTN_LEFT));
    // The controller answers true as soon as one of its mappings took the event, be it on a button
    // or on a stick.
    EXPECT_TRUE(controller->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X));
    EXPECT_TRUE(controller->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_Z));
    EXPECT_TRUE(controller->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_D));
    EXPECT_FALSE(controller->ProcessMouseButtonEvent(true, MOUSE_BTN_RIGHT)) << "wheel mappings take no buttons";
    // X and Z both hold A, yet the pad shows its bit just once, because the mappings OR into the
    // same word.
    EXPECT_EQ(ReadPad().button, BTN_A);
    EXPECT_EQ(ReadPad().stick_x, 85);

    // Both keys of A are released by one all-keys-up.
    EXPECT_TRUE(controller->ProcessKeyboardEvent(QNZ_KB_EVENT_ALL_KEYS_UP, QNZ_KB_SCANCODE_UNKNOWN));
    // Had the event stopped at the first mapping that took it, Z would still hold the bit and D
    // would still push the stick.
    EXPECT_EQ(ReadPad().button, 0u);
    EXPECT_EQ(ReadPad().stick_x, 0);

    // Saving joins the ids with a trailing comma; clearing them all clears
    // the list.
    a->SaveButtonMappingIdsToConfig();
    // Port 0 in the code is Port1 in the settings, and the button is named by its decimal mask.
    const std::string list = Variables()->GetString("gSettings.Controllers.Port1.Buttons.32768ButtonMappingIds", "");
    // Length, last character and one id are checked in place of the whole text, so the order of
    // the ids in the list stays open.
    EXPECT_EQ(list.size(), std::string("P0-B32768-KB45,P0-B32768-KB44,P0-B32768-WHEEL3,").size());
    EXPECT_EQ(list.back(), ',');
    EXPECT_NE(list.find("P0-B32768-KB44,"), std::string::npos);
    a->ClearAllButtonMappings();
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.Port1.Buttons.32768ButtonMappingIds"), nullptr);
    // With A already emptied, the stick still has the D key and the left mouse button. Clearing by
    // device type has to take the first and keep the second.
    controller->ClearAllMappingsForDeviceType(PhysicalDeviceType::Keyboard);
    EXPECT_TRUE(controller->HasMappingsForPhysicalDeviceType(PhysicalDeviceType::Mouse));
    EXPECT_FALSE(controller->HasMappingsForPhysicalDeviceType(PhysicalDeviceType::Keyboard));
}
