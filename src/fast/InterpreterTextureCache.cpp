/*
 * Keeps textures of the rendering API for reuse: a lookup either selects a cached texture or opens
 * an empty entry, which the next upload fills. A hash map owns the entries, while a list orders
 * pointers to them from least to most recently used. The bound slots and the importing pointer
 * refer to the same map nodes, so a removal has to clear those references before the node goes.
 * Texture ids of removed entries go to a free list, from which later misses take them before
 * asking the API for new ones.
 */
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/Interpreter.h"
#include "platform/crash/ExceptionFilter.h"

namespace Fast {

namespace {

// Bound texture slots must never point at an entry that left the map.
void Unbind(RenderingState& state, const TextureCacheNode* entry) {
    for (TextureCacheNode*& bound : state.textures) {
        if (bound == entry) {
            bound = nullptr;
        }
    }
}

} // namespace

// True means the texture is selected and needs no upload. False means slot i holds a fresh, empty
// entry that the caller has to fill through UploadCachedTexture.
bool Interpreter::TextureCacheLookup(int i, const TextureCacheKey& key) {
    auto& cache = mTextureCache;
    if (auto found = cache.map.find(key); found != cache.map.end()) {
        TextureCacheValue& value = found->second;
        mRenderingApi->SelectTexture(i, value.texture_id);
        mRenderingState.textures[i] = &*found;
        // splice keeps the element (and lru_location) valid.
        cache.lru.splice(cache.lru.end(), cache.lru, value.lru_location);
        // After a hit no entry is open, so an upload that follows is not counted against an older
        // one.
        cache.importing = nullptr;
        return true;
    }

    // Evicting before an id is chosen lets this miss reuse the id it has just freed.
    if (cache.map.size() >= kTextureCacheCapacity) {
        TextureCacheEvictOldest();
    }

    uint32_t textureId;
    if (!cache.free_texture_ids.empty()) {
        textureId = cache.free_texture_ids.back();
        cache.free_texture_ids.pop_back();
    } else {
        textureId = mRenderingApi->NewTexture();
    }

    auto [inserted, _] = cache.map.emplace(key, TextureCacheValue{textureId, 0, 0, false, {}});
    TextureCacheNode* entry = &*inserted;
    inserted->second.lru_location = cache.lru.insert(cache.lru.end(), entry);

    mRenderingApi->SelectTexture(i, textureId);
    mRenderingApi->SetSamplerParameters(i, false, 0, 0);
    mRenderingState.textures[i] = entry;
    cache.importing = entry;
    return false;
}

// Needs at least one entry, since front() of an empty list is undefined.
void Interpreter::TextureCacheEvictOldest() {
    auto& cache = mTextureCache;
    TextureCacheNode* oldest = cache.lru.front();
    cache.free_texture_ids.push_back(oldest->second.texture_id);
    cache.bytes -= oldest->second.bytes;
    if (cache.importing == oldest) {
        cache.importing = nullptr;
    }
    Unbind(mRenderingState, oldest);
    cache.lru.pop_front();
    // Erased through an iterator: the key argument must not be the node's own.
    cache.map.erase(cache.map.find(oldest->first));
}

void Interpreter::UploadCachedTexture(const uint8_t* rgba32, uint32_t width, uint32_t height) {
    auto& cache = mTextureCache;
    if (TextureCacheNode* entry = cache.importing; entry != nullptr) {
        // A second upload into one entry replaces the first.
        cache.bytes -= entry->second.bytes;
        // Counted as RGBA8: a 64 x 32 image adds 8192 bytes. The widening comes first, so the
        // product is not cut to 32 bits.
        entry->second.bytes = uint64_t{width} * height * 4;
        cache.bytes += entry->second.bytes;
        // The entry is the most recently used: it stays, even alone past the bound.
        while (cache.bytes > cache.byte_bound && cache.lru.front() != entry) {
            TextureCacheEvictOldest();
        }
    }
    mRenderingApi->UploadTexture(rgba32, width, height);
}

void Interpreter::TextureCacheClear() {
    for (const auto& [key, value] : mTextureCache.map) {
        mTextureCache.free_texture_ids.push_back(value.texture_id);
    }
    mTextureCache.map.clear();
    mTextureCache.lru.clear();
    mTextureCache.bytes = 0;
    mTextureCache.importing = nullptr;
    mResolvedResources.clear();
    mTextureCache.map.reserve(kTextureCacheCapacity);
    for (TextureCacheNode*& bound : mRenderingState.textures) {
        bound = nullptr;
    }
    mTriangleSetup.valid = false;
}

// Removes each entry of the address, whatever its format, size or palette.
void Interpreter::TextureCacheDelete(const uint8_t* address) {
    auto& map = mTextureCache.map;
    if (map.empty()) {
        return;
    }
    // The hash covers the address alone, so every entry of the address lies
    // in the bucket of any key with that address.
    TextureCacheKey probe{};
    probe.texture_addr = address;
    const size_t bucket = map.bucket(probe);
    // An erase invalidates the iterator, so the search starts over. The bucket number stays good
    // because erasing never rehashes.
    for (;;) {
        auto it = map.begin(bucket);
        while (it != map.end(bucket) && it->first.texture_addr != address) {
            ++it;
        }
        if (it == map.end(bucket)) {
            return;
        }
        TextureCacheNode* entry = &*it;
        Unbind(mRenderingState, entry);
        if (mTextureCache.importing == entry) {
            mTextureCache.importing = nullptr;
        }
        mTextureCache.bytes -= entry->second.bytes;
        // The list position is stored in the map node, so the list is updated before the node is
        // erased.
        mTextureCache.lru.erase(entry->second.lru_location);
        mTextureCache.free_texture_ids.push_back(entry->second.texture_id);
        map.erase(map.find(entry->first));
    }
}

} // namespace Fast

void gfx_texture_cache_clear() {
    Platform::PrepareThreadForCrashes();
    if (auto gfx = Fast::GfxGetInstance()) {
        gfx->TextureCacheClear();
    }
}
