/*
 * Carries a game-controller button over to a pad button, with SDLButtonToAnyMapping finding the
 * state and ControllerButtonMapping giving the pad side.
 */
#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToAnyMapping.h"

namespace Vorn {

// A game-controller button that presses one pad button; identifier
// "P<port>-B<bitmask>-SDLB<button>".
class QNZ_API SDLButtonToButtonMapping final : public SDLButtonToAnyMapping, public ControllerButtonMapping {
public:
    SDLButtonToButtonMapping(uint8_t portIndex, uint32_t bitmask, int32_t sdlControllerButton);

    // One controller with the button down is enough: with two on the port, letting go on one
    // changes nothing while the other still holds it.
    void UpdatePad(uint32_t& padButtons) override;
    int8_t GetMappingType() override;
    std::string GetButtonMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
