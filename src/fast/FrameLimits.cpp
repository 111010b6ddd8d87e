#include "vorn/fast/FrameLimits.h"

#include <array>
#include <bit>
#include <mutex>
#include <unordered_set>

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

// A fault and its key as one set entry.
uint64_t LineId(size_t fault, uint64_t key) {
    return (key * 0x9E37'79B9'7F4A'7C15ULL) ^ fault;
}

} // namespace

struct ListFaultLog::State {
    std::mutex mutex;
    std::unordered_set<uint64_t> current;  // lines of this frame, written or not, up to the limit
    std::unordered_set<uint64_t> previous; // the frame before's
    uint64_t written = 0;                  // faults with a line written this frame
    std::array<uint64_t, kListFaultCount> repeats{};
};

ListFaultLog::ListFaultLog() : mState(new State) {}

ListFaultLog::~ListFaultLog() {
    delete mState;
}

bool ListFaultLog::First(uint64_t fault, uint64_t key) {
    const auto index = static_cast<size_t>(std::countr_zero(fault));
    if (index >= kListFaultCount) {
        return true;
    }
    const uint64_t id = LineId(index, key);
    std::lock_guard lock(mState->mutex);
    const bool seen = mState->current.contains(id) || mState->previous.contains(id);
    const bool room = mState->current.size() < kMaxFaultLinesPerFrame;
    if (room) {
        mState->current.insert(id);
    }
    if (seen || !room) {
        mState->repeats[index]++;
        return false;
    }
    mState->written |= fault;
    return true;
}

void ListFaultLog::NextFrame() {
    std::lock_guard lock(mState->mutex);
    for (uint64_t written = mState->written; written != 0; written &= written - 1) {
        const auto index = static_cast<size_t>(std::countr_zero(written));
        if (mState->repeats[index] > 0) {
            SPDLOG_WARN("{}: {} more times in that frame, not logged", kFaultNames[index], mState->repeats[index]);
        }
    }
    mState->repeats.fill(0);
    mState->written = 0;
    std::swap(mState->previous, mState->current);
    mState->current.clear();
}

void ListFaultLog::Reset() {
    std::lock_guard lock(mState->mutex);
    mState->repeats.fill(0);
    mState->written = 0;
    mState->previous.clear();
    mState->current.clear();
}

uint64_t ListFaultKey(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

bool FirstListFault(uint64_t fault, uint64_t key) {
    auto gfx = GfxGetInstance();
    return gfx == nullptr || gfx->FirstListFault(fault, key);
}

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
