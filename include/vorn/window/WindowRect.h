#pragma once

#include <cstdint>

namespace Vorn {

// A monitor rectangle in desktop pixels.
struct WindowRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

} // namespace Vorn
