/*
 * Gives the mappings access to the active control deck, which is looked up again on each call,
 * with a fallback for when there is none.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/physicaldevice/ConnectedPhysicalDeviceManager.h"

namespace Vorn {

const std::unordered_map<int32_t, SDL_GameController*>& SDLPadsOfPort(uint8_t portIndex) {
    static const std::unordered_map<int32_t, SDL_GameController*> kNone;
    const auto deck = ActiveControlDeck();
    const auto devices = deck ? deck->GetConnectedPhysicalDeviceManager() : nullptr;
    // Both branches are const lvalues of one type, so a reference comes back without a copy. A
    // branch returning by value would make a temporary and leave the reference dangling.
    return devices ? devices->ConnectedSDLGamepadsForPort(portIndex) : kNone;
}

bool SDLGamepadInputBlocked() {
    const auto deck = ActiveControlDeck();
    return deck && deck->GamepadGameInputBlocked();
}

std::shared_ptr<SDLGyroSensor> SDLGyroSensorOfDeck() {
    const auto deck = ActiveControlDeck();
    const auto devices = deck ? deck->GetConnectedPhysicalDeviceManager() : nullptr;
    // Not null in either case, so callers can use it unchecked.
    return devices ? devices->GetGyroSensor() : std::make_shared<SDLGyroSensor>();
}

} // namespace Vorn
