// Per-frame cost of what the host adds to a frame of a 1280 × 720 game window:
// the hotkey query, finding the window, capturing it (shared memory and plain
// image requests), and a whole recorded frame into the real ffmpeg. Needs an X
// display (scripts/run or xvfb-run); the recorded frame needs ffmpeg on PATH.

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "HostLog.h"
#include "Recorder.h"
#include "WindowCapture.h"
#include "platform/win32/ChildProcess.h"
#include "platform/x11/X11Capture.h"

__attribute__((weak)) void LogLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

namespace {

SDL_Window* GameWindow720() {
    static SDL_Window* window = [] {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return static_cast<SDL_Window*>(nullptr);
        SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_SHOWN);
        return w;
    }();
    return window;
}

void Paint(SDL_Window* window, uint32_t frame) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, frame * 7, frame * 3, 255 - frame));
    SDL_Rect moving{int(frame * 8 % 1200), 100, 80, 80};
    SDL_FillRect(surface, &moving, SDL_MapRGB(surface->format, 255, 255, 255));
    SDL_UpdateWindowSurface(window);
}

bool Ready(benchmark::State& state) {
    if (!GameWindow720()) {
        state.SkipWithError("no X display for the game window");
        return false;
    }
    Paint(GameWindow720(), 0);
    return true;
}

void BM_SwitchHotkeyDown(benchmark::State& state) {
    if (!Ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(SwitchHotkeyDown());
}
BENCHMARK(BM_SwitchHotkeyDown)->Unit(benchmark::kMicrosecond);

void BM_FindGameWindow(benchmark::State& state) {
    if (!Ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(FindGameWindow());
}
BENCHMARK(BM_FindGameWindow)->Unit(benchmark::kMicrosecond);

// Argument 1: shared memory; 0: plain image requests.
void BM_CaptureWindow720(benchmark::State& state) {
    if (!Ready(state))
        return;
    Platform::UseSharedMemoryCapture(state.range(0) != 0);
    const GameWindow window = FindGameWindow();
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    for (auto _ : state) {
        if (!CaptureWindow(window, pixels, w, h)) {
            state.SkipWithError("capture failed");
            break;
        }
    }
    Platform::UseSharedMemoryCapture(true);
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 3);
}
BENCHMARK(BM_CaptureWindow720)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 1280 × 720 frame through the pipe into a child that only drains it:
// the cost of the write itself, without an encoder setting the pace.
void BM_PipeFrame720(benchmark::State& state) {
    Platform::ChildProcess child;
    std::string error;
    if (!child.Start({"sh", "-c", "cat > /dev/null"}, 64u << 20, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> frame(1280 * 720 * 3, 7);
    for (auto _ : state) {
        if (!child.Write(frame.data(), frame.size(), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    child.CloseInput();
    child.Wait(5000);
    state.counters["pipe_bytes"] = double(child.PipeBytes());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_PipeFrame720)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole recorded host frame: find, capture, copy and one pipe write into the
// real encoder (which, once the pipe is full, sets the pace). Argument 0 runs
// the frame without recording for comparison.
void BM_HostFrame720(benchmark::State& state) {
    if (!Ready(state))
        return;
    const std::string output = "/tmp/bench-capture-" + std::to_string(getpid()) + ".mp4";
    Recorder recorder;
    if (state.range(0) != 0)
        recorder.Configure(output, "");
    uint32_t frame = 0;
    for (auto _ : state) {
        Paint(GameWindow720(), ++frame);
        benchmark::DoNotOptimize(SwitchHotkeyDown());
        recorder.Frame(frame, "kelv");
    }
    recorder.Stop();
    state.SetItemsProcessed(state.iterations());
    std::remove(output.c_str());
    std::remove((output + ".frames.csv").c_str());
}
BENCHMARK(BM_HostFrame720)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
