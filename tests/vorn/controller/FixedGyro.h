#pragma once

#include <cstdint>
#include <set>

#include <SDL2/SDL.h>

#include "vorn/controller/physicaldevice/SDLGyroSensor.h"

// A gyro on every pad whose instance id it lists, reading fixed rates: SDL's
// virtual joysticks have no sensors.
class FixedGyro : public Vorn::SDLGyroSensor {
public:
    bool HasGyro(SDL_GameController* pad) override {
        return mPads.contains(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)));
    }
    void Enable(SDL_GameController* /*pad*/) override { mEnabled++; }
    void Read(SDL_GameController* /*pad*/, float data[3]) override {
        data[0] = mRates[0];
        data[1] = mRates[1];
        data[2] = mRates[2];
    }

    std::set<int32_t> mPads;
    float mRates[3] = {0, 0, 0};
    int mEnabled = 0;
};
