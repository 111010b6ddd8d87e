#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "vorn/Context.h"
#include "vorn/bridge/LogBridge.h"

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

// The engines' C log exports below the level, beside the forms they replaced
// and the floor of any call: a bare out-of-line call and the level test alone.
namespace {

// The earlier exports, kept to be measured in the same run: the text was
// formatted (qnzprintf) or measured (qnzlog) before the level was tested.
__attribute__((noinline)) void OldQnzlog(const char* file, int line, int level, const char* message) {
    if (level < spdlog::level::trace || level > spdlog::level::critical || message == nullptr) {
        return;
    }
    auto* logger = spdlog::default_logger_raw();
    if (logger == nullptr) {
        return;
    }
    logger->log(spdlog::source_loc{file, line, nullptr}, static_cast<spdlog::level::level_enum>(level),
                spdlog::string_view_t(message));
}

__attribute__((noinline, format(printf, 4, 5))) void OldQnzprintf(const char* file, int line, int level,
                                                                  const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (written < 0) {
        return;
    }
    OldQnzlog(file, line, level, buffer);
}

__attribute__((noinline)) void BareCall(const char* file, int line, int level, const char* format, ...) {
    benchmark::DoNotOptimize(file);
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(format);
}

constexpr const char* kMessage = "actor %d spawned at (%f, %f) in room %s";
constexpr const char* kPlainMessage = "actor spawned in a room whose name is long enough to measure";

void BM_QnzprintfBelowLevel(benchmark::State& state) {
    LoggingContext context;
    int i = 0;
    for (auto _ : state) {
        qnzprintf("engine/z_actor.c", 120, SPDLOG_LEVEL_DEBUG, kMessage, i++, 1.5, 2.5, "spot00");
    }
}
BENCHMARK(BM_QnzprintfBelowLevel);

void BM_QnzprintfBelowLevel_OldForm(benchmark::State& state) {
    LoggingContext context;
    int i = 0;
    for (auto _ : state) {
        OldQnzprintf("engine/z_actor.c", 120, SPDLOG_LEVEL_DEBUG, kMessage, i++, 1.5, 2.5, "spot00");
    }
}
BENCHMARK(BM_QnzprintfBelowLevel_OldForm);

void BM_QnzlogBelowLevel(benchmark::State& state) {
    LoggingContext context;
    for (auto _ : state) {
        qnzlog("engine/z_actor.c", 120, SPDLOG_LEVEL_DEBUG, kPlainMessage);
    }
}
BENCHMARK(BM_QnzlogBelowLevel);

void BM_QnzlogBelowLevel_OldForm(benchmark::State& state) {
    LoggingContext context;
    for (auto _ : state) {
        OldQnzlog("engine/z_actor.c", 120, SPDLOG_LEVEL_DEBUG, kPlainMessage);
    }
}
BENCHMARK(BM_QnzlogBelowLevel_OldForm);

void BM_Reference_BareCall(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        BareCall("engine/z_actor.c", 120, SPDLOG_LEVEL_DEBUG, kMessage, i++, 1.5, 2.5, "spot00");
    }
}
BENCHMARK(BM_Reference_BareCall);

void BM_Reference_LevelTest(benchmark::State& state) {
    LoggingContext context;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spdlog::default_logger_raw()->should_log(spdlog::level::debug));
    }
}
BENCHMARK(BM_Reference_LevelTest);

// What the exports must test below the level: the level and the backtrace
// together (a record below the level still goes to an enabled backtrace).
void BM_Reference_LevelAndBacktraceTest(benchmark::State& state) {
    LoggingContext context;
    for (auto _ : state) {
        spdlog::logger* logger = spdlog::default_logger_raw();
        benchmark::DoNotOptimize(logger->should_log(spdlog::level::debug) || logger->should_backtrace());
    }
}
BENCHMARK(BM_Reference_LevelAndBacktraceTest);

} // namespace
