#include "fast/debug/GfxDebuggerListWalk.h"

#include <cstring>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxDispatch.h"
#include "fast/GfxOpcodes.h"
#include "fast/debug/DlDisasm.h"
#include "fast/debug/DlDisasmF3dex2.h"
#include "vorn/bridge/ResourceBridge.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/ResourceManager.h"

namespace Fast {

// Named apart: unity batches share one unnamed namespace per translation unit.
namespace DebuggerListWalk {
namespace {

using GfxDecode::Flow;
using GfxDecode::Shape;

constexpr uint64_t kLowestAddress = 0x10000;
constexpr uint64_t kHighestAddress = 0xFFFF'FFFF'FFFFULL;

// Called lists are followed this deep for the microcode they leave in
// effect: far deeper than any microcode's own display-list stack.
constexpr int kFollowDepth = 32;
// Commands read at most while following the calls of one walk.
constexpr size_t kFollowBudget = size_t{1} << 20;

// What the calls of one walk leave in effect: by list and the microcode it
// starts under, the microcode it ends under.
struct Follow {
    std::map<std::pair<const F3DGfx*, uint32_t>, uint32_t> done;
    size_t budget = kFollowBudget;
};

std::string Pointer(const void* p) {
    return fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(p));
}

// Fields of 24-bit coordinates, widened with their sign.
int32_t Signed24(uint64_t word) {
    return static_cast<int32_t>(static_cast<uint32_t>(word << 8)) >> 8;
}

uint32_t Bits(uint64_t word, int low, int count) {
    return static_cast<uint32_t>((word >> low) & ((1ULL << count) - 1));
}

std::string HashName(const F3DGfx* cmd) {
    const char* name = ResourceGetNameByCrc(GfxDecode::HashInNext(cmd));
    return name != nullptr ? name : "UNKNOWN";
}

bool HasKvaSignature(uint64_t word) {
    return IsReadableGameAddress(word) && Vorn::ResourceManager::KvaSignatureCheck(reinterpret_cast<const char*>(word));
}

void* Resolve(Interpreter* gfx, uint64_t address) {
    // Without an interpreter a segmented address stays odd and names no list.
    return gfx != nullptr ? gfx->SegAddr(address) : reinterpret_cast<void*>(address);
}

// A list named by a resource path or hash, bounded by the resource's length.
void ChildFromPath(DebuggerRow& row, uint64_t word) {
    if (!IsReadableGameAddress(word)) {
        return;
    }
    const char* path = reinterpret_cast<const char*>(word);
    if (strnlen(path, kDebuggerTextLimit) == kDebuggerTextLimit) {
        return;
    }
    row.child = GameListPointer(ResourceGetDataByName(path));
    row.childLimit = row.child != nullptr ? ResourceGetSizeByName(path) / sizeof(F3DGfx) : 0;
}

void ChildFromHash(DebuggerRow& row, uint64_t hash) {
    row.child = GameListPointer(ResourceGetDataByCrc(hash));
    row.childLimit = row.child != nullptr ? ResourceGetSizeByCrc(hash) / sizeof(F3DGfx) : 0;
}

void ChildFromAddress(DebuggerRow& row, const void* resolved) {
    row.child = GameListPointer(resolved);
    row.childLimit = row.child != nullptr ? kDebuggerListLimit : 0;
}

// Fills the row's text and child; false when the walk of the list ends here.
bool Describe(DebuggerRow& row, const Shape& shape, Interpreter* gfx) {
    const F3DGfx* cmd = row.cmd;
    const uint64_t w0 = cmd->w0;
    const uint64_t w1 = cmd->w1;
    const bool branch = GfxDecode::IsBranchForm(*cmd);
    switch (shape.opcode) {
    case 0x00:
        if (GfxDecode::NoopSubcommand(*cmd) == GfxDecode::kNoopOpenDisp) {
            row.text = fmt::format("gDPNoOpOpenDisp(): {}:{}", ReadGameText(w1), GfxDecode::NoopValue(*cmd));
            return true;
        }
        if (GfxDecode::NoopSubcommand(*cmd) == GfxDecode::kNoopCloseDisp) {
            row.text = fmt::format("gDPNoOpCloseDisp(): {}:{}", ReadGameText(w1), GfxDecode::NoopValue(*cmd));
            return true;
        }
        break;
    case Op::G_SETTIMG_KVA_HASH:
        row.text = fmt::format("G_SETTIMG_KVA_HASH: {}", HashName(cmd));
        return true;
    case Op::G_SETFB:
        row.text = fmt::format("G_SETFB: src FB {}", static_cast<int32_t>(w1));
        return true;
    case Op::G_RESETFB:
        row.text = "G_RESETFB";
        return true;
    case Op::G_SETTIMG_FB:
        row.text = fmt::format("G_SETTIMG_FB: src FB {}", static_cast<int32_t>(w1));
        return true;
    case Op::G_VTX_KVA_FILEPATH:
        row.text = fmt::format("G_VTX_KVA_FILEPATH: {}", ReadGameText(w1));
        return true;
    case Op::G_SETTIMG_KVA_FILEPATH:
        row.text = fmt::format("G_SETTIMG_KVA_FILEPATH: {}", ReadGameText(w1));
        return true;
    case Op::G_TRI1_KVA:
        row.text =
            fmt::format("G_TRI1_KVA: v00 {}, v01 {}, v02 {}", Bits(w0, 0, 16), Bits(w1, 16, 16), Bits(w1, 0, 16));
        return true;
    case Op::G_DL_KVA_FILEPATH:
        ChildFromPath(row, w1);
        if (branch || row.child == nullptr) {
            row.text = fmt::format("G_DL_KVA_HASH (branch): {}", ReadGameText(w1));
            return false;
        }
        row.text = fmt::format("G_DL_KVA_HASH: {}", ReadGameText(w1));
        return true;
    case Op::G_PUSHCD:
        row.text = fmt::format("G_PUSHCD: filename {}", ReadGameText(w1));
        return true;
    case Op::G_MTX_KVA_FILEPATH:
        row.text = fmt::format("G_MTX_KVA_FILEPATH: {}", ReadGameText(w1));
        return true;
    case Op::G_DL_KVA_HASH:
        if (branch) {
            // The interpreter replaces the running list by the one at the
            // segmented address, as the sister commands' branch forms do.
            void* target = Resolve(gfx, w1);
            row.text = fmt::format("G_DL_KVA_HASH (branch): 0x{:x} -> {}", w1, Pointer(target));
            ChildFromAddress(row, target);
            row.childWithoutPathEntry = true;
            return false;
        }
        row.text = fmt::format("G_DL_KVA_HASH: {}", HashName(cmd));
        ChildFromHash(row, GfxDecode::HashInNext(cmd));
        return true;
    case Op::G_VTX_KVA_HASH:
        row.text = fmt::format("G_VTX_KVA_HASH: {}", HashName(cmd));
        return true;
    case Op::G_MARKER:
        row.text = fmt::format("G_MARKER: {}", HashName(cmd));
        return true;
    case Op::G_INVALTEXCACHE:
        if (w1 == 0) {
            row.text = "G_INVALTEXCACHE: clear all entries";
        } else if (HasKvaSignature(w1)) {
            row.text = fmt::format("G_INVALTEXCACHE: {}", ReadGameText(w1));
        } else {
            row.text = fmt::format("G_INVALTEXCACHE: 0x{:x}", w1);
        }
        return true;
    case Op::G_BRANCH_Z_KVA:
        row.text = fmt::format("G_BRANCH_Z_KVA: zval {}, vIdx {}, DL {}", static_cast<uint32_t>(w1),
                               GfxDecode::BranchZVertex(*cmd), HashName(cmd));
        ChildFromHash(row, GfxDecode::HashInNext(cmd));
        return true;
    case Op::G_MTX_KVA:
        row.text = fmt::format("G_MTX_KVA: {}", HashName(cmd));
        return true;
    case Op::G_TEXRECT_WIDE:
        row.text = fmt::format("G_TEXRECT_WIDE: ulx {}, uly {}, lrx {}, lry {}, tile {}, s {}, t {}, dsdx {}, dtdy {}",
                               static_cast<uint32_t>(Signed24(cmd[1].w0)), static_cast<uint32_t>(Signed24(cmd[1].w1)),
                               Signed24(w0), Signed24(w1), Bits(w1, 24, 3), Bits(cmd[2].w0, 16, 16),
                               Bits(cmd[2].w0, 0, 16), Bits(cmd[2].w1, 16, 16), Bits(cmd[2].w1, 0, 16));
        return true;
    case Op::G_FILLWIDERECT:
        row.text = fmt::format("G_FILLWIDERECT: ulx {}, uly {}, lrx {}, lry {}", Signed24(cmd[1].w0),
                               Signed24(cmd[1].w1), Signed24(w0), Signed24(w1));
        return true;
    case Op::G_SETGRAYSCALE:
        row.text = fmt::format("G_SETGRAYSCALE: Enable {}", static_cast<uint32_t>(w1));
        return true;
    case Op::G_EXTRAGEOMETRYMODE:
        row.text = fmt::format("G_EXTRAGEOMETRYMODE: Set {}, Clear {}", static_cast<uint32_t>(w1), ~Bits(w0, 0, 24));
        return true;
    case Op::G_COPYFB:
        row.text = fmt::format("G_COPYFB: src FB {}, dest FB {}, new frames only {}", Bits(w0, 0, 11), Bits(w0, 11, 11),
                               Bits(w0, 22, 1));
        return true;
    case Op::G_IMAGERECT:
        row.text = "G_IMAGERECT";
        return true;
    case Op::G_DL_INDEX: {
        // The address of the command the interpreter enters: its segment and
        // the index's offset read as the interpreter reads them, so the child
        // is the list that runs, and a segment past the table resolves to none.
        const uint64_t address = (GfxDecode::DlIndexSegment(*cmd) << 24) | GfxDecode::DlIndexOffset(*cmd) | 1;
        void* target = Resolve(gfx, address);
        row.text = fmt::format("G_DL_INDEX{}: 0x{:x} -> {}", branch ? " (branch)" : "", address, Pointer(target));
        ChildFromAddress(row, target);
        return !branch;
    }
    case Op::G_READFB:
        row.text = fmt::format("G_READFB: src FB {}, byteswap {}, ulx {}, uly {}, width {}, height {}",
                               static_cast<int8_t>(w0), Bits(w0, 8, 1) != 0, Bits(cmd[1].w0, 0, 16),
                               Bits(cmd[1].w0, 16, 16), Bits(cmd[1].w1, 0, 16), Bits(cmd[1].w1, 16, 16));
        return true;
    case Op::G_REGBLENDEDTEX: {
        const std::string source =
            HasKvaSignature(w1) ? ReadGameText(w1).substr(7) : Pointer(reinterpret_cast<const void*>(w1));
        row.text = fmt::format("G_REGBLENDEDTEX: src {}, mask {}, blended {}", source,
                               Pointer(reinterpret_cast<const void*>(cmd[1].w0)),
                               Pointer(reinterpret_cast<const void*>(cmd[1].w1)));
        return true;
    }
    case Op::G_SETINTENSITY:
        row.text = fmt::format("G_SETINTENSITY: red {}, green {}, blue {}, alpha {}", Bits(w1, 24, 8), Bits(w1, 16, 8),
                               Bits(w1, 8, 8), Bits(w1, 0, 8));
        return true;
    case Op::KVA_G_MOVEMEM_HASH:
        row.text =
            fmt::format("G_MOVEMEM_HASH: idx {}, offset {}, {}", Bits(w1, 24, 8), Bits(w1, 16, 8), HashName(cmd));
        return true;
    case Op::G_PUSH_SHADER:
        row.text =
            fmt::format("G_PUSH_SHADER: {}",
                        w1 == 0 ? std::string("None") : ReadGameText(reinterpret_cast<uintptr_t>(Resolve(gfx, w1))));
        return true;
    case Op::G_POP_SHADER:
        row.text = "G_POP_SHADER";
        return true;
    default:
        break;
    }
    if (shape.flow == Flow::End) {
        row.text = DisassembleGfxCommand(cmd, row.ucode);
        return false;
    }
    if (shape.target == GfxDecode::Target::Address && (shape.flow == Flow::Call || shape.flow == Flow::Branch)) {
        void* target = Resolve(gfx, w1);
        row.text =
            fmt::format("G_DL{}: 0x{:x} -> {}", shape.flow == Flow::Branch ? " (branch)" : "", w1, Pointer(target));
        ChildFromAddress(row, target);
        return shape.flow == Flow::Call;
    }
    row.text = DisassembleGfxCommand(cmd, row.ucode);
    return true;
}

uint32_t Walk(const F3DGfx* list, size_t limit, uint32_t ucode, Interpreter* gfx, int depth, Follow& follow,
              std::vector<DebuggerRow>* rows);

// The microcode in effect once a called or branched-to list has run.
uint32_t UcodeAfter(const F3DGfx* list, size_t limit, uint32_t ucode, Interpreter* gfx, int depth, Follow& follow) {
    if (list == nullptr || depth >= kFollowDepth || follow.budget == 0) {
        return ucode;
    }
    const auto key = std::make_pair(list, ucode);
    if (const auto it = follow.done.find(key); it != follow.done.end()) {
        return it->second;
    }
    // A list that calls itself is taken to leave the microcode as it found it.
    follow.done[key] = ucode;
    const uint32_t after = Walk(list, limit, ucode, gfx, depth, follow, nullptr);
    follow.done[key] = after;
    return after;
}

// Walks the list as the interpreter runs it, the microcode changing at each
// switch and after each call that switches; the rows go to `rows` when given.
// Returns the microcode in effect where the list ends.
uint32_t Walk(const F3DGfx* list, size_t limit, uint32_t ucode, Interpreter* gfx, int depth, Follow& follow,
              std::vector<DebuggerRow>* rows) {
    size_t offset = 0;
    bool more = true;
    while (more && list != nullptr && offset < limit) {
        // One stretch under one microcode: the decoder's walk reads every
        // command of it with that microcode's tables.
        more = false;
        GfxDecode::WalkList(list + offset, ucode, limit - offset, [&](const F3DGfx* cmd, const Shape& shape) {
            DebuggerRow row;
            row.cmd = cmd;
            row.index = static_cast<size_t>(cmd - list);
            row.ucode = ucode;
            const bool goOn = Describe(row, shape, gfx);
            if (rows == nullptr && follow.budget > 0) {
                follow.budget--;
            }
            uint32_t after = ucode;
            if (shape.opcode == Op::G_LOAD_UCODE) {
                after = GfxDecode::LoadUcodeTarget(*cmd);
            } else if (row.child != nullptr && shape.flow != Flow::CondBranch) {
                after = UcodeAfter(row.child, row.childLimit, ucode, gfx, depth + 1, follow);
            }
            if (rows != nullptr) {
                rows->push_back(std::move(row));
            }
            if (!goOn) {
                ucode = after;
                return false;
            }
            if (after != ucode || shape.opcode == Op::G_LOAD_UCODE) {
                ucode = after;
                offset = static_cast<size_t>(cmd - list) + shape.span;
                more = true;
                return false;
            }
            return rows != nullptr || follow.budget > 0;
        });
    }
    return ucode;
}

} // namespace
} // namespace DebuggerListWalk

