#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "fast/kit/GbiEncode.h"
#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/Interpreter.h"

// The interpreter's command loop over a million cheap commands, beside the
// floor it competes with: a loop that reads each 16-byte command and switches
// on its opcode byte.
namespace {

namespace Gbi = FastKit::Gbi;
constexpr size_t kCommands = 1'000'000;

std::vector<Fast::F3DGfx> CheapList() {
    std::vector<Fast::F3DGfx> list;
    list.reserve(kCommands + 1);
    for (size_t i = 0; i < kCommands; i++) {
        switch (i % 4) {
        case 0:
            list.push_back(Gbi::DPPipeSync());
            break;
        case 1:
            list.push_back(Gbi::DPSetEnvColor(1, 2, 3, static_cast<uint8_t>(i)));
            break;
        case 2:
            list.push_back(Gbi::DPTileSync());
            break;
        default:
            list.push_back(Gbi::SPNoOp(ucode_f3dex2));
            break;
        }
    }
    list.push_back(Gbi::SPEndDisplayList(ucode_f3dex2));
    return list;
}

void BM_InterpreterRun(benchmark::State& state) {
    FastKit::RecordingRenderingAPI api;
    api.mKeepDraws = false;
    FastKit::NullWindowBackend backend;
    auto gfx = std::make_shared<Fast::Interpreter>();
    Fast::GfxSetInstance(gfx);
    // The window always hands its interpreter a debugger; Run asks it before every command.
    gfx->SetGfxDebugger(std::make_shared<Fast::GfxDebugger>());
    gfx->Init(&backend, &api, "bench", false, 640, 480, 0, 0);
    gfx->mCurDimensions.width = 640;
    gfx->mCurDimensions.height = 480;
    gfx->mGameWindowViewport = {0, 0, 640, 480};
    std::vector<Fast::F3DGfx> list = CheapList();
    const std::unordered_map<MtxS*, MtxF> noReplacements;
    for (auto _ : state) {
        gfx->StartFrame();
        gfx->Run(list.data(), noReplacements);
        gfx->EndFrame();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCommands));
    Fast::GfxSetInstance(nullptr);
}
BENCHMARK(BM_InterpreterRun)->Unit(benchmark::kMillisecond);

void BM_BareSwitchLoop(benchmark::State& state) {
    std::vector<Fast::F3DGfx> list = CheapList();
    for (auto _ : state) {
        uint64_t counts[4] = {};
        const Fast::F3DGfx* cmd = list.data();
        for (bool running = true; running; cmd++) {
            const Fast::F3DGfx c = *cmd;
            benchmark::DoNotOptimize(c);
            switch (static_cast<uint8_t>(c.w0 >> 24)) {
            case 0xE7:
                counts[0]++;
                break;
            case 0xFB:
                counts[1] += c.w1;
                break;
            case 0xE8:
                counts[2]++;
                break;
            case 0xDF:
                running = false;
                break;
            default:
                counts[3]++;
                break;
            }
        }
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCommands));
}
BENCHMARK(BM_BareSwitchLoop)->Unit(benchmark::kMillisecond);

} // namespace
