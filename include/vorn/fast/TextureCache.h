#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

// The interpreter's cache of renderer textures imported from game memory.
namespace Fast {

struct TextureCacheKey {
    const uint8_t* texture_addr;     // first texel, or a mask
    const uint8_t* palette_addrs[2]; // null when the format has no palette
    uint8_t fmt;
    uint8_t siz;
    uint8_t palette_index;
    uint32_t size_bytes; // orig_size_bytes of the slot

    bool operator==(const TextureCacheKey&) const = default;

    // All entries of one address share a bucket chain.
    struct Hasher {
        size_t operator()(const TextureCacheKey& key) const {
            const uintptr_t addr = reinterpret_cast<uintptr_t>(key.texture_addr);
            return static_cast<size_t>(addr ^ (addr >> 5));
        }
    };
};

struct TextureCacheValue;
// One cache entry; entries stay at their address while they are in the map.
using TextureCacheNode = std::pair<const TextureCacheKey, TextureCacheValue>;
// A reference to one map entry.
using TextureCacheMapIter = TextureCacheNode*;

struct TextureCacheValue {
    uint32_t texture_id = 0; // the renderer texture
    // The sampler state last set for this texture.
    uint8_t cms = 0;
    uint8_t cmt = 0;
    bool linear_filter = false;
    std::list<TextureCacheMapIter>::iterator lru_location;
    uint64_t bytes = 0; // of the texture's RGBA8 texels, once uploaded
};

// The RGBA8 bytes the cached textures may hold together; past them the least
// recently used go. A port's scene uses a few MiB of textures (an N64 frame's
// texels pass through 4 KiB of texture memory), so 512 MiB leaves ample room
// for high-resolution replacements, while textures grown from a small
// archive stay bounded (two of the largest the upload buffer takes).
// Tests may lower it.
constexpr uint64_t kTextureCacheBytes = uint64_t{512} << 20;

struct GfxTextureCache {
    std::unordered_map<TextureCacheKey, TextureCacheValue, TextureCacheKey::Hasher> map;
    std::list<TextureCacheMapIter> lru;     // oldest first; one element per map entry
    std::vector<uint32_t> free_texture_ids; // textures that may be overwritten
    uint64_t bytes = 0;                     // the sum of the entries' bytes
    TextureCacheNode* importing = nullptr;  // the entry of the last miss, until it leaves
    uint64_t byte_bound = kTextureCacheBytes;
};

constexpr size_t kTextureCacheCapacity = 1024;

} // namespace Fast
