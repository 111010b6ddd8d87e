#include <benchmark/benchmark.h>

#include <filesystem>

#include <chrono>
#include <thread>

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

// Bursts that fit the queue: the caller's cost of one queue insertion, with
// the writer catching up outside the timed part.
void BM_LogAboveLevelBurst(benchmark::State& state) {
    LoggingContext context;
    int i = 0;
    int inBurst = 0;
    for (auto _ : state) {
        SPDLOG_WARN("queued for the log file {}", i++);
        if (++inBurst == 2000) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            inBurst = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_LogAboveLevelBurst)->Iterations(20000);

} // namespace
