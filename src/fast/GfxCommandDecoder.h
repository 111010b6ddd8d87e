#pragma once

#include <cstddef>
#include <cstdint>

#include "fast/GfxCommandField.h"
#include "fast/GfxOpcodes.h"
#include "vorn/fast/F3DGfx.h"

// How a command steers a list, shared by the interpreter's dispatch and
// handlers and the debugger's list walk: the opcode, the flow commands'
// operands, how many 16-byte commands a command spans and where it sends
// execution, and a walker over one list that needs no interpreter. Other
// operand fields are read with Field (GfxCommandField.h). The disassembler
// reads none of this: it keeps its own 32-bit stream reader for its byte-order
// setting and reads its fields with the same Field.
namespace Fast::GfxDecode {

constexpr uint8_t Opcode(const F3DGfx& cmd) {
    return static_cast<uint8_t>(Field(cmd.w0, 24, 31));
}

// Bit 16 of the first word: the branch form (no return) of the list commands.
// Tested in place rather than through Field: the dispatch loop reads it for
// every command, and the in-place test compiles to one instruction fewer.
constexpr bool IsBranchForm(const F3DGfx& cmd) {
    return (cmd.w0 >> 16) & 1;
}

// A 64-bit path hash carried by the command after `cmd`.
constexpr uint64_t HashInNext(const F3DGfx* cmd) {
    return (cmd[1].w0 << 32) + cmd[1].w1;
}

// Segmented addresses are odd; host pointers are always even.
constexpr size_t kSegmentCount = 16;
constexpr bool IsSegmented(uint64_t address) {
    return address & 1;
}
constexpr uint64_t SegmentNumber(uint64_t address) {
    return address >> 24;
}
constexpr uint64_t SegmentOffset(uint64_t address) {
    return address & 0xFFFFFE;
}

// G_DL_INDEX: a command by its index within a segment.
constexpr uint64_t DlIndexSegment(const F3DGfx& cmd) {
    return Field(cmd.w1, 24, 31);
}
constexpr uint64_t DlIndexOffset(const F3DGfx& cmd) {
    return (Field(cmd.w1, 0, 23) * sizeof(F3DGfx)) & 0xFFFFFE;
}

// G_BRANCH_Z_KVA: the vertex whose depth is tested and the threshold.
constexpr uint8_t BranchZVertex(const F3DGfx& cmd) {
    return static_cast<uint8_t>(Field(cmd.w0, 0, 7));
}
constexpr float BranchZThreshold(const F3DGfx& cmd) {
    return static_cast<float>(Field(cmd.w1, 0, 31));
}

// G_NOOP source-location markers: subcommand 7 opens, 8 closes.
constexpr uint8_t kNoopOpenDisp = 7;
constexpr uint8_t kNoopCloseDisp = 8;
constexpr uint8_t NoopSubcommand(const F3DGfx& cmd) {
    return static_cast<uint8_t>(Field(cmd.w0, 16, 23));
}
constexpr uint16_t NoopValue(const F3DGfx& cmd) {
    return static_cast<uint16_t>(Field(cmd.w0, 0, 15));
}

// G_LOAD_UCODE: the microcode number it selects.
constexpr uint32_t LoadUcodeTarget(const F3DGfx& cmd) {
    return Field(cmd.w0, 0, 23);
}

// Microcode families.
constexpr bool IsF3DFamily(uint32_t ucode) {
    return ucode <= ucode_f3dex_alt;
}
constexpr uint8_t DlOpcode(uint32_t ucode) {
    return IsF3DFamily(ucode) ? OpF3D::G_DL : OpF3DEX2::G_DL;
}
constexpr uint8_t EndOpcode(uint32_t ucode) {
    return IsF3DFamily(ucode) ? OpF3D::G_ENDDL : OpF3DEX2::G_ENDDL;
}
// Under a microcode number above 5 both end-of-list opcodes still end a list,
// so that a list never runs past its end.
constexpr bool IsEndOfList(uint8_t opcode, uint32_t ucode) {
    if (ucode >= ucode_max) {
        return opcode == OpF3D::G_ENDDL || opcode == OpF3DEX2::G_ENDDL;
    }
    return opcode == EndOpcode(ucode);
}

// Where a command sends execution.
enum class Flow : uint8_t {
    Next,        // on to the command after its span
    Call,        // into a list, back after the span when that list ends
    Branch,      // into a list, not back: the rest of this list is never read
    CondBranch,  // G_BRANCH_Z_KVA: a branch when the depth test passes, else on
    ReplaceList, // G_DL_KVA_HASH branch form: the list is replaced, no path entry
    End,         // the list ends
};

// Where the list a call or branch enters is named.
enum class Target : uint8_t {
    None,
    Address, // w1, through the segment table
    Path,    // w1 is a resource path text
    Hash,    // the path hash in the next command
    DlIndex, // a command index within a segment (DlIndexSegment, DlIndexOffset)
};

struct Shape {
    uint8_t opcode;
    uint8_t span; // 16-byte commands the command occupies (1 for list ends and branches)
    Flow flow;
    Target target;
};

// The shape of the command at `cmd` under the microcode. Reads only `cmd` itself.
constexpr Shape Describe(const F3DGfx* cmd, uint32_t ucode) {
    const uint8_t op = Opcode(*cmd);
    const bool branch = IsBranchForm(*cmd);
    switch (op) {
    case Op::G_DL_KVA_FILEPATH:
        return {op, 1, branch ? Flow::Branch : Flow::Call, Target::Path};
    case Op::G_DL_KVA_HASH:
        return branch ? Shape{op, 1, Flow::ReplaceList, Target::Address} : Shape{op, 2, Flow::Call, Target::Hash};
    case Op::G_DL_INDEX:
        return {op, 1, branch ? Flow::Branch : Flow::Call, Target::DlIndex};
    case Op::G_BRANCH_Z_KVA:
        return {op, 2, Flow::CondBranch, Target::Hash};
    case Op::G_SETTIMG_KVA_HASH:
    case Op::G_VTX_KVA_FILEPATH:
    case Op::G_VTX_KVA_HASH:
    case Op::G_MARKER:
    case Op::G_MTX_KVA:
    case Op::G_FILLWIDERECT:
    case Op::G_READFB:
    case Op::G_REGBLENDEDTEX:
    case Op::G_LOADBLOCK_WIDE:
    case Op::KVA_G_MOVEMEM_HASH:
        return {op, 2, Flow::Next, Target::None};
    case Op::G_TEXRECT_WIDE:
    case Op::G_IMAGERECT:
    case Op::G_SETTILESIZE_INTERP:
    case Op::G_TEXRECT:
    case Op::G_TEXRECTFLIP:
        return {op, 3, Flow::Next, Target::None};
    case Op::G_SETTILESIZE_LERP:
        return {op, 5, Flow::Next, Target::None};
    default:
        break;
    }
    if (IsEndOfList(op, ucode)) {
        return {op, 1, Flow::End, Target::None};
    }
    if (ucode < ucode_max && op == DlOpcode(ucode)) {
        return {op, 1, branch ? Flow::Branch : Flow::Call, Target::Address};
    }
    return {op, 1, Flow::Next, Target::None};
}

// Visits the commands of one list in order, without following calls, until
// its end, a branch (Branch, ReplaceList), or a command whose span would reach
// past `maxCommands` 16-byte commands from the list's start: a list whose
// extent is known is never read beyond it. The visitor takes
// (const F3DGfx* cmd, const Shape& shape) and returns false to stop. Returns
// the number of commands visited.
template <class Visitor> size_t WalkList(const F3DGfx* list, uint32_t ucode, size_t maxCommands, Visitor&& visit) {
    size_t visited = 0;
    size_t offset = 0;
    while (list != nullptr && offset < maxCommands) {
        const F3DGfx* cmd = list + offset;
        const Shape shape = Describe(cmd, ucode);
        if (shape.span > maxCommands - offset) {
            break;
        }
        visited++;
        if (!visit(cmd, shape)) {
            break;
        }
        if (shape.flow == Flow::End || shape.flow == Flow::Branch || shape.flow == Flow::ReplaceList) {
            break;
        }
        offset += shape.span;
    }
    return visited;
}

} // namespace Fast::GfxDecode
