#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "fast/kit/FrameLog.h"
#include "fast/kit/GbiEncode.h"
#include "fast/window/KitWindow.h"
#include "vorn/fast/Interpreter.h"

// What the window adds to a frame around the interpreter: one empty display
// list through Fast3dWindow::DrawAndRunGraphicsCommands (frame check, mouse
// tick, the GUI's hooks, the interpreter's frame, present), beside the same
// list through the interpreter's StartFrame, Run and EndFrame alone. Both on
// the test kit's recording renderer with recording off.
namespace {

const std::vector<Fast::F3DGfx> kEmptyList = {FastKit::Gbi::SPEndDisplayList(ucode_f3dex2)};

void BM_WindowFrame(benchmark::State& state) {
    FastKit::FrameLog log;
    log.enabled = false;
    auto window = std::make_shared<WindowKit::KitWindow>(&log);
    window->Init();
    window->mApi->mKeepDraws = false;
    std::vector<Fast::F3DGfx> list = kEmptyList;
    const std::unordered_map<MtxS*, MtxF> noReplacements;
    for (auto _ : state) {
        benchmark::DoNotOptimize(window->DrawAndRunGraphicsCommands(list.data(), noReplacements));
    }
}
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMicrosecond);

void BM_InterpreterFrameAlone(benchmark::State& state) {
    FastKit::FrameLog log;
    log.enabled = false;
    auto window = std::make_shared<WindowKit::KitWindow>(&log);
    window->Init();
    window->mApi->mKeepDraws = false;
    const auto interpreter = window->GetInterpreterWeak().lock();
    std::vector<Fast::F3DGfx> list = kEmptyList;
    const std::unordered_map<MtxS*, MtxF> noReplacements;
    for (auto _ : state) {
        interpreter->StartFrame();
        interpreter->Run(list.data(), noReplacements);
        interpreter->EndFrame();
    }
}
BENCHMARK(BM_InterpreterFrameAlone)->Unit(benchmark::kMicrosecond);

} // namespace
