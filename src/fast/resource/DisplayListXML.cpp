#include "vorn/fast/resource/DisplayListXML.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tinyxml2.h>

#include "fast/GfxOpcodes.h"
#include "fast/resource/DisplayListXMLNames.h"
#include "platform/win32/StandardStreams.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/utils/LogText.h"
#include "vorn/fast/FrameLimits.h"

namespace Fast {

namespace {

using tinyxml2::XMLElement;
namespace Names = DisplayListXMLNames;

// The first word of a command: its opcode in the top byte over its operands.
constexpr uint32_t Word(uint8_t opcode, uint32_t operands = 0) {
    return uint32_t{opcode} << 24 | operands;
}

// Bit 16 of the first word: the branch form (no return) of the list commands.
constexpr uint32_t kBranchForm = 1u << 16;

// G_MTX and its path form: the matrix's size, (64 bytes - 1) / 8, in bits 19-23.
constexpr uint32_t kMatrixSize = 7u << 19;
// G_POPMTX: the modelview stack.
constexpr uint32_t kPopModelView = 2;

// G_SETOTHERMODE_H and G_SETOTHERMODE_L: `length` bits from bit `shift` of
// the mode word.
constexpr uint32_t OtherModeWord(uint8_t opcode, uint32_t shift, uint32_t length) {
    return Word(opcode, ((32 - shift - length) & 0xFF) << 8 | ((length - 1) & 0xFF));
}
// The low mode word's fields...
constexpr uint32_t kShiftAlphaCompare = 0, kShiftDepthSource = 2, kShiftRenderMode = 3;
// ...and the high one's.
constexpr uint32_t kShiftAlphaDither = 4, kShiftColorDither = 6, kShiftCombineKey = 8, kShiftTextureFilter = 12,
                   kShiftTextureLut = 14, kShiftTextureLod = 16, kShiftTextureDetail = 17, kShiftTexturePersp = 19,
                   kShiftCycleType = 20, kShiftPipeline = 23;

// G_MOVEWORD: the word at `offset` of the table `index`.
constexpr uint8_t kMwNumLight = 2, kMwClip = 4, kMwSegment = 6, kMwFog = 8, kMwLightColor = 0x0A, kMwPerspNorm = 0x0E;
constexpr uint32_t MoveWord(uint8_t index, uint32_t offset) {
    return Word(OpF3DEX2::G_MOVEWORD, uint32_t{index} << 16 | offset);
}

constexpr uint32_t kXmlPipeSync = Word(Op::G_RDPPIPESYNC);
constexpr uint32_t kXmlLoadSync = Word(Op::G_RDPLOADSYNC);

// The most commands one element makes: LoadTextureBlock's eight.
constexpr uint64_t kMostCommandsOfAnElement = 8;

// Builds one list: the commands an element spans go straight in, its own
// command (a pipe sync unless the element sets one) follows them.
struct XmlListBuilder {
    DisplayList& list;
    // The list's path as log lines show it.
    std::string shownPath;
    // The factory's names of colour-combiner inputs.
    std::function<uint32_t(const char*)> combineInput;
    F3DGfx current{kXmlPipeSync, 0};
    // The unread attributes reported, as "Element/Attribute".
    std::unordered_set<std::string> reported;

    void Append(uint32_t w0, uint64_t w1) { list.Instructions.push_back({w0, w1}); }
    void Set(uint32_t w0, uint64_t w1) { current = {w0, w1}; }

    // A text past kMaxTextOperandBytes fails the list's load.
    void CheckLength(const char* text, const std::string& what) const {
        const size_t length = std::strlen(text);
        if (length > kMaxTextOperandBytes) {
            throw std::length_error(fmt::format("DisplayListXML: {} in {} is {} bytes long, past the {} a path may be",
                                                what, shownPath, length, kMaxTextOperandBytes));
        }
    }

    // A copy of the text kept by the list; the command holds its address.
    uint64_t Keep(const char* text) {
        CheckLength(text, "A text");
        char* copy = strdup(text);
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        list.Strings.push_back(copy);
        return reinterpret_cast<uintptr_t>(copy);
    }
};

using XmlElementReader = void (*)(XmlListBuilder&, const XMLElement&);

// What an element does to the list, and the attributes it reads: any other
// attribute is a mistake (a misspelt "Widht" would read as an absent 0) and
// is reported. Names that select a field's zero value are read too.
struct XmlElementKind {
    XmlElementReader read;
    std::vector<std::string_view> attributes;
    std::span<const Names::Flag> flags = {};

