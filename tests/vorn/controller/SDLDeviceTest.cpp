/*
 * Plugs and unplugs virtual SDL pads, has the device manager rescan, and compares what it reports
 * with what SDL itself holds open. A rescan comes through Watch() or directly from
 * RefreshConnectedSDLGamepads(), and has to run between a plug or unplug and the checks that
 * depend on it. A list of ignored instance ids per port then decides which of the connected pads a
 * port may read. The last two tests cover the saved axis thresholds and the way of a pad's input
 * through the deck into the game's pad record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <SDL2/SDL.h>

#include "SDLPadFixture.h"
#include "support/Command.h"
#include "support/LogCapture.h"
#include "vorn/controller/physicaldevice/GlobalSDLDeviceSettings.h"

using Vorn::ConnectedPhysicalDeviceManager;

namespace {

// Drops the handles and keeps the ids in an ordered set, so a check doesn't depend on pointer
// values or on the order of the unordered map.
std::set<int32_t> Ids(const std::unordered_map<int32_t, SDL_GameController*>& pads) {
    std::set<int32_t> ids;
    for (const auto& [id, pad] : pads) {
        ids.insert(id);
    }
    return ids;
}

} // namespace

class SDLDeviceTest : public SDLPadFixture {};

TEST_F(SDLDeviceTest, EveryRescanLetsPortOneAloneReadEachController) {
    VirtualPad a("VPadA");
    VirtualPad b("VPadB");
    EXPECT_TRUE(Devices()->GetConnectedSDLGamepadNames().empty()) << "filled only by the watcher";
    Watch();

    const auto names = Devices()->GetConnectedSDLGamepadNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at(a.InstanceId()), "VPadA");
    EXPECT_EQ(names.at(b.InstanceId()), "VPadB");
    const std::set<int32_t> both{a.InstanceId(), b.InstanceId()};
    EXPECT_EQ(Ids(Devices()->GetConnectedSDLGamepadsForPort(0)), both);
    for (uint8_t port = 1; port < 4; port++) {
        EXPECT_TRUE(Devices()->GetConnectedSDLGamepadsForPort(port).empty()) << int(port);
        EXPECT_TRUE(Devices()->PortIsIgnoringInstanceId(port, a.InstanceId())) << int(port);
    }

    // The player lets port 2 read pad A; any hot-plug takes that back.
    Devices()->UnignoreInstanceIdForPort(1, a.InstanceId());
    // There is no Watch() before this check: lifting the ignore shows at the next query, without a
    // rescan.
    EXPECT_EQ(Ids(Devices()->GetConnectedSDLGamepadsForPort(1)), std::set<int32_t>{a.InstanceId()});
    VirtualPad c("VPadC");
    Watch();
    EXPECT_TRUE(Devices()->GetConnectedSDLGamepadsForPort(1).empty());
    EXPECT_EQ(Devices()->GetConnectedSDLGamepadsForPort(0).size(), 3u);

    // An unplugged pad drops out at the next frame; its id stays ignored.
    b.Detach();
    Watch();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Ids(Devices()->GetConnectedSDLGamepadsForPort(0)), (std::set<int32_t>{a.InstanceId(), c.InstanceId()}));
    EXPECT_EQ(Devices()->GetConnectedSDLGamepadNames().count(b.InstanceId()), 0u);
    // Ignored ids are not a list of present pads: port index 2 still holds b's id after b has left
    // the names and the gamepads.
    EXPECT_TRUE(Devices()->GetIgnoredInstanceIdsForPort(2).contains(b.InstanceId()));
    EXPECT_TRUE(Devices()->GetIgnoredInstanceIdsForPort(0).empty());
}

TEST_F(SDLDeviceTest, AJoystickThatIsNoGameControllerIsLoggedAndNotOpened) {
    VirtualPad stick("VStick", /*gamepad=*/false);
    // The 0 is a device index, not an instance id. If SDL had a mapping for this stick, the rescan
    // would have nothing to reject.
    ASSERT_FALSE(SDL_IsGameController(0));
    // A GUID is 16 bytes, so its text is 32 hex digits plus the terminator.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(0), guid, sizeof(guid));

    const LogCapture log;
    Devices()->RefreshConnectedSDLGamepads();
    EXPECT_TRUE(Devices()->GetConnectedSDLGamepadNames().empty());
    EXPECT_TRUE(log.Contains(std::string("[warning] SDL Joystick (GUID: ") + guid +
                             ") not recognized as gamepad.This is likely due to a missing mapping string in "
                             "gamecontrollerdb.txt."))
        << log.Text();
    EXPECT_TRUE(log.Contains("ConnectedPhysicalDeviceManager.cpp")) << "logged with its source location";
}

