#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/utils/ContentLineGate.h"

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

// Commands of display-list resources one frame executes, judged by where
// each command lies; the game's own lists keep the frame's whole command cap
// (kMaxCommandsPerFrame). The renderer work they hand over is bounded too
// (kMaxResourceWorkPerFrame, vorn/fast/MeteredRenderingAPI.h). A list from
// an archive that calls itself twice, or a call tree many lists deep, would
// otherwise run 2^24 commands a frame: over a minute. Real frames run tens of thousands of commands, most from
// archives in a port whose lists are assets; 2^20 is twenty times that and
// costs well under a second a frame in a release build.
constexpr size_t kMaxResourceCommandsPerFrame = size_t{1} << 20;

// The longest text a display list from an archive may hold as an operand (a
// resource path, a shader's name), in bytes: Linux's PATH_MAX, far above
// the paths of real archives (tens of bytes). A command names its resource by
// the text each time it runs, copying and hashing it: a path of megabytes
// used a million times a frame would hold the frame for minutes. A list that
// holds a longer one fails its load.
constexpr size_t kMaxTextOperandBytes = 4096;

// The limit of a store: entries, or bytes for the folders.
QNZ_API size_t FrameStoreLimit(FrameStore store);

// Whether the store, holding `held` (entries, bytes for the folders), can
// take `adding` more. When it cannot, logs one line naming the store's
// command and its limit (with an interpreter current, once while
// consecutive frames hit it), and the caller drops what it would add, or,
// for calls and branch markers, ends the innermost list there.
QNZ_API bool FrameStoreHasRoom(FrameStore store, size_t held, size_t adding = 1);

// The lines a frame's content can cause go through the runtime's content-line
// gate (vorn/utils/ContentLineGate.h): the interpreter owns one per window
// (ListFaultLog), feeds it its frames and answers for the current one. These
// are the kinds of its lines, by bit; the resource system's kinds follow.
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
constexpr uint64_t kListFaultResourceType = Vorn::kContentLineResourceType;
constexpr uint64_t kListFaultResourceFile = Vorn::kContentLineResourceFile;
constexpr uint64_t kListFaultResourceXml = Vorn::kContentLineResourceXml;
static_assert(kListFaultResourceType == uint64_t{1} << (kFrameStoreCount + 14) &&
                  kListFaultResourceFile == kListFaultResourceType << 1 &&
                  kListFaultResourceXml == kListFaultResourceType << 2,
              "the resource system's kinds follow the interpreter's");
constexpr size_t kListFaultCount = kFrameStoreCount + 17;

constexpr size_t kMaxFaultLinesPerFrame = Vorn::kMaxContentLinesPerFrame;

// The gate of one interpreter's frames, its count lines naming the kinds above.
class QNZ_API ListFaultLog : public Vorn::ContentLineGate {
public:
    // Also makes the current interpreter's gate the one the runtime asks.
    ListFaultLog();
};

// The key of a line told apart by a text (a path, a name).
inline uint64_t ListFaultKey(std::string_view text) {
    return Vorn::ContentLineKey(text);
}

// FirstListFault of the current interpreter; true without one (the line is
// then no frame's, and is written).
inline bool FirstListFault(uint64_t fault, uint64_t key = 0) {
    return Vorn::FirstContentLine(fault, key);
}
inline bool FirstListFault(uint64_t fault, std::string_view text) {
    return Vorn::FirstContentLine(fault, ListFaultKey(text));
}

} // namespace Fast
