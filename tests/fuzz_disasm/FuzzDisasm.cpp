#include "fuzz_harness/FuzzTarget.h"

#include <algorithm>
#include <cstring>

#include "fast/debug/DlDisasm.h"
#include "fast/debug/DlDisasmF3dex2.h"

// The first byte sets the run up: bits 0-2 switch on the options 2 to 4,
// bits 3-4 pick the byte order, bits 5-6 the word size, bit 7 a small output
// buffer. The rest are raw packets, read once as a whole list and once
// packet by packet, as the debugger window reads a list's commands.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t setup = data[0];
    const uint8_t* packets = data + 1;
    const size_t length = size - 1;
    static char text[4096];
    const size_t outputSize = (setup & 0x80) ? 40 : sizeof(text);

    auto configure = [&](const void* input, size_t inputSize) {
        Fast::dl_disasm_reset();
        for (int option = 0; option < 3; option++) {
            if (setup & (1 << option)) {
                Fast::dl_disasm_enable(option + 2);
            }
        }
        Fast::dl_disasm_set_endian((setup >> 3) & 3, 1 << ((setup >> 5) & 3));
        Fast::dl_disasm_set_input_buffer(input, inputSize);
        Fast::dl_disasm_set_output_buffer(text, outputSize);
        Fast::dl_disasm_set_target(&Fast::dl_disasm_target_f3dex2);
    };

    configure(packets, length);
    Fast::dl_disasm_execute();
    for (size_t at = 0; at + 8 <= length; at += 8) {
        configure(packets + at, std::min<size_t>(24, length - at));
        Fast::dl_disasm_execute();
    }
    return 0;
}

namespace {

void Put(std::string& s, uint32_t hi, uint32_t lo) {
    for (uint32_t word : {hi, lo}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            s.push_back(static_cast<char>(word >> shift));
        }
    }
}

} // namespace

std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> seeds;
    // A texture load, a texture rectangle, lights and other modes.
    std::string list(1, '\0');
    Put(list, 0xFD100000, 0x80010000);
    Put(list, 0xF5100000, 0x07000000);
    Put(list, 0xE6000000, 0);
    Put(list, 0xF3000000, 0x073FF100);
    Put(list, 0xE7000000, 0);
    Put(list, 0xF5101000, 0x00000000);
    Put(list, 0xF2000000, 0x0007C07C);
    Put(list, 0xE41280A8, 0x01028028);
    Put(list, 0xE1000000, 0x00000000);
    Put(list, 0xF1000000, 0x04000400);
    Put(list, 0xDB020000, 0x00000018);
    Put(list, 0xDC08060A, 0x8000C008);
    Put(list, 0xDC08090A, 0x8000C000);
    Put(list, 0xE200001C, 0x00552078);
    Put(list, 0xE3001201, 0x00002000);
    Put(list, 0xFC127E03, 0xFFFFF3F8);
    Put(list, 0xDF000000, 0);
    seeds.push_back(list);
    // Every command number once, with every option and a little-endian order.
    std::string all(1, static_cast<char>(0x07 | 0x08 | 0x40));
    for (uint32_t command = 0; command < 256; command++) {
        Put(all, (command << 24) | 0x123456, 0x89ABCDEF);
    }
    seeds.push_back(all);
    std::string small(1, static_cast<char>(0x80));
    Put(small, 0xEF000C00, 0xC8112078);
    Put(small, 0xD9FFFFFF, 0xFFFFFFFF);
    seeds.push_back(small);
    return seeds;
}
