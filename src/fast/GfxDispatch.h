#pragma once

#include <array>
#include <cstdint>

#include "vorn/fast/GfxCommands.h"

namespace Fast {

// What a command's w1 holds, as its handler reads it.
enum class GfxOperand : uint8_t {
    // A number (a colour, mode bits, vertex indices, an id, a key compared
    // and never read through) or nothing: any value is valid.
    Value,
    // Data the handler reads or writes: a host pointer or a segmented
    // address, always through Interpreter::ResolveAddress.
    Address,
    // An address in the branch form (w0 bit 16) only; the call form reads none.
    BranchAddress,
    // An address that is compared and never read (the colour and depth
    // images): a segmented one resolves, any other is kept as it is, in a
    // list resource too.
    ComparedAddress,
    // A NUL-terminated name (a resource path, a source file name), which may
    // start at any byte: its handler checks it as a name.
    Text,
};

// What a command's words hold that its handler uses to index a table or to
// size what it reads or writes, one bit each. A list may give any value
// there: each handler bounds its own (the tables' sizes, FrameLimits.h,
// Interpreter::KnownFramebuffer for framebuffer ids).
namespace GfxIndex {
constexpr uint8_t kNone = 0;
constexpr uint8_t kFramebuffer = 1 << 0; // an id of the renderer's framebuffers
constexpr uint8_t kTile = 1 << 1;        // one of the rasteriser's tiles
constexpr uint8_t kMatrix = 1 << 2;      // a slot of the modelview stack (push, pop count)
constexpr uint8_t kLight = 1 << 3;       // a light (index, count)
constexpr uint8_t kVertex = 1 << 4;      // a slot of the loaded vertices (index, destination, count)
constexpr uint8_t kSegment = 1 << 5;     // an entry of the segment table
constexpr uint8_t kTexture = 1 << 6;     // a texture slot or combiner input
constexpr uint8_t kSize = 1 << 7;        // a width, height, bit range or rectangle
} // namespace GfxIndex

// The resource type a command's path or path hash must name. A resource of
// another type skips the command with one line (gfx_named_resource): a
// texture's bytes run as a list, or a shader's text read as vertices, would
// be read past their end or as what they are not.
enum class GfxResource : uint8_t {
    None,
    DisplayList,
    Vertex,
    Matrix,
    Texture,
    Light,
};

// One slot of an opcode table. A slot without a command has a null name and
// the unknown-command handler, so dispatch never meets a hole.
struct GfxOpcodeEntry {
    const char* name;
    GfxHandler handler;
    GfxOperand operand;
    uint8_t indices; // GfxIndex bits
    GfxResource resource = GfxResource::None;
};
using GfxOpcodeTable = std::array<GfxOpcodeEntry, 256>;

// The table dispatch reads under a microcode: the extended commands, then the
// rasteriser commands, then the microcode's own, merged once at start-up.
// Numbers above 5 get the extended and rasteriser commands and the two
// end-of-list commands.
const GfxOpcodeTable& GfxDispatchTable(uint32_t ucode);

} // namespace Fast
