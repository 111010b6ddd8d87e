#pragma once

#include <cstdint>
#include <unordered_map>

#include <SDL2/SDL_gamecontroller.h>

namespace Vorn {

class SDLGyroSensor;

// What a controller input capture found on the controllers of a port.
struct SDLRawPress {
    enum class Kind { None, Button, Axis };
    Kind kind = Kind::None;
    // With Kind::Button.
    int32_t button = -1;
    // With Kind::Axis: the axis and its direction, -1 or 1.
    int32_t axis = -1;
    int32_t axisDirection = 0;
};

// What a pad must offer to count in a capture.
enum class SDLPadFeature { None, Gyro, LED, Rumble };

// The input the player holds on the pads: for each pad (in the map's order)
// that has the feature, the first button down (0 to 20) ends the search; else
// the first axis (0 to 5) past 70 % of its travel is kept, and the search goes
// on with the next pad, whose button, but not its axis, replaces it.
SDLRawPress FindSDLRawPress(const std::unordered_map<int32_t, SDL_GameController*>& pads, SDLPadFeature feature,
                            SDLGyroSensor& gyroSensor);

} // namespace Vorn