    bool Reads(std::string_view attribute) const {
        return std::find(attributes.begin(), attributes.end(), attribute) != attributes.end() ||
               std::any_of(flags.begin(), flags.end(), [&](const Names::Flag& flag) { return attribute == flag.name; });
    }
};

// The key of a line about one name in one list: a list repeats its
// elements, and each distinct name is a line of its own.
uint64_t NameLineKey(const XmlListBuilder& b, std::string_view line, std::string_view name) {
    return ListFaultKey(b.shownPath) ^ ListFaultKey(line) * 0x9E37'79B9'7F4A'7C15ULL ^
           ListFaultKey(name) * 0xC2B2'AE3D'27D4'EB4FULL;
}

// The lines a porter's mistakes give, each naming the list and the element,
// each once while frames repeat it: a list of a million unknown elements is
// one line, not a million. The unknown element and the shader-less push go
// to standard output as well, where a port's developer has always seen them,
// under the same gate.
void ReportUnknownElement(const XmlListBuilder& b, const XMLElement& e) {
    if (!FirstListFault(kListFaultResourceXml, NameLineKey(b, "unknown", e.Name()))) {
        return;
    }
    const std::string line = fmt::format("DisplayListXML: Unknown node {} in {}", Vorn::LogText(e.Name()), b.shownPath);
    Platform::WriteStandardStream(STDOUT_FILENO, (line + "\n").data(), line.size() + 1);
    SPDLOG_ERROR("{}", line);
}

void ReportMissingShader(const XmlListBuilder& b) {
    if (!FirstListFault(kListFaultResourceXml, NameLineKey(b, "shader", ""))) {
        return;
    }
    const std::string line =
        fmt::format("DisplayListXML: PushShader is missing its Shader attribute in {}", b.shownPath);
    Platform::WriteStandardStream(STDOUT_FILENO, (line + "\n").data(), line.size() + 1);
    SPDLOG_ERROR("{}", line);
}

// Once a list for each element and attribute: a list repeats its elements.
void ReportUnreadAttributes(XmlListBuilder& b, const XMLElement& e, const XmlElementKind& kind) {
    for (const tinyxml2::XMLAttribute* a = e.FirstAttribute(); a != nullptr; a = a->Next()) {
        if (kind.Reads(a->Name())) {
            continue;
        }
        const std::string pair = std::string(e.Name()) + '/' + a->Name();
        if (b.reported.insert(pair).second && FirstListFault(kListFaultResourceXml, NameLineKey(b, "unread", pair))) {
            SPDLOG_ERROR("DisplayListXML: {} in {} has the attribute {}, which {} does not read; it is ignored",
                         Vorn::LogText(e.Name()), b.shownPath, Vorn::LogText(a->Name()), Vorn::LogText(e.Name()));
        }
    }
}

// Integer operands are signed 32-bit numbers (0 when absent); the formulas
// work on their 32-bit patterns, so every word's high half stays zero.
uint32_t U(const XMLElement& e, const char* name) {
    return static_cast<uint32_t>(e.IntAttribute(name));
}

bool Has(const XMLElement& e, const char* name) {
    return e.FindAttribute(name) != nullptr;
}

uint32_t ColorWord(const XMLElement& e) {
    return U(e, "R") << 24 | (U(e, "G") & 0xFF) << 16 | (U(e, "B") & 0xFF) << 8 | (U(e, "A") & 0xFF);
}

// The three vertex bytes of a triangle (indices doubled), rotated by its flag.
uint32_t TriangleBytes(uint32_t flag, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t x = a, y = b, z = c;
    if (flag == 1) {
        x = b, y = c, z = a;
    } else if (flag != 0) {
        x = c, y = a, z = b;
    }
    return (x << 17 & 0xFF0000) | (y << 9 & 0xFF00) | (z << 1 & 0xFF);
}

// A path ">0x..." (or ">0X..." where `upperToo`) names an address, any
// other path a resource.
bool IsHexPath(const char* path, bool upperToo) {
    return path[0] == '>' && path[1] == '0' && (path[2] == 'x' || (upperToo && path[2] == 'X'));
}

// The hexadecimal digits after ">0x", up to the first other character (none
// read as 0); `above32` tells that the value does not fit in 32 bits. Written
// out because the standard conversions are 64-bit on some platforms and
// 32-bit on others, and the limits must be the same everywhere.
struct XmlHexValue {
    uint32_t value = 0;
    bool above32 = false;
};

XmlHexValue ReadHex(const char* path) {
    XmlHexValue result;
    uint64_t value = 0;
    for (const char* c = path + 3; *c != '\0'; c++) {
        int digit;
        if (*c >= '0' && *c <= '9') {
            digit = *c - '0';
        } else if (*c >= 'a' && *c <= 'f') {
            digit = *c - 'a' + 10;
        } else if (*c >= 'A' && *c <= 'F') {
            digit = *c - 'A' + 10;
        } else {
            break;
        }
        value = value << 4 | static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFF) {
            result.above32 = true;
            value &= 0xFFFFFFFF; // keeps the loop from overflowing; the value is refused anyway
        }
    }
    result.value = static_cast<uint32_t>(value);
    return result;
}

// The address of a call, branch or texture image: above 32 bits is refused.
uint32_t HexAddress(const char* path, const char* element) {
    const XmlHexValue hex = ReadHex(path);
    if (hex.above32) {
        throw std::out_of_range(std::string("DisplayListXML: ") + element + " address " + Vorn::LogText(path) +
                                " is above 0xFFFFFFFF");
    }
    return hex.value;
}

// The "Path" of an element that needs one; null after logging when absent.
const char* PathOf(XmlListBuilder& b, const XMLElement& e) {
    const char* path = e.Attribute("Path");
    if (path != nullptr) {
        b.CheckLength(path, fmt::format("The Path of {}", Vorn::LogText(e.Name())));
    }
    if (path == nullptr) {
        if (FirstListFault(kListFaultResourceXml, b.shownPath)) {
            SPDLOG_ERROR("DisplayListXML: {} in {} has no Path; it becomes a pipe sync", Vorn::LogText(e.Name()),
                         b.shownPath);
        }
    }
    return path;
}

// A resource path that no open archive holds: the command would load nothing
// each time it runs, and say nothing (a texture's command says so itself).
void CheckResourcePath(const XmlListBuilder& b, const XMLElement& e, const char* path) {
    const auto manager = Vorn::ActiveResourceManager();
    const auto archives = manager ? manager->GetArchiveManager() : nullptr;
    if (archives == nullptr || archives->HasFile(path) ||
        (manager->IsAltAssetsEnabled() && archives->HasFile(Vorn::IResource::gAltAssetPrefix + path))) {
        return;
    }
    if (FirstListFault(kListFaultResourceXml, NameLineKey(b, "path", path))) {
        SPDLOG_ERROR("DisplayListXML: {} in {} has the Path {}, which no open archive holds", Vorn::LogText(e.Name()),
                     b.shownPath, Vorn::LogText(path));
    }
}

uint32_t ImageWord(uint8_t opcode, const XMLElement& e) {
    return Word(opcode, Names::ImageFormat(e.Attribute("Format")) << 21 | Names::ImageSize(e.Attribute("Size")) << 19 |
                            ((U(e, "Width") - 1) & 0xFFF));
}

uint32_t FlagBits(const XMLElement& e, std::span<const Names::Flag> flags) {
    uint32_t bits = 0;
    for (const Names::Flag& flag : flags) {
        if (Has(e, flag.name)) {
            bits |= flag.value;
        }
    }
    return bits;
}

void ReadFogPosition(XmlListBuilder& b, const XMLElement& e) {
    const int64_t min = e.IntAttribute("Min");
    const int64_t max = e.IntAttribute("Max");
    if (max == min) {
        if (FirstListFault(kListFaultResourceXml, b.shownPath)) {
            SPDLOG_ERROR("DisplayListXML: FogPosition in {} has equal bounds {}; it becomes a pipe sync", b.shownPath,
                         min);
        }
        return;
    }
    // Signed divisions rounding toward zero, widened so no bound overflows.
    const auto factor = static_cast<uint32_t>(128000 / (max - min));
    const auto offset = static_cast<uint32_t>((500 - min) * 256 / (max - min));
    b.Set(MoveWord(kMwFog, 0), factor << 16 | (offset & 0xFFFF));
}

void ReadLightColor(XmlListBuilder& b, const XMLElement& e) {
    const int32_t n = e.IntAttribute("N");
    if (n < 1 || n > 8) {
        if (FirstListFault(kListFaultResourceXml, b.shownPath)) {
            SPDLOG_ERROR("DisplayListXML: LightColor in {} names light {} (1 to 8); it becomes a pipe sync",
                         b.shownPath, n);
        }
        return;
    }
    const uint32_t offset = static_cast<uint32_t>(n - 1) * 0x18;
    b.Append(MoveWord(kMwLightColor, offset), U(e, "Col"));
    b.Append(MoveWord(kMwLightColor, offset + 4), U(e, "Col"));
}

void ReadClipRatio(XmlListBuilder& b, const XMLElement& e) {
    const int32_t r = e.IntAttribute("Start");
    if (r < 1 || r > 6) {
        if (FirstListFault(kListFaultResourceXml, b.shownPath)) {
            SPDLOG_ERROR("DisplayListXML: ClipRatio in {} is {} (1 to 6); it becomes a pipe sync", b.shownPath, r);
        }
        return;
    }
    const auto ratio = static_cast<uint32_t>(r);
    b.Append(MoveWord(kMwClip, 0x04), ratio);
    b.Append(MoveWord(kMwClip, 0x0C), ratio);
    b.Append(MoveWord(kMwClip, 0x14), 0x10000 - ratio);
    b.Append(MoveWord(kMwClip, 0x1C), 0x10000 - ratio);
}

void ReadMatrix(XmlListBuilder& b, const XMLElement& e) {
    const char* path = PathOf(b, e);
    if (path == nullptr) {
        return;
    }
    const uint32_t p = Names::MatrixParam(e.Attribute("Param")) ^ 1;
    if (IsHexPath(path, false)) {
        // A signed 32-bit number: larger values stop at its largest.
        const XmlHexValue hex = ReadHex(path);
        const uint32_t address = hex.above32 || hex.value > 0x7FFFFFFF ? 0x7FFFFFFF : hex.value;
        b.Set(Word(OpF3DEX2::G_MTX, kMatrixSize | p), address | 1);
    } else {
        CheckResourcePath(b, e, path);
        b.Set(Word(Op::G_MTX_KVA_FILEPATH, kMatrixSize | p), b.Keep(path));
    }
}

void ReadCallOrJump(XmlListBuilder& b, const XMLElement& e, bool jump) {
    const char* path = PathOf(b, e);
    if (path == nullptr) {
        return;
    }
    if (IsHexPath(path, true)) {
        // A call is G_DL; a jump is the one-command branch form of G_DL_KVA_HASH.
        b.Set(jump ? Word(Op::G_DL_KVA_HASH, kBranchForm) : Word(OpF3DEX2::G_DL), HexAddress(path, e.Name()) | 1);
    } else {
        CheckResourcePath(b, e, path);
        b.Set(Word(Op::G_DL_KVA_FILEPATH, jump ? kBranchForm : 0), b.Keep(path));
    }
}

void ReadTextureImage(XmlListBuilder& b, const XMLElement& e) {
    const char* path = PathOf(b, e);
    if (path == nullptr) {
        return;
    }
    if (IsHexPath(path, true)) {
        b.Append(ImageWord(Op::G_SETTIMG, e), HexAddress(path, e.Name()) | 1);
    } else {
        b.Append(ImageWord(Op::G_SETTIMG_KVA_FILEPATH, e), b.Keep(path));
    }
}

void ReadLoadVertices(XmlListBuilder& b, const XMLElement& e) {
    const char* path = PathOf(b, e);
    if (path == nullptr) {
        return;
    }
    CheckResourcePath(b, e, path);
    b.Append(Word(Op::G_VTX_KVA_FILEPATH), b.Keep(path));
    b.Set(U(e, "Count"), U(e, "VertexOffset") | U(e, "VertexBufferIndex") << 16);
}

void ReadPushShader(XmlListBuilder& b, const XMLElement& e) {
    const char* shader = e.Attribute("Shader");
    if (shader == nullptr) {
        ReportMissingShader(b);
        return;
    }
    b.Append(Word(Op::G_PUSH_SHADER), b.Keep(shader));
}

// The eight commands of a whole-texture block load: the image, the load tile,
// the load, then the render tile (tile 0) and its size.
void ReadLoadTextureBlock(XmlListBuilder& b, const XMLElement& e) {
    const int32_t s = e.IntAttribute("Size");
    if (s < 0 || s > 3) {
        if (FirstListFault(kListFaultResourceXml, b.shownPath)) {
            SPDLOG_ERROR("DisplayListXML: LoadTextureBlock in {} has size {} (0 to 3); it becomes a pipe sync",
                         b.shownPath, s);
        }
        return;
    }
    const char* path = PathOf(b, e);
    if (path == nullptr) {
        return;
    }
    const uint32_t f = U(e, "Format") & 7;
    const int64_t w = e.IntAttribute("Width");
    const int64_t h = e.IntAttribute("Height");
    const uint32_t cms = (Has(e, "CMS_TXMirror") ? 1 : 0) + (Has(e, "CMS_TXClamp") ? 2 : 0);
    const uint32_t cmt = (Has(e, "CMT_TXMirror") ? 1 : 0) + (Has(e, "CMT_TXClamp") ? 2 : 0);
    const uint32_t mode = cmt << 18 | (U(e, "MaskT") & 0xF) << 14 | (U(e, "ShiftT") & 0xF) << 10 | cms << 8 |
                          (U(e, "MaskS") & 0xF) << 4 | (U(e, "ShiftS") & 0xF);
    const auto siz = static_cast<uint32_t>(s);
    const uint32_t loadSiz = siz == 3 ? 3 : 2;

    // Load words of 16 bits (32 for 32-bit texels): the last one's index and
    // the words per row of 64 bits, as the block load counts them.
    const auto dxtFor = [](int64_t wordsPerRow) { return static_cast<uint32_t>((2047 + wordsPerRow) / wordsPerRow); };
    int64_t last = w * h - 1;
    uint32_t dxt = 0x800;
    uint32_t line = 0;
    switch (s) {
    case 0:
        last = ((w * h + 3) >> 2) - 1;
        line = static_cast<uint32_t>(((w >> 1) + 7) >> 3) & 0x1FF;
        break;
    case 1:
        last = ((w * h + 1) >> 1) - 1;
        dxt = dxtFor(std::max<int64_t>(w >> 3, 1));
        line = static_cast<uint32_t>((w + 7) >> 3) & 0x1FF;
        break;
    case 2:
        dxt = dxtFor(std::max<int64_t>(w >> 2, 1));
        line = static_cast<uint32_t>((2 * w + 7) >> 3) & 0x1FF;
        break;
    default:
        dxt = dxtFor(std::max<int64_t>(w >> 1, 1));
        line = static_cast<uint32_t>((2 * w + 7) >> 3) & 0x1FF;
        break;
    }
    const uint32_t lrs = std::min<uint32_t>(static_cast<uint32_t>(last), 4095);

    // 4- and 8-bit texels are loaded as one line of 16-bit words, so their
    // image is declared with that size and a width of 1: the load then records
    // every byte of the texture, and the render tile's line gives the rows.
    const uint32_t image =
        siz < 2 ? f << 21 | 2u << 19 : f << 21 | siz << 19 | ((static_cast<uint32_t>(w) - 1) & 0xFFF);
    b.Append(Word(Op::G_SETTIMG_KVA_FILEPATH, image), b.Keep(path));
    b.Append(Word(Op::G_SETTILE, f << 21 | loadSiz << 19), 7u << 24 | mode);
    b.Append(kXmlLoadSync, 0);
    b.Append(Word(Op::G_LOADBLOCK), 7u << 24 | lrs << 12 | dxt);
    b.Append(kXmlPipeSync, 0);
    b.Append(Word(Op::G_SETTILE, f << 21 | siz << 19 | line << 9), mode);
    b.Append(Word(Op::G_SETTILESIZE),
             ((static_cast<uint32_t>(w) - 1) & 0x3FF) << 14 | ((static_cast<uint32_t>(h) - 1) & 0x3FF) << 2);
}

void ReadSetCombineLERP(XmlListBuilder& b, const XMLElement& e) {
    const auto in = [&](const char* operand) { return b.combineInput(e.Attribute(operand)); };
    b.Set(Word(Op::G_SETCOMBINE, (in("A0") & 0xF) << 20 | (in("C0") & 0x1F) << 15 | (in("Aa0") & 7) << 12 |
                                     (in("Ac0") & 7) << 9 | (in("A1") & 0xF) << 5 | (in("C1") & 0x1F)),
          in("B0") << 28 | (in("B1") & 0xF) << 24 | (in("Aa1") & 7) << 21 | (in("Ac1") & 7) << 18 |
              (in("D0") & 7) << 15 | (in("Ab0") & 7) << 12 | (in("Ad0") & 7) << 9 | (in("D1") & 7) << 6 |
              (in("Ab1") & 7) << 3 | (in("Ad1") & 7));
}

void ReadSetTile(XmlListBuilder& b, const XMLElement& e) {
    const uint32_t cms = Names::Wrap(e.Attribute("Cms0")) | Names::Wrap(e.Attribute("Cms1"));
    const uint32_t cmt = Names::Wrap(e.Attribute("Cmt0")) | Names::Wrap(e.Attribute("Cmt1"));
    b.Set(Word(Op::G_SETTILE, Names::ImageFormat(e.Attribute("Format")) << 21 |
                                  Names::ImageSize(e.Attribute("Size")) << 19 | (U(e, "Line") & 0x1FF) << 9 |
                                  (U(e, "TMem") & 0x1FF)),
          (U(e, "Tile") & 7) << 24 | (U(e, "Palette") & 0xF) << 20 | cmt << 18 | (U(e, "MaskT") & 0xF) << 14 |
              (U(e, "ShiftT") & 0xF) << 10 | cms << 8 | (U(e, "MaskS") & 0xF) << 4 | (U(e, "ShiftS") & 0xF));
}

void ReadSetOtherMode(XmlListBuilder& b, const XMLElement& e) {
    const char* name = e.Attribute("Cmd");
    uint8_t cmd = 0;
    if (name != nullptr && std::string_view(name) == "G_SETOTHERMODE_H") {
        cmd = OpF3DEX2::G_SETOTHERMODE_H;
    } else if (name != nullptr && std::string_view(name) == "G_SETOTHERMODE_L") {
        cmd = OpF3DEX2::G_SETOTHERMODE_L;
    }
    const uint32_t sft = U(e, "Sft");
    const uint32_t length = U(e, "Length");
    b.Set(OtherModeWord(cmd, sft, length), FlagBits(e, Names::OtherModeFlags()));
}

void ReadSetCycleType(XmlListBuilder& b, const XMLElement& e) {
    uint32_t v = 3u << kShiftCycleType;
    if (!Has(e, "G_CYC_FILL")) {
        v = ((Has(e, "G_CYC_2CYCLE") ? 1u : 0u) + (Has(e, "G_CYC_COPY") ? 2u : 0u)) << kShiftCycleType;
    }
    b.Set(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftCycleType, 2), v);
}

