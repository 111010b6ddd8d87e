// The disassembler's run: input and output buffers, byte orders, options,
// invalid packets and the end of a list.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "DisasmRun.h"
#include "GbiMacros.h"
#include "fast/debug/DlDisasmF3dex2.h"
#include "fast/debug/DlDisasmPrinters.h"

namespace {

using namespace FastKit;
using DisasmTest::Disassemble;
using Fast::F3DGfx;

using Gbi2::kEx2;

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(w >> shift));
        }
    }
    return bytes;
}

TEST(DlDisasmEngine, RunsOverTheWholeInput) {
    struct Row {
        std::vector<uint8_t> input;
        std::initializer_list<int> options;
        const char* text;
        int result;
    } rows[] = {
        {{}, {}, "", 0},
        {Bytes({0xE7000000, 0}), {}, "gsDPPipeSync()", 0},
        // Two macros back to back, nothing between them.
        {Bytes({0xE7000000, 0, 0xE6000000, 0}), {}, "gsDPPipeSync()gsDPLoadSync()", 0},
        // A partial packet at the end is never read.
        {Bytes({0xE7000000, 0, 0xE6000000}), {}, "gsDPPipeSync()", 0},
        // No macro has command 0x09: the run stops in front of it...
        {Bytes({0x09000000, 0}), {}, "", Fast::kDlDisasmInvalid},
        {Bytes({0xE7000000, 0, 0x09000000, 0, 0xE6000000, 0}), {}, "gsDPPipeSync()", Fast::kDlDisasmInvalid},
        // ... a decoder's own check as well (an odd vertex byte) ...
        {Bytes({0x05000001, 0}), {}, "", Fast::kDlDisasmInvalid},
        // The end of a list or a branch ends the run, even before an invalid packet.
        {Bytes({0xDF000000, 0, 0xE7000000, 0}), {}, "gsSPEndDisplayList()", 0},
        {Bytes({0xDE010000, 0x06000000, 0xE7000000, 0}), {}, "gsSPBranchList(0x06000000)", 0},
        {Bytes({0xDF000000, 0, 0x09000000, 0}), {}, "gsSPEndDisplayList()", 0},
        // A command packet alone, without the packets its macro needs.
        {Bytes({0xE1000000, 0x1234}), {}, "(Gfx){0xE1000000, 0x00001234}", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const DisasmTest::Run run = Disassemble(row.input, row.options);
        EXPECT_EQ(run.text, row.text);
        EXPECT_EQ(run.result, row.result);
    }
}

TEST(DlDisasmEngine, OptionsChangeWhatIsWritten) {
    // The stops are on from the start and nothing switches an option off.
    Fast::dl_disasm_reset();
    EXPECT_TRUE(Fast::dl_disasm_option(Fast::kDlDisasmStopOnInvalid));
    EXPECT_TRUE(Fast::dl_disasm_option(Fast::kDlDisasmStopAtEndOfList));
    EXPECT_FALSE(Fast::dl_disasm_option(Fast::kDlDisasmExtended));
    Fast::dl_disasm_enable(5);
    Fast::dl_disasm_enable(-1);
    Fast::dl_disasm_enable(Fast::kDlDisasmExtended);
    EXPECT_TRUE(Fast::dl_disasm_option(Fast::kDlDisasmExtended));

    struct Row {
        std::vector<F3DGfx> cmds;
        std::initializer_list<int> options;
        const char* text;
    } rows[] = {
        {{Gbi::DPSetEnvColor(255, 0, 16, 1)}, {}, "gsDPSetEnvColor(0xFF, 0x00, 0x10, 0x01)"},
        {{Gbi::DPSetEnvColor(255, 0, 16, 1)}, {Fast::kDlDisasmDecimalColors}, "gsDPSetEnvColor(255, 0, 16, 1)"},
        {{Gbi::DPSetPrimColor(0, 0x80, 1, 2, 3, 4)},
         {Fast::kDlDisasmQMacros},
         "gsDPSetPrimColor(0, qu08(0.5), 0x01, 0x02, 0x03, 0x04)"},
        {Gbi::SPTextureRectangle(kEx2, 4, 8, 12, 16, 0, static_cast<uint32_t>(-48), 0, 0xFC00, 0x200),
         {Fast::kDlDisasmQMacros},
         "gsSPTextureRectangle(qu102(1), qu102(2), qu102(3), qu102(4), G_TX_RENDERTILE, qs105(-1.5), 0, "
         "qs510(-1), qs510(0.5))"},
        {{Gbi::SPTexture(kEx2, 0x8000, 0, 0, 1, 1)},
         {Fast::kDlDisasmQMacros},
         "gsSPTexture(qu016(0.5), 0, 0, 1, G_ON)"},
        {Gbi2::SPBranchLessZraw(0x06000000, 1, 0xFFFF0000),
         {Fast::kDlDisasmQMacros},
         "gsSPBranchLessZraw(0x06000000, 1, qs1616(-1))"},
        {Gbi2::SPBranchLessZraw(0x06000000, 1, 0xFFFF0000), {}, "gsSPBranchLessZraw(0x06000000, 1, -0x00010000)"},
        {{Gbi::DPSetKeyR(0, 0, 0)}, {Fast::kDlDisasmQMacros}, "gsDPSetKeyR(0x00000000, 0x00, 0)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Disassemble(row.cmds, row.options).text, row.text);
    }
}

TEST(DlDisasmEngine, ByteOrdersAndWordSizesReadTheSamePackets) {
    const std::vector<F3DGfx> list = {Gbi::DPSetTile(0, 2, 8, 0x100, 0, 3, 3, 5, 1, 0, 0, 0),
                                      Gbi::SPVertex(kEx2, 0x80003000, 16, 0), Gbi::SPEndDisplayList(kEx2)};
    const std::vector<uint8_t> big = DisasmTest::BigEndianPackets(list);
    const std::string expected = Disassemble(big).text;
    ASSERT_NE(expected, "");
    for (int wordSize : {1, 2, 4, 8}) {
        std::vector<uint8_t> little = big;
        for (size_t at = 0; at < little.size(); at += wordSize) {
            std::reverse(little.begin() + at, little.begin() + at + wordSize);
        }
        for (int order : {1, 2}) {
            if (order == 2 && std::endian::native != std::endian::little) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "byte order " << order << ", word size " << wordSize);
            Fast::dl_disasm_reset();
            Fast::dl_disasm_set_endian(order, wordSize);
            std::string text(512, '\0');
            Fast::dl_disasm_set_input_buffer(little.data(), little.size());
            Fast::dl_disasm_set_output_buffer(text.data(), 511);
            Fast::dl_disasm_set_target(&Fast::dl_disasm_target_f3dex2);
            EXPECT_EQ(Fast::dl_disasm_execute(), 0);
            EXPECT_EQ(text.c_str(), expected);
        }
    }
    // As the debugger window hands a command over: host order, 4-byte words.
    const uint32_t words[2] = {0xE7000000, 0};
    Fast::dl_disasm_reset();
    Fast::dl_disasm_set_endian(2, 4);
    Fast::dl_disasm_set_endian(1, 3); // refused: a packet is not a whole number of such words
    char text[512] = {};
    Fast::dl_disasm_set_input_buffer(words, sizeof(words));
    Fast::dl_disasm_set_output_buffer(text, sizeof(text) - 1);
    Fast::dl_disasm_set_target(&Fast::dl_disasm_target_f3dex2);
    EXPECT_EQ(Fast::dl_disasm_execute(), 0);
    EXPECT_STREQ(text, "gsDPPipeSync()");
}

TEST(DlDisasmEngine, OutputStopsAtTheBufferSize) {
    std::vector<F3DGfx> list(40, Gbi::DPPipeSync()); // 40 x 14 characters
    const std::vector<uint8_t> bytes = DisasmTest::BigEndianPackets(list);
    std::string text(520, '#');
    Fast::dl_disasm_reset();
    Fast::dl_disasm_set_input_buffer(bytes.data(), bytes.size());
    Fast::dl_disasm_set_output_buffer(text.data(), 512);
    Fast::dl_disasm_set_target(&Fast::dl_disasm_target_f3dex2);
    EXPECT_EQ(Fast::dl_disasm_execute(), 0);
    EXPECT_EQ(text.substr(0, 14), "gsDPPipeSync()");
    EXPECT_EQ(text.substr(504, 8), "gsDPPipe") << "the buffer is filled to its last byte";
    EXPECT_EQ(text.substr(512), "########") << "nothing is written past it, not even a terminating zero";

    // One formatted item is cut at 255 characters.
    const std::string longText(300, 'x');
    std::string out(400, '\0');
    Fast::dl_disasm_set_output_buffer(out.data(), 399);
    EXPECT_EQ(Fast::dl_disasm_printf("%s", longText.c_str()), 255u);
    EXPECT_EQ(Fast::dl_disasm_puts(longText.c_str()), 144u) << "what still fits";
    EXPECT_EQ(std::strlen(out.c_str()), 399u);
}

TEST(DlDisasmEngine, AnArgumentPrinterForEveryType) {
    const Fast::DlDisasmArgPrinter* printers = Fast::dl_disasm_arg_printers();
    for (int type = 0; type < Fast::kDlDisasmArgTypes; type++) {
        EXPECT_NE(printers[type], nullptr) << "type " << type;
    }
    // Every argument of every macro has a known type; every entry moves a run on.
    for (const Fast::DlDisasmMacroDef& def : Fast::kDlF3dex2Macros) {
        EXPECT_GE(def.packetCount, 1);
        EXPECT_LE(def.packetCount, Fast::kDlDisasmWindow);
        for (int i = 0; i < def.argCount; i++) {
            EXPECT_GE(def.args[i].type, 0);
            EXPECT_LT(def.args[i].type, Fast::kDlDisasmArgTypes);
        }
    }
}

} // namespace
