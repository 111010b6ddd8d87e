#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

// A game controller that SDL's virtual joystick driver makes up: 21 buttons
// and 6 axes that SDL maps one to one onto its game-controller buttons and
// axes, with rumble motors and an LED whose requests it records. Attaching
// and detaching post SDL's controller added and removed events, as plugging
// a real pad does. Values set on it reach the game-controller calls at the
// next SDL_PumpEvents.
class VirtualPad {
public:
    struct Rumble {
        Uint16 low, high;
        bool operator==(const Rumble&) const = default;
    };
    struct Led {
        Uint8 r, g, b;
        bool operator==(const Led&) const = default;
    };

    // `gamepad` false gives a joystick that SDL does not take as a game
    // controller; `lights` false one without rumble and LED.
    explicit VirtualPad(const std::string& name, bool gamepad = true, bool lights = true) : mName(name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 6;
        desc.nbuttons = 21;
        desc.name = mName.c_str();
        desc.userdata = this;
        if (lights) {
            desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
                static_cast<VirtualPad*>(self)->mRumbles.push_back({low, high});
                return 0;
            };
            desc.SetLED = [](void* self, Uint8 r, Uint8 g, Uint8 b) {
                static_cast<VirtualPad*>(self)->mLeds.push_back({r, g, b});
                return 0;
            };
        }
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        mInstanceId = SDL_JoystickGetDeviceInstanceID(index);
        mJoystick = SDL_JoystickOpen(index);
        EXPECT_NE(mJoystick, nullptr) << SDL_GetError();
    }
    ~VirtualPad() { Detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void Detach() {
        if (mJoystick == nullptr) {
            return;
        }
        SDL_JoystickClose(mJoystick);
        mJoystick = nullptr;
        for (int index = 0; index < SDL_NumJoysticks(); index++) {
            if (SDL_JoystickGetDeviceInstanceID(index) == mInstanceId) {
                SDL_JoystickDetachVirtual(index);
                return;
            }
        }
    }

    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(mJoystick, button, down ? 1 : 0); }
    void Axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(mJoystick, axis, value); }
    // Lets go of every button and centres every axis.
    void Release() {
        for (int button = 0; button < 21; button++) {
            Button(button, false);
        }
        for (int axis = 0; axis < 6; axis++) {
            Axis(axis, 0);
        }
    }

    SDL_JoystickID InstanceId() const { return mInstanceId; }

    std::vector<Rumble> mRumbles;
    std::vector<Led> mLeds;

private:
    std::string mName;
    SDL_JoystickID mInstanceId = -1;
    SDL_Joystick* mJoystick = nullptr;
};
