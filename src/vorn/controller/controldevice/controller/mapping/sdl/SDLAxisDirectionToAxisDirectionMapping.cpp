/*
 * Turns the deflection of one half of a gamepad axis into the strength of one direction of a
 * port's stick. Each read samples the pads the port listens to and returns the strongest, from 0
 * at rest to about MAX_AXIS_RANGE at full travel. The id combines the target direction with the
 * source axis half.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToAxisDirectionMapping.h"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL.h>

#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

SDLAxisDirectionToAxisDirectionMapping::SDLAxisDirectionToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex,
                                                                               Direction direction,
                                                                               int32_t sdlControllerAxis,
                                                                               int32_t axisDirection)
    : ControllerInputMapping(PhysicalDeviceType::SDLGamepad),
      ControllerAxisDirectionMapping(PhysicalDeviceType::SDLGamepad, portIndex, stickIndex, direction),
      SDLAxisDirectionToAnyMapping(sdlControllerAxis, axisDirection) {}

float SDLAxisDirectionToAxisDirectionMapping::GetNormalizedAxisDirectionValue() {
    if (SDLGamepadInputBlocked()) {
        return 0.0f;
    }
    float result = 0.0f;
    // Pads do not add up: with readings of 8000 and 16384 the result is about 42.5, from the
    // second alone. An empty pad list leaves 0.
    for (const auto& [instanceId, pad] : SDLPadsOfPort(mPortIndex)) {
        const Sint16 value = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(mControllerAxis));
        // The opposite half has to be dropped before fabs removes the sign, or a push to the left
        // would also register as one to the right.
        if ((mAxisDirection == 1 && value < 0) || (mAxisDirection == -1 && value > 0)) {
            continue;
        }
        // -32768 reads a little past full deflection (about 85.0026).
        result = std::max(result, std::fabs(value * MAX_AXIS_RANGE / 32767.0f));
    }
    return result;
}

int8_t SDLAxisDirectionToAxisDirectionMapping::GetMappingType() {
    return MAPPING_TYPE_GAMEPAD;
}

std::string SDLAxisDirectionToAxisDirectionMapping::GetAxisDirectionMappingId() {
    // Port 0, stick 0, direction 1 and the positive half of axis 2 give P0-S0-D1-SDLA2-ADP.
    return StringHelper::Sprintf("P%d-S%d-D%d-SDLA%d-AD%s", mPortIndex, mStickIndex, mDirection, mControllerAxis,
                                 mAxisDirection == 1 ? "P" : "N");
}

void SDLAxisDirectionToAxisDirectionMapping::SaveToConfig() {
    SaveAxisDirectionMappingBlock("SDLAxisDirectionToAxisDirectionMapping",
                                  {{"SDLControllerAxis", mControllerAxis}, {"AxisDirection", mAxisDirection}});
}

void SDLAxisDirectionToAxisDirectionMapping::EraseFromConfig() {
    EraseAxisDirectionMappingBlock({"SDLControllerAxis", "AxisDirection"});
}

} // namespace Vorn
