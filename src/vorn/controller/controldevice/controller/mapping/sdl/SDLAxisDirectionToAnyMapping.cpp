/*
 * Describes one half of a game controller axis, as an SDL axis number with a sign, and builds the
 * label that names it to the player. The classes that map an axis to a stick direction or a button
 * derive from it and sample the axis with the two stored numbers.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToAnyMapping.h"

#include <SDL2/SDL.h>

#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

SDLAxisDirectionToAnyMapping::SDLAxisDirectionToAnyMapping(int32_t sdlControllerAxis, int32_t axisDirection)
    : ControllerInputMapping(PhysicalDeviceType::SDLGamepad), mControllerAxis(sdlControllerAxis),
      mAxisDirection(axisDirection) {}

SDLAxisDirectionToAnyMapping::~SDLAxisDirectionToAnyMapping() = default;

std::string SDLAxisDirectionToAnyMapping::GetPhysicalDeviceName() {
    return "SDL Gamepad";
}

// Only -1 counts as the negative half; 1 and other values get the positive glyph. SDL's vertical
// axes grow downwards, so LEFTY with -1 is labelled with the up arrow.
std::string SDLAxisDirectionToAnyMapping::GetPhysicalInputName() {
    const bool negative = mAxisDirection == -1;
    switch (mControllerAxis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        return StringHelper::Sprintf("Left Stick %s", negative ? kIconArrowLeft : kIconArrowRight);
    case SDL_CONTROLLER_AXIS_LEFTY:
        return StringHelper::Sprintf("Left Stick %s", negative ? kIconArrowUp : kIconArrowDown);
    case SDL_CONTROLLER_AXIS_RIGHTX:
        return StringHelper::Sprintf("Right Stick %s", negative ? kIconArrowLeft : kIconArrowRight);
    case SDL_CONTROLLER_AXIS_RIGHTY:
        return StringHelper::Sprintf("Right Stick %s", negative ? kIconArrowUp : kIconArrowDown);
    // SDL reports triggers from 0 upwards, so there is no second half to tell apart.
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        return "LT";
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        return "RT";
    default:
        return StringHelper::Sprintf("Axis %d %s", mControllerAxis, negative ? kIconMinus : kIconPlus);
    }
}

bool SDLAxisDirectionToAnyMapping::AxisIsStick() {
    // Relies on SDL numbering the four stick axes in a row, LEFTX 0 to RIGHTY 3, with the triggers
    // after them.
    return mControllerAxis >= SDL_CONTROLLER_AXIS_LEFTX && mControllerAxis <= SDL_CONTROLLER_AXIS_RIGHTY;
}

bool SDLAxisDirectionToAnyMapping::AxisIsTrigger() {
    return mControllerAxis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || mControllerAxis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
}

int32_t SDLAxisDirectionToAnyMapping::GetSDLControllerAxis() {
    return mControllerAxis;
}

int32_t SDLAxisDirectionToAnyMapping::GetAxisDirection() {
    return mAxisDirection;
}

} // namespace Vorn