// Each element name and what it does to the list.
const std::unordered_map<std::string_view, XmlElementKind>& XmlElementKinds() {
#define QNZ_XML_OPERAND(w0, operand) [](XmlListBuilder& b, const XMLElement& e) { b.Set(w0, U(e, operand)); }
    static const std::unordered_map<std::string_view, XmlElementKind> kinds = {
        {"PipeSync", {[](XmlListBuilder& b, const XMLElement&) { b.Set(kXmlPipeSync, 0); }, {}}},
        {"TileSync", {[](XmlListBuilder& b, const XMLElement&) { b.Set(Word(Op::G_RDPTILESYNC), 0); }, {}}},
        {"LoadSync", {[](XmlListBuilder& b, const XMLElement&) { b.Set(kXmlLoadSync, 0); }, {}}},
        {"EndDisplayList", {[](XmlListBuilder& b, const XMLElement&) { b.Set(Word(OpF3DEX2::G_ENDDL), 0); }, {}}},
        {"Texture",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(OpF3DEX2::G_TEXTURE,
                         (U(e, "Level") & 7) << 11 | (U(e, "Tile") & 7) << 8 | (U(e, "On") & 0x7F) << 1),
                    U(e, "S") << 16 | (U(e, "T") & 0xFFFF));
          },
          {"Level", "Tile", "On", "S", "T"}}},
        {"SetPrimColor",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(Op::G_SETPRIMCOLOR, (U(e, "M") & 0xFF) << 8 | (U(e, "L") & 0xFF)), ColorWord(e));
          },
          {"M", "L", "R", "G", "B", "A"}}},
        {"SetFogColor",
         {[](XmlListBuilder& b, const XMLElement& e) { b.Set(Word(Op::G_SETFOGCOLOR), ColorWord(e)); },
          {"R", "G", "B", "A"}}},
        {"SetBlendColor",
         {[](XmlListBuilder& b, const XMLElement& e) { b.Set(Word(Op::G_SETBLENDCOLOR), ColorWord(e)); },
          {"R", "G", "B", "A"}}},
        {"SetEnvColor",
         {[](XmlListBuilder& b, const XMLElement& e) { b.Set(Word(Op::G_SETENVCOLOR), ColorWord(e)); },
          {"R", "G", "B", "A"}}},
        {"SetGrayscaleColor",
         {[](XmlListBuilder& b, const XMLElement& e) { b.Set(Word(Op::G_SETINTENSITY), ColorWord(e)); },
          {"R", "G", "B", "A"}}},
        {"SetFillColor", {QNZ_XML_OPERAND(Word(Op::G_SETFILLCOLOR), "C"), {"C"}}},
        {"SetPrimDepth",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(Op::G_SETPRIMDEPTH), U(e, "Z") << 16 | (U(e, "DZ") & 0xFFFF));
          },
          {"Z", "DZ"}}},
        {"Grayscale",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(Op::G_SETGRAYSCALE), e.BoolAttribute("Enabled") ? 1 : 0);
          },
          {"Enabled"}}},
        {"SetDepthSource",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_L, kShiftDepthSource, 1), "Mode"), {"Mode"}}},
        {"SetAlphaCompare",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_L, kShiftAlphaCompare, 2), "Mode"), {"Mode"}}},
        {"SetAlphaDither",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftAlphaDither, 2), "Type"), {"Type"}}},
        {"SetColorDither",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftColorDither, 2), "Type"), {"Type"}}},
        {"SetCombineKey",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftCombineKey, 1), "Type"), {"Type"}}},
        {"SetTextureFilter",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftTextureFilter, 2), "Mode"), {"Mode"}}},
        {"SetTextureLOD",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftTextureLod, 1), "Mode"), {"Mode"}}},
        {"SetTextureDetail",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftTextureDetail, 2), "Type"), {"Type"}}},
        {"SetTexturePersp",
         {QNZ_XML_OPERAND(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftTexturePersp, 1), "Enable"), {"Enable"}}},
        {"SetTextureLUT",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftTextureLut, 2),
                    Names::TextureLut(e.Attribute("Mode")));
          },
          {"Mode"}}},
        {"PerspNormalize", {QNZ_XML_OPERAND(MoveWord(kMwPerspNorm, 0), "S"), {"S"}}},
        {"FogPosition", {ReadFogPosition, {"Min", "Max"}}},
        {"FogFactor",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(MoveWord(kMwFog, 0), U(e, "FM") << 16 | (U(e, "FO") & 0xFFFF));
          },
          {"FM", "FO"}}},
        {"NumLites",
         {[](XmlListBuilder& b, const XMLElement& e) { b.Set(MoveWord(kMwNumLight, 0), U(e, "Lites") * 24); },
          {"Lites"}}},
        {"Segment",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(MoveWord(kMwSegment, (U(e, "Seg") * 4) & 0xFFFF), U(e, "Base"));
          },
          {"Seg", "Base"}}},
        {"PopMatrix",
         {[](XmlListBuilder& b, const XMLElement&) {
              b.Set(Word(OpF3DEX2::G_POPMTX, kMatrixSize | kPopModelView), 64);
          },
          {"Param"}}},
        {"CullDisplayList",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(OpF3DEX2::G_CULLDL, (U(e, "Start") * 2) & 0xFFFF), (U(e, "End") * 2) & 0xFFFF);
          },
          {"Start", "End"}}},
        {"LoadTile",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(Op::G_LOADTILE, (U(e, "Uls") & 0xFFF) << 12 | (U(e, "Ult") & 0xFFF)),
                    (U(e, "T") & 7) << 24 | (U(e, "Lrs") & 0xFFF) << 12 | (U(e, "Lrt") & 0xFFF));
          },
          {"T", "Uls", "Ult", "Lrs", "Lrt"}}},
        {"SetTileSize",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(Op::G_SETTILESIZE, (U(e, "Uls") & 0xFFF) << 12 | (U(e, "Ult") & 0xFFF)),
                    (U(e, "T") & 7) << 24 | (U(e, "Lrs") & 0xFFF) << 12 | (U(e, "Lrt") & 0xFFF));
          },
          {"T", "Uls", "Ult", "Lrs", "Lrt"}}},
        {"LoadBlock",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(Op::G_LOADBLOCK, (U(e, "Uls") & 0xFFF) << 12 | (U(e, "Ult") & 0xFFF)),
                    (U(e, "Tile") & 7) << 24 | std::min<uint32_t>(U(e, "Lrs"), 4095) << 12 | (U(e, "Dxt") & 0xFFF));
          },
          {"Tile", "Uls", "Ult", "Lrs", "Dxt"}}},
        {"LoadTLUTCmd",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(Op::G_LOADTLUT), (U(e, "Tile") & 7) << 24 | (U(e, "Count") & 0x3FF) << 14);
          },
          {"Tile", "Count"}}},
        {"Triangle1",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(Op::G_TRI1_KVA, U(e, "V00")), U(e, "V01") << 16 | U(e, "V02"));
          },
          {"V00", "V01", "V02"}}},
        {"Triangles2",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(OpF3DEX2::G_TRI2, TriangleBytes(U(e, "Flag0"), U(e, "V00"), U(e, "V01"), U(e, "V02"))),
                    TriangleBytes(U(e, "Flag1"), U(e, "V10"), U(e, "V11"), U(e, "V12")));
          },
          {"Flag0", "V00", "V01", "V02", "Flag1", "V10", "V11", "V12"}}},
        {"SetCombineLERP",
         {ReadSetCombineLERP,
          {"A0", "B0", "C0", "D0", "Aa0", "Ab0", "Ac0", "Ad0", "A1", "B1", "C1", "D1", "Aa1", "Ab1", "Ac1", "Ad1"}}},
        {"SetTile",
         {ReadSetTile,
          {"Format", "Size", "Line", "TMem", "Tile", "Palette", "Cms0", "Cms1", "Cmt0", "Cmt1", "MaskS", "MaskT",
           "ShiftS", "ShiftT"}}},
        {"Matrix", {ReadMatrix, {"Path", "Param"}}},
        {"CallDisplayList", {[](XmlListBuilder& b, const XMLElement& e) { ReadCallOrJump(b, e, false); }, {"Path"}}},
        {"JumpToDisplayList", {[](XmlListBuilder& b, const XMLElement& e) { ReadCallOrJump(b, e, true); }, {"Path"}}},
        {"SetTextureImage", {ReadTextureImage, {"Path", "Format", "Size", "Width"}}},
        {"LoadVertices", {ReadLoadVertices, {"Path", "VertexOffset", "VertexBufferIndex", "Count"}}},
        {"LoadBlockWide",
         {// and its data command
          [](XmlListBuilder& b, const XMLElement& e) {
              b.Append(Word(Op::G_LOADBLOCK_WIDE, U(e, "Tile") & 7), U(e, "Lrs"));
              b.Set(U(e, "Uls") << 16 | (U(e, "Ult") & 0xFFFF), U(e, "Dxt") & 0xFFF);
          },
          {"Tile", "Uls", "Ult", "Lrs", "Dxt"}}},
        {"LightColor", {ReadLightColor, {"N", "Col"}}},
        {"ClipRatio", {ReadClipRatio, {"Start"}}},
        {"PushShader", {ReadPushShader, {"Shader"}}},
        {"PopShader", {[](XmlListBuilder& b, const XMLElement&) { b.Append(Word(Op::G_POP_SHADER), 0); }, {}}},
        {"LoadTextureBlock",
         {ReadLoadTextureBlock,
          {"Path", "Format", "Size", "Width", "Height", "MaskS", "MaskT", "ShiftS", "ShiftT", "CMS_TXMirror",
           "CMS_TXNoMirror", "CMS_TXWrap", "CMS_TXClamp", "CMT_TXMirror", "CMT_TXNoMirror", "CMT_TXWrap",
           "CMT_TXClamp"}}},
        {"SetGeometryMode",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(OpF3DEX2::G_GEOMETRYMODE, 0xFFFFFF), FlagBits(e, Names::GeometryModeFlags()));
          },
          {},
          Names::GeometryModeFlags()}},
        {"ClearGeometryMode",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(Word(OpF3DEX2::G_GEOMETRYMODE, ~FlagBits(e, Names::GeometryModeFlags()) & 0xFFFFFF), 0);
          },
          {},
          Names::GeometryModeFlags()}},
        {"SetCycleType", {ReadSetCycleType, {"G_CYC_FILL", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_1CYCLE"}}},
        {"PipelineMode",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_H, kShiftPipeline, 1),
                    Has(e, "G_PM_1PRIMITIVE") ? 1u << kShiftPipeline : 0);
          },
          {"G_PM_1PRIMITIVE", "G_PM_NPRIMITIVE"}}},
        {"SetRenderMode",
         {[](XmlListBuilder& b, const XMLElement& e) {
              b.Set(OtherModeWord(OpF3DEX2::G_SETOTHERMODE_L, kShiftRenderMode, 29),
                    Names::RenderMode(e.Attribute("Mode1")) | Names::RenderMode(e.Attribute("Mode2")));
          },
          {"Mode1", "Mode2"}}},
        {"SetOtherMode",
         {ReadSetOtherMode,
          {"Cmd", "Sft", "Length", "G_AD_PATTERN", "G_CD_MAGICSQ", "G_CK_NONE", "G_TC_CONV", "G_TF_POINT", "G_TL_TILE",
           "G_TD_CLAMP", "G_TP_NONE", "G_CYC_1CYCLE", "G_PM_NPRIMITIVE", "G_ZS_PIXEL"},
          Names::OtherModeFlags()}},
    };
