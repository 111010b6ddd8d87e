#include "fast/debug/GfxDebuggerListWalk.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxCommandField.h"
#include "fast/GfxDispatch.h"
#include "fast/GfxOpcodes.h"
#include "fast/debug/DlDisasm.h"
#include "fast/debug/DlDisasmF3dex2.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"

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
using Follow = DebuggerFollow;

std::string Pointer(const void* p) {
    return fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(p));
}

// Fields of 24-bit coordinates, widened with their sign.
int32_t Signed24(uint64_t word) {
    return static_cast<int32_t>(static_cast<uint32_t>(word << 8)) >> 8;
}

using GfxDecode::Field;

std::string HashName(const F3DGfx* cmd) {
    const auto resources = Vorn::ActiveResourceManager();
    const auto archives = resources != nullptr ? resources->GetArchiveManager() : nullptr;
    const std::string* name = archives != nullptr ? archives->HashToString(GfxDecode::HashInNext(cmd)) : nullptr;
    if (name == nullptr) {
        return "UNKNOWN";
    }
    if (name->size() > kDebuggerNameLimit) {
        return fmt::format("{}...({} bytes)", std::string_view(*name).substr(0, kDebuggerNameLimit), name->size());
    }
    return *name;
}

// The walk reads a word of a shown command as the interpreter would when it
// runs that command, judged by where the shown command lies (not by what
// the interpreter executes now): a command of a display-list resource reads
// through a segment or into its list's own texts only, never a host address.
void* Resolve(Interpreter* gfx, const F3DGfx* cmd, uint64_t address) {
    // Without an interpreter a segmented address stays odd and names no list.
    if (gfx != nullptr) {
        return gfx->ResolveData(address, nullptr, cmd).data;
    }
    return DisplayList::Holding(cmd) != nullptr ? nullptr : reinterpret_cast<void*>(address);
}

// The text a shown command's word names, or null when it names none the
// interpreter would read.
const char* ShownTextAddress(Interpreter* gfx, const F3DGfx* cmd, uint64_t word) {
    if (DisplayList::Holding(cmd) != nullptr) {
        return gfx != nullptr ? gfx->ResolveText(word, nullptr, cmd) : nullptr;
    }
    return IsReadableGameAddress(word) ? reinterpret_cast<const char*>(word) : nullptr;
}

// ReadGameText of that text: "(null)" for 0, "0x..." for a word naming none.
std::string ShownText(Interpreter* gfx, const F3DGfx* cmd, uint64_t word) {
    if (word == 0) {
        return "(null)";
    }
    const char* text = ShownTextAddress(gfx, cmd, word);
    return text != nullptr ? ReadGameText(reinterpret_cast<uintptr_t>(text)) : fmt::format("0x{:x}", word);
}

bool HasKvaSignature(Interpreter* gfx, const F3DGfx* cmd, uint64_t word) {
    const char* text = word != 0 ? ShownTextAddress(gfx, cmd, word) : nullptr;
    return text != nullptr && Vorn::ResourceManager::KvaSignatureCheck(text);
}

// A list named by a resource path or hash, bounded by the resource's length;
// a resource of another type is no list, as the interpreter refuses it.
template <class Key> void ChildFromResource(DebuggerRow& row, Key key) {
    const auto resources = Vorn::ActiveResourceManager();
    if (resources == nullptr) {
        return;
    }
    auto list = std::dynamic_pointer_cast<Vorn::Resource<F3DGfx>>(resources->LoadResource(key));
    if (list == nullptr) {
        return;
    }
    row.child = GameListPointer(list->GetPointer());
    row.childLimit = row.child != nullptr ? list->GetPointerSize() / sizeof(F3DGfx) : 0;
}

void ChildFromPath(DebuggerRow& row, Interpreter* gfx, uint64_t word) {
    const char* path = word != 0 ? ShownTextAddress(gfx, row.cmd, word) : nullptr;
    if (path == nullptr) {
        return;
    }
    if (strnlen(path, kDebuggerTextLimit) == kDebuggerTextLimit) {
        return;
    }
    ChildFromResource(row, path);
}

void ChildFromAddress(DebuggerRow& row, const void* resolved) {
    row.child = GameListPointer(resolved);
    row.childLimit = row.child != nullptr ? kDebuggerListLimit : 0;
}

