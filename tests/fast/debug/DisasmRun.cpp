/*
 * Packs commands into bytes and runs the disassembler over them once, so that a test gets text and
 * result from one call; the disassembler's state is global, so it is reset before the options go
 * on.
 */
#include "DisasmRun.h"

#include "fast/debug/DlDisasmF3dex2.h"

namespace DisasmTest {

std::vector<uint8_t> BigEndianPackets(const std::vector<Fast::F3DGfx>& list) {
    std::vector<uint8_t> bytes;
    for (const Fast::F3DGfx& cmd : list) {
        for (uint64_t word : {cmd.w0, cmd.w1}) {
            // Shifts 24 down to 0 take the low 32 bits alone: 0xE7000000 gives E7 00 00 00,
            // whatever the upper half of the word holds.
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<uint8_t>(word >> shift));
            }
        }
    }
    return bytes;
}

Run Disassemble(const std::vector<uint8_t>& bytes, std::initializer_list<int> options, size_t outputSize) {
    Fast::dl_disasm_reset();
    for (int option : options) {
        Fast::dl_disasm_enable(option);
    }
    // The extra byte is never offered as output, so the search for a zero below succeeds even when
    // all outputSize bytes are filled.
    std::string text(outputSize + 1, '\0');
    Fast::dl_disasm_set_input_buffer(bytes.data(), bytes.size());
    Fast::dl_disasm_set_output_buffer(text.data(), outputSize);
    Fast::dl_disasm_set_target(&Fast::dl_disasm_target_f3dex2);
    const int result = Fast::dl_disasm_execute();
    text.resize(text.find('\0'));
    return {text, result};
}

Run Disassemble(const std::vector<Fast::F3DGfx>& list, std::initializer_list<int> options) {
    return Disassemble(BigEndianPackets(list), options);
}

} // namespace DisasmTest
