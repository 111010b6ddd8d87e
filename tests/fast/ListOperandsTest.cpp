#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stack>
#include <string>
#include <vector>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxDispatch.h"
#include "fast/kit/InterpreterFixture.h"
#include "fast/kit/RdpCodes.h"
#include "support/LogCapture.h"
#include "vorn/Context.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceManager.h"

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
    for (const auto& read : {readFb(ownData, 4, 2), readFb(ownData, 3, 3), readFb(ownData + 8, 2, 2)}) {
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
    // 4 x 2 and 2 x 2 pixels fit 16 and 8 bytes; 3 x 3 (18 bytes) does not.
    size_t reads = 0;
    for (const std::string& call : mLog.lines) {
        reads += call.starts_with("ReadFramebufferToCPU(0, 4, 2)") || call.starts_with("ReadFramebufferToCPU(0, 2, 2)");
        EXPECT_FALSE(call.starts_with("ReadFramebufferToCPU(0, 3, 3)"));
    }
    EXPECT_EQ(reads, 2u) << testing::PrintToString(mLog.lines);
    EXPECT_TRUE(log.Contains("G_READFB: 3x3 pixels of framebuffer 0 do not fit the 16 bytes")) << log.Text();
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    mGfx->mSegmentPointers[5] = 0;
}
