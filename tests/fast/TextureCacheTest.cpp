#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <optional>
#include <random>
#include <vector>

#include "kit/InterpreterFixture.h"

using FastKit::InterpreterFixture;

namespace {

// Texel memory whose addresses name the cached textures.
alignas(8) uint8_t gTexels[4096];

Fast::TextureCacheKey Key(int addr, int palette = 0, uint8_t fmt = 0, uint32_t size = 64) {
    Fast::TextureCacheKey key{};
    key.texture_addr = gTexels + addr;
    key.fmt = fmt;
    key.siz = 2;
    key.palette_index = static_cast<uint8_t>(palette);
    key.size_bytes = size;
    return key;
}

// The cache as a plain list, most recently used last: what each lookup must
// answer and which renderer ids it must take.
struct CacheModel {
    struct Entry {
        Fast::TextureCacheKey key;
        uint32_t id;
    };
    std::list<Entry> entries;
    std::vector<uint32_t> freeIds;
    uint32_t nextNewId = 1; // the recording renderer counts from 1
    std::optional<Fast::TextureCacheKey> bound[6];

    // Returns the hit flag and the id bound.
    std::pair<bool, uint32_t> Lookup(int slot, const Fast::TextureCacheKey& key) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
        if (it != entries.end()) {
            entries.splice(entries.end(), entries, it);
            bound[slot] = key;
            return {true, it->id};
        }
        if (entries.size() >= 1024) {
            Forget(entries.front().key);
            freeIds.push_back(entries.front().id);
            entries.pop_front();
        }
        uint32_t id;
        if (!freeIds.empty()) {
            id = freeIds.back();
            freeIds.pop_back();
        } else {
            id = nextNewId++;
        }
        entries.push_back({key, id});
        bound[slot] = key;
        return {false, id};
    }
    void Forget(const Fast::TextureCacheKey& key) {
        for (auto& b : bound) {
            if (b && *b == key) {
                b.reset();
            }
        }
    }
    // The map's iteration order is the interpreter's own; the freed ids are
    // compared as a set, and later lookups follow the interpreter's order.
    void Delete(const uint8_t* addr) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->key.texture_addr == addr) {
                Forget(it->key);
                freeIds.push_back(it->id);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
};

} // namespace

class TextureCache : public InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        mLog.enabled = false;
    }
    Fast::GfxTextureCache& Cache() { return mGfx->mTextureCache; }
    uint32_t BoundId(int slot) {
        auto* node = mGfx->mRenderingState.textures[slot];
        return node != nullptr ? node->second.texture_id : 0;
    }
};

