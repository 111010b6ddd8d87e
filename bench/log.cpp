#include <benchmark/benchmark.h>

#include <filesystem>

#include <spdlog/spdlog.h>

#include "vorn/Context.h"

namespace {

// A context whose log goes to a scratch folder, at the runtime's default
// level (warning).
class LoggingContext {
  public:
    LoggingContext() {
        const auto folder = std::filesystem::temp_directory_path() / "qnz_bench_log";
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        Vorn::Context::CreateUninitializedInstance("bench", "b", "None")->InitLogging();
    }
    ~LoggingContext() { Vorn::Context::DestroyInstance(); }
};

void BM_LogBelowLevel(benchmark::State& state) {
    LoggingContext context;
    int i = 0;
    for (auto _ : state) {
        SPDLOG_DEBUG("below the level {}", i++);
    }
}
BENCHMARK(BM_LogBelowLevel);

void BM_LogAboveLevel(benchmark::State& state) {
    LoggingContext context;
    int i = 0;
    for (auto _ : state) {
        SPDLOG_WARN("queued for the log file {}", i++);
    }
}
BENCHMARK(BM_LogAboveLevel);

} // namespace
