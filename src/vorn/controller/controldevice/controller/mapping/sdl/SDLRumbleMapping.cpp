/*
 * Runs the rumble motors of a port's gamepads at two adjustable strengths. Each strength is kept
 * twice: as a percentage in the base class, which goes to the config, and as a 16-bit motor value
 * here, which goes to SDL. The constructor and the setters keep the two in step, and StartRumble
 * sends the values as they are at that moment.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLRumbleMapping.h"

#include <algorithm>

#include <SDL2/SDL.h>

#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

constexpr float kMotorMax = 65535.0f;

// In single precision and truncated: 50 % is 32767, 100 % is 65535. A
// percentage above 100 (the setters take any byte) runs the motor at its
// most rather than past the scale.
uint16_t MotorValue(uint8_t percentage) {
    // The limit has to come before the cast, because converting a float too large for the target
    // type is undefined: 200 % would be 131070.
    return static_cast<uint16_t>(std::min(percentage / 100.0f * kMotorMax, kMotorMax));
}

} // namespace

SDLRumbleMapping::SDLRumbleMapping(uint8_t portIndex, uint8_t lowFrequencyIntensityPercentage,
                                   uint8_t highFrequencyIntensityPercentage)
    : ControllerRumbleMapping(PhysicalDeviceType::SDLGamepad, portIndex, lowFrequencyIntensityPercentage,
                              highFrequencyIntensityPercentage),
      mLowFrequencyIntensity(MotorValue(lowFrequencyIntensityPercentage)),
      mHighFrequencyIntensity(MotorValue(highFrequencyIntensityPercentage)) {}

std::string SDLRumbleMapping::GetPhysicalDeviceName() {
    return "SDL Gamepad";
}

void SDLRumbleMapping::StartRumble() {
    // SDL's result is not looked at, so a pad without motors does not keep the others from
    // running.
    for (const auto& [instanceId, pad] : SDLPadsOfPort(mPortIndex)) {
        // A duration of 0 lasts until the next request.
        SDL_GameControllerRumble(pad, mLowFrequencyIntensity, mHighFrequencyIntensity, 0);
    }
}

void SDLRumbleMapping::StopRumble() {
    for (const auto& [instanceId, pad] : SDLPadsOfPort(mPortIndex)) {
        SDL_GameControllerRumble(pad, 0, 0, 0);
    }
}

void SDLRumbleMapping::SetLowFrequencyIntensity(uint8_t intensityPercentage) {
    // Both copies have to change: without this call SaveToConfig would write the old percentage,
    // without the next line the motor would keep its old strength.
    ControllerRumbleMapping::SetLowFrequencyIntensity(intensityPercentage);
    mLowFrequencyIntensity = MotorValue(intensityPercentage);
}

void SDLRumbleMapping::SetHighFrequencyIntensity(uint8_t intensityPercentage) {
    ControllerRumbleMapping::SetHighFrequencyIntensity(intensityPercentage);
    mHighFrequencyIntensity = MotorValue(intensityPercentage);
}

std::string SDLRumbleMapping::GetRumbleMappingId() {
    return StringHelper::Sprintf("P%d", mPortIndex);
}

void SDLRumbleMapping::SaveToConfig() {
    // Percentages are saved because the motor value has lost its fraction: 50 % gives 32767, which
    // converts back to slightly less than 50.
    WriteMappingBlock(kRumbleMappingBlockPrefix, GetRumbleMappingId(),
                      {{"RumbleMappingClass", "SDLRumbleMapping"},
                       {"LowFrequencyIntensity", static_cast<int32_t>(mLowFrequencyIntensityPercentage)},
                       {"HighFrequencyIntensity", static_cast<int32_t>(mHighFrequencyIntensityPercentage)}});
}

void SDLRumbleMapping::EraseFromConfig() {
    ClearMappingBlock(kRumbleMappingBlockPrefix, GetRumbleMappingId(),
                      {"RumbleMappingClass", "LowFrequencyIntensity", "HighFrequencyIntensity"});
}

uint16_t SDLRumbleMapping::GetLowFrequencyMotorValue() {
    return mLowFrequencyIntensity;
}

uint16_t SDLRumbleMapping::GetHighFrequencyMotorValue() {
    return mHighFrequencyIntensity;
}

} // namespace Vorn
