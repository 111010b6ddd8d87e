#pragma once

#include <cstdint>

#include "vorn/fast/GfxTypes.h"
#include "vorn/fast/TextureCache.h"

namespace Fast {

// What the renderer was last told, so that only changes are sent.
struct RenderingState {
    uint8_t depth_test_and_mask = 0; // bit 0 depth test, bit 1 depth write
    bool decal_mode = false;
    bool alpha_blend = false;
    XYWidthHeight viewport = {};
    XYWidthHeight scissor = {};
    ShaderProgram* shader_program = nullptr;
    // Texture 0, texture 1, their masks, their blended replacements; null
    // whenever the cache entry leaves the cache.
    TextureCacheNode* textures[6] = {};
};

} // namespace Fast