#undef QNZ_XML_OPERAND
    return kinds;
}

} // namespace

std::shared_ptr<Vorn::IResource>
ResourceFactoryXMLDisplayListV0::ReadResource(std::shared_ptr<Vorn::File> file,
                                              std::shared_ptr<Vorn::ResourceInitData> initData) {
    if (!FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto document = std::get<std::shared_ptr<tinyxml2::XMLDocument>>(file->Reader);
    const XMLElement* root = document->FirstChildElement();
    if (root == nullptr) {
        if (FirstListFault(kListFaultResourceXml, initData->Path)) {
            SPDLOG_ERROR("Display list {} has no root element", Vorn::LogText(initData->Path));
        }
        return nullptr;
    }
    auto list = std::make_shared<DisplayList>(initData);
    XmlListBuilder builder{*list,
                           Vorn::LogText(initData->Path),
                           [this](const char* name) { return GetCombineLERPValue(name); },
                           {kXmlPipeSync, 0},
                           {}};
    const auto& kinds = XmlElementKinds();
    for (const XMLElement* child = root->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        builder.current = {kXmlPipeSync, 0};
        const auto kind = kinds.find(child->Name());
        if (kind != kinds.end()) {
            ReportUnreadAttributes(builder, *child, kind->second);
            kind->second.read(builder, *child);
        } else {
            ReportUnknownElement(builder, *child);
        }
        list->Instructions.push_back(builder.current);
    }
    list->UCode = ucode_f3dex2;
    return list;
}

uint64_t ResourceFactoryXMLDisplayListV0::MadeSize(const Vorn::File& file) const {
    const auto* document = std::get_if<std::shared_ptr<tinyxml2::XMLDocument>>(&file.Reader);
    const XMLElement* root = document != nullptr && *document != nullptr ? (*document)->FirstChildElement() : nullptr;
    uint64_t made = 0;
    for (const XMLElement* child = root != nullptr ? root->FirstChildElement() : nullptr; child != nullptr;
         child = child->NextSiblingElement()) {
        // Its commands, appended one by one (twice their room at most)...
        made += kMostCommandsOfAnElement * 2 * sizeof(Gfx);
        // ...and a copy of any of its texts: malloc's block and a place in Strings.
        for (const tinyxml2::XMLAttribute* a = child->FirstAttribute(); a != nullptr; a = a->Next()) {
            made += std::strlen(a->Value()) + 48;
        }
    }
    return made;
}

} // namespace Fast
