#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fast/GfxCommandDecoder.h"
#include "fast/debug/GfxDebuggerListWalk.h"
#include "fast/kit/GbiEncode.h"

namespace {

namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

constexpr UcodeHandlers kEx2 = ucode_f3dex2;

// A frame-like root list of about `commands` commands, as the debugger
// window's tree shows it every frame: texture images and tiles, syncs,
// colours, vertices and triangles, texture rectangles, path-named vertices
// and source-location markers.
std::vector<F3DGfx> FrameList(size_t commands) {
    static const char kFile[] = "scene.c";
    static const char kPath[] = "__KVA__objects/tree/vtx";
    static uint8_t texels[64];
    std::vector<F3DGfx> list;
    uint16_t line = 0;
    while (list.size() + 16 < commands) {
        list.push_back(Gbi::DPNoOpOpenDisp(kEx2, kFile, line++));
        list.push_back(Gbi::DPSetTextureImage(0, 2, 1, Gbi::Ptr(texels)));
        list.push_back(Gbi::DPSetTile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0));
        list.push_back(Gbi::DPLoadSync());
        list.push_back(Gbi::DPLoadBlock(7, 0, 0, 31, 0));
        list.push_back(Gbi::DPPipeSync());
        list.push_back(Gbi::DPSetPrimColor(0, 0, 255, 128, 64, 255));
        list.push_back(Gbi::Cmd(0x24ULL << 24, Gbi::Ptr(kPath)));
        list.push_back(Gbi::Cmd(0, 0));
        list.push_back(Gbi::SP1Triangle(kEx2, 0, 1, 2));
        for (const F3DGfx& cmd : Gbi::SPTextureRectangle(kEx2, 0, 0, 40, 40, 0, 0, 0, 1 << 10, 1 << 10)) {
            list.push_back(cmd);
        }
        list.push_back(Gbi::DPNoOpCloseDisp(kEx2, kFile, line));
    }
    list.push_back(Gbi::SPEndDisplayList(kEx2));
    return list;
}

// The rows of one list: texts (disassembler runs included) and children.
void BM_DebuggerRows(benchmark::State& state) {
    const auto list = FrameList(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto rows = Fast::WalkDebuggerList(list.data(), list.size(), kEx2, nullptr);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_DebuggerRows)->Arg(1000)->Arg(10000);

// The same walk deciding spans and flow only: the cost of the walk itself.
void BM_DecodeOnlyWalk(benchmark::State& state) {
    const auto list = FrameList(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        size_t sum = 0;
        Fast::GfxDecode::WalkList(list.data(), kEx2, list.size(), [&](const F3DGfx*, const Fast::GfxDecode::Shape& s) {
            sum += s.span;
            return true;
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_DecodeOnlyWalk)->Arg(1000)->Arg(10000);

} // namespace
