/*
 * Finds what the player is holding by polling the state SDL keeps for each pad, not by taking
 * events, so it sees only what SDL's last event pump or controller update brought in. Pads without
 * the wanted feature are passed over before their inputs are read.
 */
#include "vorn/controller/physicaldevice/SDLRawPress.h"

#include <SDL2/SDL.h>

#include "vorn/controller/physicaldevice/SDLGyroSensor.h"

namespace Vorn {

namespace {

constexpr int32_t kButtonCount = 21;
constexpr int32_t kAxisCount = 6;
constexpr float kAxisPressFraction = 0.7f;

bool PadHasFeature(SDL_GameController* pad, SDLPadFeature feature, SDLGyroSensor& gyroSensor) {
    switch (feature) {
    case SDLPadFeature::Gyro:
        return gyroSensor.HasGyro(pad);
    case SDLPadFeature::LED:
        return SDL_GameControllerHasLED(pad) == SDL_TRUE;
    case SDLPadFeature::Rumble:
        return SDL_GameControllerHasRumble(pad) == SDL_TRUE;
    case SDLPadFeature::None:
        break;
    }
    // Only None gets here: with no feature asked for, every pad counts.
    return true;
}

} // namespace

SDLRawPress FindSDLRawPress(const std::unordered_map<int32_t, SDL_GameController*>& pads, SDLPadFeature feature,
                            SDLGyroSensor& gyroSensor) {
    SDLRawPress found;
    for (const auto& [instanceId, pad] : pads) {
        if (!PadHasFeature(pad, feature, gyroSensor)) {
            continue;
        }
        for (int32_t button = 0; button < kButtonCount; button++) {
            if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0) {
                return SDLRawPress{SDLRawPress::Kind::Button, button, -1, 0};
            }
        }
        // An earlier pad's axis stands against this pad's axes.
        if (found.kind != SDLRawPress::Kind::None) {
            // This ends the whole search: with an axis held on the first pad and nothing on the
            // second, a button on a third is not looked at.
            return found;
        }
        for (int32_t axis = 0; axis < kAxisCount; axis++) {
            // At rest is 0 and full travel about 1 either way; a raw 22937 counts as a press,
            // 22936 does not. SDL's triggers run from 0 up, so they give direction 1 only.
            const float value = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis)) / 32767.0f;
            if (value < -kAxisPressFraction || value > kAxisPressFraction) {
                found = SDLRawPress{SDLRawPress::Kind::Axis, -1, axis, value < 0 ? -1 : 1};
                break;
            }
        }
    }
    return found;
}

} // namespace Vorn
