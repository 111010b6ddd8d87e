#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

// Small value types shared by the interpreter, the rendering interface and the GUI.
namespace Fast {

// A rectangle in Nintendo 64 convention (y from the top) until the
// interpreter converts it for the renderer.
struct XYWidthHeight {
    int16_t x;
    int16_t y;
    uint32_t width;
    uint32_t height;
};

// How the current framebuffer maps clip space.
struct GfxClipParameters {
    bool z_is_from_0_to_1; // clip-space depth runs 0..1, else -1..1
    bool invertY;          // the framebuffer is addressed bottom-up: the interpreter flips Y
};

enum FilteringMode : int32_t {
    FILTER_THREE_POINT = 0,
    FILTER_LINEAR = 1,
    FILTER_NONE = 2,
};

// A rendering API's own record of one compiled combiner program; the
// interpreter only keeps pointers to it.
struct ShaderProgram;

// Hash of a renderer-pixel point, for the depth read-back maps.
struct hash_pair_ff {
    size_t operator()(const std::pair<float, float>& p) const {
        // -0 and +0 compare equal, so they must hash alike
        const float x = p.first + 0.0f;
        const float y = p.second + 0.0f;
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, &x, sizeof(a));
        std::memcpy(&b, &y, sizeof(b));
        return std::hash<uint64_t>()((static_cast<uint64_t>(a) << 32) | b);
    }
};

} // namespace Fast
