#pragma once

#include <cstddef>
#include <cstdint>

// The interpreter's records of extra framebuffers and registered textures.
namespace Fast {

// An extra framebuffer the game asked for.
struct FBInfo {
    uint32_t orig_width, orig_height;       // requested, in the game's units
    uint32_t applied_width, applied_height; // what the renderer framebuffer has now
    uint32_t native_width, native_height;   // the native size the request refers to
    bool resize;                            // follows the current rendering size
    bool skip_aspect_adjust;                // resized content without 4:3 correction
};

// A texture registered with a mask and an optional replacement; the engine owns both.
struct MaskedTextureEntry {
    uint8_t* mask;               // one byte per texel, non-zero = inside
    uint8_t* replacement;        // RGBA8 pixels, may be null
    size_t replacement_size = 0; // bytes at replacement when known (a resource), else 0
};

} // namespace Fast
