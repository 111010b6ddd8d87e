/*
 * Asks SDL about an open controller's gyro: HasGyro tells whether there is one, and Enable must
 * come before Read, because SDL leaves sensors off by default.
 */
#include "vorn/controller/physicaldevice/SDLGyroSensor.h"

#include <SDL2/SDL.h>

namespace Vorn {

SDLGyroSensor::~SDLGyroSensor() = default;

bool SDLGyroSensor::HasGyro(SDL_GameController* pad) {
    return SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO) == SDL_TRUE;
}

void SDLGyroSensor::Enable(SDL_GameController* pad) {
    SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, SDL_TRUE);
}

void SDLGyroSensor::Read(SDL_GameController* pad, float data[3]) {
    SDL_GameControllerGetSensorData(pad, SDL_SENSOR_GYRO, data, 3);
}

} // namespace Vorn
