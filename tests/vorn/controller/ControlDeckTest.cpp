/*
 * Tests the control deck from raw input events to the pad records the game reads. Keyboard and
 * mouse events change the state of mappings, and a pad read then combines that state, applies
 * blockers and simulated lag, and fills four records. Dear ImGui frames without a display decide
 * whether the pointer or an active item keeps input from the game. Other tests restart the deck on
 * the same working folder to check what it saves, reloads and cleans up in the settings file. The
 * last ones feed it large controller databases and check the limit by the log lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "support/LogCapture.h"
#include "support/Files.h"
#include "vorn/bridge/ControllerBridge.h"
#include "vorn/controller/controldeck/ControlPort.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerDefaultMappings.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"

namespace {

using Vorn::QNZ_KB_EVENT_ALL_KEYS_UP;
using Vorn::QNZ_KB_EVENT_KEY_DOWN;
using Vorn::QNZ_KB_EVENT_KEY_UP;
using Vorn::QNZ_KB_SCANCODE_W;
using Vorn::QNZ_KB_SCANCODE_X;

class ControlDeckTest : public InputFixture {};

// Opens up the protected port list. Disconnecting needs the port itself, while the public lookup
// hands out only the controller plugged into it. The index is not checked, so stay within the
// deck's ports.
class OpenDeck : public QNZ::ControlDeck {
public:
    std::shared_ptr<Vorn::ControlPort> Port(uint8_t port) { return mPorts[port]; }
};

} // namespace

// Checks the fixed layout of a deck: which ports and buttons exist, how a button is named, and
// what extra bitmasks or absent defaults change.
TEST_F(ControlDeckTest, FourPortsButtonsNamedByBitmaskAndNoPortBeyondThree) {
    for (uint8_t port = 0; port < 4; port++) {
        const auto controller = mDeck->GetControllerByPort(port);
        ASSERT_TRUE(controller) << int(port);
        EXPECT_EQ(controller->GetPortIndex(), port);
        EXPECT_EQ(controller->GetAllButtons().size(), 14u);
        EXPECT_TRUE(controller->GetButton(Vorn::BTN_CRIGHT));
        // The count is taken again afterwards because a lookup that inserted an empty entry would
        // also return null here, yet leave fifteen buttons behind.
        EXPECT_FALSE(controller->GetButton(0x10000)) << "no button, and none made";
        EXPECT_EQ(controller->GetAllButtons().size(), 14u);
    }
    // A rumble pak handle from game memory can name any port.
    for (const int port : {4, 5, 255}) {
        // The values are held as int so that the failure message prints a number and not a
        // character.
        EXPECT_FALSE(mDeck->GetControllerByPort(static_cast<uint8_t>(port))) << port;
    }
    // The name is the bitmask in decimal: 0x8000 is 32768. The same text forms the keys in the
    // settings file, such as 32768ButtonMappingIds.
    EXPECT_EQ(mDeck->GetButtonNameForBitmask(0x8000), "32768");
    EXPECT_EQ(mDeck->GetButtonNameForBitmask(0), "0");
    EXPECT_TRUE(mDeck->GetAllButtonNames().empty()) << "the names only choose the buttons";

    // An additional bitmask gives each controller a fifteenth button, but the default keyboard
    // keys stay at fourteen, so the new button starts without a key.
    QNZ::ControlDeck extended({0x10000});
    EXPECT_EQ(extended.GetControllerByPort(3)->GetAllButtons().size(), 15u);
    EXPECT_EQ(extended.GetControllerDefaultMappings()->GetDefaultKeyboardKeyToButtonMappings().size(), 14u);

    // Passes no default mappings and a display name for 0x8000. The checks below show that the
    // name does not replace the decimal one.
    struct BaseDeck : Vorn::ControlDeck {
        BaseDeck() : Vorn::ControlDeck({}, nullptr, {{0x8000, "A"}}) {}
        void WriteToPad(void*) override {}
    } base;
    ASSERT_TRUE(base.GetControllerDefaultMappings());
    EXPECT_TRUE(base.GetControllerDefaultMappings()->GetDefaultKeyboardKeyToButtonMappings().empty())
        << "without given defaults the deck makes the base ones";
    EXPECT_FALSE(base.GetControllerByPort(0)) << "the base deck has no ports";
    EXPECT_EQ(base.GetButtonNameForBitmask(0x8000), "32768");
}

// Goes through three starts on one settings file: none yet, one with the defaults saved, and one
// whose port is configured but has empty lists. HasConfig is what separates the first case from
// the last.
TEST_F(ControlDeckTest, FirstStartGivesPortOneTheDefaultsAndTheSecondReloadsThem) {
    StartDeck();
    const auto first = mDeck->GetControllerByPort(0);
    EXPECT_TRUE(first->HasConfig());
    EXPECT_TRUE(first->HasMappingsForPhysicalDeviceType(Vorn::PhysicalDeviceType::Keyboard));
    // Each of the two sticks counts as four directions: 14 + 4 keys make 18, and 8 + 6 + 8 + 1 for
    // the game controller make 23, together 41.
    EXPECT_EQ(first->GetAllMappings().size(), 41u) << "keys: fourteen buttons and WASD; game controller: eight "
                                                      "buttons, six axis directions, two sticks, one rumble";
    for (uint8_t port = 1; port < 4; port++) {
        EXPECT_FALSE(mDeck->GetControllerByPort(port)->HasConfig()) << int(port);
        EXPECT_TRUE(mDeck->GetControllerByPort(port)->GetAllMappings().empty()) << int(port);
    }

    // The settings file as an independent reader sees it.
    const std::string out = RunPython(R"(
import json
cvars = json.load(open("input.json"))["CVars"]["gSettings"]["Controllers"]
print(cvars["Port1"]["HasConfig"])
print(sorted(cvars["Port1"]["Buttons"]["32768ButtonMappingIds"].split(",")))
print(sorted(cvars["Port1"]["LeftStick"]["UpAxisDirectionMappingIds"].split(",")))
print(sorted(cvars["ButtonMappings"]["P0-B32768-KB45"].items()))
print(sorted(cvars["AxisDirectionMappings"]["P0-S0-D2-KB17"].items()))
print(sorted(k for k in cvars if k.startswith("Port")))
print(cvars["Port1"]["RumbleMappingIds"], "SensitivityPercentage" in cvars["Port1"]["LeftStick"])
)");
    // Each id in a list ends with a comma, so splitting leaves an empty text, which sorts first.
    // An id spells out its mapping: P0-B32768-KB45 is port 0, bitmask 32768, scancode 45, and the
    // block stored under it repeats the last two as fields.
    EXPECT_EQ(out, "1\n['', 'P0-B32768-KB45', 'P0-B32768-SDLB0']\n['', 'P0-S0-D2-KB17', 'P0-S0-D2-SDLA1-ADN']\n"
                   "[('Bitmask', 32768), ('ButtonMappingClass', 'KeyboardKeyToButtonMapping'), "
                   "('KeyboardScancode', 45)]\n"
                   "[('AxisDirectionMappingClass', 'KeyboardKeyToAxisDirectionMapping'), ('Direction', 2), "
                   "('KeyboardScancode', 17), ('Stick', 0)]\n"
                   "['Port1']\n"
                   "P0, False\n");

    // A second start reloads from the file.
    DestroyAllContexts();
    // SetUp is called by hand to build a new context and deck in the same working folder, which is
    // why the settings file is still there to load.
    SetUp();
    StartDeck();
    EXPECT_EQ(mDeck->GetControllerByPort(0)->GetAllMappings().size(), 41u);
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X);
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_W);
    const OSContPad pad = ReadPad();
    EXPECT_EQ(pad.button, 0x8000u);
    // A single direction reaches the full 85; a diagonal gives less on each axis, as the test of
    // the records shows.
    EXPECT_EQ(pad.stick_y, 85);
    // The reload writes each stick's settings back.
    EXPECT_EQ(RunPython(R"(
import json
port = json.load(open("input.json"))["CVars"]["gSettings"]["Controllers"]["Port1"]
for stick in ("LeftStick", "RightStick"):
    print(port[stick]["SensitivityPercentage"], port[stick]["DeadzonePercentage"], port[stick]["NotchSnapAngle"])
print(port["RumbleMappingIds"])
)"),
              "100 20 0\n100 20 0\nP0,\n");

    // A configured port whose lists are empty gets no defaults again.
    mDeck->GetControllerByPort(0)->ClearAllMappings();
    DestroyAllContexts();
    SetUp();
    StartDeck();
    EXPECT_TRUE(mDeck->GetControllerByPort(0)->HasConfig());
    EXPECT_TRUE(mDeck->GetControllerByPort(0)->GetAllMappings().empty());
}

// Checks the memory layout that the game sees, not just the field values, by having Python unpack
// the raw bytes.
TEST_F(ControlDeckTest, GameReadsKeysThroughTheSdkIntoTheTwentyByteRecords) {
    StartDeck();
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X);
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, Vorn::QNZ_KB_SCANCODE_ARROWKEY_RIGHT);
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, Vorn::QNZ_KB_SCANCODE_A);
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_W);
    OSContPad pads[4];
    // Fills the records with a pattern first, so any byte that the read does not write shows up in
    // the unpacked values.
    std::memset(pads, 0xAB, sizeof(pads));
    osContGetReadData(pads);
    WriteFileBytes("pads.bin", std::string(reinterpret_cast<const char*>(pads), sizeof(pads)));
    // The format has no padding: 4 + 4 × 1 + 2 × 4 + 4 × 1 is 20 bytes a record, 80 for four. A
    // changed field size or order in the struct breaks the assertion or shifts the printed values.
    const std::string out = RunPython(R"(
import struct
data = open("pads.bin", "rb").read()
assert len(data) == 80
for i in range(4):
    print(struct.unpack_from("<IbbBBffbbBB", data, 20 * i))
)");
    // A and W: full up and left, which the gate holds to its corner.
    EXPECT_EQ(out, "(32769, -69, 69, 0, 0, 0.0, 0.0, 0, 0, 0, 0)\n"
                   "(0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, 0, 0)\n"
                   "(0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, 0, 0)\n"
                   "(0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, 0, 0)\n");

    // This compares addresses: the deck remembers the caller's array and does not keep its own
    // copy.
    EXPECT_EQ(mDeck->GetPads(), pads);
    // One event releases all keys, so it carries no particular scancode.
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_ALL_KEYS_UP, Vorn::QNZ_KB_SCANCODE_UNKNOWN);
    EXPECT_EQ(ReadPad().button, 0u) << "the window lost the focus: every key is up";
}

// Uses a deck of its own with no default mappings, so the two added here are the only ones that
// can react.
TEST_F(ControlDeckTest, EventsReachEveryPortsControllerAndSkipEmptyPorts) {
    auto deck = std::make_shared<OpenDeck>();
    // Two ports use the left mouse button; events reach both.
    for (const uint8_t port : {1, 3}) {
        // The port and bitmask given to the mapping must match the controller and button it is
        // added to.
        deck->GetControllerByPort(port)
            ->GetButton(Vorn::BTN_B)
            ->AddButtonMapping(
                std::make_shared<Vorn::MouseButtonToButtonMapping>(port, Vorn::BTN_B, Vorn::MOUSE_BTN_LEFT));
    }
    deck->Port(2)->Disconnect();
    EXPECT_FALSE(deck->GetControllerByPort(2));
    // The result says whether some mapping used the event. The first port with a match must not
    // end the search, or port 3 would miss the press.
    EXPECT_TRUE(deck->ProcessMouseButtonEvent(true, Vorn::MOUSE_BTN_LEFT));
    EXPECT_FALSE(deck->ProcessMouseButtonEvent(true, Vorn::MOUSE_BTN_RIGHT)) << "no mapping uses it";
    EXPECT_FALSE(deck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X)) << "no keyboard mapping yet";

    // Mouse input reaches the game while the pointer is over the game view.
    HeadlessImGui imgui;
    // Two frames are needed: Dear ImGui finds the hovered window at the start of a frame from the
    // windows of the frame before, so in the first one nothing is hovered yet.
    imgui.Frame(HeadlessImGui::kOverGame);
    imgui.Frame(HeadlessImGui::kOverGame);
    OSContPad pads[4];
    // The array is uninitialised, and the check on the empty port's record relies on it starting
    // at zero.
    std::memset(pads, 0, sizeof(pads));
    deck->WriteToPad(pads);
    EXPECT_EQ(pads[0].button, 0u);
    EXPECT_EQ(pads[1].button, Vorn::BTN_B);
    EXPECT_EQ(pads[2].button, 0u) << "an empty port is skipped";
    EXPECT_EQ(pads[3].button, Vorn::BTN_B);

    EXPECT_TRUE(deck->ProcessMouseButtonEvent(false, Vorn::MOUSE_BTN_LEFT));
    std::memset(pads, 0, sizeof(pads));
    deck->WriteToPad(pads);
    // Joining both values with OR covers the two ports in one check: a button still held on either
    // would make it non-zero.
    EXPECT_EQ(pads[1].button | pads[3].button, 0u);
}

// Follows one key press through a lag of one frame with a block in between, to show that blocked
// frames are neither recorded nor counted.
TEST_F(ControlDeckTest, BlockersZeroThePadsAndPauseTheHistory) {
    StartDeck();
    HeadlessImGui imgui;
    Variables()->SetInteger("gSettings.SimulatedInputLag", 1);
    // One call is one frame of the game: the pad read inside adds one record to the history, so
    // the number of calls matters for the lag.
    const auto frame = [&] {
        imgui.Frame(HeadlessImGui::kOverGame);
        return ReadPad().button;
    };

    EXPECT_EQ(frame(), 0u);
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X);
    EXPECT_EQ(frame(), 0u) << "one frame late";
    OSContPad* const lastPads = mDeck->GetPads();

    // The same id twice counts as one block, since ids are held as a set and not as a counter.
    mDeck->BlockGameInput(7);
    mDeck->BlockGameInput(7);
    // One wheel step is queued. The first blocked read takes it and reports up; the second and
    // third find nothing and must fall back to none instead of keeping the old direction.
    mWindow->mWheel.push_back({0.0f, 1.0f});
    for (int i = 0; i < 3; i++) {
        const OSContPad pad = ReadPad();
        EXPECT_EQ(pad.button, 0u) << "blocked frame " << i;
        EXPECT_EQ(pad.stick_x, 0) << "the record is cleared, not left as it was";
        EXPECT_EQ(Vorn::WheelHandler::GetInstance()->GetDirections().UpDown,
                  i == 0 ? Vorn::QNZ_WHEEL_UP : Vorn::QNZ_WHEEL_NONE)
            << "the wheel state moves on while blocked, frame " << i;
    }
    EXPECT_EQ(mDeck->GetPads(), lastPads) << "blocked frames keep no pads";
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_UP, QNZ_KB_SCANCODE_X);

    // One unblock undoes both blocks; the history resumes where it stopped,
    // so the press of the last unblocked frame arrives now.
    mDeck->UnblockGameInput(7);
    // Lifting a block that was never set has no effect.
    mDeck->UnblockGameInput(99);
    // With a lag of one, this frame shows the record before it, which is the press made ahead of
    // the block. The next frame shows this one's record, taken after the key went up, so it is 0.
    EXPECT_EQ(frame(), Vorn::BTN_A);
    EXPECT_EQ(frame(), 0u);

    // An id set through the export lands in the same deck, so the deck's own query sees it and the
    // matching export lifts it.
    ControllerBlockGameInput(14122);
    EXPECT_EQ(frame(), 0u) << "an engine's blocker through the export";
    EXPECT_TRUE(mDeck->GamepadGameInputBlocked());
    ControllerUnblockGameInput(14122);
    EXPECT_FALSE(mDeck->GamepadGameInputBlocked());
}

// Presses a key for exactly one frame and notes in which frames the game sees it, for several lag
// values.
TEST_F(ControlDeckTest, SimulatedLagDelaysWhatTheGameSees) {
    StartDeck();
    HeadlessImGui imgui;
    // The frame numbers count from 0 within a row. The key is down in frame pressedOn only, and
    // seenOn is the one frame whose pad must show it.
    struct Row {
        int lag;
        int pressedOn;
        int seenOn;
    };
    // A lag beyond the history, or below 0, gives the oldest record held:
    // six frames once the history is full.
    const Row rows[] = {{0, 3, 3}, {2, 10, 12}, {10, 8, 14}, {-1, 8, 14}, {6, 8, 14}};
    for (const Row& row : rows) {
        SCOPED_TRACE("lag " + std::to_string(row.lag));
        Variables()->SetInteger("gSettings.SimulatedInputLag", row.lag);
        std::vector<int> seen;
        // The deck and its history carry over between rows. With 22 frames the press lies well
        // before the end, so every row leaves only released records for the next and starts its
        // successor with a full history.
        for (int frame = 0; frame < 22; frame++) {
            if (frame == row.pressedOn) {
                mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_X);
            }
            imgui.Frame(HeadlessImGui::kOverGame);
            if (ReadPad().button == Vorn::BTN_A) {
                seen.push_back(frame);
            }
            // Sent in each frame, right after the read, so the key is never down for two reads.
            // For a key that is already up it changes nothing.
            mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_UP, QNZ_KB_SCANCODE_X);
        }
        // Comparing the whole list also fails when the press shows twice or not at all.
        EXPECT_EQ(seen, std::vector<int>{row.seenOn});
    }
}

// Sets up one Dear ImGui situation per row and asks the deck, in the middle of a frame, whether
// keyboard and mouse are blocked. The two follow different rules: the pointer's place decides for
// the mouse, an active item for the keyboard, and a blocker stops both.
TEST_F(ControlDeckTest, KeyboardAndMouseReachTheGameOnlyThroughTheGameView) {
    enum class Inside { Nothing, ItemInSettings, ItemInGame, Modal };
    struct Row {
        const char* what;
        ImVec2 mouse;
        Inside inside;
        bool blocker;
        bool keyboardBlocked;
        // Left empty where the row makes no claim about the mouse; the check is skipped then.
        std::optional<bool> mouseBlocked;
    };
    const Row rows[] = {
        {"pointer over the game", HeadlessImGui::kOverGame, Inside::Nothing, false, false, false},
        {"pointer over another window", HeadlessImGui::kOverSettings, Inside::Nothing, false, false, true},
        {"pointer outside every window", HeadlessImGui::kOutside, Inside::Nothing, false, false, true},
        {"a blocker", HeadlessImGui::kOverGame, Inside::Nothing, true, true, true},
        {"a text field of another window active", HeadlessImGui::kOverGame, Inside::ItemInSettings, false, true, false},
        {"an item of the game view active", HeadlessImGui::kOverGame, Inside::ItemInGame, false, false, false},
        {"a modal popup open", HeadlessImGui::kOverGame, Inside::Modal, false, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new one for each row, so that no active item or open popup is left over from the row
        // before.
        HeadlessImGui imgui;
        if (row.blocker) {
            mDeck->BlockGameInput(1);
        }
        bool keyboard = false;
        bool mouse = false;
        // The answers depend on the state of the current frame, so this has to run inside the
        // frame callback and not after it.
        const auto ask = [&] {
            keyboard = mDeck->KeyboardGameInputBlocked();
            mouse = mDeck->MouseGameInputBlocked();
        };
        // This first frame only gives Dear ImGui its windows, so that the next one can work out
        // which of them the pointer is over.
        imgui.Frame(row.mouse);
        imgui.Frame(row.mouse, [&] {
            switch (row.inside) {
            case Inside::Nothing:
                break;
            case Inside::ItemInSettings:
            case Inside::ItemInGame:
                // Begin with the name of an existing window adds to that window, so the active
                // item belongs to the game view or to the settings window as the row asks.
                ImGui::Begin(row.inside == Inside::ItemInGame ? "Main Game" : "Settings");
                // Makes an id active without a real widget or a click; the deck has only the
                // active item and its window to go by.
                ImGui::SetActiveID(ImGui::GetID("field"), ImGui::GetCurrentWindow());
                ImGui::End();
                break;
            case Inside::Modal:
                ImGui::OpenPopup("Confirm");
                // The question is asked while the popup is being drawn. Should it fail to open,
                // ask never runs, keyboard stays false and the row fails, because it expects true.
                if (ImGui::BeginPopupModal("Confirm")) {
                    ask();
                    ImGui::EndPopup();
                }
                return;
            }
            ask();
        });
        EXPECT_EQ(keyboard, row.keyboardBlocked);
        if (row.mouseBlocked) {
            EXPECT_EQ(mouse, *row.mouseBlocked);
        }
        // Runs for each row, blocked or not, so that a blocker cannot leak into the next one.
        mDeck->UnblockGameInput(1);
    }

    // Without Dear ImGui nothing is hovered: the mouse never reaches the game.
    EXPECT_FALSE(mDeck->KeyboardGameInputBlocked());
    // This must stay after the loop, when the last row's Dear ImGui context is gone.
    EXPECT_TRUE(mDeck->MouseGameInputBlocked());
}

// The gamepad is blocked only while the menu is shown and control navigation is on; the rows go
// through all four combinations.
TEST_F(ControlDeckTest, GamepadIsBlockedWhileItDrivesTheMenu) {
    // Replaces the fixture's context with one whose window carries a GUI that the test can switch.
    // The same deck is used again, and the window is set up before it.
    DestroyAllContexts();
    mContext = MakeSettingsContext("input", "input.json");
    auto gui = std::make_shared<MenuGui>();
    ASSERT_TRUE(mContext->InitWindow(std::make_shared<WheelWindow>(gui)));
    ASSERT_TRUE(mContext->InitControlDeck(mDeck));
    struct Row {
        bool menu;
        int controlNav;
        bool blocked;
    };
    const Row rows[] = {{false, 0, false}, {false, 1, false}, {true, 0, false}, {true, 1, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.menu) + " " + std::to_string(row.controlNav));
        gui->ShowMenu(row.menu);
        Variables()->SetInteger("gSettings.ControlNav", row.controlNav);
        EXPECT_EQ(mDeck->GamepadGameInputBlocked(), row.blocked);
        EXPECT_FALSE(mDeck->KeyboardGameInputBlocked()) << "the menu alone leaves the keyboard to the game";
    }
}

// Starts the deck on a file with dangling ids and on one without them, and expects the same
// mappings and, after both have been saved, the same file.
TEST_F(ControlDeckTest, IdsWithoutBlocksLeaveTheirListsAndTheRestOfTheFileStays) {
    // A thousand button ids without blocks (a file that took seconds to start,
    // and as long at every later start), one id without a block in each other
    // kind of list, and one refused block, whose id stays. "clean.json" is the
    // same file with the ids without blocks taken out by hand.
    DestroyAllContexts();
    const auto source = std::filesystem::path(QNZ_TEST_SOURCE_DIR) / "vorn/controller/data/mapping-ids-1000.json";
    // The order inside the script matters: clean.json is written before the dangling ids of the
    // other lists are added, but after the refused block, which both files need. The thousand
    // button ids are still in it and are cut by the next script.
    ASSERT_EQ(RunPython("source = '" + source.string() + R"('
import json
settings = json.load(open(source))
controllers = settings["CVars"]["gSettings"]["Controllers"]
port = controllers["Port1"]
buttons = port["Buttons"]
assert buttons["1ButtonMappingIds"].count("-X") == 1000
buttons["16ButtonMappingIds"] += "P0-B16-REFUSED,"
controllers["ButtonMappings"]["P0-B16-REFUSED"] = {"ButtonMappingClass": "KeyboardKeyToButtonMapping", "Bitmask": 0}
json.dump(settings, open("clean.json", "w"), indent=4)
buttons["1ButtonMappingIds"] = "P0-B1-KB333," + buttons["1ButtonMappingIds"]
port["LeftStick"]["UpAxisDirectionMappingIds"] += "P0-S0-D2-GONE,"
port["RumbleMappingIds"] += "P0-GONE,"
port["LEDMappingIds"] = "P0-GONE,"
port["Gyro"] = {"GyroMappingId": "P0-GONE"}
json.dump(settings, open("input.json", "w"), indent=4)
)"),
              "");
    // Not in the clean file either: the first one has a block.
    ASSERT_EQ(RunPython(R"(
import json
settings = json.load(open("clean.json"))
buttons = settings["CVars"]["gSettings"]["Controllers"]["Port1"]["Buttons"]
buttons["1ButtonMappingIds"] = "P0-B1-KB333,"
json.dump(settings, open("clean.json", "w"), indent=4)
)"),
              "");

    SetUp();
    StartDeck();
    const auto controller = mDeck->GetControllerByPort(0);
    // Remembered for the second start: ids without blocks must not add or cost a single mapping.
    const size_t loaded = controller->GetAllMappings().size();
    // Destroying comes before the rename, since a context can still write its settings when it
    // goes away. The rename then frees the file name that the fixture opens.
    DestroyAllContexts();
    std::filesystem::rename("input.json", "started.json");

    std::filesystem::copy_file("clean.json", "input.json");
    SetUp();
    StartDeck();
    // The clean file goes through a start and a shutdown as well, so both files hold whatever the
    // deck itself writes back.
    EXPECT_EQ(mDeck->GetControllerByPort(0)->GetAllMappings().size(), loaded);
    DestroyAllContexts();

    // Comparing the parsed files ignores the order of keys but covers all other settings. A list
    // left without ids loses its key, hence no LEDMappingIds and no Gyro, while the refused id
    // stays at the end of its list.
    EXPECT_EQ(RunPython(R"(
import json
started = json.load(open("started.json"))
clean = json.load(open("input.json"))
port = started["CVars"]["gSettings"]["Controllers"]["Port1"]
print(port["Buttons"]["1ButtonMappingIds"], port["Buttons"]["16ButtonMappingIds"])
print(port["LeftStick"]["UpAxisDirectionMappingIds"], port["RumbleMappingIds"])
print("LEDMappingIds" in port, "Gyro" in port, started == clean)
)"),
              "P0-B1-KB333, P0-B16-SDLA5-ADP,P0-B16-KB19,P0-B16-REFUSED,\n"
              "P0-S0-D2-SDLA1-ADN,P0-S0-D2-KB17, P0,\n"
              "False False True\n");
}

// SDL compares each mapping it adds with every one before it, so a database
// costs the square of its mappings, whatever its bytes: it is read up to
// 10,000 mappings, and one past 5,000 is announced. The file stays as it is.
// SDL keeps the mappings of a process for its whole life, so each case runs
// in a process of its own (the suite is isolated in tests/vorn): one after
// another, each case would pay for all those before it.
namespace {

// Which line about the size of the database the log must hold: none, the notice above 5,000
// mappings, or the warning that the rest was left out. The last two exclude each other.
enum class DatabaseSaid { kNothing, kAnnounced, kCut };

struct DatabaseCase {
    // Becomes part of the test's name, so only letters and digits will do.
    const char* name;
    size_t mappings;
    // The size the whole text is filled up to, mappings included; 0 adds no comments.
    size_t commentBytes; // comment lines after the mappings
    size_t lineBytes;    // padding of each mapping's name
    DatabaseSaid said;
    size_t added;
};

// The rows sit on both sides of each limit: 5000 and 5001, 10000 and 10001. The long names make
// lines of 956 bytes, 9,560,000 in all and just under the 10,240,000 bytes. The single line of 20
// MiB is past that before it ends, so not even one mapping is added.
const DatabaseCase kDatabaseCases[] = {
    {"ThreeMappingsIn8MiBOfComments", 3, size_t{8} << 20, 0, DatabaseSaid::kNothing, 3},
    {"Mappings5000", 5000, 0, 0, DatabaseSaid::kNothing, 5000},
    {"Mappings5001", 5001, 0, 0, DatabaseSaid::kAnnounced, 5001},
    {"Mappings10000Of900Bytes", 10000, 0, 900, DatabaseSaid::kAnnounced, 10000},
    {"Mappings10001", 10001, 0, 0, DatabaseSaid::kCut, 10000},
    {"ShortMappings25000", 25000, 0, 0, DatabaseSaid::kCut, 10000},
    {"OneLineOf20MiB", 1, 0, size_t{20} << 20, DatabaseSaid::kCut, 0},
};

class ControllerDatabaseLimit : public ControlDeckTest, public testing::WithParamInterface<DatabaseCase> {};

} // namespace

// Writes a database of the given shape, starts on it and checks all three log lines, the untouched
// file and that the deck still has its defaults.
TEST_P(ControllerDatabaseLimit, IsReadUpToItsMappingLimit) {
    const DatabaseCase& c = GetParam();
    const std::string database = "\"./gamecontrollerdb.txt\"";
    // The fixture has already started once on its own database, so that context has to go before
    // SetUp can read the new file.
    DestroyAllContexts();
    std::string text = "# generated\n";
    char guid[64];
    for (size_t m = 0; m < c.mappings; m++) {
        // The counter is split into a low and a high byte so that each mapping gets its own GUID:
        // 5000 is 0x1388 and is written as 88 then 13. Two bytes are enough for 65,536 mappings,
        // far above the 25,000 used here.
        std::snprintf(guid, sizeof guid, "03000000%02x000000%02zx%02zx000000000000", 0x11, m & 0xFF, m >> 8);
        text += std::string(guid) + ",P" + std::string(c.lineBytes, 'x') + ",a:b0,platform:Linux,\n";
    }
    // Each comment line is 200 bytes, counting the sign and the line end.
    while (text.size() < c.commentBytes) {
        text += "#" + std::string(198, '-') + "\n";
    }
    WriteFileBytes("gamecontrollerdb.txt", text);

    // Has to exist before SetUp, which reads the database, and needs the info level because the
    // notice and the count are info lines.
    LogCapture log(spdlog::level::info);
    SetUp();
    const std::string cut = "[warning] " + database + " holds more than 10000 game controller mappings (or " +
                            "10240000 bytes of them); only the first " + std::to_string(c.added) + " are added";
    const std::string announced = "[info] Reading " + std::to_string(c.mappings) + " game controller mappings from " +
                                  database + ", more than the 5000";
    // Comparing with a bool checks both ways: the warning must be there when the text is cut and
    // absent otherwise.
    EXPECT_EQ(log.Contains(cut), c.said == DatabaseSaid::kCut) << log.Text();
    EXPECT_EQ(log.Contains(announced), c.said == DatabaseSaid::kAnnounced) << log.Text();
    // This line is expected in each case, even with a count of 0.
    EXPECT_TRUE(
        log.Contains("Added SDL game controller mappings from " + database + " (" + std::to_string(c.added) + ")"))
        << log.Text();
    EXPECT_EQ(ReadFileBytes("gamecontrollerdb.txt"), text);
    StartDeck();
    EXPECT_FALSE(mDeck->GetControllerByPort(0)->GetAllMappings().empty()) << "the deck starts all the same";
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerDatabaseLimit, testing::ValuesIn(kDatabaseCases),
                         [](const testing::TestParamInfo<DatabaseCase>& info) { return info.param.name; });

// A database far past its limit is read only up to it, whatever its size:
// sparse files of 1.5 GiB, one a single line, one with mappings at its head,
// start the deck with one line naming the file.
TEST_F(ControlDeckTest, AHugeControllerDatabaseIsReadOnlyUpToItsLimit) {
    struct Case {
        const char* name;
        std::string head;
        size_t added;
    };
    // Growing the file fills it with zeros and adds no line end. The first head has none either,
    // so the whole file is one unfinished line and nothing is added. The second has two complete
    // lines, which are kept, and the zeros after them are dropped.
    const Case cases[] = {
        {"one line", "03000000ee00000000ee000000000000,Huge,a:b0,platform:Linux,", 0},
        {"two mappings, then zeros",
         "03000000ef00000001ef000000000000,Huge1,a:b0,platform:Linux,\n"
         "03000000ef00000002ef000000000000,Huge2,a:b0,platform:Linux,\n",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyAllContexts();
        WriteFileBytes("gamecontrollerdb.txt", c.head);
        // 3 << 29 is 1,610,612,736 bytes. Only the length is set, so the test does not have to
        // write them.
        fs::resize_file("gamecontrollerdb.txt", uint64_t{3} << 29);
        LogCapture log(spdlog::level::info);
        SetUp();
        EXPECT_TRUE(log.Contains("[warning] \"./gamecontrollerdb.txt\" holds more than 10000 game controller mappings "
                                 "(or 10240000 bytes of them); only the first " +
                                 std::to_string(c.added) + " are added"))
            << log.Text();
        EXPECT_TRUE(log.Contains("Added SDL game controller mappings from \"./gamecontrollerdb.txt\" (" +
                                 std::to_string(c.added) + ")"))
            << log.Text();
        EXPECT_EQ(fs::file_size("gamecontrollerdb.txt"), uint64_t{3} << 29) << "the file stays as it is";
    }
    // Takes the huge file away at once instead of leaving it in the working folder.
    fs::remove("gamecontrollerdb.txt");
}
