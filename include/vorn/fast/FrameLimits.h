#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// What a frame's content (its lists and the resources they load) can make
// the runtime log. A list that loops repeats its commands millions of times
// a frame, and a porter's mistake (a missing texture, an unknown resource
// type) repeats every frame: each such line is written once while
// consecutive frames repeat it, and once within a frame, followed at the
// frame's end by one line with the count of its repeats. A line is told
// apart by its fault and a key (a path, an opcode; none for most).
// Interpreter::FirstListFault decides it, through ListFaultLog.
constexpr uint64_t ListFaultBit(FrameStore store) {
    return uint64_t{1} << static_cast<uint32_t>(store);
}
constexpr uint64_t kListFaultTooLong = uint64_t{1} << kFrameStoreCount;              // the command cap ended the frame
constexpr uint64_t kListFaultOddAddress = uint64_t{1} << (kFrameStoreCount + 1);     // an address resolved odd
constexpr uint64_t kListFaultUnknownCommand = uint64_t{1} << (kFrameStoreCount + 2); // an opcode without a handler
constexpr uint64_t kListFaultUnendedList = uint64_t{1} << (kFrameStoreCount + 3);    // a list resource without an end
constexpr uint64_t kListFaultCloseMarker = uint64_t{1} << (kFrameStoreCount + 4);    // G_NOOP close without an open
constexpr uint64_t kListFaultShaderName = uint64_t{1} << (kFrameStoreCount + 5);     // G_PUSH_SHADER of no resource
constexpr uint64_t kListFaultBlendedName = uint64_t{1} << (kFrameStoreCount + 6);    // G_REGBLENDEDTEX of no resource
constexpr uint64_t kListFaultTextureMissing = uint64_t{1} << (kFrameStoreCount + 7); // a texture that did not load
constexpr uint64_t kListFaultTextureAddress = uint64_t{1} << (kFrameStoreCount + 8); // a tile without image data
constexpr uint64_t kListFaultTextureFormat = uint64_t{1} << (kFrameStoreCount + 9);  // a format without a decoder
constexpr uint64_t kListFaultTextureSize = uint64_t{1} << (kFrameStoreCount + 10);   // an image that does not fit
constexpr uint64_t kListFaultTriangle = uint64_t{1} << (kFrameStoreCount + 11);      // a vertex past the loaded ones
constexpr uint64_t kListFaultCombiner = uint64_t{1} << (kFrameStoreCount + 12);      // a combiner with too many inputs
constexpr uint64_t kListFaultFramebuffer = uint64_t{1} << (kFrameStoreCount + 13);   // a copy with nothing to copy
constexpr uint64_t kListFaultResourceType = uint64_t{1} << (kFrameStoreCount + 14);  // no factory for a resource type
constexpr uint64_t kListFaultResourceFile = uint64_t{1} << (kFrameStoreCount + 15);  // a resource file that fails
constexpr uint64_t kListFaultResourceXml = uint64_t{1} << (kFrameStoreCount + 16);   // an XML resource that fails
constexpr size_t kListFaultCount = kFrameStoreCount + 17;

// Distinct lines one frame records: a port's faults are a handful of files
// and commands, and a list repeats the same few; past 256 a frame's further
// new lines are counted, not written, so content cannot fill the log.
constexpr size_t kMaxFaultLinesPerFrame = 256;

// The lines of one interpreter's frames. Safe to call from any thread (the
// resource loader's workers log too); the frame thread calls NextFrame.
class QNZ_API ListFaultLog {
public:
    ListFaultLog();
    ~ListFaultLog();
    ListFaultLog(const ListFaultLog&) = delete;
    ListFaultLog& operator=(const ListFaultLog&) = delete;

    // True when the line of the fault and key should be written: neither
    // this frame nor the one before had it. Otherwise counts a repeat.
    bool First(uint64_t fault, uint64_t key = 0);
    // Ends a frame: for each fault whose line this frame wrote and which
    // repeated, one line with the count; this frame becomes the one before.
    void NextFrame();
    // Forgets both frames, as a fresh interpreter has them.
    void Reset();

private:
    struct State;
    State* mState;
};

// The key of a line told apart by a text (a path, a name).
QNZ_API uint64_t ListFaultKey(std::string_view text);

// FirstListFault of the current interpreter; true without one (the line is
// then no frame's, and is written).
QNZ_API bool FirstListFault(uint64_t fault, uint64_t key = 0);
inline bool FirstListFault(uint64_t fault, std::string_view text) {
    return FirstListFault(fault, ListFaultKey(text));
}

} // namespace Fast
