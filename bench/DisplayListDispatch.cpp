#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "fast/kit/GbiEncode.h"
#include "fast/kit/ListResources.h"
#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "vorn/Context.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/ResourceManager.h"

// The interpreter's command loop over a million cheap commands, in a list of
// the game's memory and in one read from a resource, beside the floor it
// competes with: a loop that reads each 16-byte command and switches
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

// Runs frames of the list on an interpreter set up as the window sets it up.
void RunFrames(benchmark::State& state, Fast::F3DGfx* root) {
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
    const std::unordered_map<MtxS*, MtxF> noReplacements;
    for (auto _ : state) {
        gfx->StartFrame();
        gfx->Run(root, noReplacements);
        gfx->EndFrame();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCommands));
    Fast::GfxSetInstance(nullptr);
}

void BM_InterpreterRun(benchmark::State& state) {
    std::vector<Fast::F3DGfx> list = CheapList();
    RunFrames(state, list.data());
}
BENCHMARK(BM_InterpreterRun)->Unit(benchmark::kMillisecond);

// The same commands read from a resource: the root list calls the resource by
// path, and each of its commands is then checked against the end of the
// resource's data before it runs. Beside BM_InterpreterRun, the difference is
// what that check costs.
void BM_InterpreterRunResourceList(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qnz-bench-dispatch";
    std::filesystem::create_directories(folder / "bench");
    std::ofstream(folder / "bench" / "cheap") << "list";
    auto* context = Vorn::Context::CreateUninitializedInstance("bench", "bench", "bench.json");
    if (!context->InitConfiguration() || !context->InitConsoleVariables() ||
        !context->InitResourceManager({folder.string()}, {}, 0, false)) {
        state.SkipWithError("cannot open a folder archive");
    } else {
        alignas(8) static const char kPath[] = "bench/cheap";
        context->GetResourceManager()->CacheExternalResource(
            kPath, std::make_shared<FastKit::ListResource>(kPath, CheapList()));
        std::vector<Fast::F3DGfx> root = {Gbi::DLKvaFilePath(kPath), Gbi::SPEndDisplayList(ucode_f3dex2)};
        RunFrames(state, root.data());
    }
    while (!Vorn::Context::mContexts.empty()) {
        Vorn::Context::SetActiveInstance(Vorn::Context::mContexts.front().get());
        Vorn::Context::DestroyInstance();
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_InterpreterRunResourceList)->Unit(benchmark::kMillisecond);

// Counts the lines the runtime's logger hands its sinks.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    size_t lines = 0;

protected:
    void sink_it_(const spdlog::details::log_msg& /*msg*/) override { lines++; }
    void flush_() override {}
};

// A two-command loop whose other command logs, run for one frame up to the
// command cap through the runtime's own log (rotating files beside the
// program, as in a game): lines written per frame. 0: a G_NOOP close
// marker without an open one; 1: a G_PUSH_SHADER of a null name.
void BM_LoopingListLines(benchmark::State& state) {
    auto* context = Vorn::Context::CreateUninitializedInstance("loopbench", "loopbench", "loopbench.json");
    if (!context->InitLogging() || !context->InitConfiguration() || !context->InitConsoleVariables()) {
        state.SkipWithError("cannot start the runtime's log");
        return;
    }
    auto counter = std::make_shared<CountingSink>();
    spdlog::default_logger()->sinks().push_back(counter);
    std::vector<Fast::F3DGfx> loop(2);
    loop[0] = state.range(0) == 0 ? Fast::F3DGfx{uint64_t{0x0008'0000}, 0} : Gbi::PushShader(0);
    // The hash command's branch form replaces the running list: no store grows.
    loop[1] = Gbi::DLKvaHashBranch(Gbi::Ptr(loop.data()));
    RunFrames(state, loop.data());
    spdlog::default_logger()->flush();
    state.counters["lines_per_frame"] =
        benchmark::Counter(static_cast<double>(counter->lines) / static_cast<double>(state.iterations()));
    while (!Vorn::Context::mContexts.empty()) {
        Vorn::Context::SetActiveInstance(Vorn::Context::mContexts.front().get());
        Vorn::Context::DestroyInstance();
    }
}
BENCHMARK(BM_LoopingListLines)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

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
