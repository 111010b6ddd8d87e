#include "vorn/fast/FrameLimits.h"

#include <spdlog/spdlog.h>

#include "fast/GfxCurrent.h"

namespace Fast {

namespace {

struct StoreRow {
    size_t limit;
    // The line logged when the store is full; {} is the limit.
    const char* full;
};

constexpr StoreRow kStores[kFrameStoreCount] = {
    {kMaxNestedCalls, "Display lists nested {} deep; the rest of the innermost list is skipped"},
    {kMaxHeldEntries,
     "Display lists branched {} times without their lists ending (G_DL branch forms, G_BRANCH_Z_KVA); the rest of "
     "the innermost list is skipped"},
    {kMaxHeldEntries, "G_NOOP: {} source-location markers open; further ones are not recorded"},
    {kMaxHeldEntries, "G_PUSH_SHADER: {} shaders pushed; further pushes are dropped"},
    {kMaxFolderBytes, "G_PUSHCD: the folders pushed this frame fill {} bytes; further folders are dropped"},
};

} // namespace

size_t FrameStoreLimit(FrameStore store) {
    return kStores[static_cast<size_t>(store)].limit;
}

bool FrameStoreHasRoom(FrameStore store, size_t held, size_t adding) {
    const StoreRow& row = kStores[static_cast<size_t>(store)];
    if (held <= row.limit && adding <= row.limit - held) {
        return true;
    }
    auto gfx = GfxCurrent();
    if (gfx == nullptr || gfx->FirstListFault(ListFaultBit(store))) {
        SPDLOG_ERROR(fmt::runtime(row.full), row.limit);
    }
    return false;
}

} // namespace Fast