// A row of the tree's own: fills the row's text and child; false when the
// walk of the list ends at it.
using RowReader = bool (*)(DebuggerRow& row, Interpreter* gfx);

// The one value a row of the simplest commands shows.
enum class RowValue : uint8_t {
    None,
    Name,     // the path of the hash in the next command, or "UNKNOWN"
    Text,     // the game text at the second word
    Signed,   // the low 32 bits of the second word
    Unsigned, // the same, unsigned
};

// Per opcode, the rows the tree has a text of its own for, whatever the
// microcode: a reader, or a plain row's text and its one value. The other
// commands read through the interpreter's tables.
struct RowEntry {
    RowReader read = nullptr;
    const char* format = nullptr;
    RowValue value = RowValue::None;
};
using RowTable = std::array<RowEntry, 256>;

std::string PlainText(const RowEntry& plain, const F3DGfx* cmd, Interpreter* gfx) {
    const auto format = fmt::runtime(plain.format);
    switch (plain.value) {
    case RowValue::Name:
        return fmt::format(format, HashName(cmd));
    case RowValue::Text:
        return fmt::format(format, ShownText(gfx, cmd, cmd->w1));
    case RowValue::Signed:
        return fmt::format(format, static_cast<int32_t>(cmd->w1));
    case RowValue::Unsigned:
        return fmt::format(format, static_cast<uint32_t>(cmd->w1));
    case RowValue::None:
        break;
    }
    return plain.format;
}

bool NoopRow(DebuggerRow& row, Interpreter* gfx) {
    const F3DGfx& cmd = *row.cmd;
    const uint8_t sub = GfxDecode::NoopSubcommand(cmd);
    if (sub == GfxDecode::kNoopOpenDisp || sub == GfxDecode::kNoopCloseDisp) {
        const char* format = sub == GfxDecode::kNoopOpenDisp ? "gDPNoOpOpenDisp(): {}:{}" : "gDPNoOpCloseDisp(): {}:{}";
        row.text = fmt::format(fmt::runtime(format), ShownText(gfx, row.cmd, cmd.w1), GfxDecode::NoopValue(cmd));
    } else {
        row.text = DisassembleGfxCommand(row.cmd, row.ucode);
    }
    return true;
}

bool Tri1KvaRow(DebuggerRow& row, Interpreter*) {
    const F3DGfx& c = *row.cmd;
    row.text =
        fmt::format("G_TRI1_KVA: v00 {}, v01 {}, v02 {}", Field(c.w0, 0, 15), Field(c.w1, 16, 31), Field(c.w1, 0, 15));
    return true;
}

bool DlFilePathRow(DebuggerRow& row, Interpreter* gfx) {
    const uint64_t w1 = row.cmd->w1;
    ChildFromPath(row, gfx, w1);
    const bool ends = GfxDecode::IsBranchForm(*row.cmd) || row.child == nullptr;
    row.text = fmt::format("G_DL_KVA_HASH{}: {}", ends ? " (branch)" : "", ShownText(gfx, row.cmd, w1));
    return !ends;
}

bool DlHashRow(DebuggerRow& row, Interpreter* gfx) {
    if (GfxDecode::IsBranchForm(*row.cmd)) {
        // The interpreter replaces the running list by the one at the
        // segmented address, as the sister commands' branch forms do.
        void* target = Resolve(gfx, row.cmd, row.cmd->w1);
        row.text = fmt::format("G_DL_KVA_HASH (branch): 0x{:x} -> {}", row.cmd->w1, Pointer(target));
        ChildFromAddress(row, target);
        row.childWithoutPathEntry = true;
        return false;
    }
    row.text = fmt::format("G_DL_KVA_HASH: {}", HashName(row.cmd));
    ChildFromResource(row, GfxDecode::HashInNext(row.cmd));
    return true;
}

bool InvalTexCacheRow(DebuggerRow& row, Interpreter* gfx) {
    const uint64_t w1 = row.cmd->w1;
    if (w1 == 0) {
        row.text = "G_INVALTEXCACHE: clear all entries";
    } else if (HasKvaSignature(gfx, row.cmd, w1)) {
        row.text = fmt::format("G_INVALTEXCACHE: {}", ShownText(gfx, row.cmd, w1));
    } else {
        row.text = fmt::format("G_INVALTEXCACHE: 0x{:x}", w1);
    }
    return true;
}

