#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "platform/dxgi/DxgiStandIn.h"
#include "platform/win32window/Win32WindowStandIn.h"

// The DXGI backend's frame pacing: how evenly it presents on the real clock
// (the waitable timer sleeps to 1.5 ms before the due time and a spin covers
// the rest), what a paced frame costs the processor, and how many frames the
// drop rule declines on a virtual display at several targets.
namespace {

using namespace Platform;

bool AlwaysCreated(Fast::GfxRenderingAPIDX11*, bool) {
    return true;
}

struct PacedWindow {
    explicit PacedWindow(int32_t fps) {
        setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
        backend.Init("Bench", "DirectX 11", false, 640, 480, 100, 100);
        backend.CreateFactoryAndDevice(false, 0, nullptr, AlwaysCreated);
        device = DxgiStandIn::NewDevice();
        backend.CreateSwapChain(device, [] {});
        backend.SetTargetFps(fps);
    }
    ~PacedWindow() { device->Release(); }
    bool Frame() {
        if (!backend.IsFrameReady()) {
            return false;
        }
        backend.SwapBuffersBegin();
        backend.SwapBuffersEnd();
        return true;
    }
    Fast::GfxWindowBackendDXGI backend;
    IUnknown* device = nullptr;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// 300 presents at 60 fps on the real clock: mean interval, 99th percentile
// of the deviation from 16.667 ms, processor time per frame.
void BM_DxgiPacedPresentsRealClock(benchmark::State& state) {
    constexpr int kFrames = 300;
    for (auto _ : state) {
        Win32WindowStandIn::Reset();
        DxgiStandIn::Reset();
        PacedWindow window(60);
        const double cpuBefore = CpuSeconds();
        for (int i = 0; i < kFrames; ++i) {
            window.Frame();
        }
        const double cpu = CpuSeconds() - cpuBefore;
        const auto presents = DxgiStandIn::Presents();
        std::vector<double> deviations;
        for (size_t i = presents.size() - kFrames / 2; i < presents.size(); ++i) {
            deviations.push_back(std::abs(static_cast<double>(presents[i].atNs - presents[i - 1].atNs) - 1e9 / 60));
        }
        std::sort(deviations.begin(), deviations.end());
        const auto& first = presents[presents.size() - kFrames / 2 - 1];
        state.counters["mean_interval_ms"] =
            static_cast<double>(presents.back().atNs - first.atNs) / (kFrames / 2) / 1e6;
        state.counters["p99_deviation_us"] = deviations[deviations.size() * 99 / 100] / 1e3;
        state.counters["cpu_ms_per_frame"] = cpu / kFrames * 1e3;
    }
}
BENCHMARK(BM_DxgiPacedPresentsRealClock)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10 000 game frames on a virtual 60 Hz display: frames the drop rule declines.
void BM_DxgiDroppedFramesVirtual(benchmark::State& state) {
    const auto fps = static_cast<int32_t>(state.range(0));
    constexpr int kFrames = 10'000;
    for (auto _ : state) {
        Win32WindowStandIn::Reset();
        Win32WindowStandIn::UseVirtualClock(true, 1'000'000'000);
        DxgiStandIn::Reset();
        PacedWindow window(fps);
        int dropped = 0;
        for (int i = 0; i < kFrames; ++i) {
            Win32WindowStandIn::AdvanceClock(2'000'000);
            dropped += window.Frame() ? 0 : 1;
        }
        state.counters["dropped"] = dropped;
    }
    Win32WindowStandIn::Reset();
}
BENCHMARK(BM_DxgiDroppedFramesVirtual)->Arg(30)->Arg(60)->Arg(144)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
