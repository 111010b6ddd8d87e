#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stack>
#include <string>
#include <vector>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxDispatch.h"
#include "fast/GfxHandlers.h"
#include "fast/debug/GfxDebuggerListWalk.h"
#include "fast/kit/InterpreterFixture.h"
#include "fast/kit/RdpCodes.h"
#include "SampleResourceTypes.h"
#include "support/Command.h"
#include "support/LogCapture.h"
#include "vorn/ActiveContext.h"
#include "vorn/Context.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/resource/factory/PngFiles.h"
#include "vorn/fast/resource/Light.h"
#include "vorn/fast/resource/Matrix.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/LoadWork.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/TreeParsedEntry.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/factory/BlobFactory.h"
#include "vorn/resource/factory/FontFactory.h"
#include "vorn/resource/factory/GuiTextureFactory.h"
#include "vorn/resource/type/Blob.h"
#include "vorn/resource/type/Font.h"
#include "vorn/resource/type/GuiTexture.h"
#include "vorn/resource/type/Json.h"
#include "vorn/resource/type/Shader.h"
#include "vorn/utils/CRC64.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

// What the words of a command from a list resource, or from any list, may
// name: indices and sizes, texts, framebuffer ids and addresses, each bound
// by the rule of its kind.
namespace {

const UcodeHandlers kUcodes[] = {ucode_f3d, ucode_f3dex, ucode_f3dex2, ucode_s2dex};
const auto kPad = F3DGfx{uint64_t{Fast::Op::G_RDPPIPESYNC} << 24, 0};

// Game memory a command may read or write as it likes: zeroes, a text, and
// a list that ends at once under any microcode.
struct alignas(16) GameMemory {
    uint8_t bytes[0x10000] = {};
    char text[16] = "dl/none";
    F3DGfx ends[2] = {Gbi::SPEndDisplayList(kEx2), Gbi::SPEndDisplayList(ucode_f3d)};
};

class ListOperands : public InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        const std::filesystem::path folder = std::filesystem::current_path() / "archive";
        std::filesystem::create_directories(folder / "res");
        std::ofstream(folder / "res/list") << "list";
        std::ofstream(folder / "res/typed") << "typed";
        UseArchives({folder.string()});
        mMemory = std::make_unique<GameMemory>();
    }

    // A display-list resource as an archive's reader makes it (each text
    // copied with malloc), served by path: the game's root list calls it.
    Fast::DisplayList& ServeResourceList(std::vector<F3DGfx> commands, const std::vector<std::string>& texts = {}) {
        auto initData = std::make_shared<Vorn::ResourceInitData>();
        initData->Path = "res/list";
        auto list = std::make_shared<Fast::DisplayList>(initData);
        list->Instructions = std::move(commands);
        for (const std::string& text : texts) {
            list->Strings.push_back(strdup(text.c_str()));
        }
        Vorn::Context::GetRawInstance()->GetResourceManager()->CacheExternalResource("res/list", list);
        mServed = list;
        return *list;
    }

    // A frame of the game's root list that calls the served resource list.
    void FrameThroughResource() {
        auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPEndDisplayList(kEx2));
        Fast::gfx_set_target_ucode(kEx2);
        Frame(root.data());
    }

    // Two clean frames, so that the next line of a fault is written afresh.
    void CleanFrames() {
        auto clean = List(Gbi::SPEndDisplayList(kEx2));
        Fast::gfx_set_target_ucode(kEx2);
        Frame(clean.data());
        Frame(clean.data());
    }

    alignas(8) static constexpr char kResourcePath[] = "res/list";
    std::unique_ptr<GameMemory> mMemory;
    std::shared_ptr<Fast::DisplayList> mServed;
};

// w0 of a row as the walks give it: the branch form for a row that reads
// its address only then, the open-marker subcommand for G_NOOP.
uint64_t FirstWord(const Fast::GfxOpcodeEntry& row, size_t opcode) {
    uint64_t w0 = uint64_t{opcode} << 24;
    if (row.operand == Fast::GfxOperand::BranchAddress) {
        w0 |= uint64_t{1} << 16;
    }
    if (row.handler == Fast::GfxDispatchTable(ucode_f3dex2)[0x00].handler) {
        w0 |= uint64_t{Fast::GfxDecode::kNoopOpenDisp} << 16;
    }
    return w0;
}

std::vector<std::string> ErrorLinesNaming(const LogCapture& log, const std::string& name) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
        if (line.find(name) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace

TEST_F(ListOperands, EveryIndexRowOfEveryTableTakesOutOfRangeValues) {
    // Driven from the tables: every row whose words index a table or size a
    // read or write runs with its operand bits and its data words full of
    // out-of-range values. A handler that indexed or sized with them
    // unbounded would be caught here by the sanitizers, and the recording
    // renderer fails the test on any framebuffer id it never made.
    const uint32_t operandBits[] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x7F80FF};
    const uint64_t values[] = {0xFFFF'FFFF, 0x4000'0000, 0x8000'0001 & ~1ULL, 0x0000'FFFF};
    size_t indexRows = 0;
    for (const UcodeHandlers ucode : kUcodes) {
        const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
        for (size_t opcode = 0; opcode < table.size(); opcode++) {
            const Fast::GfxOpcodeEntry& row = table[opcode];
            if (row.name == nullptr || row.indices == Fast::GfxIndex::kNone) {
                continue;
            }
            indexRows++;
            for (const uint32_t bits : operandBits) {
                for (const uint64_t value : values) {
                    SCOPED_TRACE(fmt::format("{} ucode {} w0 bits 0x{:X} value 0x{:X}", row.name, ucode, bits, value));
                    // An address reads game memory; a text names no resource;
                    // a number is the value itself. Data commands carry the
                    // value in both words.
                    uint64_t w1 = value;
                    if (row.operand == Fast::GfxOperand::Address || row.operand == Fast::GfxOperand::BranchAddress) {
                        w1 = Gbi::Ptr(mMemory->bytes);
                    } else if (row.operand == Fast::GfxOperand::Text) {
                        w1 = Gbi::Ptr(mMemory->text);
                    }
                    auto root =
                        List(F3DGfx{(uint64_t{opcode} << 24) | bits, w1}, F3DGfx{value, value}, F3DGfx{value, value},
                             F3DGfx{value, value}, F3DGfx{value, value}, Gbi::SPEndDisplayList(ucode),
                             Gbi::SPEndDisplayList(ucode_f3d), Gbi::SPEndDisplayList(kEx2));
                    LogCapture log(spdlog::level::off);
                    Fast::gfx_set_target_ucode(ucode);
                    Frame(root.data());
                    mGfx->SpReset();
                    mLog.lines.clear();
                }
            }
        }
    }
    // Vertex, tile, matrix, light, segment and framebuffer rows at least.
    EXPECT_GE(indexRows, 40u);
}