bool BranchZRow(DebuggerRow& row, Interpreter*) {
    row.text = fmt::format("G_BRANCH_Z_KVA: zval {}, vIdx {}, DL {}", static_cast<uint32_t>(row.cmd->w1),
                           GfxDecode::BranchZVertex(*row.cmd), HashName(row.cmd));
    ChildFromResource(row, GfxDecode::HashInNext(row.cmd));
    return true;
}

bool TexRectWideRow(DebuggerRow& row, Interpreter*) {
    const F3DGfx* c = row.cmd;
    row.text = fmt::format("G_TEXRECT_WIDE: ulx {}, uly {}, lrx {}, lry {}, tile {}, s {}, t {}, dsdx {}, dtdy {}",
                           static_cast<uint32_t>(Signed24(c[1].w0)), static_cast<uint32_t>(Signed24(c[1].w1)),
                           Signed24(c->w0), Signed24(c->w1), Field(c->w1, 24, 26), Field(c[2].w0, 16, 31),
                           Field(c[2].w0, 0, 15), Field(c[2].w1, 16, 31), Field(c[2].w1, 0, 15));
    return true;
}

bool FillWideRectRow(DebuggerRow& row, Interpreter*) {
    const F3DGfx* c = row.cmd;
    row.text = fmt::format("G_FILLWIDERECT: ulx {}, uly {}, lrx {}, lry {}", Signed24(c[1].w0), Signed24(c[1].w1),
                           Signed24(c->w0), Signed24(c->w1));
    return true;
}

bool ExtraGeometryModeRow(DebuggerRow& row, Interpreter*) {
    row.text = fmt::format("G_EXTRAGEOMETRYMODE: Set {}, Clear {}", static_cast<uint32_t>(row.cmd->w1),
                           ~Field(row.cmd->w0, 0, 23));
    return true;
}

bool CopyFbRow(DebuggerRow& row, Interpreter*) {
    const uint64_t w0 = row.cmd->w0;
    row.text = fmt::format("G_COPYFB: src FB {}, dest FB {}, new frames only {}", Field(w0, 0, 10), Field(w0, 11, 21),
                           Field(w0, 22, 22));
    return true;
}

bool DlIndexRow(DebuggerRow& row, Interpreter* gfx) {
    // The address of the command the interpreter enters: its segment and the
    // index's offset read as the interpreter reads them, so the child is the
    // list that runs, and a segment past the table resolves to none.
    const F3DGfx& cmd = *row.cmd;
    const uint64_t address = (GfxDecode::DlIndexSegment(cmd) << 24) | GfxDecode::DlIndexOffset(cmd) | 1;
    const bool branch = GfxDecode::IsBranchForm(cmd);
    void* target = Resolve(gfx, row.cmd, address);
    row.text = fmt::format("G_DL_INDEX{}: 0x{:x} -> {}", branch ? " (branch)" : "", address, Pointer(target));
    ChildFromAddress(row, target);
    return !branch;
}

bool ReadFbRow(DebuggerRow& row, Interpreter*) {
    const F3DGfx* c = row.cmd;
    row.text = fmt::format("G_READFB: src FB {}, byteswap {}, ulx {}, uly {}, width {}, height {}",
                           static_cast<int8_t>(c->w0), Field(c->w0, 8, 8) != 0, Field(c[1].w0, 0, 15),
                           Field(c[1].w0, 16, 31), Field(c[1].w1, 0, 15), Field(c[1].w1, 16, 31));
    return true;
}

bool RegBlendedTexRow(DebuggerRow& row, Interpreter* gfx) {
    const F3DGfx* c = row.cmd;
    const std::string source = HasKvaSignature(gfx, c, c->w1) ? ShownText(gfx, c, c->w1).substr(7)
                                                              : Pointer(reinterpret_cast<const void*>(c->w1));
    row.text =
        fmt::format("G_REGBLENDEDTEX: src {}, mask {}, blended {}", source,
                    Pointer(reinterpret_cast<const void*>(c[1].w0)), Pointer(reinterpret_cast<const void*>(c[1].w1)));
    return true;
}