// 100,000 random lookups, deletes and clears over a key space larger than
// the cache: every hit, every id bound, every bound slot and every freed id
// agree with the model.
TEST_F(TextureCache, FollowsTheReferenceModelOverRandomOperations) {
    CacheModel model;
    std::mt19937 rng(20);
    // Hot keys (re-used often) and a long tail that forces evictions.
    auto randomKey = [&] {
        const bool hot = rng() % 3 == 0;
        const int addr = hot ? static_cast<int>(rng() % 64) * 8 : static_cast<int>(rng() % 1500) * 2;
        return Key(addr, static_cast<int>(rng() % (hot ? 1 : 3)), static_cast<uint8_t>(rng() % 2));
    };
    size_t hits = 0, evictions = 0;
    for (int op = 0; op < 100000; op++) {
        const uint32_t what = rng() % 1000;
        if (what < 2) {
            // The freed ids of a clear come in map order: take it from the cache.
            model.entries.clear();
            model.freeIds.clear();
            for (auto& b : model.bound) {
                b.reset();
            }
            mGfx->TextureCacheClear();
            model.freeIds = Cache().free_texture_ids;
        } else if (what < 20) {
            const uint8_t* addr = randomKey().texture_addr;
            std::vector<uint32_t> before = Cache().free_texture_ids;
            mGfx->TextureCacheDelete(addr);
            const size_t modelFreedBefore = model.freeIds.size();
            model.Delete(addr);
            std::vector<uint32_t> freed(Cache().free_texture_ids.begin() + static_cast<long>(before.size()),
                                        Cache().free_texture_ids.end());
            std::vector<uint32_t> modelFreed(model.freeIds.begin() + static_cast<long>(modelFreedBefore),
                                             model.freeIds.end());
            std::sort(freed.begin(), freed.end());
            std::sort(modelFreed.begin(), modelFreed.end());
            ASSERT_EQ(freed, modelFreed) << "ids freed by deleting an address, operation " << op;
            model.freeIds = Cache().free_texture_ids;
        } else {
            const int slot = static_cast<int>(rng() % 6);
            const Fast::TextureCacheKey key = randomKey();
            const bool full = model.entries.size() >= 1024;
            const auto [modelHit, modelId] = model.Lookup(slot, key);
            const bool hit = mGfx->TextureCacheLookup(slot, key);
            ASSERT_EQ(hit, modelHit) << "lookup " << op;
            ASSERT_EQ(BoundId(slot), modelId) << "id bound by lookup " << op;
            hits += hit;
            evictions += !hit && full;
        }
        ASSERT_EQ(Cache().map.size(), model.entries.size()) << "operation " << op;
        ASSERT_EQ(Cache().lru.size(), Cache().map.size()) << "operation " << op;
        for (int s = 0; s < 6; s++) {
            auto* node = mGfx->mRenderingState.textures[s];
            ASSERT_EQ(node != nullptr, model.bound[s].has_value()) << "bound slot " << s << ", operation " << op;
            if (node != nullptr) {
                ASSERT_TRUE(node->first == *model.bound[s]) << "bound slot " << s << ", operation " << op;
            }
        }
    }
    // The order of the whole LRU list, oldest first.
    auto modelIt = model.entries.begin();
    for (const Fast::TextureCacheNode* node : Cache().lru) {
        ASSERT_TRUE(node->first == modelIt->key);
        ASSERT_EQ(node->second.texture_id, modelIt->id);
        ++modelIt;
    }
    EXPECT_GT(hits, 10000u);
    EXPECT_GT(evictions, 1000u);
    EXPECT_EQ(mApi.mTextures.size(), model.nextNewId - 1) << "renderer textures made";
}

// The 1025th key evicts the least recently used entry, unbinding it, and
// takes its renderer id without a new texture; an entry hit since stays.
TEST_F(TextureCache, EvictsTheLeastRecentlyUsedAndRecyclesItsId) {
    EXPECT_FALSE(mGfx->TextureCacheLookup(0, Key(0))); // oldest, bound in slot 0
    for (int k = 1; k < 1024; k++) {
        EXPECT_FALSE(mGfx->TextureCacheLookup(1, Key(k * 2)));
    }
    EXPECT_TRUE(mGfx->TextureCacheLookup(2, Key(2))); // the second oldest is used again
    const size_t made = mApi.mTextures.size();
    const uint32_t idOfOldest = Cache().map.at(Key(0)).texture_id;

    EXPECT_FALSE(mGfx->TextureCacheLookup(1, Key(3000, 1)));
    EXPECT_EQ(mApi.mTextures.size(), made) << "a recycled id needs no NewTexture";
    EXPECT_EQ(BoundId(1), idOfOldest);
    EXPECT_EQ(mGfx->mRenderingState.textures[0], nullptr) << "the evicted entry was bound in slot 0";
    EXPECT_EQ(Cache().map.count(Key(0)), 0u);
    EXPECT_EQ(Cache().map.size(), 1024u);

    EXPECT_FALSE(mGfx->TextureCacheLookup(1, Key(3002)));
    EXPECT_EQ(Cache().map.count(Key(2)), 1u) << "the key hit since stays";
    EXPECT_EQ(Cache().map.count(Key(4)), 0u) << "the next untouched key goes";
}

