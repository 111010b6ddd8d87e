/*
 * Lets a gamepad button drive one direction of a port's stick, at full strength while held and at
 * 0 otherwise. The button state comes from SDLButtonToAnyMapping, while the target and its config
 * block are handled through ControllerAxisDirectionMapping.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToAxisDirectionMapping.h"

#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

SDLButtonToAxisDirectionMapping::SDLButtonToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex,
                                                                 Direction direction, int32_t sdlControllerButton)
    : ControllerInputMapping(PhysicalDeviceType::SDLGamepad),
      ControllerAxisDirectionMapping(PhysicalDeviceType::SDLGamepad, portIndex, stickIndex, direction),
      SDLButtonToAnyMapping(sdlControllerButton) {}

float SDLButtonToAxisDirectionMapping::GetNormalizedAxisDirectionValue() {
    // ButtonIsDownOnPort does not know about blocking, so without this check a held button would
    // still move the stick.
    if (SDLGamepadInputBlocked()) {
        return 0.0f;
    }
    return ButtonIsDownOnPort(mPortIndex) ? MAX_AXIS_RANGE : 0.0f;
}

int8_t SDLButtonToAxisDirectionMapping::GetMappingType() {
    return MAPPING_TYPE_GAMEPAD;
}

std::string SDLButtonToAxisDirectionMapping::GetAxisDirectionMappingId() {
    // SDLB sets this apart from the SDLA of an axis source with the same number, as in
    // P0-S0-D2-SDLB11.
    return StringHelper::Sprintf("P%d-S%d-D%d-SDLB%d", mPortIndex, mStickIndex, mDirection, mControllerButton);
}

void SDLButtonToAxisDirectionMapping::SaveToConfig() {
    SaveAxisDirectionMappingBlock("SDLButtonToAxisDirectionMapping", {{"SDLControllerButton", mControllerButton}});
}

void SDLButtonToAxisDirectionMapping::EraseFromConfig() {
    EraseAxisDirectionMappingBlock({"SDLControllerButton"});
}

} // namespace Vorn
