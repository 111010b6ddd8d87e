#pragma once

#include <SDL2/SDL_gamecontroller.h>

#include "vorn/Export.h"

namespace Vorn {

// The gyro sensor of a game controller, as the gyro mappings and the gyro
// capture use it. This class calls SDL; a subclass can stand in for a
// controller with a gyro where none is plugged in.
class QNZ_API SDLGyroSensor {
public:
    virtual ~SDLGyroSensor();

    // Whether the controller has a gyro (SDL_GameControllerHasSensor).
    virtual bool HasGyro(SDL_GameController* pad);
    // Turns the gyro's reports on (SDL_GameControllerSetSensorEnabled); the
    // result is not looked at.
    virtual void Enable(SDL_GameController* pad);
    // The latest pitch, yaw and roll rates (SDL_GameControllerGetSensorData);
    // left as they are when SDL has none.
    virtual void Read(SDL_GameController* pad, float data[3]);
};

} // namespace Vorn
