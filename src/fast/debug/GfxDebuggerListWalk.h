#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vorn/fast/F3DGfx.h"

namespace Fast {

class Interpreter;

// Commands a list of unknown extent may show: the root list and lists reached
// by address. Lists that come from a resource are bounded by its length.
constexpr size_t kDebuggerListLimit = 65536;
// Bytes of a game text the debugger window reads at most.
constexpr size_t kDebuggerTextLimit = 256;
// Rows one walk makes at most: a person reads thousands of rows, not the
// millions of commands a resource list may hold, and the window walks every
// open list again each GUI frame. A longer list ends in a row whose child is
// the rest of it, so every command stays reachable a page at a time.
constexpr size_t kDebuggerRowLimit = 4096;
// Bytes of an archive entry's name a row shows: archives hold names of any
// length; a longer one is cut and its length said.
constexpr size_t kDebuggerNameLimit = 256;
// Commands read at most while following called lists for the microcode they
// leave in effect, for all the walks of one held frame together.
constexpr size_t kDebuggerFollowBudget = 65536;

// One row of the debugger window's tree: a command of one list with its
// readable text and the list it calls or branches to.
struct DebuggerRow {
    const F3DGfx* cmd = nullptr;
    size_t index = 0; // in 16-byte commands from the list's first
    std::string text;
    const F3DGfx* child = nullptr;
    size_t childLimit = 0; // commands the child list may span, from `child`
    // Where the child's rows start, in commands from `child`: not 0 for the
    // row that ends a page and holds the rest of its list.
    size_t childFrom = 0;
    // The child replaces the running list without a path entry (the branch
    // form of G_DL_KVA_HASH): its commands' break-point paths leave this
    // command out.
    bool childWithoutPathEntry = false;
    // The microcode this command is read under, and the one its child list
    // starts under.
    uint32_t ucode = 0;
};

// Whether the game's word can be read as a host address: even, and neither
// among the lowest addresses nor above the user address space (the range the
// interpreter accepts for texts and paths).
bool IsReadableGameAddress(uint64_t address);

// The zero-terminated text at a command word, cut at kDebuggerTextLimit
// bytes ("..." marks a cut); "(null)" for 0 and "0x..." for a word that is no
// readable address.
std::string ReadGameText(uint64_t word);

// A list pointer from an address the interpreter resolved: null when it is
// null, odd (a segment that is not set, or a segment number past the table)
// or no readable address.
const F3DGfx* GameListPointer(const void* address);

// What following called lists has found: by list and the microcode it
// starts under, the microcode it ends under. The debugger window keeps one
// for each held frame, so the walks of later GUI frames read no list again.
struct DebuggerFollow {
    std::map<std::pair<const F3DGfx*, uint32_t>, uint32_t> done;
    size_t budget = kDebuggerFollowBudget; // commands, and lists entered, left to read
};

// The rows of one list from `list + from` on, walked as the interpreter runs
// it starting under `ucode` (spans, calls, branches and ends from its
// tables), never reading past `limit` commands from `list`. At most
// kDebuggerRowLimit rows and one more: when the list goes on, that last row
// says how many commands may be left and its child is the rest (the same
// list from that command, without a path entry). A microcode switch changes the
// microcode of the rows after it, and so does a called list that switches:
// calls are not shown in the rows (a row names its child) but are followed,
// to a bounded depth, for the microcode they leave in effect, through
// `follow` when given (else through one of this walk's own). Segmented
// addresses resolve through `gfx`; without one, none resolves. Nothing is
// logged for a command without a handler: the interpreter's run reports it.
std::vector<DebuggerRow> WalkDebuggerList(const F3DGfx* list, size_t limit, uint32_t ucode, Interpreter* gfx,
                                          size_t from = 0, DebuggerFollow* follow = nullptr);

// The text of a command read under a microcode: for a command whose name
// means the same under F3DEX2, the disassembler's F3DEX2 macros (three
// packets for the texture rectangles, else one); for another named command,
// its name and words; "G_LOAD_UCODE: ucode N" for the switch; "UNK: 0x.." for
// a command number without a handler. `cmd` must hold as many commands as its
// span.
std::string DisassembleGfxCommand(const F3DGfx* cmd, uint32_t ucode = ucode_f3dex2);

// The name of a Fast::Texture type code ("RGBA16", "CI4", ...), "UNKNOWN"
// for other codes.
const char* GetTextureTypeName(uint32_t type);

} // namespace Fast
