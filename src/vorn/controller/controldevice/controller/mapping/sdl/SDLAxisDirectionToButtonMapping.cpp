/*
 * Presses a port's button while one half of a gamepad axis is pushed past a threshold. UpdatePad
 * takes the percentage from the global device settings, scales it to SDL's raw axis units and
 * compares it with each pad of the port. It sets bits in the mask it is given and clears none, so
 * several mappings can update the same pad state in turn.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToButtonMapping.h"

#include <SDL2/SDL.h>

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/controller/physicaldevice/GlobalSDLDeviceSettings.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

// For an axis that is neither a stick's nor a trigger's.
constexpr int32_t kOtherAxisThresholdPercentage = 25;

} // namespace

SDLAxisDirectionToButtonMapping::SDLAxisDirectionToButtonMapping(uint8_t portIndex, uint32_t bitmask,
                                                                 int32_t sdlControllerAxis, int32_t axisDirection)
    : ControllerInputMapping(PhysicalDeviceType::SDLGamepad),
      ControllerButtonMapping(PhysicalDeviceType::SDLGamepad, portIndex, bitmask),
      SDLAxisDirectionToAnyMapping(sdlControllerAxis, axisDirection) {}

void SDLAxisDirectionToButtonMapping::UpdatePad(uint32_t& padButtons) {
    if (SDLGamepadInputBlocked()) {
        return;
    }
    // This value also stands for sticks and triggers when there is no deck or no settings object.
    // The settings are asked on every update, so a changed threshold counts from the next one.
    int32_t percentage = kOtherAxisThresholdPercentage;
    const auto deck = ActiveControlDeck();
    const auto settings = deck ? deck->GetGlobalSDLDeviceSettings() : nullptr;
    if (settings && AxisIsStick()) {
        percentage = settings->GetStickAxisThresholdPercentage();
    } else if (settings && AxisIsTrigger()) {
        percentage = settings->GetTriggerAxisThresholdPercentage();
    }
    // In single precision: 25 % is 8191.75, so 8192 presses and 8191 does not.
    const float threshold = static_cast<float>(percentage) / 100.0f * 32767.0f;

    for (const auto& [instanceId, pad] : SDLPadsOfPort(mPortIndex)) {
        const float value = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(mControllerAxis));
        // The comparison is strict, so an axis resting at 0 does not press even with a threshold
        // of 0 %. The negative half mirrors the positive one: at 25 %, -8192 presses and -8191
        // does not.
        if ((mAxisDirection == 1 && value > threshold) || (mAxisDirection == -1 && value < -threshold)) {
            padButtons |= mBitmask;
        }
    }
}

int8_t SDLAxisDirectionToButtonMapping::GetMappingType() {
    return MAPPING_TYPE_GAMEPAD;
}

std::string SDLAxisDirectionToButtonMapping::GetButtonMappingId() {
    // The mask is printed in decimal: 0x8000 on port 0 with the negative half of axis 1 gives
    // P0-B32768-SDLA1-ADN.
    return StringHelper::Sprintf("P%d-B%u-SDLA%d-AD%s", mPortIndex, mBitmask, mControllerAxis,
                                 mAxisDirection == 1 ? "P" : "N");
}

void SDLAxisDirectionToButtonMapping::SaveToConfig() {
    SaveButtonMappingBlock("SDLAxisDirectionToButtonMapping",
                           {{"SDLControllerAxis", mControllerAxis}, {"AxisDirection", mAxisDirection}});
}

void SDLAxisDirectionToButtonMapping::EraseFromConfig() {
    EraseButtonMappingBlock({"SDLControllerAxis", "AxisDirection"});
}

} // namespace Vorn
