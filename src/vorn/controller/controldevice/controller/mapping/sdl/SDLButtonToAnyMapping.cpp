/*
 * Names one SDL game controller button and reports whether it is held on a port. The classes that
 * map a button to a stick direction or to a button mask derive from it and share
 * ButtonIsDownOnPort as their read. That read does not look at whether gamepad input is blocked,
 * so those callers check SDLGamepadInputBlocked first.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToAnyMapping.h"

#include <SDL2/SDL.h>

#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

SDLButtonToAnyMapping::SDLButtonToAnyMapping(int32_t sdlControllerButton)
    : ControllerInputMapping(PhysicalDeviceType::SDLGamepad), mControllerButton(sdlControllerButton) {}

SDLButtonToAnyMapping::~SDLButtonToAnyMapping() = default;

std::string SDLButtonToAnyMapping::GetPhysicalDeviceName() {
    return "SDL Gamepad";
}

// The label follows from SDL's button number alone, so pads of different makes show the same
// names.
std::string SDLButtonToAnyMapping::GetPhysicalInputName() {
    switch (mControllerButton) {
    case SDL_CONTROLLER_BUTTON_A:
        return "A";
    case SDL_CONTROLLER_BUTTON_B:
        return "B";
    case SDL_CONTROLLER_BUTTON_X:
        return "X";
    case SDL_CONTROLLER_BUTTON_Y:
        return "Y";
    case SDL_CONTROLLER_BUTTON_BACK:
        return "View";
    case SDL_CONTROLLER_BUTTON_GUIDE:
        return "Xbox";
    case SDL_CONTROLLER_BUTTON_START:
        return kIconBars;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
        return "LS";
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        return "RS";
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return "LB";
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return "RB";
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return StringHelper::Sprintf("D-Pad %s", kIconArrowUp);
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return StringHelper::Sprintf("D-Pad %s", kIconArrowDown);
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return StringHelper::Sprintf("D-Pad %s", kIconArrowLeft);
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return StringHelper::Sprintf("D-Pad %s", kIconArrowRight);
    case SDL_CONTROLLER_BUTTON_MISC1:
        return "Share";
    case SDL_CONTROLLER_BUTTON_PADDLE1:
        return "P1";
    case SDL_CONTROLLER_BUTTON_PADDLE2:
        return "P2";
    case SDL_CONTROLLER_BUTTON_PADDLE3:
        return "P3";
    case SDL_CONTROLLER_BUTTON_PADDLE4:
        return "P4";
    default:
        // SDL's touchpad button, number 20, ends up here and reads B20.
        return StringHelper::Sprintf("B%d", mControllerButton);
    }
}

int32_t SDLButtonToAnyMapping::GetSDLControllerButton() {
    return mControllerButton;
}

// One pad holding the button is enough, and the search stops there. A port without pads gives
// false, as does a button the pad lacks, which SDL reads as 0.
bool SDLButtonToAnyMapping::ButtonIsDownOnPort(uint8_t portIndex) {
    for (const auto& [instanceId, pad] : SDLPadsOfPort(portIndex)) {
        if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(mControllerButton)) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace Vorn
