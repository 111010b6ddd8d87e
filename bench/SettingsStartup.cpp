#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/TestWindow.h"
#include "vorn/Context.h"
#include "vorn/config/Config.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/n64/Os.h"

// What large settings cost at start-up: a settings file of many console
// variables (context start: settings, console variables, a window and a
// deck), a port whose button list names many ids without blocks (the deck's
// first reload), and a controller database of many mappings (the deck step,
// which hands the file to SDL). Each takes the size as its argument, so a
// start that grows faster than its file shows in the complexity fit.
namespace {

class BenchFolder {
public:
    BenchFolder() : mPrevious(std::filesystem::current_path()) {
        std::string folder = (std::filesystem::temp_directory_path() / "qnz_bench_XXXXXX").string();
        mFolder = mkdtemp(folder.data());
        std::filesystem::current_path(mFolder);
    }
    ~BenchFolder() {
        std::filesystem::current_path(mPrevious);
        std::filesystem::remove_all(mFolder);
    }

private:
    std::filesystem::path mPrevious;
    std::filesystem::path mFolder;
};

void StartAndStop() {
    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("bench", "bench", "bench.json");
    context->InitConfiguration();
    context->InitConsoleVariables();
    context->InitWindow(std::make_shared<TestWindow>());
    context->InitControlDeck(std::make_shared<QNZ::ControlDeck>());
    uint8_t bits = 0;
    OSContStatus status[4]{};
    osContInit(nullptr, &bits, status);
    Vorn::Context::DestroyInstance();
}

// `variables` console variables, in blocks of 100 (as an engine's menus keep them).
void WriteManyVariables(int64_t variables) {
    std::ofstream out("bench.json");
    out << "{\"CVars\": {";
    for (int64_t block = 0; block * 100 < variables; block++) {
        out << (block > 0 ? "," : "") << "\"gBlock" << block << "\": {";
        for (int64_t i = 0; i < 100 && block * 100 + i < variables; i++) {
            out << (i > 0 ? "," : "") << "\"Key" << i << "\": " << i;
        }
        out << "}";
    }
    out << "}}";
}

// The console variables' load reloads the settings the context has just
// read. Now: a reload of the unchanged file. Before: that reload read and
// parsed the file again, as a new Config does.
void BM_ReloadUnchangedSettings(benchmark::State& state) {
    const BenchFolder folder;
    WriteManyVariables(state.range(0));
    Vorn::Config config("bench.json");
    for (auto _ : state) {
        config.Reload();
    }
}
BENCHMARK(BM_ReloadUnchangedSettings)->Arg(1 << 10)->Arg(1 << 14)->Unit(benchmark::kMicrosecond);

void BM_ReadAndParseSettings(benchmark::State& state) {
    const BenchFolder folder;
    WriteManyVariables(state.range(0));
    for (auto _ : state) {
        Vorn::Config config("bench.json");
        benchmark::DoNotOptimize(config);
    }
}
BENCHMARK(BM_ReadAndParseSettings)->Arg(1 << 10)->Arg(1 << 14)->Unit(benchmark::kMicrosecond);

// Port 1 configured, its A button listing `ids` ids without blocks.
void WriteDanglingIds(int64_t ids) {
    std::ofstream out("bench.json");
    out << R"({"CVars": {"gSettings": {"Controllers": {"Port1": {"HasConfig": 1, "Buttons": {"32768ButtonMappingIds": ")";
    for (int64_t i = 0; i < ids; i++) {
        out << "P0-B32768-X" << i << ",";
    }
    out << "\"}}}}}}";
}

void BM_StartWithManyVariables(benchmark::State& state) {
    const BenchFolder folder;
    for (auto _ : state) {
        state.PauseTiming();
        WriteManyVariables(state.range(0));
        state.ResumeTiming();
        StartAndStop();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StartWithManyVariables)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_StartWithIdsWithoutBlocks(benchmark::State& state) {
    const BenchFolder folder;
    for (auto _ : state) {
        state.PauseTiming();
        WriteDanglingIds(state.range(0));
        state.ResumeTiming();
        StartAndStop();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StartWithIdsWithoutBlocks)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The window, audio and archive settings read at start-up, in settings that
// hold none of them beside `range(0)` console variables: a read should not
// grow with the rest of the file.
void BM_ReadMissingKeysBesideManyVariables(benchmark::State& state) {
    const BenchFolder folder;
    WriteManyVariables(state.range(0));
    Vorn::Config config("bench.json");
    for (auto _ : state) {
        benchmark::DoNotOptimize(config.GetInt("Window.Width", 640));
        benchmark::DoNotOptimize(config.GetBool("Window.Fullscreen.Enabled", false));
        benchmark::DoNotOptimize(config.GetString("Game.Main Archive", "."));
        benchmark::DoNotOptimize(config.Contains("Audio.Backend"));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadMissingKeysBesideManyVariables)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

// Distinct mappings for this platform: SDL compares each with those before
// it, so its cost grows with the square of their number; past the size
// limit the file is refused before SDL reads it.
void BM_StartWithControllerDatabase(benchmark::State& state) {
    const BenchFolder folder;
    {
        std::ofstream out("gamecontrollerdb.txt");
        char line[512];
        for (int64_t i = 0; i < state.range(0); i++) {
            std::snprintf(line, sizeof(line),
                          "03000000%08llx0000%012llx,Pad %lld,a:b0,b:b1,x:b2,y:b3,back:b4,start:b6,leftx:a0,lefty:a1,"
                          "platform:Linux,\n",
                          static_cast<unsigned long long>(i), static_cast<unsigned long long>(i),
                          static_cast<long long>(i));
            out << line;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size("gamecontrollerdb.txt"));
    for (auto _ : state) {
        StartAndStop();
    }
}
BENCHMARK(BM_StartWithControllerDatabase)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Unit(benchmark::kMillisecond);

} // namespace
