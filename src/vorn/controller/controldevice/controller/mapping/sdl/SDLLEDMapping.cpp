/*
 * Shows a colour on the LEDs of a port's gamepads. The mapping's colour source decides whether the
 * caller's colour, a saved one or black is sent, and the source and the saved colour go to the
 * config together.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLLEDMapping.h"

#include <SDL2/SDL.h>

#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

SDLLEDMapping::SDLLEDMapping(uint8_t portIndex, uint8_t colorSource, Color_RGB8 savedColor)
    : ControllerLEDMapping(PhysicalDeviceType::SDLGamepad, portIndex, colorSource, savedColor) {}

std::string SDLLEDMapping::GetPhysicalDeviceName() {
    return "SDL Gamepad";
}

void SDLLEDMapping::SetLEDColor(Color_RGB8 color) {
    Color_RGB8 shown = color;
    // Off still sends black, since skipping the call would leave the last colour lit. A source
    // that is neither off nor set lets the caller's colour through.
    if (mColorSource == LED_COLOR_SOURCE_OFF) {
        shown = Color_RGB8{0, 0, 0};
    } else if (mColorSource == LED_COLOR_SOURCE_SET) {
        shown = mSavedColor;
    }
    for (const auto& [instanceId, pad] : SDLPadsOfPort(mPortIndex)) {
        if (SDL_GameControllerHasLED(pad) == SDL_TRUE) {
            SDL_JoystickSetLED(SDL_GameControllerGetJoystick(pad), shown.r, shown.g, shown.b);
        }
    }
}

std::string SDLLEDMapping::GetLEDMappingId() {
    return StringHelper::Sprintf("P%d", mPortIndex);
}

void SDLLEDMapping::SaveToConfig() {
    WriteMappingBlock(kLEDMappingBlockPrefix, GetLEDMappingId(),
                      {{"LEDMappingClass", "SDLLEDMapping"},
                       {"ColorSource", static_cast<int32_t>(mColorSource)},
                       {"SavedColor", mSavedColor}});
}

void SDLLEDMapping::EraseFromConfig() {
    // These keys match the ones SaveToConfig writes; a key added there has to be added here to be
    // cleared as well.
    ClearMappingBlock(kLEDMappingBlockPrefix, GetLEDMappingId(), {"LEDMappingClass", "ColorSource", "SavedColor"});
}

} // namespace Vorn