bool IsReadableGameAddress(uint64_t address) {
    return (address & 1) == 0 && address >= DebuggerListWalk::kLowestAddress &&
           address <= DebuggerListWalk::kHighestAddress;
}

std::string ReadGameText(uint64_t word) {
    if (word == 0) {
        return "(null)";
    }
    if (!IsReadableGameAddress(word)) {
        return fmt::format("0x{:x}", word);
    }
    const char* text = reinterpret_cast<const char*>(word);
    const size_t length = strnlen(text, kDebuggerTextLimit);
    std::string result(text, length);
    if (length == kDebuggerTextLimit) {
        result += "...";
    }
    return result;
}

const F3DGfx* GameListPointer(const void* address) {
    const auto value = reinterpret_cast<uintptr_t>(address);
    return IsReadableGameAddress(value) ? static_cast<const F3DGfx*>(address) : nullptr;
}

std::vector<DebuggerRow> WalkDebuggerList(const F3DGfx* list, size_t limit, uint32_t ucode, Interpreter* gfx) {
    std::vector<DebuggerRow> rows;
    DebuggerListWalk::Follow follow;
    DebuggerListWalk::Walk(list, limit, ucode, gfx, 0, follow, &rows);
    return rows;
}

std::string DisassembleGfxCommand(const F3DGfx* cmd, uint32_t ucode) {
    const uint8_t opcode = GfxDecode::Opcode(*cmd);
    if (opcode == Op::G_LOAD_UCODE) {
        return fmt::format("G_LOAD_UCODE: ucode {}", GfxDecode::LoadUcodeTarget(*cmd));
    }
    // The tables themselves, not GfxGetOpcodeName: a row only shown is no
    // command run, and the interpreter's run reports the unhandled ones.
    const char* name = GfxDispatchTable(ucode)[opcode].name;
    if (name == nullptr) {
        return fmt::format("UNK: 0x{:X}", opcode);
    }
    const char* f3dex2Name = GfxDispatchTable(ucode_f3dex2)[opcode].name;
    if (f3dex2Name == nullptr || std::strcmp(name, f3dex2Name) != 0) {
        // The disassembler knows F3DEX2's macros only.
        return fmt::format("{}: 0x{:08X} 0x{:08X}", name, static_cast<uint32_t>(cmd->w0),
                           static_cast<uint32_t>(cmd->w1));
    }
    const size_t packets = opcode == Op::G_TEXRECT || opcode == Op::G_TEXRECTFLIP ? 3 : 1;
    uint32_t words[6] = {};
    for (size_t i = 0; i < packets; i++) {
        words[i * 2] = static_cast<uint32_t>(cmd[i].w0);
        words[i * 2 + 1] = static_cast<uint32_t>(cmd[i].w1);
    }
    // One byte more than the disassembler may fill, so the text always ends.
    char text[512] = {};
    dl_disasm_set_input_buffer(words, packets * kDlDisasmPacketSize);
    dl_disasm_set_output_buffer(text, sizeof(text) - 1);
    dl_disasm_set_endian(2, 4);
    dl_disasm_enable(kDlDisasmDecimalColors);
    dl_disasm_set_target(&dl_disasm_target_f3dex2);
    dl_disasm_execute();
    // The input lives on this stack frame only.
    dl_disasm_set_input_buffer(nullptr, 0);
    return text;
}

const char* GetTextureTypeName(uint32_t type) {
    static const char* const kNames[] = {"RGBA32", "RGBA16", "CI4", "CI8", "I4", "I8", "IA4", "IA8", "IA16"};
    return type >= 1 && type <= 9 ? kNames[type - 1] : "UNKNOWN";
}

} // namespace Fast