bool SetIntensityRow(DebuggerRow& row, Interpreter*) {
    const uint64_t w1 = row.cmd->w1;
    row.text = fmt::format("G_SETINTENSITY: red {}, green {}, blue {}, alpha {}", Field(w1, 24, 31), Field(w1, 16, 23),
                           Field(w1, 8, 15), Field(w1, 0, 7));
    return true;
}

bool MoveMemHashRow(DebuggerRow& row, Interpreter*) {
    const uint64_t w1 = row.cmd->w1;
    row.text =
        fmt::format("G_MOVEMEM_HASH: idx {}, offset {}, {}", Field(w1, 24, 31), Field(w1, 16, 23), HashName(row.cmd));
    return true;
}

bool PushShaderRow(DebuggerRow& row, Interpreter* gfx) {
    const uint64_t w1 = row.cmd->w1;
    row.text = fmt::format("G_PUSH_SHADER: {}",
                           w1 == 0 ? std::string("None")
                                   : ReadGameText(reinterpret_cast<uintptr_t>(Resolve(gfx, row.cmd, w1))));
    return true;
}

constexpr RowTable MakeRowTable() {
    RowTable t{};
    const auto plain = [&t](uint8_t opcode, const char* format, RowValue value) {
        t[opcode] = {nullptr, format, value};
    };
    plain(Op::G_SETTIMG_KVA_HASH, "G_SETTIMG_KVA_HASH: {}", RowValue::Name);
    plain(Op::G_SETFB, "G_SETFB: src FB {}", RowValue::Signed);
    plain(Op::G_RESETFB, "G_RESETFB", RowValue::None);
    plain(Op::G_SETTIMG_FB, "G_SETTIMG_FB: src FB {}", RowValue::Signed);
    plain(Op::G_VTX_KVA_FILEPATH, "G_VTX_KVA_FILEPATH: {}", RowValue::Text);
    plain(Op::G_SETTIMG_KVA_FILEPATH, "G_SETTIMG_KVA_FILEPATH: {}", RowValue::Text);
    plain(Op::G_PUSHCD, "G_PUSHCD: filename {}", RowValue::Text);
    plain(Op::G_MTX_KVA_FILEPATH, "G_MTX_KVA_FILEPATH: {}", RowValue::Text);
    plain(Op::G_VTX_KVA_HASH, "G_VTX_KVA_HASH: {}", RowValue::Name);
    plain(Op::G_MARKER, "G_MARKER: {}", RowValue::Name);
    plain(Op::G_MTX_KVA, "G_MTX_KVA: {}", RowValue::Name);
    plain(Op::G_SETGRAYSCALE, "G_SETGRAYSCALE: Enable {}", RowValue::Unsigned);
    plain(Op::G_IMAGERECT, "G_IMAGERECT", RowValue::None);
    plain(Op::G_POP_SHADER, "G_POP_SHADER", RowValue::None);
    t[0x00].read = NoopRow; // the source-location markers, under every microcode
    t[Op::G_TRI1_KVA].read = Tri1KvaRow;
    t[Op::G_DL_KVA_FILEPATH].read = DlFilePathRow;
    t[Op::G_DL_KVA_HASH].read = DlHashRow;
    t[Op::G_INVALTEXCACHE].read = InvalTexCacheRow;
    t[Op::G_BRANCH_Z_KVA].read = BranchZRow;
    t[Op::G_TEXRECT_WIDE].read = TexRectWideRow;
    t[Op::G_FILLWIDERECT].read = FillWideRectRow;
    t[Op::G_EXTRAGEOMETRYMODE].read = ExtraGeometryModeRow;
    t[Op::G_COPYFB].read = CopyFbRow;
    t[Op::G_DL_INDEX].read = DlIndexRow;
    t[Op::G_READFB].read = ReadFbRow;
    t[Op::G_REGBLENDEDTEX].read = RegBlendedTexRow;
    t[Op::G_SETINTENSITY].read = SetIntensityRow;
    t[Op::KVA_G_MOVEMEM_HASH].read = MoveMemHashRow;
    t[Op::G_PUSH_SHADER].read = PushShaderRow;
    return t;
}

