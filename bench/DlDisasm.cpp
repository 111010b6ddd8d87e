/*
 * Times the F3DEX2 disassembler on a synthetic display list, once over the whole list and once
 * packet by packet. Both benchmarks build the same 10000-packet list, hand over input and output
 * buffers, choose the target and then execute. These settings go through free functions and not an
 * object, so each benchmark resets the disassembler before its loop.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fast/debug/DlDisasm.h"
#include "fast/debug/DlDisasmF3dex2.h"

namespace {

// Appends one 8-byte packet, high word first and each word big-endian whatever the host:
// 0xE7000000 becomes E7 00 00 00.
void Put(std::vector<uint8_t>& bytes, uint32_t hi, uint32_t lo) {
    for (uint32_t word : {hi, lo}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
}

// A frame-like F3DEX2 list of `commands` packets: texture loads (seven
// packets each), modes, colours, matrices, vertices and triangles, texture
// rectangles.
std::vector<uint8_t> FrameList(size_t commands) {
    std::vector<uint8_t> bytes;
    uint32_t i = 0;
    // The 16 must match the packets added per pass. For 10000, 624 passes give 9984 packets.
    while (bytes.size() / 8 + 16 < commands) {
        i++;
        // gsDPLoadTextureBlock(.., G_IM_FMT_RGBA, G_IM_SIZ_16b, 32, 32, ...)
        Put(bytes, 0xFD100000, 0x80010000 + i * 0x800);
        Put(bytes, 0xF5100000, 0x07000000);
        Put(bytes, 0xE6000000, 0);
        Put(bytes, 0xF3000000, 0x073FF100);
        Put(bytes, 0xE7000000, 0);
        Put(bytes, 0xF5101000, 0x00000000);
        Put(bytes, 0xF2000000, 0x0007C07C);
        Put(bytes, 0xE200001C, 0x00552078);
        Put(bytes, 0xE3001201, 0x00002000);
        Put(bytes, 0xFC127E03, 0xFFFFF3F8);
        Put(bytes, 0xFA000080, 0xFF8040FF);
        Put(bytes, 0xDA380003, 0x80020000 + i * 64);
        Put(bytes, 0x01020040, 0x80030000 + i * 256);
        Put(bytes, 0x06000204, 0x00060402);
        Put(bytes, 0x05000204, 0);
        Put(bytes, 0xD9FFFFFF, 0x00220405);
    }
    // Pads to the exact count, here with 16 more packets, because the callers' rates assume 10000.
    while (bytes.size() / 8 < commands) {
        Put(bytes, 0xE7000000, 0);
    }
    return bytes;
}

void Configure(const std::vector<uint8_t>& input, std::vector<char>& output) {
    Fast::dl_disasm_set_input_buffer(input.data(), input.size());
    // The last byte of the buffer is held back from the size passed on.
    Fast::dl_disasm_set_output_buffer(output.data(), output.size() - 1);
}

// A whole list in one run; reported per command (packet) of the list.
void BM_DlDisasm_List10000(benchmark::State& state) {
    const std::vector<uint8_t> list = FrameList(10000);
    std::vector<char> output(1 << 20);
    Fast::dl_disasm_reset();
    Fast::dl_disasm_set_target(&Fast::dl_disasm_target_f3dex2);
    for (auto _ : state) {
        Configure(list, output);
        benchmark::DoNotOptimize(Fast::dl_disasm_execute());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
    // The rate is inverted into seconds per command: 1 ms per run gives 1e-7, or 100 ns.
    state.counters["ns_per_command"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10000,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DlDisasm_List10000)->Unit(benchmark::kMicrosecond);

// As the debugger window does it: set up and run once per command.
void BM_DlDisasm_OneCommandPerRun(benchmark::State& state) {
    const std::vector<uint8_t> list = FrameList(10000);
    std::vector<char> output(512);
    Fast::dl_disasm_reset();
    Fast::dl_disasm_enable(Fast::kDlDisasmDecimalColors);
    size_t at = 0;
    for (auto _ : state) {
        Fast::dl_disasm_set_input_buffer(list.data() + at, 8);
        Fast::dl_disasm_set_output_buffer(output.data(), output.size() - 1);
        Fast::dl_disasm_set_endian(0, 4);
        Fast::dl_disasm_set_target(&Fast::dl_disasm_target_f3dex2);
        benchmark::DoNotOptimize(Fast::dl_disasm_execute());
        // Steps one packet and wraps from 79992 to 0, so the 8-byte input stays inside the
        // 80000-byte list.
        at = (at + 8) % list.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DlDisasm_OneCommandPerRun);

} // namespace
