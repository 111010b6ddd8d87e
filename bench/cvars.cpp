#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vorn/Context.h"
#include "vorn/bridge/ConsoleVariableBridge.h"
#include "vorn/config/ConsoleVariable.h"

namespace {

// A context with 2000 console variables, in a scratch folder.
class CVarStore {
public:
    CVarStore() {
        mFolder = std::filesystem::temp_directory_path() / "qnz_bench_cvars";
        std::filesystem::create_directories(mFolder);
        std::filesystem::current_path(mFolder);
        Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("bench", "b", "None");
        context->InitConfiguration();
        context->InitConsoleVariables();
        for (int i = 0; i < 1000; i++) {
            CVarSetInteger(("gSettings.Menu.Integer" + std::to_string(i)).c_str(), i);
            CVarSetFloat(("gSettings.Menu.Float" + std::to_string(i)).c_str(), i * 0.5f);
        }
    }
    ~CVarStore() { Vorn::Context::DestroyInstance(); }

private:
    std::filesystem::path mFolder;
};

void BM_CVarGetInteger_2000(benchmark::State& state) {
    CVarStore store;
    const char* name = "gSettings.Menu.Integer517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(CVarGetInteger(name, 0));
    }
}
BENCHMARK(BM_CVarGetInteger_2000);

void BM_CVarGetFloat_2000(benchmark::State& state) {
    CVarStore store;
    const char* name = "gSettings.Menu.Float517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(CVarGetFloat(name, 0.0f));
    }
}
BENCHMARK(BM_CVarGetFloat_2000);

void BM_CVarGetInteger_Missing(benchmark::State& state) {
    CVarStore store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CVarGetInteger("gSettings.Menu.NotThere", 3));
    }
}
BENCHMARK(BM_CVarGetInteger_Missing);

} // namespace

namespace {

void BM_ConsoleVariableGetInteger_2000(benchmark::State& state) {
    CVarStore store;
    auto cvars = Vorn::Context::GetRawInstance()->GetConsoleVariables();
    const char* name = "gSettings.Menu.Integer517";
    for (auto _ : state) {
        benchmark::DoNotOptimize(cvars->GetInteger(name, 0));
    }
}
BENCHMARK(BM_ConsoleVariableGetInteger_2000);

} // namespace
