/*
 * Passes a gamepad button on to a port as the bits of a button mask. The button state comes from
 * SDLButtonToAnyMapping, while the mask and its config block are handled through
 * ControllerButtonMapping.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToButtonMapping.h"

#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

SDLButtonToButtonMapping::SDLButtonToButtonMapping(uint8_t portIndex, uint32_t bitmask, int32_t sdlControllerButton)
    : ControllerInputMapping(PhysicalDeviceType::SDLGamepad), SDLButtonToAnyMapping(sdlControllerButton),
      ControllerButtonMapping(PhysicalDeviceType::SDLGamepad, portIndex, bitmask) {}

void SDLButtonToButtonMapping::UpdatePad(uint32_t& padButtons) {
    // Bits are added and not cleared, so a released button does not undo what another mapping set
    // in the same pad state.
    if (!SDLGamepadInputBlocked() && ButtonIsDownOnPort(mPortIndex)) {
        padButtons |= mBitmask;
    }
}

int8_t SDLButtonToButtonMapping::GetMappingType() {
    return MAPPING_TYPE_GAMEPAD;
}

std::string SDLButtonToButtonMapping::GetButtonMappingId() {
    // Mask 16 from button 0 on port 1 gives P1-B16-SDLB0.
    return StringHelper::Sprintf("P%d-B%u-SDLB%d", mPortIndex, mBitmask, mControllerButton);
}

void SDLButtonToButtonMapping::SaveToConfig() {
    SaveButtonMappingBlock("SDLButtonToButtonMapping", {{"SDLControllerButton", mControllerButton}});
}

void SDLButtonToButtonMapping::EraseFromConfig() {
    EraseButtonMappingBlock({"SDLControllerButton"});
}

} // namespace Vorn
