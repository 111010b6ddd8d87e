#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/controldeck/OSContPad.h"

namespace Vorn {

class ConnectedPhysicalDeviceManager;
class ControlPort;
class Controller;
class ControllerDefaultMappings;
class GlobalSDLDeviceSettings;

// The controller ports of the game. The engine builds the deck while a
// context with console variables is active and hands it to that context; a
// shared context uses the first context's deck, so both engines drive the
// same controllers. Everything here runs on the frame thread.
class QNZ_API ControlDeck {
public:
    // Keeps the default mappings, or makes base ones when none are given.
    // The button names serve the derived deck only: this deck's own name
    // table stays empty, so buttons are named by their decimal bitmask.
    ControlDeck(std::vector<uint32_t> additionalBitmasks,
                std::shared_ptr<ControllerDefaultMappings> controllerDefaultMappings,
                std::unordered_map<uint32_t, std::string> buttonNames);
    ~ControlDeck();

    // Fills one pad record per port (the array holds four); called once per
    // game frame through osContGetReadData, after the records were cleared.
    virtual void WriteToPad(void* pads) = 0;

    // Called through osContInit: reports a pad on port 1 in *controllerBits,
    // reloads the saved mappings of every port that has a configuration, and
    // gives port 1 the keyboard, mouse and SDL gamepad defaults when it has
    // none.
    void Init(uint8_t* controllerBits);
    // The controller on port 0 to 3; empty for any other port or for another
    // kind of device.
    std::shared_ptr<Controller> GetControllerByPort(uint8_t port);

    // Key and mouse-button events from the window, given to the controller
    // of every port; true when any used the event.
    bool ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode);
    bool ProcessMouseButtonEvent(bool isPressed, MouseBtn button);

    // While any blocker is present the pads stay zero. Blockers are not
    // counted: one unblock undoes any number of blocks of the same id.
    void BlockGameInput(int32_t blockId);
    void UnblockGameInput(int32_t blockId);
    // Blocked by a blocker, or while the GUI shows a menu and
    // "gSettings.ControlNav" lets the gamepad drive it.
    bool GamepadGameInputBlocked();
    // Blocked by a blocker, while a GUI text field has the keyboard, while a
    // Dear ImGui window other than "Main Game" owns the active item, or while
    // a modal popup is open.
    bool KeyboardGameInputBlocked();
    // Blocked by a blocker, or unless the pointer hovers the Dear ImGui
    // window "Main Game" (the game view).
    bool MouseGameInputBlocked();

    const std::unordered_map<uint32_t, std::string>& GetAllButtonNames() const;
    // The name in the button-name table, else the bitmask in decimal.
    std::string GetButtonNameForBitmask(uint32_t bitmask);
    // The open SDL game controllers and the ports' ignore sets.
    std::shared_ptr<ConnectedPhysicalDeviceManager> GetConnectedPhysicalDeviceManager();
    // The axis thresholds, read from the console variables when the deck was made.
    std::shared_ptr<GlobalSDLDeviceSettings> GetGlobalSDLDeviceSettings();
    std::shared_ptr<ControllerDefaultMappings> GetControllerDefaultMappings();

protected:
    bool AllGameInputBlocked();

    std::vector<std::shared_ptr<ControlPort>> mPorts;
    std::unordered_map<int32_t, bool> mGameInputBlockers;
    std::shared_ptr<ConnectedPhysicalDeviceManager> mConnectedPhysicalDeviceManager;
    std::shared_ptr<GlobalSDLDeviceSettings> mGlobalSDLDeviceSettings;
    std::shared_ptr<ControllerDefaultMappings> mControllerDefaultMappings;
    std::unordered_map<uint32_t, std::string> mButtonNames;
    uint8_t* mControllerBits = nullptr;
};

} // namespace Vorn

namespace QNZ {

// The deck of a Nintendo 64 game: four ports, 0 to 3, each with a
// controller of the given buttons plus any additional bitmasks.
class QNZ_API ControlDeck : public Vorn::ControlDeck {
public:
    // With the Nintendo 64 default mappings and the fourteen buttons.
    ControlDeck();
    explicit ControlDeck(std::vector<uint32_t> additionalBitmasks);
    ControlDeck(std::vector<uint32_t> additionalBitmasks,
                std::shared_ptr<Vorn::ControllerDefaultMappings> controllerDefaultMappings,
                std::unordered_map<uint32_t, std::string> buttonNames);

    // Pumps SDL's events and updates the wheel state, then, unless game input
    // is blocked, lets each port's controller fill its 20-byte record.
    void WriteToPad(void* pads) override;
    // The records of the last unblocked frame; null before the first.
    OSContPad* GetPads();

private:
    OSContPad* mPads = nullptr;
};

} // namespace QNZ