constexpr RowTable kRows = MakeRowTable();

// Fills the row's text and child; false when the walk of the list ends here.
bool Describe(DebuggerRow& row, const Shape& shape, Interpreter* gfx) {
    const RowEntry& entry = kRows[shape.opcode];
    if (entry.read != nullptr) {
        return entry.read(row, gfx);
    }
    if (entry.format != nullptr) {
        row.text = PlainText(entry, row.cmd, gfx);
        return true;
    }
    if (shape.flow == Flow::End) {
        row.text = DisassembleGfxCommand(row.cmd, row.ucode);
        return false;
    }
    if (shape.target == GfxDecode::Target::Address && (shape.flow == Flow::Call || shape.flow == Flow::Branch)) {
        const uint64_t w1 = row.cmd->w1;
        void* target = Resolve(gfx, row.cmd, w1);
        row.text =
            fmt::format("G_DL{}: 0x{:x} -> {}", shape.flow == Flow::Branch ? " (branch)" : "", w1, Pointer(target));
        ChildFromAddress(row, target);
        return shape.flow == Flow::Call;
    }
    row.text = DisassembleGfxCommand(row.cmd, row.ucode);
    return true;
}

uint32_t Walk(const F3DGfx* list, size_t from, size_t limit, uint32_t ucode, Interpreter* gfx, int depth,
              Follow& follow, std::vector<DebuggerRow>* rows);

// The row that ends a full page: its child is the rest of the list, shown at
// the list's own level.
DebuggerRow RestOfList(const F3DGfx* list, const F3DGfx* cmd, size_t limit, uint32_t ucode) {
    DebuggerRow row;
    row.cmd = cmd;
    row.index = static_cast<size_t>(cmd - list);
    row.ucode = ucode;
    row.text = fmt::format("... at most {} more commands: open for the next {}", limit - row.index, kDebuggerRowLimit);
    row.child = list;
    row.childFrom = row.index;
    row.childLimit = limit;
    row.childWithoutPathEntry = true;
    return row;
}

// The microcode in effect once a called or branched-to list has run.
uint32_t UcodeAfter(const F3DGfx* list, size_t limit, uint32_t ucode, Interpreter* gfx, int depth, Follow& follow) {
    if (list == nullptr || depth >= kFollowDepth) {
        return ucode;
    }
    const auto key = std::make_pair(list, ucode);
    if (const auto it = follow.done.find(key); it != follow.done.end()) {
        return it->second;
    }
    if (follow.budget == 0) {
        return ucode;
    }
    // Each list noted costs as a command does: the notes stay bounded too.
    follow.budget--;
    // A list that calls itself is taken to leave the microcode as it found it.
    follow.done[key] = ucode;
    const uint32_t after = Walk(list, 0, limit, ucode, gfx, depth, follow, nullptr);
    follow.done[key] = after;
    return after;
}

// Walks the list as the interpreter runs it, the microcode changing at each
// switch and after each call that switches; the rows go to `rows` when given.
// Returns the microcode in effect where the list ends.
uint32_t Walk(const F3DGfx* list, size_t from, size_t limit, uint32_t ucode, Interpreter* gfx, int depth,
              Follow& follow, std::vector<DebuggerRow>* rows) {
    size_t offset = from;
    bool more = true;
    while (more && list != nullptr && offset < limit) {
        // One stretch under one microcode: the decoder's walk reads every
        // command of it with that microcode's tables.
        more = false;
        GfxDecode::WalkList(list + offset, ucode, limit - offset, [&](const F3DGfx* cmd, const Shape& shape) {
            if (rows != nullptr && rows->size() == kDebuggerRowLimit) {
                rows->push_back(RestOfList(list, cmd, limit, ucode));
                return false;
            }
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

std::vector<DebuggerRow> WalkDebuggerList(const F3DGfx* list, size_t limit, uint32_t ucode, Interpreter* gfx,
                                          size_t from, DebuggerFollow* follow) {
    std::vector<DebuggerRow> rows;
    DebuggerFollow own;
    DebuggerListWalk::Walk(list, from, limit, ucode, gfx, 0, follow != nullptr ? *follow : own, &rows);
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
