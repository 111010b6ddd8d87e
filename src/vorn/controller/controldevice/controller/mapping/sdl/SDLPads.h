#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <SDL2/SDL_gamecontroller.h>

#include "vorn/controller/physicaldevice/SDLGyroSensor.h"

namespace Vorn {

// What every game-controller mapping asks of the active control deck at each
// use: the controllers its port reads (none without a deck; the list lasts
// until the deck's controllers or the port's ignore set change)...
const std::unordered_map<int32_t, SDL_GameController*>& SDLPadsOfPort(uint8_t portIndex);
// ...whether gamepad input is blocked (never without a deck)...
bool SDLGamepadInputBlocked();
// ...and the gyro sensor access (SDL's own without a deck).
std::shared_ptr<SDLGyroSensor> SDLGyroSensorOfDeck();

// Names of the Font Awesome glyphs the input labels use, in UTF-8.
inline constexpr const char* kIconArrowLeft = "\xef\x81\xa0";  // U+F060
inline constexpr const char* kIconArrowRight = "\xef\x81\xa1"; // U+F061
inline constexpr const char* kIconArrowUp = "\xef\x81\xa2";    // U+F062
inline constexpr const char* kIconArrowDown = "\xef\x81\xa3";  // U+F063
inline constexpr const char* kIconPlus = "\xef\x81\xa7";       // U+F067
inline constexpr const char* kIconMinus = "\xef\x81\xa8";      // U+F068
inline constexpr const char* kIconBars = "\xef\x83\x89";       // U+F0C9

} // namespace Vorn
