/*
 * Holds the controller ports, passes input events to them and fills the game's pad records from
 * them. The Vorn class restores or creates mappings in Init, hands keyboard and mouse events to
 * the controller of each port, and answers whether game input is blocked. The QNZ class creates
 * the four ports in its constructor, which has to come before Init because Init works only on
 * ports that exist. After that, each WriteToPad call refreshes the devices and lets the
 * controllers add their state to the pads, unless a blocker is set.
 */
#include "vorn/controller/controldeck/ControlDeck.h"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include "vorn/config/Config.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlPort.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerDefaultMappings.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"
#include "vorn/controller/physicaldevice/ConnectedPhysicalDeviceManager.h"
#include "vorn/controller/physicaldevice/GlobalSDLDeviceSettings.h"

namespace Vorn {

namespace {

// The deck of a Nintendo 64 game has four ports.
constexpr uint8_t kPortCount = 4;

} // namespace

// A null set of default mappings is replaced by a plain one, so the getter has an object to
// return. No ports are made here; the derived deck adds them.
ControlDeck::ControlDeck(std::vector<uint32_t> /*additionalBitmasks*/,
                         std::shared_ptr<ControllerDefaultMappings> controllerDefaultMappings,
                         std::unordered_map<uint32_t, std::string> /*buttonNames*/)
    : mConnectedPhysicalDeviceManager(std::make_shared<ConnectedPhysicalDeviceManager>()),
      mGlobalSDLDeviceSettings(std::make_shared<GlobalSDLDeviceSettings>()),
      mControllerDefaultMappings(controllerDefaultMappings ? std::move(controllerDefaultMappings)
                                                           : std::make_shared<ControllerDefaultMappings>()) {}

ControlDeck::~ControlDeck() {
    SPDLOG_TRACE("destruct control deck");
}

// Restores the mappings of each configured port, then gives the first port defaults if it had no
// configuration. The pointer is written through at once and kept, so it must not be null.
void ControlDeck::Init(uint8_t* controllerBits) {
    mControllerBits = controllerBits;
    *controllerBits |= 1;
    // Each mapping and each part saves the settings as it is written; a first
    // start writes over a hundred of them, so the file is written once at the end.
    const Config::DeferredSave deferred(ActiveConfig());

    // Looked at before any defaults are added, since adding them marks the port as configured.
    bool firstPortHasConfig = false;
    {
        // The inner block ends the reload before default mappings are written below.
        const MappingReload reload;
        for (size_t i = 0; i < mPorts.size(); i++) {
            const auto controller = mPorts[i]->GetConnectedController();
            if (controller && controller->HasConfig()) {
                controller->ReloadAllMappingsFromConfig();
                // Only index 0 counts: if just the second port is configured, its mappings are
                // reloaded and the first port still gets defaults.
                firstPortHasConfig = firstPortHasConfig || i == 0;
            }
        }
    }
    // The other ports get their mappings from the input editor.
    if (firstPortHasConfig || mPorts.empty()) {
        return;
    }
    // The three calls add up: the port answers to keyboard, mouse and gamepad together.
    if (const auto controller = mPorts[0]->GetConnectedController()) {
        controller->AddDefaultMappings(PhysicalDeviceType::Keyboard);
        controller->AddDefaultMappings(PhysicalDeviceType::Mouse);
        controller->AddDefaultMappings(PhysicalDeviceType::SDLGamepad);
    }
}

// Null for a port out of range, and also for one that is empty or holds a device other than a
// controller.
std::shared_ptr<Controller> ControlDeck::GetControllerByPort(uint8_t port) {
    // The port can come from game memory (a rumble pak handle).
    if (port >= kPortCount || port >= mPorts.size()) {
        return nullptr;
    }
    return mPorts[port]->GetConnectedController();
}

bool ControlDeck::ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode) {
    bool result = false;
    for (const auto& port : mPorts) {
        if (const auto controller = port->GetConnectedController()) {
            // The call stands left of the || so that each controller sees the event; the other way
            // round, the first one to use it would hide it from the rest. A key release missed
            // like that could leave a button held.
            result = controller->ProcessKeyboardEvent(eventType, scancode) || result;
        }
    }
    return result;
}

// Works as ProcessKeyboardEvent does. Neither asks whether game input is blocked, so presses and
// releases still reach the mappings during a block.
bool ControlDeck::ProcessMouseButtonEvent(bool isPressed, MouseBtn button) {
    bool result = false;
    for (const auto& port : mPorts) {
        if (const auto controller = port->GetConnectedController()) {
            result = controller->ProcessMouseButtonEvent(isPressed, button) || result;
        }
    }
    return result;
}

void ControlDeck::BlockGameInput(int32_t blockId) {
    // Blockers are kept by id, not counted: blocking twice with the same id is undone by one
    // unblock, while two different ids need one each.
    mGameInputBlockers[blockId] = true;
}

void ControlDeck::UnblockGameInput(int32_t blockId) {
    // An id that is not blocking is ignored.
    mGameInputBlockers.erase(blockId);
}

