#include "vorn/fast/Interpreter.h"

namespace Fast {

void Interpreter::TextureCacheClear() {
    for (const auto& [key, value] : mTextureCache.map) {
        mTextureCache.free_texture_ids.push_back(value.texture_id);
    }
    mTextureCache.map.clear();
    mTextureCache.lru.clear();
    mResolvedResources.clear();
    mTextureCache.map.reserve(kTextureCacheCapacity);
    for (TextureCacheNode*& bound : mRenderingState.textures) {
        bound = nullptr;
    }
}

} // namespace Fast

void gfx_texture_cache_clear() {
    if (auto gfx = Fast::GfxGetInstance()) {
        gfx->TextureCacheClear();
    }
}
