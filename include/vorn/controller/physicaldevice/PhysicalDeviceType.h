/*
 * Numbers the device kinds from 0, so Max equals their count, 3.
 */
#pragma once

#include <cstdint>

namespace Vorn {

enum PhysicalDeviceType : int32_t { Keyboard = 0, Mouse = 1, SDLGamepad = 2, Max = 3 };

} // namespace Vorn
