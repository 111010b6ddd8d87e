/*
 * Holds the limits of the stores a frame's display lists fill and decides whether one can take
 * more. A caller passes what it holds and what it wants to add; on refusal the store's line is
 * logged, subject to the current interpreter's first-fault check. The fault names and that same
 * check are also handed to the content line gate, so both kinds of line are held back by one
 * interpreter's record.
 */
#include "vorn/fast/FrameLimits.h"

#include <array>

#include <spdlog/spdlog.h>

#include "fast/GfxCurrent.h"

namespace Fast {

namespace {

struct StoreRow {
    size_t limit;
    // The line logged when the store is full; {} is the limit.
    const char* full;
};

// Indexed by the numeric value of FrameStore, so the rows must keep that enum's order.
constexpr StoreRow kStores[kFrameStoreCount] = {
    {kMaxNestedCalls, "Display lists nested {} deep; the rest of the innermost list is skipped"},
    {kMaxHeldEntries,
     "Display lists branched {} times without their lists ending (G_DL branch forms, G_BRANCH_Z_KVA); the rest of "
     "the innermost list is skipped"},
    {kMaxHeldEntries, "G_NOOP: {} source-location markers open; further ones are not recorded"},
    {kMaxHeldEntries, "G_PUSH_SHADER: {} shaders pushed; further pushes are dropped"},
    {kMaxFolderBytes, "G_PUSHCD: the folders pushed this frame fill {} bytes; further folders are dropped"},
};

// Names of the faults, by bit, for the count of a frame's repeats.
constexpr std::array<const char*, kListFaultCount> kFaultNames = {
    "Display lists nested past the limit",
    "Display lists branched past the limit",
    "G_NOOP source-location markers past the limit",
    "G_PUSH_SHADER pushes past the limit",
    "G_PUSHCD folders past the limit",
    "Display lists that did not end",
    "Addresses that resolve odd",
    "Opcodes without a handler",
    "Display list resources without an end command",
    "G_NOOP close markers without an open one",
    "G_PUSH_SHADER names that are no resource name",
    "G_REGBLENDEDTEX names that are no resource name",
    "Textures that did not load",
    "Texture tiles without image data",
    "Texture formats without a decoder",
    "Texture images that do not fit",
    "Triangles naming vertices past the loaded ones",
    "Colour combiners with too many inputs",
    "Framebuffer copies with nothing to copy",
    "Resources of a type without a factory",
    "Resource files that could not be read",
    "XML resources that could not be read",
};

// The runtime's question for a content line, answered by the current interpreter.
bool CurrentInterpreterFirst(uint64_t fault, uint64_t key) {
    auto gfx = GfxGetInstance();
    // With no interpreter there is no record of repeats, so every fault counts as a first one.
    return gfx == nullptr || gfx->FirstListFault(fault, key);
}

} // namespace

ListFaultLog::ListFaultLog() : ContentLineGate(kFaultNames) {
    Vorn::SetContentLineSource(&CurrentInterpreterFirst);
}

size_t FrameStoreLimit(FrameStore store) {
    return kStores[static_cast<size_t>(store)].limit;
}

// Only answers the question: the caller does the adding and keeps the count.
bool FrameStoreHasRoom(FrameStore store, size_t held, size_t adding) {
    const StoreRow& row = kStores[static_cast<size_t>(store)];
    // Testing held first keeps the subtraction from wrapping, and no sum can overflow. With a
    // limit of 10 and 8 held, adding 2 fits and adding 3 does not.
    if (held <= row.limit && adding <= row.limit - held) {
        return true;
    }
    auto gfx = GfxCurrent();
    if (gfx == nullptr || gfx->FirstListFault(ListFaultBit(store))) {
        // The format is picked at run time, hence fmt::runtime; a row's text may use only the one
        // argument.
        SPDLOG_ERROR(fmt::runtime(row.full), row.limit);
    }
    return false;
}

} // namespace Fast