TEST_F(ListOperands, FramebufferIdsReachTheRendererOnlyWhenTheInterpreterMadeThem) {
    // Ids the renderer indexes with: one never made skips its command with
    // one line, before any renderer call; the window (0) and a made one pass.
    const int made = mGfx->CreateFrameBuffer(64, 32, 320, 240, 0, false);
    struct Case {
        const char* name;
        std::vector<F3DGfx> commands;
        bool refused;
    };
    const uint64_t copyFlag = Gbi::Ptr(mMemory->bytes);
    const auto readFb = [&](uint32_t id) {
        return std::vector<F3DGfx>{F3DGfx{uint64_t{Fast::Op::G_READFB} << 24 | id, Gbi::Ptr(mMemory->bytes)},
                                   F3DGfx{0, 2 << 16 | 2}};
    };
    const auto copyFb = [&](uint32_t destination, uint32_t source) {
        return std::vector<F3DGfx>{F3DGfx{uint64_t{Fast::Op::G_COPYFB} << 24 | destination << 11 | source, copyFlag}};
    };
    const Case cases[] = {
        {"G_SETFB", {F3DGfx{uint64_t{Fast::Op::G_SETFB} << 24, 0x4000'0000}}, true},
        {"G_SETFB", {F3DGfx{uint64_t{Fast::Op::G_SETFB} << 24, uint64_t{1} << 32}}, true},
        {"G_SETFB", {F3DGfx{uint64_t{Fast::Op::G_SETFB} << 24, 0xFFFF'FFFF}}, true},
        {"G_SETFB", {F3DGfx{uint64_t{Fast::Op::G_SETFB} << 24, static_cast<uint64_t>(made)}}, false},
        {"G_SETTIMG_FB", {F3DGfx{uint64_t{Fast::Op::G_SETTIMG_FB} << 24, 0x7FFF'FFFF}}, true},
        {"G_SETTIMG_FB", {F3DGfx{uint64_t{Fast::Op::G_SETTIMG_FB} << 24, static_cast<uint64_t>(made)}}, false},
        {"G_COPYFB", copyFb(0x7FF, 0), true},
        {"G_COPYFB", copyFb(static_cast<uint32_t>(made), 0x400), true},
        {"G_COPYFB", copyFb(static_cast<uint32_t>(made), 0), false},
        {"G_READFB", readFb(0xFF), true},
        {"G_READFB", readFb(static_cast<uint32_t>(made)), false},
        {"G_READFB", readFb(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {:#x} {:#x}", c.name, c.commands[0].w0, c.commands[0].w1));
        CleanFrames();
        std::vector<F3DGfx> root = c.commands;
        root.push_back(Gbi::SPEndDisplayList(kEx2));
        mLog.lines.clear();
        LogCapture log(spdlog::level::err);
        Frame(root.data());
        const auto lines = ErrorLinesNaming(log, std::string(c.name) + ": framebuffer ");
        EXPECT_EQ(lines.size(), c.refused ? 1u : 0u) << log.Text();
        // A refused command reaches the renderer with nothing: no target, no copy, no read.
        size_t framebufferCalls = 0;
        for (const std::string& call : mLog.lines) {
            for (const std::string& name :
                 {"StartDrawToFramebuffer(" + std::to_string(made), std::string("SelectTextureFb"),
                  std::string("CopyFramebuffer"), std::string("ReadFramebufferToCPU")}) {
                framebufferCalls += call.starts_with(name) ? 1 : 0;
            }
        }
        if (c.refused) {
            EXPECT_EQ(framebufferCalls, 0u);
        } else {
            EXPECT_GE(framebufferCalls, 1u);
        }
    }
}

TEST_F(ListOperands, EveryTextRowReadsASegmentedWordThroughItsSegment) {
    // Driven from the tables: a Text row given a segmented word reads the
    // text its segment holds, and one whose segment is unset skips its
    // command with the resolver's line (it used to be read as a pointer).
    // The list's texts through segment 6: a folder, a path that no archive holds.
    std::strcpy(reinterpret_cast<char*>(mMemory->bytes) + 0x40, "seg/folder/file");
    size_t textRows = 0;
    for (const UcodeHandlers ucode : kUcodes) {
        const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
        for (size_t opcode = 0; opcode < table.size(); opcode++) {
            const Fast::GfxOpcodeEntry& row = table[opcode];
            if (row.name == nullptr || row.operand != Fast::GfxOperand::Text) {
                continue;
            }
            textRows++;
            for (const bool segmentSet : {false, true}) {
                SCOPED_TRACE(fmt::format("{} ucode {} segment {}", row.name, ucode, segmentSet ? "set" : "unset"));
                CleanFrames();
                mGfx->mSegmentPointers[6] = segmentSet ? Gbi::Ptr(mMemory->bytes) : 0;
                auto root = List(F3DGfx{FirstWord(row, opcode), Gbi::SegmentAddress(6, 0x40)}, kPad, kPad,
                                 Gbi::SPEndDisplayList(ucode));
                LogCapture log(spdlog::level::err);
                Fast::gfx_set_target_ucode(ucode);
                Frame(root.data());
                const bool refused = log.Contains(": address 0x6000041 resolves to the odd address");
                EXPECT_EQ(refused, !segmentSet) << log.Text();
                if (segmentSet) {
                    EXPECT_FALSE(log.Contains("resolves")) << log.Text();
                }
                mGfx->mSegmentPointers[6] = 0;
            }
        }
    }
    EXPECT_GE(textRows, 6u);

    // What a segmented text names is what the command takes: the folder it pushes.
    mGfx->mSegmentPointers[6] = Gbi::Ptr(mMemory->bytes);
    auto push = List(Gbi::Cmd(uint64_t{Fast::Op::G_PUSHCD} << 24, Gbi::SegmentAddress(6, 0x40)));
    Fast::g_exec_stack.start(push.data());
    Fast::gfx_step();
    ASSERT_FALSE(currentDir.empty());
    EXPECT_EQ(currentDir.top(), "seg/folder");
}

TEST_F(ListOperands, AResourceListTakesNoHostAddressAndAGameListKeepsItsOwn) {
    // Driven from the tables: every row whose w1 is an address or a text,
    // as the only command of a display-list resource, given a host address
    // (readable game memory, a text): an archive cannot know one, so the
    // command is skipped with the resolver's line. The same command in the
    // game's own list takes it.
    size_t rows = 0;
    for (const UcodeHandlers ucode : kUcodes) {
        const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
        for (size_t opcode = 0; opcode < table.size(); opcode++) {
            const Fast::GfxOpcodeEntry& row = table[opcode];
            if (row.name == nullptr || row.operand == Fast::GfxOperand::Value ||
                row.operand == Fast::GfxOperand::ComparedAddress || // never read: kept as a number
                std::string(row.name) == "G_DL_INDEX") {            // its address is always a segment's
                continue;
            }
            rows++;
            const bool entersList = std::string(row.name).starts_with("G_DL");
            const uint64_t host = row.operand == Fast::GfxOperand::Text ? Gbi::Ptr(mMemory->text)
                                  : entersList                          ? Gbi::Ptr(mMemory->ends)
                                                                        : Gbi::Ptr(mMemory->bytes);
            const std::vector<F3DGfx> commands = {F3DGfx{FirstWord(row, opcode), host}, kPad, kPad,
                                                  Gbi::SPEndDisplayList(ucode)};
            SCOPED_TRACE(fmt::format("{} ucode {}", row.name, ucode));
            ServeResourceList(commands);
            CleanFrames();
            Fast::gfx_set_target_ucode(ucode);
            {
                LogCapture log(spdlog::level::err);
                auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPEndDisplayList(ucode));
                Frame(root.data());
                EXPECT_EQ(ErrorLinesNaming(log, "which an archive cannot know").size(), 1u) << log.Text();
                EXPECT_TRUE(log.Contains(
                    fmt::format(": the display list resource res/list gives the host address 0x{:X}", host)))
                    << log.Text();
            }
            {
                LogCapture log(spdlog::level::err);
                std::vector<F3DGfx> game = commands;
                Fast::gfx_set_target_ucode(ucode);
                Frame(game.data());
                EXPECT_FALSE(log.Contains("which an archive cannot know")) << log.Text();
            }
            mGfx->SpReset();
        }
    }
    EXPECT_GE(rows, 20u);
}

TEST_F(ListOperands, AResourceListTakesItsOwnTextsAndSegments) {
    // Texts the list's reader copied (an XML list's paths) and segmented
    // words stay valid in a resource list; so does a read-back into the
    // list's own data that fits it, while one past it is refused.
    std::strcpy(reinterpret_cast<char*>(mMemory->bytes) + 0x80, "seg/dir/x");
    mGfx->mSegmentPointers[5] = Gbi::Ptr(mMemory->bytes);
    Fast::DisplayList& list = ServeResourceList({}, {"own/dir/x", std::string(16, 'p')});
    const uint64_t ownText = Gbi::Ptr(list.Strings[0]);
    const uint64_t ownData = Gbi::Ptr(list.Strings[1]); // 16 bytes before its zero, which stays
    const auto readFb = [](uint64_t address, uint32_t width, uint32_t height) {
        return std::vector<F3DGfx>{F3DGfx{uint64_t{Fast::Op::G_READFB} << 24, address},
                                   F3DGfx{0, uint64_t{height} << 16 | width}};
    };
    list.Instructions = {Gbi::Cmd(uint64_t{Fast::Op::G_PUSHCD} << 24, ownText),
                         Gbi::Cmd(uint64_t{Fast::Op::G_PUSHCD} << 24, Gbi::SegmentAddress(5, 0x80))};
    for (const auto& read :
         {readFb(ownData, 4, 2), readFb(ownData, 3, 3), readFb(ownData + 8, 2, 2), readFb(ownData + 1, 1, 1)}) {
        list.Instructions.insert(list.Instructions.end(), read.begin(), read.end());
    }
    list.Instructions.push_back(Gbi::SPEndDisplayList(kEx2));
    CleanFrames();
    mLog.lines.clear();
    LogCapture log(spdlog::level::err);
    // Run's end empties the folder stack: step the frame's root by hand.
    auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPEndDisplayList(kEx2));
    Fast::g_exec_stack.start(root.data());
    while (!Fast::g_exec_stack.cmd_stack.empty()) {
        Fast::gfx_step();
    }
    std::vector<std::string> folders;
    for (; !currentDir.empty(); currentDir.pop()) {
        folders.insert(folders.begin(), currentDir.top());
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"own/dir", "seg/dir"}));
    // 4 x 2 and 2 x 2 pixels fit 16 and 8 bytes; 3 x 3 (18 bytes) does not,
    // and an odd address, even inside the text, is no place for 16-bit pixels.
    size_t reads = 0;
    for (const std::string& call : mLog.lines) {
        reads += call.starts_with("ReadFramebufferToCPU(0, 4, 2)") || call.starts_with("ReadFramebufferToCPU(0, 2, 2)");
        EXPECT_FALSE(call.starts_with("ReadFramebufferToCPU(0, 3, 3)"));
        EXPECT_FALSE(call.starts_with("ReadFramebufferToCPU(0, 1, 1)"));
    }
    EXPECT_EQ(reads, 2u) << testing::PrintToString(mLog.lines);
    EXPECT_TRUE(log.Contains("G_READFB: 3x3 pixels of framebuffer 0 do not fit the 16 bytes")) << log.Text();
    EXPECT_TRUE(
        log.Contains("G_READFB: address 0x" + fmt::format("{:X}", ownData + 1) + " resolves to the odd address"))
        << log.Text();
    EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
    mGfx->mSegmentPointers[5] = 0;
}

TEST_F(ListOperands, NoCommandOfAResourceListSetsASegmentToAHostAddress) {
    // Driven from the tables: every row of every table runs as the only
    // command of a list resource, with w0 in the forms that name a segment
    // for each microcode's move word (segment index 6 and 7) and w1 a host
    // address. Whatever a row does with them, the segment table stays as
    // the game set it: an archive cannot know a host address, and a base it
    // set would let every later command read anywhere.
    const uint32_t segmentForms[] = {0x06'000C, 0x07'0003, 0x00'0C06, 0x00'0307};
    const uint64_t host = Gbi::Ptr(mMemory->bytes + 0x100);
    uintptr_t gameBases[16];
    for (size_t i = 0; i < 16; i++) {
        gameBases[i] = i == 5 ? Gbi::Ptr(mMemory->bytes) : 0;
    }
    size_t rows = 0;
    for (const UcodeHandlers ucode : kUcodes) {
        const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
        for (size_t opcode = 0; opcode < table.size(); opcode++) {
            const Fast::GfxOpcodeEntry& row = table[opcode];
            if (row.name == nullptr && opcode != Fast::Op::G_LOAD_UCODE) {
                continue;
            }
            rows++;
            for (const uint32_t form : segmentForms) {
                SCOPED_TRACE(fmt::format("{} ucode {} w0 0x{:06X}", row.name ? row.name : "G_LOAD_UCODE", ucode, form));
                ServeResourceList({F3DGfx{(uint64_t{opcode} << 24) | form, host}, kPad, kPad, kPad,
                                   Gbi::SPEndDisplayList(ucode), Gbi::SPEndDisplayList(ucode_f3d)});
                std::copy(std::begin(gameBases), std::end(gameBases), mGfx->mSegmentPointers);
                LogCapture log(spdlog::level::off);
                auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPEndDisplayList(ucode));
                Fast::gfx_set_target_ucode(ucode);
                Frame(root.data());
                EXPECT_TRUE(std::equal(std::begin(gameBases), std::end(gameBases), mGfx->mSegmentPointers));
                mGfx->SpReset();
            }
        }
    }
    EXPECT_GE(rows, 250u);
    std::fill(std::begin(mGfx->mSegmentPointers), std::end(mGfx->mSegmentPointers), 0);
}

TEST_F(ListOperands, AResourceListSetsASegmentOnlyThroughASegment) {
    // The same move word in the game's list takes any base; in a list
    // resource a base comes through a segment the game set (or unsets one),
    // and a host address or the list's own text is refused with one line.
    Fast::DisplayList& list = ServeResourceList({}, {"own"});
    const uint64_t ownText = Gbi::Ptr(list.Strings[0]);
    struct Case {
        const char* name;
        uint64_t base;
        bool inResource;
        uintptr_t expected; // segment 3 afterwards (it starts at 0x1230)
        const char* line;
    };
    const uintptr_t game = Gbi::Ptr(mMemory->bytes);
    const Case cases[] = {
        {"host address, game list", game + 0x40, false, game + 0x40, nullptr},
        {"host address, resource list", game + 0x40, true, 0x1230, "which an archive cannot know"},
        {"through segment 5", Gbi::SegmentAddress(5, 0x40), true, game + 0x40, nullptr},
        {"through unset segment 6", Gbi::SegmentAddress(6, 0x40), true, 0x1230, "resolves to the odd address"},
        {"unset", 0, true, 0, nullptr},
        {"own text", ownText, true, 0x1230, "gives its own text"},
    };
    for (const UcodeHandlers ucode : {kEx2, ucode_f3d}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} ucode {}", c.name, ucode));
            const std::vector<F3DGfx> commands = {Gbi::MoveWd(ucode, Gbi::G_MW_SEGMENT, 3 * 4, 0),
                                                  Gbi::SPEndDisplayList(ucode)};
            list.Instructions = commands;
            list.Instructions[0].w1 = c.base;
            list.GetPointer();
            std::vector<F3DGfx> game = list.Instructions;
            CleanFrames();
            mGfx->mSegmentPointers[5] = Gbi::Ptr(mMemory->bytes);
            mGfx->mSegmentPointers[3] = 0x1230;
            LogCapture log(spdlog::level::err);
            Fast::gfx_set_target_ucode(ucode);
            if (c.inResource) {
                auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPEndDisplayList(ucode));
                Frame(root.data());
            } else {
                Frame(game.data());
            }
            EXPECT_EQ(mGfx->mSegmentPointers[3], c.expected);
            EXPECT_EQ(log.Lines().size(), c.line ? 1u : 0u) << log.Text();
            if (c.line != nullptr) {
                EXPECT_TRUE(log.Contains(std::string("G_MOVEWORD: ")) && log.Contains(c.line)) << log.Text();
            }
        }
    }
    std::fill(std::begin(mGfx->mSegmentPointers), std::end(mGfx->mSegmentPointers), 0);
}

TEST_F(ListOperands, AMicrocodeSwitchInAResourceListLastsUntilTheListReturns) {
    // A list resource that selects F3D decodes its own rest and what it calls
    // as F3D; once it returns (or ends at the frame's budget), the game's list
    // is decoded with its own microcode again. A switch in the game's own
    // list stays, as the game meant it.
    ServeResourceList({Gbi::SelectUcode(ucode_f3d), kPad, Gbi::SPEndDisplayList(ucode_f3d)});
    auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), kPad, Gbi::SPEndDisplayList(kEx2));
    Fast::gfx_set_target_ucode(kEx2);
    Fast::g_exec_stack.start(root.data());
    std::vector<UcodeHandlers> seen;
    while (!Fast::g_exec_stack.cmd_stack.empty()) {
        Fast::gfx_step();
        seen.push_back(Fast::gfx_get_target_ucode());
    }
    // The call, the switch, the pad, the list's end, then the game's pad and end.
    EXPECT_EQ(seen, (std::vector<UcodeHandlers>{kEx2, ucode_f3d, ucode_f3d, kEx2, kEx2, kEx2}));

    // Nor does a list that calls itself to the call limit and ends without an end command.
    Fast::DisplayList& selfCalling = ServeResourceList({}, {kResourcePath});
    selfCalling.Instructions = {Gbi::SelectUcode(ucode_s2dex), Gbi::Cmd(uint64_t{Fast::Op::G_DL_KVA_FILEPATH} << 24,
                                                                        Gbi::Ptr(selfCalling.Strings[0]))};
    Fast::gfx_set_target_ucode(kEx2);
    {
        LogCapture log(spdlog::level::off);
        Frame(root.data());
    }
    EXPECT_EQ(Fast::gfx_get_target_ucode(), kEx2);

    auto game = List(Gbi::SelectUcode(ucode_f3d), Gbi::SPEndDisplayList(ucode_f3d));
    Frame(game.data());
    EXPECT_EQ(Fast::gfx_get_target_ucode(), ucode_f3d);
    Fast::gfx_set_target_ucode(kEx2);
}

TEST_F(ListOperands, AListAddressWhereNoCommandCanLieIsRefused) {
    // Commands lie 8-byte aligned: a call or branch to an address off that,
    // by a host pointer or through a segment, skips the command with one
    // line instead of reading commands there.
    mGfx->mSegmentPointers[6] = Gbi::Ptr(mMemory->ends);
    const uint64_t ends = Gbi::Ptr(mMemory->ends);
    struct Case {
        const char* name;
        F3DGfx command;
        bool refused;
    };
    const Case cases[] = {
        {"G_DL host +4", Gbi::SPDisplayList(kEx2, ends + 4), true},
        {"G_DL host +2", Gbi::SPDisplayList(kEx2, ends + 2), true},
        {"G_DL segment +12", Gbi::SPDisplayList(kEx2, Gbi::SegmentAddress(6, 12)), true},
        {"G_DL branch segment +4", Gbi::SPBranchList(kEx2, Gbi::SegmentAddress(6, 4)), true},
        {"G_DL_KVA_HASH branch segment +4", Gbi::DLKvaHashBranch(Gbi::SegmentAddress(6, 4)), true},
        {"G_DL aligned", Gbi::SPDisplayList(kEx2, ends), false},
        {"G_DL segment aligned", Gbi::SPDisplayList(kEx2, Gbi::SegmentAddress(6, 0)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanFrames();
        auto root = List(c.command, Gbi::SPEndDisplayList(kEx2));
        LogCapture log(spdlog::level::err);
        Frame(root.data());
        EXPECT_EQ(log.Contains("is not aligned to 8 bytes, where commands lie"), c.refused) << log.Text();
    }
    mGfx->mSegmentPointers[6] = 0;
}

namespace {

// A resource of each class the runtime and the sample engines read, by the
// name this test registers it under, as an engine and the GUI register them.
struct TypedResource {
    const char* name;
    uint32_t code;
    std::shared_ptr<Vorn::ResourceFactory> factory;
    std::function<std::shared_ptr<Vorn::IResource>()> make;
};

std::vector<TypedResource> TypedResources() {
    auto init = [] {
        auto data = std::make_shared<Vorn::ResourceInitData>();
        data->Path = "res/typed";
        return data;
    };
    return {
        {"DisplayList", 0x4F444C54, std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(),
         [=] {
             auto list = std::make_shared<Fast::DisplayList>(init());
             list->Instructions = {Gbi::SPEndDisplayList(kEx2)};
             return list;
         }},
        {"Vertex", 0x4F565458, std::make_shared<Fast::ResourceFactoryBinaryVertexV0>(),
         [=] {
             auto vertices = std::make_shared<Fast::Vertex>(init());
             vertices->VertexList.resize(4);
             return vertices;
         }},
        {"Matrix", 0x4F4D5458, std::make_shared<Fast::ResourceFactoryBinaryMatrixV0>(),
         [=] { return std::make_shared<Fast::Matrix>(init()); }},
        {"Texture", 0x4F544558, std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(),
         [=] {
             auto texture = std::make_shared<Fast::Texture>(init());
             texture->Buffer = std::make_shared<std::vector<char>>(64);
             texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
             texture->ImageDataSize = 64;
             texture->Width = 4;
             texture->Height = 4;
             return texture;
         }},
        {"Light", 0x4F4C4754, std::make_shared<Fast::ResourceFactoryBinaryLightV0>(),
         [=] { return std::make_shared<Fast::Light>(init()); }},
        {"Json", 0, nullptr,
         [=] {
             auto json = std::make_shared<Vorn::Json>(init());
             json->Data = nlohmann::json::array({1, 2});
             return json;
         }},
        {"Shader", 0, nullptr,
         [=] {
             auto shader = std::make_shared<Vorn::Shader>(init());
             shader->Data = std::string(200, 's');
             return shader;
         }},
        {"Blob", 0x424C4F42, std::make_shared<Vorn::ResourceFactoryBinaryBlobV0>(),
         [=] {
             auto blob = std::make_shared<Vorn::Blob>(init());
             blob->Data.resize(24);
             return blob;
         }},
        {"Font", 0x464F4E54, std::make_shared<Vorn::ResourceFactoryBinaryFontV0>(),
         [=] { return std::make_shared<Vorn::Font>(init()); }},
        {"GuiTexture", 0x47544558, std::make_shared<Vorn::ResourceFactoryBinaryGuiTextureV0>(),
         [=] { return std::make_shared<Vorn::GuiTexture>(init()); }},
    };
}

bool IsOfRowType(Vorn::IResource* resource, Fast::GfxResource type) {
    switch (type) {
    case Fast::GfxResource::DisplayList:
        return dynamic_cast<Vorn::Resource<F3DGfx>*>(resource) != nullptr;
    case Fast::GfxResource::Vertex:
        return dynamic_cast<Vorn::Resource<Fast::F3DVtx>*>(resource) != nullptr;
    case Fast::GfxResource::Matrix:
        return dynamic_cast<Vorn::Resource<MtxS>*>(resource) != nullptr;
    case Fast::GfxResource::Texture:
        return dynamic_cast<Fast::Texture*>(resource) != nullptr;
    case Fast::GfxResource::Light:
        return dynamic_cast<Vorn::Resource<Fast::LightEntry>*>(resource) != nullptr;
    case Fast::GfxResource::None:
        break;
    }
    return false;
}

} // namespace

TEST_F(ListOperands, EveryPathRowRefusesAResourceOfAnotherType) {
    // Driven from the tables and the loader's registry: every row that names
    // a resource by path or hash, given a resource of each registered type
    // other than its own, skips its command with one line saying so. Read as
    // what it is not, a texture's bytes would run as commands and a shader's
    // string object would be read as vertices.
    auto manager = Vorn::ActiveResourceManager();
    auto loader = manager->GetResourceLoader();
    const std::vector<TypedResource> typed = TypedResources();
    for (const TypedResource& t : typed) {
        if (t.factory != nullptr) {
            ASSERT_TRUE(loader->RegisterResourceFactory(t.factory, 0, t.name, t.code, 0)) << t.name;
        }
    }
    const uint64_t hash = CRC64("res/typed");
    alignas(8) static const char kTyped[] = "res/typed";
    size_t rows = 0;
    size_t types = 0;
    for (const UcodeHandlers ucode : kUcodes) {
        const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
        for (size_t opcode = 0; opcode < table.size(); opcode++) {
            const Fast::GfxOpcodeEntry& row = table[opcode];
            if (row.name == nullptr || row.resource == Fast::GfxResource::None) {
                continue;
            }
            rows++;
            for (const Vorn::ResourceLoader::RegisteredType& registered : loader->GetRegisteredTypes()) {
                const auto maker = std::find_if(typed.begin(), typed.end(),
                                                [&](const TypedResource& t) { return registered.Name == t.name; });
                ASSERT_NE(maker, typed.end()) << "a registered type without a resource here: " << registered.Name;
                auto resource = maker->make();
                if (IsOfRowType(resource.get(), row.resource)) {
                    continue;
                }
                types++;
                SCOPED_TRACE(fmt::format("{} ucode {} given a {}", row.name, ucode, registered.Name));
                manager->CacheExternalResource("res/typed", resource);
                // A path row's w1 names the path; a hash row's next command holds the hash.
                const bool byPath = row.operand == Fast::GfxOperand::Text;
                uint64_t w1 = byPath ? Gbi::Ptr(kTyped) : 0;
                if (opcode == Fast::Op::G_BRANCH_Z_KVA) {
                    mGfx->mRsp->extra_geometry_mode |= Fast::EX_ALWAYS_EXECUTE_BRANCH;
                }
                const F3DGfx second = byPath ? kPad : F3DGfx{hash >> 32, hash & 0xFFFF'FFFF};
                auto root = List(F3DGfx{uint64_t{opcode} << 24, w1}, second, kPad, Gbi::SPEndDisplayList(ucode));
                CleanFrames();
                LogCapture log(spdlog::level::err);
                Fast::gfx_set_target_ucode(ucode);
                Frame(root.data());
                const std::string reason = std::string("it is not a ") + Fast::gfx_resource_type_name(row.resource);
                EXPECT_EQ(ErrorLinesNaming(log, reason).size(), 1u) << log.Text();
                EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
                mGfx->SpReset();
                mGfx->mRsp->extra_geometry_mode = 0;
            }
        }
    }
    EXPECT_GE(rows, 10u);
    EXPECT_GE(types, 10u * 8u);
}

TEST_F(ListOperands, EveryHashRowSaysAMissInOneLine) {
    // Driven from the tables: every row that names its resource by a hash
    // in its next command, given a hash no archive lists, skips its command
    // with one line naming the command and the hash, and no more while
    // frames repeat it; a path row says its miss alike. Each resolve of the
    // hash is charged to the frame's work.
    const uint64_t hash = 0x0123'4567'89AB'CDEFULL;
    size_t rows = 0;
    for (const UcodeHandlers ucode : kUcodes) {
        const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
        for (size_t opcode = 0; opcode < table.size(); opcode++) {
            const Fast::GfxOpcodeEntry& row = table[opcode];
            if (row.name == nullptr || row.resource == Fast::GfxResource::None ||
                row.operand == Fast::GfxOperand::Text) {
                continue;
            }
            rows++;
            SCOPED_TRACE(fmt::format("{} ucode {}", row.name, ucode));
            // The call form of G_DL_KVA_HASH, and a vertex load from offset 0.
            auto root = List(F3DGfx{uint64_t{opcode} << 24, 0}, F3DGfx{hash >> 32, hash & 0xFFFF'FFFF}, kPad,
                             Gbi::SPEndDisplayList(ucode));
            CleanFrames();
            LogCapture log(spdlog::level::err);
            const uint64_t charged = mGfx->mMeteredApi.ChargedWork();
            for (int frame = 0; frame < 3; frame++) {
                mGfx->mRsp->extra_geometry_mode |= Fast::EX_ALWAYS_EXECUTE_BRANCH;
                Fast::gfx_set_target_ucode(ucode);
                Frame(root.data());
            }
            EXPECT_EQ(mGfx->mMeteredApi.ChargedWork() - charged, 3 * Fast::kWorkPerHashResolve)
                << "each frame's resolve of the hash is charged once";
            const std::vector<std::string> lines = ErrorLinesNaming(log, "0x0123456789ABCDEF loads nothing");
            ASSERT_EQ(lines.size(), 1u) << log.Text();
            EXPECT_NE(lines[0].find(row.name), std::string::npos) << lines[0];
            EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
            mGfx->SpReset();
            mGfx->mRsp->extra_geometry_mode = 0;
        }
    }
    EXPECT_GE(rows, 6u * 3u);
}

TEST_F(ListOperands, ListResourcesShareABudgetAFrameAndTheGameListRunsOn) {
    // A list resource that calls itself twice would run 2^24 commands in one
    // frame within the call depth and the frame's command cap. Past the
    // budget of resource commands every list resource ends at its next
    // command, with one line, and the game's list runs to its end.
    Fast::DisplayList& list = ServeResourceList({}, {kResourcePath});
    const F3DGfx callItself = Gbi::Cmd(uint64_t{Fast::Op::G_DL_KVA_FILEPATH} << 24, Gbi::Ptr(list.Strings[0]));
    list.Instructions = {callItself, callItself, Gbi::SPEndDisplayList(kEx2)};
    auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPSegment(kEx2, 4, mMemory->bytes),
                     Gbi::SPEndDisplayList(kEx2));
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        mGfx->mSegmentPointers[4] = 0;
        LogCapture log(spdlog::level::err);
        Frame(root.data());
        const std::string line =
            fmt::format("display list resources ran {} commands", Fast::kMaxResourceCommandsPerFrame);
        EXPECT_EQ(ErrorLinesNaming(log, line).size(), frame == 0 ? 1u : 0u) << log.Text();
        EXPECT_FALSE(log.Contains("without ending")) << log.Text();
        EXPECT_EQ(mGfx->mSegmentPointers[4], Gbi::Ptr(mMemory->bytes)) << "the game's command after the call ran";
    }
    mGfx->mSegmentPointers[4] = 0;
}

namespace {

constexpr uint64_t kLargeSide = 1024; // the kit renderer's largest texture

// Texels of a large 8-bit texture, which a list resource reaches by segment 6.
uint8_t* LargeTexels() {
    alignas(16) static uint8_t texels[kLargeSide * kLargeSide];
    return texels;
}

// Loads, draws and drops a texture of LargeTexels.
std::vector<F3DGfx> LargeTextureImport() {
    constexpr uint32_t kSide = kLargeSide;
    constexpr uint32_t kLine = kSide / 8; // in 64-bit words
    const uint64_t image = Gbi::SegmentAddress(6, 0);
    std::vector<F3DGfx> commands = {
        Gbi::DPSetCombineLERP(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1),
        Gbi::DPSetTextureImage(kFmtI, kSiz8, kSide, image),
        Gbi::DPSetTile(kFmtI, kSiz8, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
    };
    for (const F3DGfx& cmd : Gbi::LoadBlockWide(7, 0, 0, kSide * kSide - 1, 0)) {
        commands.push_back(cmd);
    }
    commands.push_back(Gbi::DPSetTile(kFmtI, kSiz8, kLine, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    commands.push_back(Gbi::DPSetTileSize(0, 0, 0, (kSide - 1) << 2, (kSide - 1) << 2));
    for (const F3DGfx& cmd : Gbi::SPTextureRectangle(kEx2, 0, 0, 16 << 2, 16 << 2, 0, 0, 0, 1 << 10, 1 << 10)) {
        commands.push_back(cmd);
    }
    commands.push_back(Gbi::InvalTexCache(0));
    return commands;
}

} // namespace

TEST_F(ListOperands, ListResourcesShareARendererWorkBudgetAFrameAndTheGameListRunsOn) {
    // Cheap-to-count commands may hand the renderer costly work: a list
    // resource that branches to itself after one such command would run
    // until the command budget, 2^20 of them. Past the frame's renderer work
    // in list resources they end at their next command, with one line, and
    // the game's list runs on; the work done stays within the budget, the
    // last step's work and the frame's own.
    const int made = mGfx->CreateFrameBuffer(640, 480, 320, 240, 0, false);
    const uint64_t scratch = Gbi::SegmentAddress(5, 0);
    const uint64_t depth = Gbi::SegmentAddress(5, 0x8000);
    struct Row {
        const char* what;
        std::vector<F3DGfx> costly;
    };
    const auto Uploads = [&] {
        uint64_t uploads = 0;
        for (const auto& [id, texture] : mApi.mTextures) {
            uploads += static_cast<uint64_t>(texture.uploads);
        }
        return uploads;
    };
    const Row rows[] = {
        {"whole-screen fill rectangles",
         {Gbi::DPSetColorImage(0, 2, 320, scratch), Gbi::DPSetDepthImage(depth),
          Gbi::DPFillRectangle(0, 0, 1276, 956)}},
        {"depth fills",
         {Gbi::DPSetColorImage(0, 2, 320, depth), Gbi::DPSetDepthImage(depth), Gbi::DPFillRectangle(4, 4, 1276, 956)}},
        {"framebuffer copies", {F3DGfx{uint64_t{Fast::Op::G_COPYFB} << 24 | static_cast<uint64_t>(made) << 11, 0}}},
        {"framebuffer reads",
         {F3DGfx{uint64_t{Fast::Op::G_READFB} << 24 | static_cast<uint64_t>(made), scratch}, F3DGfx{0, 8 << 16 | 8}}},
        // A large texture drawn once and dropped from the cache: each pass
        // imports it anew.
        {"large texture imports", LargeTextureImport()},
        // Work of the interpreter's own: 64 vertices lit by 31 lights a load.
        {"lit vertex loads",
         {Gbi::SPNumLights(kEx2, 31), Gbi::SPGeometryMode(kEx2, 0, Gbi::G_LIGHTING)[0],
          Gbi::SPVertex(kEx2, scratch, 64, 0), Gbi::SPVertex(kEx2, scratch, 64, 0)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fast::DisplayList& list = ServeResourceList({}, {kResourcePath});
        list.Instructions = row.costly;
        list.Instructions.push_back(Gbi::DLKvaFilePath(list.Strings[0], true));
        auto root = List(Gbi::SPSegment(kEx2, 5, mMemory->bytes), Gbi::SPSegment(kEx2, 6, LargeTexels()),
                         Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPSegment(kEx2, 4, mMemory->bytes),
                         Gbi::SPEndDisplayList(kEx2));
        CleanFrames();
        mGfx->mSegmentPointers[4] = 0;
        LogCapture log(spdlog::level::err);
        const uint64_t before = mApi.mWork;
        const uint64_t uploadsBefore = Uploads();
        Fast::gfx_set_target_ucode(kEx2);
        Frame(root.data());
        EXPECT_EQ(ErrorLinesNaming(log, "ms of work").size(), 1u) << log.Text();
        // Importing a large texture takes ~16 ns a texel on llvmpipe
        // (bench/RendererWork.cpp): the imports let through cost about the budget.
        EXPECT_LT((Uploads() - uploadsBefore) * kLargeSide * kLargeSide * 16'000,
                  Fast::kMaxResourceWorkPerFrame + Fast::kMaxResourceWorkPerFrame / 10);
        EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_GT(Fast::g_exec_stack.resourceWork, Fast::kMaxResourceWorkPerFrame);
        EXPECT_LT(Fast::g_exec_stack.resourceCommands, Fast::kMaxResourceCommandsPerFrame)
            << "the work ended the lists, not their count";
        // The last step may be a flush of a batch of whole-screen fills (~12%
        // of the budget) or the first draw of a program.
        EXPECT_LT(mApi.mWork - before, Fast::kMaxResourceWorkPerFrame + Fast::kMaxResourceWorkPerFrame / 5)
            << "what the renderer was handed, the frame's own work with it";
        EXPECT_EQ(mGfx->mSegmentPointers[4], Gbi::Ptr(mMemory->bytes)) << "the game's command after the call ran";
    }
    mGfx->mSegmentPointers[4] = 0;
}

namespace {

// A list resource's commands that draw a small rectangle with each of
// `count` distinct combiners, all of them in a frame.
std::vector<F3DGfx> RectanglesOfManyCombiners(size_t count) {
    // Two cycles, each with inputs that sample no texture in slots that
    // shape the program; the second reads the first's result.
    std::vector<F3DGfx> commands = {Gbi::SPSetOtherMode(kEx2, true, 20, 2, 1u << 20)};
    constexpr uint32_t kA[] = {3, 6, 7, 15}, kB[] = {3, 6, 7, 15}, kC[] = {3, 6, 10, 14, 15};
    // Render modes that each give the program an option: none, noise
    // (G_AC_DITHER), alpha (G_RM_XLU_SURF), fog (G_RM_FOG_SHADE_A), both
    // of the first two.
    constexpr uint32_t kXlu = 0x4000 | 0x200 | 0x40 | (1u << 22) | (1u << 20);
    constexpr uint32_t kModes[] = {0, 3, kXlu, (3u << 30) | (2u << 26), kXlu | 3};
    for (size_t i = 0; i < count; i++) {
        commands.push_back(Gbi::SPSetOtherMode(kEx2, false, 0, 2, kModes[i % 5] & 3));
        commands.push_back(Gbi::SPSetOtherMode(kEx2, false, 3, 29, kModes[i % 5] & ~7u));
        const uint32_t a0 = kA[i % 4], b0 = kB[i / 4 % 4], c0 = kC[i / 16 % 5];
        const uint32_t a1 = kA[i / 80 % 4], b1 = kB[i / 320 % 4], c1 = kC[i / 1280 % 5];
        commands.push_back(Gbi::DPSetCombineLERP(a0, b0, c0, 3, 3, 7, 3, 6, a1, b1, c1, 0, 0, 7, 3, 3));
        for (const F3DGfx& cmd : Gbi::SPTextureRectangle(kEx2, 0, 0, 16 << 2, 16 << 2, 0, 0, 0, 1 << 10, 1 << 10)) {
            commands.push_back(cmd);
        }
    }
    commands.push_back(Gbi::SPEndDisplayList(kEx2));
    return commands;
}

} // namespace

TEST_F(ListOperands, AListResourceRotatingThroughMoreProgramsThanTheRendererKeepsIsCutByTheirWork) {
    // llvmpipe keeps the compiled variants of its last few hundred programs
    // drawn: a list rotating through more compiles one at each draw,
    // seconds of work a frame in draws that weigh little by their pixels.
    // Once every program is built, each frame ends at the budget with one
    // line, and the game's list runs on.
    ServeResourceList(RectanglesOfManyCombiners(Fast::Interpreter::kMaxCombinerPrograms));
    auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPSegment(kEx2, 4, mMemory->bytes),
                     Gbi::SPEndDisplayList(kEx2));
    Fast::gfx_set_target_ucode(kEx2);
    // The first frames build the programs, so many a frame as the budget lets.
    size_t built = SIZE_MAX;
    for (int frame = 0; frame < 100 && built != mLog.Matching("CreateAndLoadNewShader").size(); frame++) {
        built = mLog.Matching("CreateAndLoadNewShader").size();
        Frame(root.data());
    }
    ASSERT_GT(built, Fast::kRecentPrograms) << "distinct programs, more than the renderer keeps";
    CleanFrames();
    mGfx->mSegmentPointers[4] = 0;
    LogCapture log(spdlog::level::err);
    const size_t draws = mApi.mDrawCount;
    Frame(root.data());
    EXPECT_EQ(mLog.Matching("CreateAndLoadNewShader").size(), built) << "no program was built";
    EXPECT_EQ(ErrorLinesNaming(log, "ms of work").size(), 1u) << log.Text();
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_LT(mApi.mDrawCount - draws, Fast::kRecentPrograms) << "the list ended before its draws did";
    EXPECT_EQ(mGfx->mSegmentPointers[4], Gbi::Ptr(mMemory->bytes)) << "the game's command after the call ran";
    mGfx->mSegmentPointers[4] = 0;
}

TEST_F(ListOperands, AListResourceWhoseProgramsHaveLargeTextsIsCutByTheirBuilds) {
    // A custom template may generate up to 64 KiB of text, which llvmpipe
    // takes seconds to build and draw with: a few dozen combiners under it
    // hold a frame for minutes unless each build weighs by its text.
    mApi.mProgramTextBytes = 48 * 1024;
    ServeResourceList(RectanglesOfManyCombiners(24));
    auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPSegment(kEx2, 4, mMemory->bytes),
                     Gbi::SPEndDisplayList(kEx2));
    Fast::gfx_set_target_ucode(kEx2);
    CleanFrames();
    mGfx->mSegmentPointers[4] = 0;
    LogCapture log(spdlog::level::err);
    Frame(root.data());
    EXPECT_EQ(ErrorLinesNaming(log, "ms of work").size(), 1u) << log.Text();
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_LE(mLog.Matching("CreateAndLoadNewShader").size(), 2u) << "the list ended after its first builds";
    EXPECT_EQ(mGfx->mSegmentPointers[4], Gbi::Ptr(mMemory->bytes)) << "the game's command after the call ran";
    mGfx->mSegmentPointers[4] = 0;
}

TEST_F(ListOperands, ABatchOfTrianglesIsDrawnUnderTheLimitOfTheListThatBufferedIt) {
    // Triangles wait in the interpreter's batch until a command flushes
    // them. Each here weighs the whole window: a pushed program whose vertex
    // stage may place its vertices. 250 of them are 2 s of work, twice the
    // frame's budget, and fit one batch.
    mApi.mProgramTextBytes = 80;
    mApi.mProgramOperations.placesVertices = true;
    constexpr size_t kTriangles = 250;
    const auto heavyDraw = [&](uint64_t shaderName) {
        std::vector<F3DGfx> commands = {Gbi::PushShader(shaderName),
                                        Gbi::SPVertex(kEx2, Gbi::SegmentAddress(5, 0), 3, 0)};
        commands.insert(commands.end(), kTriangles, Gbi::SP1Triangle(kEx2, 0, 1, 2));
        return commands;
    };
    Fast::gfx_set_target_ucode(kEx2);

    // A list resource's batch: the game's next command drew it whole.
    Fast::DisplayList& list = ServeResourceList({}, {"__KVA__heavy/shader"});
    list.Instructions = heavyDraw(Gbi::Ptr(list.Strings[0]));
    list.Instructions.push_back(Gbi::SPEndDisplayList(kEx2));
    auto root = List(Gbi::SPSegment(kEx2, 5, mMemory->bytes), Gbi::DLKvaFilePath(kResourcePath, false),
                     Gbi::SPSegment(kEx2, 4, mMemory->bytes), Gbi::SPEndDisplayList(kEx2));
    Frame(root.data()); // builds the program
    CleanFrames();
    mGfx->mSegmentPointers[4] = 0;
    size_t triangles = mApi.mTriangleCount;
    const size_t draws = mApi.mDrawCount;
    const uint64_t before = mApi.mWork;
    Frame(root.data());
    EXPECT_EQ(mApi.mDrawCount - draws, 1u) << "one batch";
    EXPECT_GT(mApi.mTriangleCount - triangles, 0u);
    EXPECT_LT(mApi.mTriangleCount - triangles, kTriangles * 2 / 3) << "drawn within the budget, a second of work";
    EXPECT_LT(mApi.mWork - before, Fast::kMaxResourceWorkPerFrame + Fast::kMaxResourceWorkPerFrame / 5);
    EXPECT_GT(Fast::g_exec_stack.resourceWork, Fast::kMaxResourceWorkPerFrame) << "charged to the list resource";
    EXPECT_EQ(mGfx->mSegmentPointers[4], Gbi::Ptr(mMemory->bytes)) << "the game's command after the call ran";

    // The game's own batch, then a list resource drawing with a program of
    // its own: the switch of program drew the game's triangles under the
    // list's limit, cut them and charged them to it.
    list.Instructions = heavyDraw(Gbi::Ptr(list.Strings[0]));
    list.Instructions.resize(3);
    list.Instructions.push_back(Gbi::SPEndDisplayList(kEx2));
    char gameShader[] = "__KVA__game/shader";
    std::vector<F3DGfx> game = heavyDraw(Gbi::Ptr(gameShader));
    game.insert(game.begin(), Gbi::SPSegment(kEx2, 5, mMemory->bytes));
    game.push_back(Gbi::DLKvaFilePath(kResourcePath, false));
    game.push_back(Gbi::SPEndDisplayList(kEx2));
    Frame(game.data()); // builds the program
    CleanFrames();
    LogCapture log(spdlog::level::err);
    triangles = mApi.mTriangleCount;
    Frame(game.data());
    EXPECT_EQ(mApi.mTriangleCount - triangles, kTriangles + 1) << "the game's own lists have no limit";
    EXPECT_LT(Fast::g_exec_stack.resourceWork, Fast::kMaxResourceWorkPerFrame / 50) << "the list's one triangle";
    EXPECT_EQ(log.Lines().size(), 0u) << log.Text();

    // The compilation of the program a list's last batch is drawn with, at
    // the hand-over, is left to the game up to a budget a frame: past it,
    // the variant of a program of 8 KiB of text, 3 s, is the list's but for
    // a budget. Its one triangle weighs 0.8 s.
    mApi.mProgramTextBytes = 8 * 1024;
    Fast::DisplayList& heavier = ServeResourceList({}, {"__KVA__heavier/shader"});
    heavier.Instructions = heavyDraw(Gbi::Ptr(heavier.Strings[0]));
    heavier.Instructions.resize(3);
    heavier.Instructions.push_back(Gbi::SPEndDisplayList(kEx2));
    auto twice = List(Gbi::SPSegment(kEx2, 5, mMemory->bytes), Gbi::DLKvaFilePath(kResourcePath, false),
                      Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPEndDisplayList(kEx2));
    CleanFrames();
    LogCapture later(spdlog::level::err);
    Frame(twice.data());
    EXPECT_EQ(Fast::g_exec_stack.handedOverProgramWork, Fast::kMaxResourceWorkPerFrame);
    EXPECT_GT(Fast::g_exec_stack.resourceWork, 2 * Fast::kMaxResourceWorkPerFrame) << "the rest of the variant";
    EXPECT_EQ(ErrorLinesNaming(later, "ms of work").size(), 1u) << "the second call ended at once\n" << later.Text();
    mGfx->mSegmentPointers[4] = 0;
}

TEST_F(ListOperands, UsesOfAPathAsLongAsAListMayHoldAreChargedToTheBudget) {
    // Each use of a path copies and hashes it: a list resource that loads
    // vertices by a path of the longest a list may hold, naming nothing, and
    // branches back to itself is ended by the frame's work budget, well
    // before its command budget, with one line.
    const std::string path = "res/" + std::string(Fast::kMaxTextOperandBytes - 4, 'a');
    Fast::DisplayList& list = ServeResourceList({}, {kResourcePath, path});
    // Four uses a pass: a pass of the loop is a branch, and branches are
    // bounded too.
    const F3DGfx use = F3DGfx{uint64_t{Fast::Op::G_VTX_KVA_FILEPATH} << 24, Gbi::Ptr(list.Strings[1])};
    list.Instructions = {use,          F3DGfx{4, 0}, use,
                         F3DGfx{4, 0}, use,          F3DGfx{4, 0},
                         use,          F3DGfx{4, 0}, Gbi::DLKvaFilePath(list.Strings[0], true)};
    auto root = List(Gbi::DLKvaFilePath(kResourcePath, false), Gbi::SPSegment(kEx2, 4, mMemory->bytes),
                     Gbi::SPEndDisplayList(kEx2));
    CleanFrames();
    mGfx->mSegmentPointers[4] = 0;
    LogCapture log(spdlog::level::err);
    Fast::gfx_set_target_ucode(kEx2);
    Frame(root.data());
    EXPECT_EQ(ErrorLinesNaming(log, "ms of work").size(), 1u) << log.Text();
    EXPECT_GT(Fast::g_exec_stack.resourceWork, Fast::kMaxResourceWorkPerFrame);
    EXPECT_LT(Fast::g_exec_stack.resourceCommands, Fast::kMaxResourceCommandsPerFrame)
        << "the path's uses ended the lists, not their count";
    EXPECT_EQ(mGfx->mSegmentPointers[4], Gbi::Ptr(mMemory->bytes)) << "the game's command after the call ran";
    mGfx->mSegmentPointers[4] = 0;
}

TEST_F(ListOperands, ResourcesAListLoadsAreChargedToTheFrameAndLaterFramesLoadOn) {
    // A list resource that calls many distinct XML lists of an archive loads
    // them inside the frame: what each load reads and parses is its
    // command's work, against the frame's budget. Framebuffer copies fill
    // the budget but for a load and a half: the frame loads two lists,
    // passes its budget and ends its list resources; the next frames find
    // those cached and load on, until every list is in.
    constexpr int kLists = 6;
    std::string xml = "<DisplayList Version=\"0\">\n";
    for (int i = 0; i < 8'000; i++) {
        xml += "<PipeSync/>\n";
    }
    xml += "<EndDisplayList/>\n</DisplayList>\n";
    const std::filesystem::path folder = std::filesystem::current_path() / "xml-lists";
    std::filesystem::create_directories(folder / "xml");
    std::vector<std::string> paths;
    for (int i = 0; i < kLists; i++) {
        paths.push_back("xml/list" + std::to_string(i));
        std::ofstream(folder / paths.back(), std::ios::binary) << xml;
    }
    auto manager = Vorn::Context::GetRawInstance()->GetResourceManager();
    ASSERT_NE(manager->GetArchiveManager()->AddArchive(folder.string()), nullptr);
    ASSERT_TRUE(manager->GetResourceLoader()->RegisterResourceFactory(
        std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, "DisplayList", 0x4F444C54, 0));
    const Vorn::XmlShape shape = Vorn::XmlShapeOf(xml);
    const uint64_t perLoad = Fast::LoadWorkWeight(xml.size(), shape.Elements, shape.Attributes);

    const int made = mGfx->CreateFrameBuffer(640, 480, 320, 240, 0, false);
    const F3DGfx copy{uint64_t{Fast::Op::G_COPYFB} << 24 | static_cast<uint64_t>(made) << 11, 0};
    ServeResourceList({copy, Gbi::SPEndDisplayList(kEx2)});
    CleanFrames();
    FrameThroughResource();
    const uint64_t perCopy = Fast::g_exec_stack.resourceWork;
    const uint64_t budget = Fast::g_exec_stack.resourceWorkBudget;
    ASSERT_GT(perCopy, 0u);
    ASSERT_LT(perCopy, perLoad / 4) << "a copy fills the budget finely";

    Fast::DisplayList& list = ServeResourceList({}, paths);
    list.Instructions.assign((budget - perLoad - perLoad / 2) / perCopy, copy);
    for (int i = 0; i < kLists; i++) {
        list.Instructions.push_back(Gbi::DLKvaFilePath(list.Strings[i], false));
    }
    list.Instructions.push_back(Gbi::SPEndDisplayList(kEx2));
    const auto loaded = [&] {
        int count = 0;
        for (const std::string& path : paths) {
            count += manager->GetCachedResource(path) != nullptr ? 1 : 0;
        }
        return count;
    };
    LogCapture log(spdlog::level::err);
    FrameThroughResource();
    EXPECT_EQ(loaded(), 2) << "the first frame loads what its budget holds";
    EXPECT_EQ(ErrorLinesNaming(log, "ms of work").size(), 1u) << log.Text();
    EXPECT_GT(Fast::g_exec_stack.resourceWork, budget);
    for (int frame = 1; frame < kLists && loaded() < kLists; frame++) {
        SCOPED_TRACE(frame);
        const int before = loaded();
        FrameThroughResource();
        EXPECT_GT(loaded(), before) << "a later frame loads on";
    }
    EXPECT_EQ(loaded(), kLists);
    FrameThroughResource();
    EXPECT_LE(Fast::g_exec_stack.resourceWork, budget) << "with every list loaded the frame keeps to its budget";
}

namespace {

// A resource of each type the program reads, as dense as its reader's costly
// unit packs: what loading it costs at the least, by the measured weights.
struct DenseResource {
    std::string name;
    uint32_t format;
    std::string bytes;
    bool typedBySidecar;
    uint64_t leastWork;
};

std::string BinaryHeader(uint32_t type) {
    std::string header(64, '\0');
    for (int i = 0; i < 4; i++) {
        header[4 + i] = static_cast<char>(type >> (8 * i));
    }
    return header;
}

std::string LittleEndian32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++) {
        bytes[i] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

std::vector<DenseResource> DenseResources() {
    std::vector<DenseResource> dense;
    constexpr uint64_t kBytes = 256 * 1024;
    const auto bytesWork = [](const std::string& bytes) { return bytes.size() * Fast::kWorkPerLoadedByte; };
    {
        // Two JSON values in three bytes.
        constexpr uint64_t kArrays = 60'000;
        std::string text = "[";
        for (uint64_t i = 0; i < kArrays; i++) {
            text += i == 0 ? "[]" : ",[]";
        }
        text += "]";
        dense.push_back({"Json", 0, BinaryHeader(0x4A534F4E) + text, false, (kArrays + 1) * Vorn::kWorkPerJsonValue});
    }
    {
        // Its text is copied out whole.
        const std::string bytes = BinaryHeader(0x53484144) + std::string(kBytes, 's');
        dense.push_back({"Shader", 0, bytes, false, bytesWork(bytes) + kBytes * Vorn::kWorkPerParsedTextByte});
    }
    {
        // Pixels from a few hundred bytes of image data.
        constexpr uint32_t kSide = 512;
        const PngFiles::PngShape shape{kSide, kSide, 8, 6, 0};
        const std::string png =
            PngFiles::Png(shape, PngFiles::Deflate(std::string(PngFiles::ScanlineBytes(shape), '\0')));
        dense.push_back({"GuiTexture", 0, png, true, uint64_t{kSide} * kSide * Vorn::kWorkPerDecodedPixel});
    }
    {
        const std::string bytes = BinaryHeader(0x464F4E54) + std::string(kBytes, 'f');
        dense.push_back({"Font", 0, bytes, false, bytesWork(bytes)});
    }
    {
        std::string bytes = BinaryHeader(SampleResourceTypes::kDisplayList) + '\x04' + std::string(7, '\0');
        for (uint64_t i = 0; i < kBytes / 8; i++) {
            bytes += LittleEndian32(0xE7000000) + LittleEndian32(0);
        }
        bytes += LittleEndian32(0xDF000000) + LittleEndian32(0);
        dense.push_back({"DisplayList", 0, bytes, false, bytesWork(bytes)});
    }
    {
        constexpr uint64_t kCommands = 8'000;
        std::string xml = "<DisplayList Version=\"0\">\n";
        for (uint64_t i = 0; i < kCommands; i++) {
            xml += "<PipeSync/>\n";
        }
        xml += "<EndDisplayList/>\n</DisplayList>\n";
        dense.push_back({"DisplayList", 1, xml, false, (kCommands + 2) * Fast::kWorkPerXmlElement});
    }
    {
        constexpr uint64_t kVertices = 2'000;
        std::string xml = "<Vertex Version=\"0\">\n";
        for (uint64_t i = 0; i < kVertices; i++) {
            xml += "<Vtx X=\"1\" Y=\"2\" Z=\"3\" S=\"4\" T=\"5\" R=\"6\" G=\"7\" B=\"8\" A=\"9\"/>\n";
        }
        xml += "</Vertex>\n";
        dense.push_back({"Vertex", 1, xml, false,
                         (kVertices + 1) * Fast::kWorkPerXmlElement + kVertices * 9 * Fast::kWorkPerXmlAttribute});
    }
    {
        const std::string bytes = BinaryHeader(SampleResourceTypes::kTexture) + LittleEndian32(2) +
                                  LittleEndian32(512) + LittleEndian32(256) + LittleEndian32(kBytes) +
                                  std::string(kBytes, 't');
        dense.push_back({"Texture", 0, bytes, false, bytesWork(bytes)});
    }
    return dense;
}

// The readers the program registers beside the runtime's own, as the sample
// engines and the GUI register them.
void RegisterProgramReaders(Vorn::ResourceLoader& loader) {
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(), 0,
                                               "DisplayList", SampleResourceTypes::kDisplayList, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1,
                                               "DisplayList", SampleResourceTypes::kDisplayList, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLVertexV0>(), 1, "Vertex",
                                               SampleResourceTypes::kVertex, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0, "Texture",
                                               SampleResourceTypes::kTexture, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Vorn::ResourceFactoryBinaryGuiTextureV0>(), 0,
                                               "GuiTexture", 0x47544558, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Vorn::ResourceFactoryBinaryFontV0>(), 0, "Font",
                                               0x464F4E54, 0));
}

// The heap bytes in use, by the address sanitizer's count; none in builds without it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
std::optional<uint64_t> HeapInUse() {
    return __sanitizer_get_current_allocated_bytes();
}
#else
std::optional<uint64_t> HeapInUse() {
    return std::nullopt;
}
#endif

} // namespace

TEST_F(ListOperands, EveryReaderOfTheProgramChargesItsLoadToTheFrameByWhatItParses) {
    // Driven from the loader's registry, with the readers the program
    // registers: a list resource that calls a dense resource of each type
    // by path loads it within the frame (and refuses what is not a list
    // after), and the frame is charged at least what the load costs by the
    // measured weights, its parse included: a JSON text of empty arrays
    // costs by its values, an image by its pixels, far more than by its
    // bytes. A reader registered without a dense case here fails the walk.
    auto manager = Vorn::Context::GetRawInstance()->GetResourceManager();
    auto loader = manager->GetResourceLoader();
    RegisterProgramReaders(*loader);

    const std::vector<DenseResource> dense = DenseResources();
    const std::filesystem::path folder = std::filesystem::current_path() / "dense";
    std::filesystem::create_directories(folder / "dense");
    std::vector<std::pair<const DenseResource*, std::string>> loads;
    for (const Vorn::ResourceLoader::RegisteredType& registered : loader->GetRegisteredTypes()) {
        const auto row = std::find_if(dense.begin(), dense.end(), [&](const DenseResource& d) {
            return d.name == registered.Name && d.format == registered.Format;
        });
        ASSERT_NE(row, dense.end()) << "a registered reader without a dense case here: " << registered.Name
                                    << " of format " << registered.Format;
        const std::string path = "dense/" + row->name + std::to_string(row->format);
        std::ofstream(folder / path, std::ios::binary) << row->bytes;
        if (row->typedBySidecar) {
            std::ofstream(folder / (path + ".meta")) << "{\"type\": \"" << row->name << "\", \"version\": 0}";
        }
        loads.emplace_back(&*row, path);
    }
    ASSERT_EQ(loads.size(), dense.size());
    ASSERT_NE(manager->GetArchiveManager()->AddArchive(folder.string()), nullptr);

    for (const auto& [row, path] : loads) {
        SCOPED_TRACE(path);
        Fast::DisplayList& list = ServeResourceList({}, {path});
        list.Instructions = {Gbi::DLKvaFilePath(list.Strings[0], false), Gbi::SPEndDisplayList(kEx2)};
        CleanFrames();
        FrameThroughResource();
        EXPECT_NE(manager->GetCachedResource(path), nullptr) << "the resource loads";
        EXPECT_GE(Fast::g_exec_stack.resourceWork, row->leastWork);
    }
}

TEST_F(ListOperands, EveryReaderOfTheProgramCountsWhatItsResourceKeepsAgainstItsArchive) {
    // Driven from the loader's registry, with the readers the program
    // registers: a list resource that calls a dense resource of each type,
    // alone in an archive of its own, loads it, and the archive has counted
    // at least the heap the resource keeps (by the address sanitizer's
    // count; builds without it skip). A reader that reports no made size, or
    // one short of its parsed tree, decoded data or copies, fails here; so
    // does a registered reader without a dense case.
    if (!HeapInUse().has_value()) {
        GTEST_SKIP() << "the heap is measured by the address sanitizer";
    }
    auto manager = Vorn::Context::GetRawInstance()->GetResourceManager();
    auto loader = manager->GetResourceLoader();
    RegisterProgramReaders(*loader);
    // The resource's own object, its init data and its place in the cache.
    constexpr uint64_t kBookkeeping = 16 * 1024;
    const std::vector<DenseResource> dense = DenseResources();
    for (const Vorn::ResourceLoader::RegisteredType& registered : loader->GetRegisteredTypes()) {
        const auto row = std::find_if(dense.begin(), dense.end(), [&](const DenseResource& d) {
            return d.name == registered.Name && d.format == registered.Format;
        });
        ASSERT_NE(row, dense.end()) << "a registered reader without a dense case here: " << registered.Name
                                    << " of format " << registered.Format;
        const std::string path = "kept" + row->name + std::to_string(row->format) + "/entry";
        SCOPED_TRACE(path);
        const std::filesystem::path folder = std::filesystem::current_path() / (path + "-archive");
        std::filesystem::create_directories((folder / path).parent_path());
        std::ofstream(folder / path, std::ios::binary) << row->bytes;
        if (row->typedBySidecar) {
            std::ofstream(folder / (path + ".meta")) << "{\"type\": \"" << row->name << "\", \"version\": 0}";
        }
        const auto archive = manager->GetArchiveManager()->AddArchive(folder.string());
        ASSERT_NE(archive, nullptr);
        Fast::DisplayList& list = ServeResourceList({}, {path});
        list.Instructions = {Gbi::DLKvaFilePath(list.Strings[0], false), Gbi::SPEndDisplayList(kEx2)};
        CleanFrames();
        const uint64_t before = *HeapInUse();
        FrameThroughResource();
        const uint64_t kept = *HeapInUse() - before;
        ASSERT_NE(manager->GetCachedResource(path), nullptr) << "the resource loads";
        EXPECT_GT(archive->MadeBytes(), 0u);
        EXPECT_GE(archive->MadeBytes() + kBookkeeping, kept) << "counted against what the resource keeps";
    }
}

TEST_F(ListOperands, AListLoadsNoMoreJsonTreesThanItsArchivesBudgetHolds) {
    // JSON entries of empty arrays that a zip stores at some 1,000:1, called
    // by one list: their trees are many times their text (15 entries of
    // 4 MiB held 1.2 GB). Each entry of 1 MiB counts some 40 MB, so the
    // archive's 64 MiB hold one; each entry past it is refused with one line
    // naming it, and the trees kept stay within the budget.
    if (!HeapInUse().has_value()) {
        GTEST_SKIP() << "the heap is measured by the address sanitizer";
    }
    auto manager = Vorn::Context::GetRawInstance()->GetResourceManager();
    constexpr int kEntries = 6;
    const std::filesystem::path archivePath = std::filesystem::current_path() / "trees.k2a";
    int exitCode = -1;
    const std::string output =
        CommandOutput("/usr/bin/python3 -c " +
                          ShellQuote("import struct, sys, zipfile\n"
                                     "text = b'[' + b','.join([b'[]'] * ((1 << 20) // 3)) + b']'\n"
                                     "body = b'\\0' * 4 + struct.pack('<I', 0x4A534F4E) + b'\\0' * 56 + text\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    for i in range(int(sys.argv[2])):\n"
                                     "        z.writestr(f'trees/{i}', body)\n") +
                          " " + ShellQuote(archivePath.string()) + " " + std::to_string(kEntries),
                      &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    ASSERT_LT(std::filesystem::file_size(archivePath), 64u * 1024) << "stored at some 1,000:1";
    ASSERT_NE(manager->GetArchiveManager()->AddArchive(archivePath.string()), nullptr);

    std::vector<std::string> paths;
    for (int i = 0; i < kEntries; i++) {
        paths.push_back("trees/" + std::to_string(i));
    }
    Fast::DisplayList& list = ServeResourceList({}, paths);
    list.Instructions.clear();
    for (char* path : list.Strings) {
        list.Instructions.push_back(Gbi::DLKvaFilePath(path, false));
    }
    list.Instructions.push_back(Gbi::SPEndDisplayList(kEx2));
    CleanFrames();
    LogCapture log(spdlog::level::err);
    const uint64_t before = *HeapInUse();
    // A frame loads what its work budget holds; the frames after load on.
    const auto tried = [&] {
        return ErrorLinesNaming(log, "it is not a display list").size() + ErrorLinesNaming(log, "they may make").size();
    };
    for (int frame = 0; frame < 4 * kEntries && tried() < kEntries; frame++) {
        FrameThroughResource();
    }
    const uint64_t kept = *HeapInUse() - before;
    EXPECT_EQ(ErrorLinesNaming(log, "it is not a display list").size(), 1u) << log.Text();
    for (int i = 1; i < kEntries; i++) {
        EXPECT_EQ(ErrorLinesNaming(log, "Entry trees/" + std::to_string(i) + " of archive").size(), 1u) << log.Text();
    }
    EXPECT_LE(kept, Vorn::Archive::kFreeArchiveTotal) << "the trees the list's loads keep";
}

TEST_F(ListOperands, EveryCostlyRendererCallOfAListResourceIsCharged) {
    // A list resource reaching each renderer call that costs, through the
    // commands a list can hold. The kit weighs each call it is handed on its
    // own; the interpreter's count must agree over the frame, so a renderer
    // call made without a charge fails here, and the list resource's share
    // is what its commands handed over: the frame's work less that of the
    // same frame with an empty list resource.
    const int made = mGfx->CreateFrameBuffer(640, 480, 320, 240, 0, false);
    const uint64_t scratch = Gbi::SegmentAddress(5, 0);
    const uint64_t depth = Gbi::SegmentAddress(5, 0x8000);
    const std::vector<F3DGfx> costly = {
        Gbi::DPSetColorImage(0, 2, 320, scratch),
        Gbi::DPSetDepthImage(depth),
        Gbi::DPFillRectangle(0, 0, 1276, 956),
        F3DGfx{uint64_t{Fast::Op::G_COPYFB} << 24 | static_cast<uint64_t>(made) << 11, 0},
        F3DGfx{uint64_t{Fast::Op::G_READFB} << 24 | static_cast<uint64_t>(made), scratch},
        F3DGfx{0, 32 << 16 | 32},
        F3DGfx{uint64_t{Fast::Op::G_SETFB} << 24, static_cast<uint64_t>(made)},
        Gbi::DPSetColorImage(0, 2, 320, depth),
        Gbi::DPFillRectangle(4, 4, 636, 476),
        F3DGfx{uint64_t{Fast::Op::G_RESETFB} << 24, 0},
        Gbi::SPEndDisplayList(kEx2),
    };
    auto root = List(Gbi::SPSegment(kEx2, 5, mMemory->bytes), Gbi::DLKvaFilePath(kResourcePath, false),
                     Gbi::SPEndDisplayList(kEx2));
    const auto weigh = [&](const std::vector<F3DGfx>& commands) {
        ServeResourceList(commands);
        CleanFrames();
        mLog.lines.clear();
        const uint64_t kit = mApi.mWork;
        const uint64_t meter = mGfx->mMeteredApi.Work();
        const uint64_t own = mGfx->mMeteredApi.ChargedWork();
        Fast::gfx_set_target_ucode(kEx2);
        Frame(root.data());
        // Less the interpreter's own work (the root's use of the list's path).
        EXPECT_EQ(mGfx->mMeteredApi.Work() - meter - (mGfx->mMeteredApi.ChargedWork() - own), mApi.mWork - kit)
            << "the interpreter's count against the kit's";
        return mApi.mWork - kit;
    };
    const uint64_t empty = weigh({Gbi::SPEndDisplayList(kEx2)});
    EXPECT_EQ(Fast::g_exec_stack.resourceWork, 0u);
    const uint64_t full = weigh(costly);
    for (const char* call : {"DrawTriangles", "CopyFramebuffer", "ReadFramebufferToCPU", "StartDrawToFramebuffer",
                             "ClearFramebuffer", "ClearDepthRegion"}) {
        EXPECT_FALSE(mLog.Matching(call).empty()) << "the list reached no " << call << "\n" << mLog.Text();
    }
    EXPECT_EQ(Fast::g_exec_stack.resourceWork, full - empty);
}

TEST_F(ListOperands, TheDebuggerReadsAResourceListsWordsByWhereEachShownCommandLies) {
    // The walk shows a list resource while the interpreter executes a
    // command of the game's (or none): a host address in the resource's
    // commands names no child list and no text, as the interpreter would
    // refuse it, whatever the executing command may take.
    Fast::DisplayList& list = ServeResourceList({}, {"own/text"});
    const uint64_t host = Gbi::Ptr(mMemory->ends);
    list.Instructions = {Gbi::SPDisplayList(kEx2, host),
                         F3DGfx{uint64_t{Fast::Op::G_SETTIMG_KVA_FILEPATH} << 24, Gbi::Ptr(mMemory->text)},
                         Gbi::DPNoOpOpenDisp(kEx2, mMemory->text, 7),
                         F3DGfx{uint64_t{Fast::Op::G_SETTIMG_KVA_FILEPATH} << 24, Gbi::Ptr(list.Strings[0])},
                         Gbi::SPEndDisplayList(kEx2)};
    F3DGfx* commands = list.GetPointer();
    auto game = List(Gbi::SPDisplayList(kEx2, host), Gbi::SPEndDisplayList(kEx2));
    for (const F3DGfx* executing : {static_cast<const F3DGfx*>(nullptr), static_cast<const F3DGfx*>(game.data())}) {
        Fast::g_exec_stack.executing = executing;
        const auto rows = Fast::WalkDebuggerList(commands, list.Instructions.size(), kEx2, mGfx.get());
        ASSERT_GE(rows.size(), 5u);
        EXPECT_EQ(rows[0].child, nullptr) << rows[0].text;
        EXPECT_EQ(rows[1].text.find("dl/none"), std::string::npos) << rows[1].text;
        EXPECT_EQ(rows[2].text.find("dl/none"), std::string::npos) << rows[2].text;
        EXPECT_NE(rows[3].text.find("own/text"), std::string::npos) << rows[3].text;
    }
    // The game's same command names its child.
    Fast::g_exec_stack.executing = commands;
    const auto rows = Fast::WalkDebuggerList(game.data(), game.size(), kEx2, mGfx.get());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].child, mMemory->ends);
    Fast::g_exec_stack.executing = nullptr;
}

TEST_F(ListOperands, AResourceListsOwnTextIsNoDataForAReaderWithoutASize) {
    // Vertices, a matrix, a called list read from a list's own text would run
    // past its end: each such command is skipped with one line, while a name
    // (a shader's) in the same text is taken.
    Fast::DisplayList& list = ServeResourceList({}, {"own", "__KVA__shaders/own"});
    const uint64_t own = Gbi::Ptr(list.Strings[0]);
    list.Instructions = {Gbi::SPVertex(kEx2, own, 8, 0), Gbi::SPMatrix(kEx2, own, 0), Gbi::SPDisplayList(kEx2, own),
                         Gbi::Cmd(uint64_t{Fast::Op::G_PUSH_SHADER} << 24, Gbi::Ptr(list.Strings[1])),
                         Gbi::SPEndDisplayList(kEx2)};
    CleanFrames();
    LogCapture log(spdlog::level::err);
    FrameThroughResource();
    EXPECT_EQ(ErrorLinesNaming(log, "own text at").size(), 3u) << log.Text();
    EXPECT_EQ(mGfx->mShaderStack.size(), 1u) << "the shader named by the list's own text is pushed";
    EXPECT_FALSE(log.Contains("G_PUSH_SHADER")) << log.Text();
}