TEST_F(SDLDeviceTest, RescansNeitherLeakHandlesNorCloseOnesStillInUse) {
    auto a = std::make_unique<VirtualPad>("VPadA");
    VirtualPad b("VPadB");
    // SDL counts the opens of a controller and closes it at the last matching close. A rescan that
    // opened a pad again without giving the old open back would leave a count that shows up below
    // as a handle still found for idA.
    for (int i = 0; i < 5; i++) {
        Devices()->RefreshConnectedSDLGamepads();
    }
    SDL_GameController* handleB = Devices()->GetConnectedSDLGamepadsForPort(0).at(b.InstanceId());
    // Read now, because the pad object is destroyed before the id is looked up.
    const int32_t idA = a->InstanceId();

    a.reset();
    Devices()->RefreshConnectedSDLGamepads();
    // SDL still lists a controller for as long as anyone holds it open.
    EXPECT_EQ(SDL_GameControllerFromInstanceID(idA), nullptr) << "the gone pad is closed for good";
    EXPECT_EQ(SDL_GameControllerFromInstanceID(b.InstanceId()), handleB) << "the present pad stays open";
    b.Button(SDL_CONTROLLER_BUTTON_Y, true);
    SDL_PumpEvents();
    EXPECT_EQ(SDL_GameControllerGetButton(handleB, SDL_CONTROLLER_BUTTON_Y), 1);

    // A manager closes what it opened when it goes, and only that.
    {
        // This manager opens the pad that the deck's manager already holds, so its destructor must
        // give back its own open and leave handleB valid.
        ConnectedPhysicalDeviceManager other;
        other.RefreshConnectedSDLGamepads();
    }
    EXPECT_EQ(SDL_GameControllerFromInstanceID(b.InstanceId()), handleB);
    DestroyAllContexts();
    mDeck.reset();
    // Pad b is still plugged in here, so a null result means its handle was closed, not that the
    // device went away.
    EXPECT_EQ(SDL_GameControllerFromInstanceID(b.InstanceId()), nullptr);
}

TEST_F(SDLDeviceTest, HotPlugIsStillSeenAfterAFloodOfAxisEvents) {
    VirtualPad a("VPadA");
    Watch();
    ASSERT_EQ(Devices()->GetConnectedSDLGamepadNames().size(), 1u);

    // Each change posts a joystick and a controller event: 80000 in all,
    // more than SDL's queue holds, with no window back end taking events.
    for (int frame = 0; frame < 40000; frame++) {
        // The value flips between 20000 and -20000 because SDL posts no event for an axis that
        // stays where it was.
        a.Axis(SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(frame % 2 == 0 ? 20000 : -20000));
        SDL_PumpEvents();
        Watch();
    }
    // Keys, the mouse and the window's events are the window back end's.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    ASSERT_EQ(SDL_PushEvent(&key), 1);

    a.Detach();
    Watch();
    EXPECT_TRUE(Devices()->GetConnectedSDLGamepadNames().empty()) << "the removal was not lost";
    // With a null buffer SDL_PeepEvents just counts the matches and leaves them queued: the key
    // press must outlast the Watch() that handled the removal.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
}

TEST_F(SDLDeviceTest, ThresholdsComeFromTheSettingsAndAreSavedAsABlock) {
    // Set before the object below is built, since the thresholds are read at construction. The
    // trigger value is left unset and falls back to 25.
    Variables()->SetInteger("gSettings.Controllers.GlobalSDLDeviceSettings.StickAxisThresholdPercentage", 40);
    Vorn::GlobalSDLDeviceSettings settings;
    EXPECT_EQ(settings.GetStickAxisThresholdPercentage(), 40);
    EXPECT_EQ(settings.GetTriggerAxisThresholdPercentage(), 25);
    EXPECT_EQ(mDeck->GetGlobalSDLDeviceSettings()->GetStickAxisThresholdPercentage(), 25) << "read once, when made";

    settings.SetTriggerAxisThresholdPercentage(60);
    settings.SaveToConfig();
    EXPECT_EQ(RunPython(R"(
import json
print(json.load(open("input.json"))["CVars"]["gSettings"]["Controllers"]["GlobalSDLDeviceSettings"])
)"),
              "{'StickAxisThresholdPercentage': 40, 'TriggerAxisThresholdPercentage': 60}\n");
    settings.EraseFromConfig();
    // Erasing may leave parent blocks missing or null, so the lookup treats both as empty on its
    // way down.
    EXPECT_EQ(RunPython(R"(
import json
cvars = (json.load(open("input.json")) or {}).get("CVars") or {}
print(((cvars.get("gSettings") or {}).get("Controllers") or {}).get("GlobalSDLDeviceSettings", {}))
)"),
              "{}\n");
}

TEST_F(SDLDeviceTest, APadDrivesTheGameThroughTheFirstStartDefaults) {
    StartDeck();
    VirtualPad pad("VPad");
    Watch();
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    // 20000 of 32767 is about 61 percent, and the -22937 below about 70 percent to the left, both
    // beyond the default threshold of 25.
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, -22937);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    const OSContPad record = ReadPad(0);
    EXPECT_EQ(record.button, static_cast<uint32_t>(Vorn::BTN_A | Vorn::BTN_R | Vorn::BTN_CLEFT));
    EXPECT_GT(record.stick_x, 0);
    EXPECT_EQ(ReadPad(1).button, 0u) << "port 2 ignores the pad";

    mDeck->BlockGameInput(3);
    // The pad's inputs are still held, so the zero comes from the block alone.
    EXPECT_EQ(ReadPad(0).button, 0u);
}
