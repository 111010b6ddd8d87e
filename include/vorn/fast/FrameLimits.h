#pragma once

#include <cstddef>
#include <cstdint>

#include "vorn/Export.h"

// What one frame's display lists may make the interpreter hold at once.
// Lists come from game code, resources and mods; a list that loops (a branch
// to itself, a call of itself, a command run again and again through the
// hash call's branch form) would otherwise grow these stores command after
// command up to the frame's command cap: gigabytes before the frame ends.
// Each store has one limit, far above any real frame, checked in one place:
// FrameStoreHasRoom.
namespace Fast {

enum class FrameStore : uint8_t {
    Calls,         // lists entered by calls (the root list too) and not yet ended
    BranchMarkers, // lists left by branches, each a marker and a path entry until its caller's list ends
    OpenMarkers,   // G_NOOP source-location markers open (the exec stack's disp_stack)
    Shaders,       // shaders pushed by G_PUSH_SHADER and not popped (mShaderStack)
    Folders,       // folders pushed by G_PUSHCD (currentDir), counted in bytes
};
constexpr size_t kFrameStoreCount = 5;

// Calls: far above the display-list stack of any microcode (18 for
// F3DEX2); a list that calls itself stops here. A branch replaces the
// running list and is no nesting: branches are counted apart.
constexpr size_t kMaxNestedCalls = 1024;
// Branch markers, open source markers and pushed shaders: real lists chain
// branches a thousand links and more (a branch per object of a level), and
// nest markers and shaders a few deep. 65,536 is far above that, and a
// store of it holds 1 MiB at most (16 bytes an entry or less).
constexpr size_t kMaxHeldEntries = 65536;
// Folders, each counted as its text plus the string that holds it: a frame
// pushes one per resource list it enters, a few thousand short paths, well
// under 1 MiB; 16 MiB is many times that.
constexpr size_t kMaxFolderBytes = size_t{16} << 20;

// The limit of a store: entries, or bytes for the folders.
QNZ_API size_t FrameStoreLimit(FrameStore store);

// Whether the store, holding `held` (entries, bytes for the folders), can
// take `adding` more. When it cannot, logs one line naming the store's
// command and its limit (with an interpreter current, once while
// consecutive frames hit it), and the caller drops what it would add, or,
// for calls and branch markers, ends the innermost list there.
QNZ_API bool FrameStoreHasRoom(FrameStore store, size_t held, size_t adding = 1);

// Faults of a frame's lists that an interpreter logs once while consecutive
// frames repeat them (Interpreter::FirstListFault): one per store, then these.
constexpr uint32_t ListFaultBit(FrameStore store) {
    return uint32_t{1} << static_cast<uint32_t>(store);
}
constexpr uint32_t kListFaultTooLong = uint32_t{1} << kFrameStoreCount;          // the command cap ended the frame
constexpr uint32_t kListFaultOddAddress = uint32_t{1} << (kFrameStoreCount + 1); // an address resolved odd

} // namespace Fast
