// Turns bytes into a display list of one microcode and runs it as a frame on
// the recording renderer, with a step cap (a list may branch to itself).
//
// Input: byte 0 picks the microcode (0-5, or a number without a table) and,
// with bit 7 set, that the list is a display-list resource, as an archive's
// reader makes it; then 12 bytes per command: the opcode, the 24 operand
// bits of w0, a selector and 7 value bytes for w1. A game's own list holds
// host pointers, which the runtime trusts, so w1 never holds a raw pointer
// there: a command that reads through w1 gets the address of a command of
// this list, a segmented address into it, a path text, or a small number;
// other commands may also get any 32-bit value. S2DEX backgrounds (0x09,
// 0x0A) get a record of their own instead, built from the value and the
// operand bits, whose image is the texture image's texel buffer, a path
// text, or a segmented address that does not resolve.
// A resource list cannot know a host address: where the game's list gets
// one, it gets a 32-bit number instead (which the interpreter must refuse),
// or, for a text, one of the list's own copied texts; its records, texels
// and copy flags lie behind segments 13 to 15, which the game set.

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "fuzz_harness/FuzzTarget.h"
#include "fast/GfxDispatch.h"
#include "fast/kit/GbiEncode.h"
#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/resource/ResourceInitData.h"

namespace {

constexpr size_t kRecordSize = 12;
constexpr size_t kMaxCommands = 512;
constexpr size_t kStepCap = 20000;
// Commands after the list's ends: a vertex load reads up to 64 vertices of
// 16 bytes from any command the list's pointers name.
constexpr size_t kDataTail = 64;

alignas(8) const char kPathA[] = "dl/a";
alignas(8) const char kPathB[] = "__KVA__dl/b/c.dl";
alignas(8) const char kPathC[] = "x\\y";
const char* const kPaths[] = {kPathA, kPathB, kPathC};
// What a texture image command names in host memory: a load reads at most
// 1024 rows of an image 4096 texels wide, 4 bytes each.
constexpr size_t kImageBytes = size_t{1024} * 4096 * 4;
alignas(8) uint8_t gImageTexels[kImageBytes] = {};
// Background records: image sides below 1024 texel units (10.2 fixed
// point: 256 texels), so the block load, (width x height) / 16 texels of up
// to 4 bytes, stays inside the texel buffer. Their image is the texture
// image command's buffer: a background leaves it as the texture image, and
// the list's own loads may read it afterwards as far as they read any.
constexpr uint32_t kBgSideMask = 0x3FF;
static_assert(((size_t{kBgSideMask} * kBgSideMask) >> 4) * 4 <= kImageBytes);

// A background record from a command's operand bits and value: 10 bits each
// of image width, height, x and y and 8 of frame x and y from the value;
// format, size code, flip, image choice, frame width and height from w0.
Fast::F3DuObjBg BgRecord(uint32_t w0low, uint64_t value) {
    Fast::F3DuObjBg bg = {};
    Fast::F3DuObjBg_t& b = bg.b;
    b.imageW = static_cast<uint16_t>(value & kBgSideMask);
    b.imageH = static_cast<uint16_t>((value >> 10) & kBgSideMask);
    b.imageX = static_cast<uint16_t>((value >> 20) & kBgSideMask);
    b.imageY = static_cast<uint16_t>((value >> 30) & kBgSideMask);
    b.frameX = static_cast<int16_t>(static_cast<int8_t>(value >> 40) * 8);
    b.frameY = static_cast<int16_t>(static_cast<int8_t>(value >> 48) * 8);
    b.imageFmt = static_cast<uint8_t>(w0low & 7);
    b.imageSiz = static_cast<uint8_t>((w0low >> 3) & 7);
    b.imageFlip = static_cast<uint16_t>((w0low >> 6) & 1);
    b.imagePal = static_cast<uint16_t>((w0low >> 7) & 0x1FF);
    b.frameW = static_cast<uint16_t>(((w0low >> 16) & 0x7F) * 16);
    b.frameH = static_cast<uint16_t>(((w0low >> 23) & 1) * 640 + ((w0low >> 8) & 0x3F));
    // A path text that names no loadable texture (there are no resources
    // here), a segmented address that never resolves (segments 8-15 hold no
    // base or an odd one, and 16-31 lie past the table), or the texel buffer.
    switch ((w0low >> 14) & 3) {
    case 3:
        b.imagePtr = reinterpret_cast<uintptr_t>(kPathB);
        break;
    case 2:
        b.imagePtr = ((8 + (value >> 56) % 24) << 24) | 1;
        break;
    default:
        b.imagePtr = reinterpret_cast<uintptr_t>(gImageTexels);
        break;
    }
    return bg;
}

// The copy flags G_COPYFB commands point at (a byte of a command is no
// bool): entries 0 and 8, each followed by false, so that a command reading
// one as a text (the data of a G_REGBLENDEDTEX) finds its end at once.
alignas(8) bool gCopyFlags[16] = {};

// Opcodes whose handlers read memory through w1 (under some microcode).
bool ReadsThroughW1(uint8_t op) {
    switch (op) {
    case 0x01:
    case 0x03:
    case 0x04:
    case 0x06:
    case 0x09:
    case 0x0A:
    case 0x24:
    case 0x25:
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x31:
    case 0x32:
    case 0x3F:
    case 0x43:
    case 0x48:
    case 0xDA:
    case 0xDC:
    case 0xDE:
    case 0xFD:
    case 0xFE:
    case 0xFF:
        return true;
    default:
        return false;
    }
}

// The segments a resource list reaches the game's data through.
constexpr uint32_t kCopyFlagSegment = 13;
constexpr uint32_t kBackgroundSegment = 14;
constexpr uint32_t kTexelSegment = 15;

struct Harness {
    FastKit::RecordingRenderingAPI api;
    FastKit::NullWindowBackend backend;
    std::shared_ptr<Fast::Interpreter> gfx = std::make_shared<Fast::Interpreter>();
    // The resource list of inputs that ask for one, with its own texts.
    std::shared_ptr<Fast::DisplayList> resource = [] {
        auto initData = std::make_shared<Vorn::ResourceInitData>();
        initData->Path = "fuzz/resource";
        auto list = std::make_shared<Fast::DisplayList>(initData);
        for (const char* path : kPaths) {
            list->Strings.push_back(strdup(path));
        }
        return list;
    }();

