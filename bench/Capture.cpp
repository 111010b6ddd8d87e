// Per-frame cost of what the host adds to a frame of a 1280 × 720 game window:
// the hotkey query, finding the window, capturing it (shared memory and plain
// image requests), and a whole recorded frame into the real ffmpeg. Needs an X
// display (scripts/run or xvfb-run); the recorded frame needs ffmpeg on PATH.

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>

#include <chrono>

#include "HostLog.h"
#include "Recorder.h"
#include "WindowCapture.h"
#include "platform/win32/ChildProcess.h"
#include "platform/x11/BgrxRows.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Display.h"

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

// A shared-memory image of the game window on the host's display, for the
// capture's earlier form and the bare request below.
struct BenchSharedImage {
    BenchSharedImage(Display* display, Window window) : display(display) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr, &segment,
                                attributes.width, attributes.height);
        segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        XShmAttach(display, &segment);
        XSync(display, False);
        shmctl(segment.shmid, IPC_RMID, nullptr);
    }
    ~BenchSharedImage() {
        XShmDetach(display, &segment);
        XSync(display, False);
        shmdt(segment.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
    }
    Display* display;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
};

// The capture's earlier form, kept to be measured beside it: every error trap
// synchronised on entry, on each check and on exit (six round trips besides
// the window's attributes and the image), and the pixels were converted one
// by one.
void BM_CaptureWindow720_OldForm(benchmark::State& state) {
    if (!Ready(state))
        return;
    Display* display = Platform::HostDisplay();
    const GameWindow window = FindGameWindow();
    BenchSharedImage shared(display, window);
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        XWindowAttributes attributes{};
        XSync(display, False); // the attributes' trap: entry, check, exit
        XGetWindowAttributes(display, window, &attributes);
        XSync(display, False);
        XSync(display, False);
        XSync(display, False); // the capture's trap: entry
        XShmGetImage(display, window, shared.image, 0, 0, AllPlanes);
        XSync(display, False); // check
        const int w = attributes.width, h = attributes.height;
        const int stride = Platform::CaptureStride(w);
        pixels.resize(size_t(stride) * h);
        for (int y = 0; y < h; ++y) {
            uint8_t* out = pixels.data() + size_t(stride) * (h - 1 - y);
            const auto* in =
                reinterpret_cast<const uint8_t*>(shared.image->data) + size_t(shared.image->bytes_per_line) * y;
            for (int x = 0; x < w; ++x) {
                out[3 * x] = in[4 * x];
                out[3 * x + 1] = in[4 * x + 1];
                out[3 * x + 2] = in[4 * x + 2];
            }
            std::memset(out + 3 * w, 0, size_t(stride - 3 * w));
        }
        XSync(display, False); // exit
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 3);
}
BENCHMARK(BM_CaptureWindow720_OldForm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the shared-memory image request alone.
void BM_Reference_BareShmGetImage720(benchmark::State& state) {
    if (!Ready(state))
        return;
    Display* display = Platform::HostDisplay();
    const GameWindow window = FindGameWindow();
    BenchSharedImage shared(display, window);
    for (auto _ : state)
        XShmGetImage(display, window, shared.image, 0, 0, AllPlanes);
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 3);
}
BENCHMARK(BM_Reference_BareShmGetImage720)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pixel conversion alone over a 1280 × 720 frame: the shuffle against the
// plain copy (argument 0) it replaced.
void BM_ConvertFrame720(benchmark::State& state) {
    std::vector<uint8_t> in(1280 * 720 * 4, 0x5A);
    std::vector<uint8_t> out(size_t(Platform::CaptureStride(1280)) * 720);
    const bool shuffle = state.range(0) != 0;
    for (auto _ : state) {
        for (int y = 0; y < 720; ++y) {
            uint8_t* row = out.data() + size_t(Platform::CaptureStride(1280)) * (719 - y);
            if (shuffle)
                Platform::BgrxRowToBgr(in.data() + size_t(1280 * 4) * y, row, 1280);
            else
                Platform::BgrxRowToBgrScalar(in.data() + size_t(1280 * 4) * y, row, 1280);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 3);
}
BENCHMARK(BM_ConvertFrame720)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real ffmpeg grabbing the same screen area: the time per frame of a long
// run less a short one, so that its start-up drops out. Argument 1 converts to
// BGR24 as the capture does; 0 passes the frames on as they come.
double FfmpegSeconds(int frames, bool convert) {
    const char* display = std::getenv("DISPLAY");
    const std::string command = std::string("ffmpeg -loglevel error -nostdin -f x11grab -framerate 100000 ") +
                                "-video_size 1280x720 -i " + (display ? display : ":0") + "+0,0 -frames:v " +
                                std::to_string(frames) + (convert ? " -pix_fmt bgr24" : "") +
                                " -f null - >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

void BM_Reference_FfmpegX11grab720(benchmark::State& state) {
    if (!Ready(state))
        return;
    const bool convert = state.range(0) != 0;
    for (auto _ : state) {
        const double shortRun = FfmpegSeconds(100, convert);
        const double longRun = FfmpegSeconds(1100, convert);
        if (shortRun < 0 || longRun < 0) {
            state.SkipWithError("ffmpeg x11grab failed");
            break;
        }
        state.SetIterationTime((longRun - shortRun) / 1000);
    }
}
BENCHMARK(BM_Reference_FfmpegX11grab720)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