bool ControlDeck::AllGameInputBlocked() {
    return !mGameInputBlockers.empty();
}

bool ControlDeck::GamepadGameInputBlocked() {
    // An open menu takes the gamepad from the game only while the menu is set to be navigated with
    // it.
    return AllGameInputBlocked() || (GuiMenuShown() && ActiveIntegerVariable("gSettings.ControlNav", 0) != 0);
}

bool ControlDeck::KeyboardGameInputBlocked() {
    return AllGameInputBlocked() || !GameHasKeyboard();
}

bool ControlDeck::MouseGameInputBlocked() {
    return AllGameInputBlocked() || !GameHasMouse();
}

const std::unordered_map<uint32_t, std::string>& ControlDeck::GetAllButtonNames() const {
    return mButtonNames;
}

// A bitmask without a name gives its decimal digits, so 16 becomes "16". The text ends up in the
// console variable names that hold a button's mapping ids, so changing a name detaches the ids
// saved under the old one.
std::string ControlDeck::GetButtonNameForBitmask(uint32_t bitmask) {
    const auto it = mButtonNames.find(bitmask);
    return it != mButtonNames.end() ? it->second : std::to_string(bitmask);
}

std::shared_ptr<ConnectedPhysicalDeviceManager> ControlDeck::GetConnectedPhysicalDeviceManager() {
    return mConnectedPhysicalDeviceManager;
}

std::shared_ptr<GlobalSDLDeviceSettings> ControlDeck::GetGlobalSDLDeviceSettings() {
    return mGlobalSDLDeviceSettings;
}

std::shared_ptr<ControllerDefaultMappings> ControlDeck::GetControllerDefaultMappings() {
    return mControllerDefaultMappings;
}

} // namespace Vorn

namespace QNZ {

namespace {

std::unordered_map<uint32_t, std::string> N64ButtonNames() {
    return {
        {Vorn::BTN_A, "A"},         {Vorn::BTN_B, "B"},           {Vorn::BTN_Z, "Z"},     {Vorn::BTN_START, "Start"},
        {Vorn::BTN_L, "L"},         {Vorn::BTN_R, "R"},           {Vorn::BTN_DUP, "DUp"}, {Vorn::BTN_DDOWN, "DDown"},
        {Vorn::BTN_DLEFT, "DLeft"}, {Vorn::BTN_DRIGHT, "DRight"}, {Vorn::BTN_CUP, "CUp"}, {Vorn::BTN_CDOWN, "CDown"},
        {Vorn::BTN_CLEFT, "CLeft"}, {Vorn::BTN_CRIGHT, "CRight"},
    };
}

} // namespace

ControlDeck::ControlDeck() : ControlDeck(std::vector<uint32_t>{}) {}

ControlDeck::ControlDeck(std::vector<uint32_t> additionalBitmasks)
    : ControlDeck(std::move(additionalBitmasks), std::make_shared<QNZ::ControllerDefaultMappings>(), N64ButtonNames()) {
}

// Creates the ports, with one controller button for each named bitmask and each additional one.
// Both arguments go to the base as copies because the body still reads them.
ControlDeck::ControlDeck(std::vector<uint32_t> additionalBitmasks,
                         std::shared_ptr<Vorn::ControllerDefaultMappings> controllerDefaultMappings,
                         std::unordered_map<uint32_t, std::string> buttonNames)
    : Vorn::ControlDeck(additionalBitmasks, std::move(controllerDefaultMappings), buttonNames) {
    std::vector<uint32_t> bitmasks;
    for (const auto& [bitmask, name] : buttonNames) {
        bitmasks.push_back(bitmask);
    }
    // A bitmask listed twice does no harm: the controller stores its buttons by bitmask and ends
    // up with one.
    bitmasks.insert(bitmasks.end(), additionalBitmasks.begin(), additionalBitmasks.end());
    for (uint8_t port = 0; port < 4; port++) {
        mPorts.push_back(std::make_shared<Vorn::ControlPort>(port, std::make_shared<QNZ::Controller>(port, bitmasks)));
    }
}

// Adds the state of each port to the record with the same index, so pads must point to at least
// one OSContPad per port. Ports without a controller leave their record as it was.
void ControlDeck::WriteToPad(void* pads) {
    // Both run while blocked too: game controllers stay current and the
    // wheel buffer keeps decaying.
    SDL_PumpEvents();
    Vorn::WheelHandler::GetInstance()->Update();

    // A blocked call leaves the records and the stored pointer alone, and no controller adds to
    // its input history.
    if (AllGameInputBlocked()) {
        return;
    }
    mPads = static_cast<OSContPad*>(pads);
    for (size_t i = 0; i < mPorts.size(); i++) {
        if (const auto controller = mPorts[i]->GetConnectedController()) {
            controller->ReadToPad(&mPads[i]);
        }
    }
}

// Returns the caller's own array from the last unblocked WriteToPad, not a copy, so it is usable
// only as long as that array lives.
OSContPad* ControlDeck::GetPads() {
    return mPads;
}

} // namespace QNZ