    Harness() {
        // Unknown opcodes log at critical level; thousands a second would drown the run.
        spdlog::set_level(spdlog::level::off);
        api.mKeepDraws = false;
        api.mOnFault = [](const std::string& what) {
            std::fprintf(stderr, "%s\n", what.c_str());
            std::abort();
        };
        Fast::GfxSetInstance(gfx);
        gfx->Init(&backend, &api, "fuzz", false, 640, 480, 0, 0);
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

uint64_t Value(const uint8_t* v) {
    uint64_t value = 0;
    for (int i = 0; i < 7; i++) {
        value = (value << 8) | v[i];
    }
    return value;
}

// One command record: opcode, w0 operand bits, selector, value.
std::string Record(uint8_t op, uint32_t w0low, uint8_t selector, uint64_t value) {
    std::string r(kRecordSize, '\0');
    r[0] = static_cast<char>(op);
    r[1] = static_cast<char>(w0low >> 16);
    r[2] = static_cast<char>(w0low >> 8);
    r[3] = static_cast<char>(w0low);
    r[4] = static_cast<char>(selector);
    for (int i = 0; i < 7; i++) {
        r[5 + i] = static_cast<char>(value >> (8 * (6 - i)));
    }
    return r;
}

// The record of a built command. An operand the handler reads memory
// through names command `target` of the list instead (its 16-byte commands
// serve as matrices, vertices and lights); the others keep their w1.
std::string RecordOf(const Fast::F3DGfx& cmd, size_t target = 0) {
    const auto op = static_cast<uint8_t>(cmd.w0 >> 24);
    const auto w0low = static_cast<uint32_t>(cmd.w0 & 0xFFFFFF);
    return ReadsThroughW1(op) ? Record(op, w0low, 1, target) : Record(op, w0low, 4, cmd.w1 & 0xFFFFFFFF);
}

// The input byte that selects a microcode (index into LLVMFuzzerTestOneInput's list).
std::string UcodeByte(uint32_t ucode) {
    return std::string(1, static_cast<char>(ucode < ucode_max ? ucode : 6));
}

// Every opcode the microcode's table names, in table order, with small
// operands, then the list's end: each handler is a mutation away.
std::string EveryOpcodeSeed(uint32_t ucode) {
    const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
    std::string seed = UcodeByte(ucode);
    for (int op = 0; op < 256; op++) {
        if (table[op].name != nullptr && op != 0xB8 && op != 0xDF) {
            seed += RecordOf(FastKit::Gbi::Cmd(uint64_t(op) << 24 | 0x000102, 0x00010203), 2);
        }
    }
    return seed + Record(ucode <= ucode_f3dex_alt ? 0xB8 : 0xDF, 0, 0, 0);
}

// The corpus's scenes in small: camera, modes, combiner, vertices,
// triangles of the microcode's own forms, a called list and its end.
std::string SceneSeed(UcodeHandlers u) {
    namespace Gbi = FastKit::Gbi;
    const uint32_t load = Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_LOAD : Gbi::F3DEX2_MTX_LOAD;
    const uint32_t projection = Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_PROJECTION : Gbi::F3DEX2_MTX_PROJECTION;
    std::string seed = UcodeByte(u);
    if (u == ucode_s2dex) {
        // S2DEX has no matrix or triangle command of its own: the camera is
        // set under F3DEX2, the triangles come from the extended commands.
        seed += RecordOf(Gbi::SelectUcode(ucode_f3dex2)) +
                RecordOf(Gbi::SPMatrix(ucode_f3dex2, 0, Gbi::F3DEX2_MTX_LOAD | Gbi::F3DEX2_MTX_PROJECTION), 8) +
                RecordOf(Gbi::SelectUcode(ucode_s2dex)) + RecordOf(Gbi::VtxWide(0, 4, 0), 8) +
                RecordOf(Gbi::Tri1Kva(0, 1, 2)) + RecordOf(Gbi::Tri1Wide(1, 2, 3)) + RecordOf(Gbi::SPObjRenderMode(0)) +
                RecordOf(Gbi::SPObjRectangle(nullptr), 9) + RecordOf(Gbi::SPBgRect1Cyc(nullptr), 9) +
                RecordOf(Gbi::SPBgRectCopy(nullptr), 9) + RecordOf(Gbi::SPDisplayList(u, 0), 13) +
                RecordOf(Gbi::SPEndDisplayList(u)) + RecordOf(Gbi::DPSetEnvColor(1, 2, 3, 4)) +
                RecordOf(Gbi::SPEndDisplayList(u));
        return seed;
    }
    const std::vector<Fast::F3DGfx> modes = Gbi::SPGeometryMode(u, ~0u, Gbi::G_SHADE | Gbi::G_ZBUFFER);
    seed += RecordOf(Gbi::SPMatrix(u, 0, load | projection), 16) + RecordOf(Gbi::SPMatrix(u, 0, load), 16);
    for (const Fast::F3DGfx& mode : modes) {
        seed += RecordOf(mode);
    }
    seed += RecordOf(Gbi::SPSetOtherMode(u, true, 20, 2, 0)) +
            RecordOf(Gbi::DPSetCombineLERP(15, 15, 31, 4, 7, 7, 7, 4, 15, 15, 31, 4, 7, 7, 7, 4)) +
            RecordOf(Gbi::SPVertex(u, 0, 4, 0), 16) + RecordOf(Gbi::SP1Triangle(u, 0, 1, 2));
    if (!Gbi::IsF3D(u)) {
        seed += RecordOf(Gbi::SP2Triangles(u, 0, 1, 2, 0, 0, 2, 3, 0));
    }
    const size_t callee = 14;
    seed += RecordOf(Gbi::DPSetPrimColor(0, 0, 10, 200, 30, 255)) + RecordOf(Gbi::SPDisplayList(u, 0), callee);
    while ((seed.size() - 1) / kRecordSize < callee) {
        seed += RecordOf(Gbi::SPEndDisplayList(u));
    }
    return seed + RecordOf(Gbi::DPSetEnvColor(0, 0, 255, 255)) + RecordOf(Gbi::SP1Triangle(u, 3, 2, 1)) +
           RecordOf(Gbi::SPEndDisplayList(u)) + RecordOf(Gbi::SPEndDisplayList(u)) + RecordOf(Gbi::SPEndDisplayList(u));
}

// w1 of command `index` of a resource list, from what the game's list would
// hold (`gameWord`). Host pointers become 32-bit numbers, the interpreter's
// to refuse, half the time; texts become the list's own. Whatever would lie
// in the harness's memory lies behind the game's segments instead.
uint64_t ResourceWord(uint8_t op, uint8_t selector, uint64_t value, uint64_t gameWord, size_t index) {
    const Harness& h = TheHarness();
    const auto segmented = [](uint32_t segment, uint64_t offset) { return uint64_t{segment} << 24 | offset | 1; };
    if (op == 0x09 || op == 0x0A) {
        return (value >> 55) & 1 ? value & 0xFFFF'FFFE : segmented(kBackgroundSegment, index * sizeof(Fast::F3DuObjBg));
    }
    if (op == 0x3D) {
        // G_DL_INDEX names a segment and an index, never a host address: the
        // game's word keeps the index inside the list.
        return gameWord;
    }
    if (op == 0x3B) {
        return (value >> 55) & 1 ? value & 0xFFFF'FFFE : segmented(kCopyFlagSegment, (value % 2) * 8);
    }
    if (op == 0x3E) {
        // Read-backs write what the command asks: into the list's own text, or refused.
        return (value >> 55) & 1 ? reinterpret_cast<uintptr_t>(h.resource->Strings[value % 3]) : value & 0xFFFF'FFFE;
    }
    if (op == 0xFD && (gameWord == reinterpret_cast<uintptr_t>(gImageTexels))) {
        return (value >> 55) & 1 ? value & 0xFFFF'FFFE : segmented(kTexelSegment, 0);
    }
    if (selector == 3) {
        return reinterpret_cast<uintptr_t>(h.resource->Strings[value % 3]);
    }
    if (selector == 1 && (value >> 54) & 1) {
        return value & 0xFFFF'FFFE;
    }
    return gameWord;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    Harness& h = TheHarness();
    const uint32_t ucodes[] = {0, 1, 2, 3, 4, 5, 0x7FF};
    const uint32_t ucode = ucodes[(data[0] & 0x7F) % 7];
    const bool fromResource = (data[0] & 0x80) != 0;

    const size_t count = std::min((size - 1) / kRecordSize, kMaxCommands);
    // Room for the fuzzed commands, then list ends of both families: whatever
    // the microcode and whatever the last command spans, an end follows; then
    // more of them as data for the reads that start near the end. A segment
    // based at a command of the list names commands as far past it as the
    // list is long: as many ends again.
    std::vector<Fast::F3DGfx> gameList;
    std::vector<Fast::F3DGfx>& list = fromResource ? h.resource->Instructions : gameList;
    list.assign(2 * (count + 1) + 6 + kDataTail, Fast::F3DGfx{});
    for (size_t i = count; i < list.size(); i++) {
        list[i] = {uint64_t{((i - count) % 2) ? 0xDFu : 0xB8u} << 24, 0};
    }
    const auto base = reinterpret_cast<uintptr_t>(list.data());
    std::vector<Fast::F3DuObjBg> backgrounds(count);
    // Entry points stop at the first end: entered later, a list of the other
    // family could run off the array.
    const size_t entries = count + 1;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* r = data + 1 + i * kRecordSize;
        const uint8_t op = r[0];
        const uint64_t w0 = (uint64_t{op} << 24) | (uint64_t{r[1]} << 16) | (uint64_t{r[2]} << 8) | r[3];
        const uint64_t value = Value(r + 5);
        uint8_t selector = r[4] % 5;
        // Path-named commands check w1 themselves and read it as a text (as
        // G_PUSH_SHADER does, through the segment table); the others take
        // any even number as a host pointer to their data.
        const bool pathNamed = op >= 0x24 && op <= 0x29 && op != 0x26;
        const bool namesText = pathNamed || op == 0x43;
        if (ReadsThroughW1(op) && (selector == 4 || (!namesText && selector == 3) || (!pathNamed && selector == 0))) {
            selector = 1;
        }
        // A move word that sets a segment (index 6 or 7) gives it a base the
        // list's commands read through: a host pointer, as the others, or
        // (selector 2) one made odd, through which every address resolves
        // odd. Segments 8-15 only ever get odd bases: G_SETTIMG reads through
        // them as they are (through 0-7 it gets the texel buffer instead).
        const bool setsSegment = (op == 0xDB && (r[1] == 6 || r[1] == 7)) || (op == 0xBC && (r[3] == 6 || r[3] == 7));
        const uint8_t moveIndex = op == 0xDB ? r[1] : r[3];
        const uint32_t moveOffset = op == 0xDB ? (uint32_t{r[2]} << 8 | r[3]) : (uint32_t{r[1]} << 8 | r[2]);
        const uint32_t segmentSet = moveIndex == 6 ? moveOffset / 4 : moveOffset & 15;
        const bool oddBase = setsSegment && (selector == 2 || segmentSet >= 8);
        if (setsSegment) {
            selector = 1;
        }
        if (op == 0x32 && selector != 1) {
            selector = 0; // G_VTX_KVA_HASH: a resource offset (any byte), or (selector 1) an address
        }
        if (op == 0x01 && selector == 2) {
            // Under S2DEX, G_OBJ_RECTANGLE reads its sprite record at w1 as
            // it is, with no segment resolution: it gets a host pointer.
            selector = 1;
        }
        if (pathNamed && selector == 2) {
            selector = 3; // a text may lie at an odd address: w1 is then no segmented address
        }
        uint64_t w1 = 0;
        switch (selector) {
        case 0:
            // An odd one would be a segmented address: a text's lies in the list.
            w1 = value & (namesText || op == 0x3F ? 0xFFFE : 0xFFFF);
            break;
        case 1:
            w1 = base + (value % entries) * sizeof(Fast::F3DGfx);
            break;
        case 2: {
            // Segments 0-7 hold this list, 8-15 are unset, and numbers from
            // 16 up name no segment of the table: half the time one of 0-31,
            // else any of 16 bits (past 32-bit addresses too).
            const uint64_t segment = (value >> 48) & 1 ? (value >> 40) & 0xFFFF : (value >> 40) % 32;
            w1 = segment << 24 | ((value % entries) * sizeof(Fast::F3DGfx)) | 1;
            break;
        }
        case 3:
            w1 = reinterpret_cast<uintptr_t>(kPaths[value % 3]);
            break;
        default:
            w1 = value & 0xFFFF'FFFF;
            break;
        }
        if (oddBase) {
            w1 |= 1;
        }
        if (op == 0xFD && (selector == 1 || (selector == 2 && (w1 >> 24) < 8))) {
            // G_SETTIMG's loads read far past the list: its host memory is a
            // texel buffer (segments past 7 still name no segment of the table).
            w1 = reinterpret_cast<uintptr_t>(gImageTexels);
        }
        if (op == 0x3D) {
            // G_DL_INDEX names a command by its index in a segment (of 256).
            w1 = ((value >> 40) & 0xFF) << 24 | (value % entries);
        }
        if (op == 0x09 || op == 0x0A) {
            // G_BG_1CYC and G_BG_COPY read a background record and the image it names.
            backgrounds[i] = BgRecord(static_cast<uint32_t>(w0 & 0xFFFFFF), value);
            w1 = reinterpret_cast<uintptr_t>(&backgrounds[i]);
        }
        if (op == 0x3E) {
            w1 = 0; // G_READFB writes width x height pixels through w1: only no buffer is safe
        } else if (op == 0x3B) {
            // G_COPYFB reads and sets the game's copy flag, a bool: one of the harness's.
            w1 = reinterpret_cast<uintptr_t>(&gCopyFlags[(value % 2) * 8]);
        }
        if (fromResource) {
            w1 = ResourceWord(op, selector, value, w1, i);
        }
        if (fromResource && setsSegment) {
            // A resource list sets a base only through a segment the game
            // set: one of the list's own, at its start (an offset would let
            // bases set through each other drift past the list), or a number
            // the interpreter refuses.
            w1 = (value >> 55) & 1 ? (uint64_t{value % 8} << 24) | 1 : value & 0xFFFF'FFFE;
        }
        list[i] = {w0, w1};
    }
    // G_REGBLENDEDTEX reads its data command's w1 as a path text when it looks
    // like a pointer: a command that reads nothing through w1 gets a small number there.
    for (size_t i = 0; i + 1 < count; i++) {
        const auto data = static_cast<uint8_t>(list[i + 1].w0 >> 24);
        if ((list[i].w0 >> 24) == 0x3F && !ReadsThroughW1(data) && data != 0x3B) {
            list[i + 1].w1 &= 0xFFFE; // even: an odd one would be a segmented address past the list
        }
    }

    // The rasteriser keeps addresses of images and palettes from frame to
    // frame; the previous input's list that they point into is gone.
    *h.gfx->mRdp = Fast::RdpState{};
    std::fill(std::begin(gCopyFlags), std::end(gCopyFlags), false);
    Fast::gfx_set_target_ucode(static_cast<UcodeHandlers>(ucode));
    for (size_t s = 0; s < 16; s++) {
        h.gfx->mSegmentPointers[s] = s < 8 ? base : 0;
    }
    if (fromResource) {
        h.gfx->mSegmentPointers[kCopyFlagSegment] = reinterpret_cast<uintptr_t>(gCopyFlags);
        h.gfx->mSegmentPointers[kBackgroundSegment] = reinterpret_cast<uintptr_t>(backgrounds.data());
        h.gfx->mSegmentPointers[kTexelSegment] = reinterpret_cast<uintptr_t>(gImageTexels);
    }
    h.gfx->StartFrame();
    // A resource list's commands are known as its own once handed out.
    Fast::g_exec_stack.start(fromResource ? h.resource->GetPointer() : list.data());
    for (size_t steps = 0; !Fast::g_exec_stack.cmd_stack.empty() && steps < kStepCap; steps++) {
        Fast::gfx_step();
    }
    Fast::g_exec_stack.stop();
    h.gfx->Flush();
    h.gfx->EndFrame();
    while (!currentDir.empty()) {
        currentDir.pop();
    }
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> seeds;
    // F3DEX2: a call to command 3, a branch to it, markers, an end.
    seeds.push_back(std::string(1, '\4') + Record(0xE7, 0, 0, 0) + Record(0xDE, 0, 1, 3) +
                    Record(0x00, 0x070012, 3, 0) + Record(0x00, 0x080012, 3, 0) + Record(0xDE, 0x010000, 2, 5) +
                    Record(0xDF, 0, 0, 0));
    // F3D: call, segment-indexed call, path-named call, depth branch, marker pair.
    seeds.push_back(std::string(1, '\0') + Record(0x06, 0, 1, 4) + Record(0x3D, 0, 4, 0x02000002) +
                    Record(0x27, 0, 3, 0) + Record(0x35, 3, 4, 100) + Record(0x00, 0, 4, 0x1234) +
                    Record(0xB8, 0, 0, 0) + Record(0x33, 0, 0, 0) + Record(0, 0, 4, 7) + Record(0xB8, 0, 0, 0));
    // A microcode switch to S2DEX and to a number without a table, then extended commands.
    seeds.push_back(std::string(1, '\4') + Record(0xDD, 5, 0, 0) + Record(0x31, 0x010000, 1, 0) +
                    Record(0xDD, 0x7FF, 0, 0) + Record(0x28, 0, 3, 1) + Record(0x31, 0, 0, 0) + Record(0, 0, 4, 9) +
                    Record(0xDF, 0, 0, 0));
    // Rasteriser commands with their data commands.
    seeds.push_back(std::string(1, '\2') + Record(0xE4, 0x010010, 4, 0x100010) + Record(0xB4, 0, 4, 0) +
                    Record(0xB3, 0, 4, 0x04000400) + Record(0x4A, 0, 4, 0) + Record(0, 0, 0, 0) + Record(0, 0, 0, 0) +
                    Record(0, 0, 0, 0) + Record(0, 0, 0, 0) + Record(0xB8, 0, 0, 0));
    // F3DEX2 geometry: matrices, vertices read from the list, triangles of
    // every form (some naming vertices past the table), modes, move word and
    // move memory, a popped stack, a vertex load by hash.
    seeds.push_back(
        std::string(1, '\4') + Record(0xDA, 0x380007, 1, 8) + Record(0xDA, 0x380002, 1, 9) +
        Record(0x01, 0x020040, 1, 4) + Record(0x05, 0x000204, 0, 0) + Record(0x06, 0x020406, 4, 0x080A0C) +
        Record(0x07, 0x000204, 4, 0x000406) + Record(0x49, 0x7E0204, 0, 0) + Record(0x26, 0xC8, 4, 0x10002) +
        Record(0xD9, 0xFFFFFF, 4, 0x20005) + Record(0xE2, 0x001C03, 4, 0x442078) + Record(0xE3, 0x001301, 4, 0x100000) +
        Record(0xDB, 0x020000, 4, 48) + Record(0xDB, 0x080000, 4, 0x1000F000) + Record(0xDC, 0x080008, 1, 2) +
        Record(0xDC, 0x090A0A, 1, 3) + Record(0xD7, 0x000302, 4, 0x80008000) + Record(0x02, 0x140004, 4, 0x10002) +
        Record(0xD8, 0x380002, 4, 128) + Record(0x48, 0x003006, 1, 1) + Record(0x32, 0x004008, 0, 16) +
        Record(0, 0, 4, 0x12345678) + Record(0xEE, 0, 4, 0xFFFF0000) + Record(0xDF, 0, 0, 0));
    // F3D and F3DEX geometry.
    seeds.push_back(std::string(1, '\0') + Record(0x01, 0x030040, 1, 6) + Record(0x04, 0x3000C0, 1, 2) +
                    Record(0xBF, 0, 4, 0x000A141E) + Record(0xB1, 0x020406, 4, 0x0A0C0E) + Record(0xB6, 0, 4, 0x2000) +
                    Record(0xB7, 0, 4, 0x20000) + Record(0xB9, 0x0301D, 4, 0x442078) +
                    Record(0xBA, 0x1402, 4, 0x100000) + Record(0xBC, 0x000002, 4, 0x80000040) +
                    Record(0x03, 0x860010, 1, 3) + Record(0x03, 0x800010, 1, 5) + Record(0xBD, 0, 0, 0) +
                    Record(0xBB, 0x000301, 4, 0xFFFF8000) + Record(0xB8, 0, 0, 0));
    seeds.push_back(std::string(1, '\2') + Record(0x04, 0x7C7FFF, 1, 1) + Record(0xBF, 0, 4, 0x7E7C7A) +
                    Record(0xB5, 0, 4, 0xFE060402) + Record(0xB2, 0x1400FE, 4, 0x10001) + Record(0xB8, 0, 0, 0));
    // S2DEX backgrounds of 64 x 32 16-bit texels, one flipped, one named by
    // path, in one-cycle and copy mode; sprites of list commands; rectangles.
    const uint64_t bg = (uint64_t{64 << 2}) | (uint64_t{32 << 2} << 10) | (uint64_t{5} << 40) | (uint64_t{3} << 48);
    seeds.push_back(std::string(1, '\5') + Record(0x09, 0x100010, 4, bg) + Record(0x09, 0x100050, 4, bg) +
                    Record(0x09, 0x10C010, 4, bg) + Record(0xE3, 0x000a01, 4, 0x200000) +
                    Record(0x0A, 0x000010, 4, bg) + Record(0x0A, 0x000053, 4, bg) + Record(0x01, 0, 1, 7) +
                    Record(0x01, 0, 1, 8) + Record(0xF6, 0x140140, 4, 0x010010) + Record(0xDF, 0, 0, 0));
    // A list that calls itself twice: the stack fills, then the calls are refused.
    seeds.push_back(std::string(1, '\4') + Record(0xDE, 0, 1, 0) + Record(0xDE, 0, 1, 0) + Record(0xDF, 0, 0, 0));
    // A texture image through segment 0x120, past the table, then a load
    // and a texture rectangle that import it.
    seeds.push_back(std::string(1, '\4') + Record(0xE3, 0x000A01, 4, 0) + Record(0xE2, 0x00001C, 4, 0xF0A4000) +
                    Record(0xFC, 0xFFFFFF, 4, 0xFFFCF279) + Record(0xD7, 0x000002, 4, 0xFFFFFFFF) +
                    Record(0xFD, 0x100000, 2, uint64_t{0x120} << 40) + Record(0xF5, 0x100000, 4, 0x7000000) +
                    Record(0xF3, 0, 4, 0x73FF100) + Record(0xF5, 0x101000, 4, 0) + Record(0xF2, 0, 4, 0x7C07C) +
                    Record(0xE4, 0x080080, 4, 0) + Record(0xE1, 0, 4, 0) + Record(0xF1, 0, 4, 0x4000400) +
                    Record(0xDF, 0, 0, 0));
    // A chain of branches, each command to the next (a marker each), then
    // colours after it; the same through G_DL_INDEX and segment 5.
    std::string chain(1, '\4');
    std::string indexed(1, '\4');
    for (uint64_t i = 0; i < 400; i++) {
        chain += Record(0xDE, 0x010000, 1, i + 1);
        indexed += Record(0x3D, 0x010000, 4, (uint64_t{5} << 40) | (i + 1));
    }
    for (std::string* seed : {&chain, &indexed}) {
        *seed += Record(0xFA, 0, 4, 0x0A141E28) + Record(0xDF, 0, 0, 0);
        seeds.push_back(*seed);
    }
    // Loops through the hash call's branch form that push a folder, open a
    // source marker and push a shader on every pass; a list that branches to
    // itself.
    seeds.push_back(std::string(1, '\4') + Record(0x28, 0, 3, 1) + Record(0x31, 0x010000, 1, 0));
    seeds.push_back(std::string(1, '\4') + Record(0x00, 0x070005, 3, 0) + Record(0x31, 0x010000, 1, 0));
    seeds.push_back(std::string(1, '\4') + Record(0x43, 0, 3, 1) + Record(0x31, 0x010000, 1, 0));
    seeds.push_back(std::string(1, '\0') + Record(0xC0, 0x070005, 3, 2) + Record(0x43, 0, 3, 1) +
                    Record(0x06, 0x010000, 1, 0));
    seeds.push_back(std::string(1, '\4') + Record(0x43, 0, 3, 1) + Record(0x00, 0x070009, 3, 0) +
                    Record(0x44, 0, 0, 0) + Record(0x00, 0x080009, 3, 0) + Record(0x44, 0, 0, 0) +
                    Record(0x00, 0x080009, 3, 0) + Record(0xDF, 0, 0, 0));
    // Segments 6 and 9 given odd bases (F3DEX2 and F3D move words), then
    // every command that resolves an address through them (G_SETTIMG through
    // 9: through 0-7 the harness gives it its texel buffer).
    const std::string throughOdd =
        Record(0xFD, 0x100000, 2, uint64_t{9} << 40) + Record(0x3D, 0, 4, (uint64_t{6} << 40) | 2) +
        Record(0x3D, 0x010000, 4, (uint64_t{6} << 40) | 1) + Record(0xFF, 0x100000, 2, uint64_t{6} << 40) +
        Record(0xFE, 0, 2, uint64_t{6} << 40) + Record(0x43, 0, 2, uint64_t{6} << 40);
    seeds.push_back(std::string(1, '\4') + Record(0xDB, 0x060018, 2, 3) + Record(0xDB, 0x060024, 2, 5) + throughOdd +
                    Record(0x01, 0x002004, 2, uint64_t{6} << 40) + Record(0xDA, 0x380007, 2, uint64_t{6} << 40) +
                    Record(0xDC, 0x080008, 2, uint64_t{6} << 40) + Record(0xDE, 0, 2, uint64_t{6} << 40) +
                    Record(0x31, 0x010000, 2, uint64_t{6} << 40) + Record(0xDF, 0, 0, 0));
    seeds.push_back(std::string(1, '\0') + Record(0xBC, 0x001806, 2, 3) + Record(0xBC, 0x002406, 2, 5) + throughOdd +
                    Record(0x04, 0x1000C0, 2, uint64_t{6} << 40) + Record(0x01, 0x030040, 2, uint64_t{6} << 40) +
                    Record(0x06, 0, 2, uint64_t{6} << 40) + Record(0xB8, 0, 0, 0));
    // The same scenes and every opcode as resource lists; and the commands
    // whose operands a resource list cannot hold: framebuffer ids never
    // made, host addresses, segmented texts of an unset segment.
    seeds.push_back(std::string(1, '\x84') + Record(0x21, 0, 4, 0x40000000) + Record(0x23, 0, 4, 7) +
                    Record(0x3B, 0x7FFFFF, 4, 0) + Record(0x3E, 0xFF, 4, 0) + Record(0, 0, 4, 0xFFFFFFFF) +
                    Record(0x01, 0x020040, 1, uint64_t{1} << 54) + Record(0xDE, 0, 1, uint64_t{1} << 54) +
                    Record(0x28, 0, 4, 0x06000041) + Record(0x25, 0, 4, 0x06000041) + Record(0x27, 0, 3, 1) +
                    Record(0x3F, 0, 3, 2) + Record(0, 0, 4, 0x00010000) + Record(0x43, 0, 3, 1) +
                    Record(0xDF, 0, 0, 0));
    for (uint32_t u = 0; u <= ucode_max; u++) {
        for (std::string seed : {EveryOpcodeSeed(u < ucode_max ? u : 0x7FF),
                                 SceneSeed(static_cast<UcodeHandlers>(u < ucode_max ? u : ucode_f3dex2))}) {
            seed[0] = static_cast<char>(seed[0] | 0x80);
            seeds.push_back(seed);
        }
        seeds.push_back(EveryOpcodeSeed(u < ucode_max ? u : 0x7FF));
        if (u < ucode_max) {
            seeds.push_back(SceneSeed(static_cast<UcodeHandlers>(u)));
        }
    }
    return seeds;
}