// Keys differing only in the palette are separate entries; deleting their
// address drops both and unbinds them; a clear frees every id, and the
// following misses take them back last freed first.
TEST_F(TextureCache, DeleteAndClearFreeIdsForReuse) {
    mGfx->TextureCacheLookup(0, Key(16, 0));
    mGfx->TextureCacheLookup(1, Key(16, 9));
    mGfx->TextureCacheLookup(2, Key(24, 0));
    ASSERT_EQ(Cache().map.size(), 3u);
    mGfx->TextureCacheDelete(gTexels + 16);
    EXPECT_EQ(Cache().map.size(), 1u);
    EXPECT_EQ(mGfx->mRenderingState.textures[0], nullptr);
    EXPECT_EQ(mGfx->mRenderingState.textures[1], nullptr);
    EXPECT_NE(mGfx->mRenderingState.textures[2], nullptr);
    EXPECT_EQ(Cache().free_texture_ids.size(), 2u);

    mGfx->TextureCacheClear();
    EXPECT_TRUE(Cache().map.empty());
    EXPECT_TRUE(Cache().lru.empty());
    EXPECT_EQ(mGfx->mRenderingState.textures[2], nullptr);
    std::vector<uint32_t> freed = Cache().free_texture_ids;
    ASSERT_EQ(freed.size(), 3u);
    const size_t made = mApi.mTextures.size();
    for (int k = 0; k < 4; k++) {
        EXPECT_FALSE(mGfx->TextureCacheLookup(0, Key(100 + k)));
        if (k < 3) {
            EXPECT_EQ(BoundId(0), freed[freed.size() - 1 - k]) << "miss " << k;
        }
    }
    EXPECT_EQ(mApi.mTextures.size(), made + 1) << "only the fourth miss makes a texture";
}

// Uploads count their bytes: past the bound the least recently used entries
// go, never the one just uploaded, however large; deletes, evictions by
// count and clears give their bytes back.
TEST_F(TextureCache, HoldsAtMostItsBoundOfTextureBytes) {
    Cache().byte_bound = 64 * 1024;
    std::vector<uint8_t> texels(128 * 128 * 4, 0x40);
    struct Upload {
        int addr;
        uint32_t side;
    };
    // 16 KiB each but the 64 KiB one; then hits and a repeated upload.
    const Upload uploads[] = {{0, 64}, {2, 64}, {4, 64}, {6, 64}, {8, 64}, {10, 128}, {12, 64}, {14, 32}, {16, 64}};
    for (const Upload& u : uploads) {
        ASSERT_FALSE(mGfx->TextureCacheLookup(0, Key(u.addr)));
        mGfx->UploadCachedTexture(texels.data(), u.side, u.side);
        uint64_t held = 0;
        for (const auto& [key, value] : Cache().map) {
            held += value.bytes;
        }
        EXPECT_EQ(Cache().bytes, held) << "after " << u.addr;
        EXPECT_LE(held, std::max<uint64_t>(Cache().byte_bound, uint64_t{u.side} * u.side * 4)) << "after " << u.addr;
        EXPECT_EQ(Cache().map.count(Key(u.addr)), 1u) << "the entry just uploaded stays";
    }
    EXPECT_EQ(Cache().map.count(Key(8)), 0u) << "the 64 KiB texture pushed out everything before it";
    EXPECT_EQ(Cache().map.count(Key(10)), 0u) << "and went once newer ones needed room";
    EXPECT_EQ(Cache().map.count(Key(12)), 1u);

    // A second upload into the entry replaces its bytes.
    ASSERT_FALSE(mGfx->TextureCacheLookup(1, Key(18)));
    mGfx->UploadCachedTexture(texels.data(), 64, 64);
    mGfx->UploadCachedTexture(texels.data(), 32, 32);
    EXPECT_EQ(Cache().map.at(Key(18)).bytes, 32u * 32 * 4);
    // A hit uploads nothing into the cache.
    ASSERT_TRUE(mGfx->TextureCacheLookup(0, Key(12)));
    const uint64_t before = Cache().bytes;
    mGfx->UploadCachedTexture(texels.data(), 64, 64);
    EXPECT_EQ(Cache().bytes, before);

    mGfx->TextureCacheDelete(gTexels + 12);
    EXPECT_EQ(Cache().bytes, 16u * 1024 + 32 * 32 * 4 + 32 * 32 * 4);
    mGfx->TextureCacheClear();
    EXPECT_EQ(Cache().bytes, 0u);
}
