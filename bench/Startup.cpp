// tolvane's start-up with both sample engines beside a bare SDL program that
// opens an OpenGL window, as processes started the same way in the same run:
// wall time and peak resident memory of each. Two pairs of rows:
// - "...ToInitialised" stops the clock, and reads the peak resident memory
//   (VmHWM), when tolvane writes that its second engine is initialised, and
//   the bare program's when it has its window and GL context. This is
//   "start-up to both engines initialised".
// - "...Startup" runs each program to its end: tolvane also draws its first
//   frame and shuts both engines down (--quit-after), the bare program swaps
//   one empty frame.
// - "StandaloneSdlWindow..." are the same rows for the same bare program
//   built as a program of its own (bench_StartupBareWindow), linked with SDL
//   alone: the "BareSdlWindow..." rows run this benchmark program again,
//   which carries the runtime, its libraries and its static constructors.
// - "VideoSystem..." measures, in this process, the window's start of SDL's
//   video system before and after it was held across measuring the displays
//   and opening the window: started, closed and started again, or started
//   once.
// Needs a display, and tolvane and the sample engines built beside this
// program.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <SDL2/SDL.h>

namespace {

constexpr const char* kBareWindowVariable = "QNZ_BENCH_BARE_SDL_WINDOW";
constexpr const char* kBareHoldVariable = "QNZ_BENCH_BARE_HOLD";
// What the bare program writes once its window and GL context exist.
constexpr const char* kBareReadyLine = "window and GL context made";
// tolvane's line after each engine's start-up ("<name> initialized in 0.63 s").
constexpr const char* kEngineInitialisedText = " initialized in ";
constexpr const char* kHostLineText = "] [host] ";

// The reference program: this binary started again with the variable set
// runs it before main and exits.
[[maybe_unused]] const bool kBareWindowRan = [] {
    if (std::getenv(kBareWindowVariable) == nullptr) {
        return false;
    }
    int code = 1;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
        if (context != nullptr) {
            std::printf("%s\n", kBareReadyLine);
            std::fflush(stdout);
            if (std::getenv(kBareHoldVariable) != nullptr) {
                pause(); // held at its moment for bench/startup_memory.py to read
            }
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
            }
            SDL_GL_SwapWindow(window);
            SDL_GL_DeleteContext(context);
            code = 0;
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
    std::_Exit(code);
}();

std::string ProgramFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

// In a forked child: becomes the program (this binary's bare window when
// bareWindow), or ends with 127 when it cannot.
[[noreturn]] void ExecProgram(const std::vector<std::string>& command, bool bareWindow) {
    if (bareWindow) {
        setenv(kBareWindowVariable, "1", 1);
    }
    // tolvane opens a sound device, which the bare program does not. Unless the
    // caller names a driver, SDL's silent one stands in for it, so the rows do
    // not depend on the machine's sound: where no device opens (a CI machine,
    // a virtual one), SDL's ALSA driver gives up by joining its hot-plug
    // thread, which sleeps 100 ms at a time.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::_Exit(127);
}

// Starts the program in the folder, waits for it; false when it failed.
bool RunOnce(const std::vector<std::string>& command, bool bareWindow, double& seconds, long& maxRssKiB) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        ExecProgram(command, bareWindow);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    maxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child's peak resident memory so far, in KiB; -1 when unreadable.
long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Seconds the child's live threads have run on a processor so far.
double CpuSeconds(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds) {
            seconds += nanoseconds / 1e9;
        }
    }
    return seconds;
}

// Whether the child's output so far holds the moment the row stops at.
bool ReachedMoment(const std::string& output, bool bareWindow) {
    if (bareWindow) {
        return output.find(kBareReadyLine) != std::string::npos;
    }
    int engines = 0;
    size_t lineStart = 0;
    for (size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', lineStart)) {
        const std::string_view line(output.data() + lineStart, end - lineStart);
        if (line.find(kHostLineText) != std::string_view::npos &&
            line.find(kEngineInitialisedText) != std::string_view::npos) {
            engines++;
        }
        lineStart = end + 1;
    }
    return engines >= 2;
}

// Starts the program with its standard output on a pipe and stops the clock
// when the output shows the moment: the peak resident memory is read then,
// and the program is killed. False when it ended or failed before.
bool RunToMoment(const std::vector<std::string>& command, bool bareWindow, double& seconds, long& maxRssKiB,
                 double& cpuSeconds) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        ExecProgram(command, bareWindow);
    }
    close(pipeEnds[1]);
    std::string output;
    bool reached = false;
    char buffer[4096];
    while (!reached) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(got));
        reached = ReachedMoment(output, bareWindow);
    }
    if (reached) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        maxRssKiB = PeakResidentKiB(pid);
        cpuSeconds = CpuSeconds(pid);
    }
    kill(pid, SIGKILL);
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return reached && maxRssKiB >= 0;
}

void TimeProcess(benchmark::State& state, const std::vector<std::string>& command, bool bareWindow,
                 bool toMoment = false) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    if (!std::filesystem::exists(command[0])) {
        state.SkipWithError(("not built: " + command[0]).c_str());
        return;
    }
    double peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        double seconds = 0;
        long rss = 0;
        double cpuSeconds = 0;
        if (!(toMoment ? RunToMoment(command, bareWindow, seconds, rss, cpuSeconds)
                       : RunOnce(command, bareWindow, seconds, rss))) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, static_cast<double>(rss));
        cpu += cpuSeconds;
    }
    state.counters["maxRssMiB"] = peak / 1024.0;
    if (toMoment) {
        // Processor time of the program's threads, less exposed than wall
        // time to other programs sharing the cores (the display server's
        // share is not in it).
        state.counters["cpuMs"] = benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
    }
}

std::vector<std::string> TolvaneCommand() {
    return {ProgramFolder() + "/tolvane", "--muted", "--quit-after", "0.001"};
}

// The first start writes the engines' settings; the timed ones read them.
void SettleEngineSettings() {
    static const bool settled = [] {
        double seconds = 0;
        long rss = 0;
        return RunOnce(TolvaneCommand(), false, seconds, rss);
    }();
    (void)settled;
}

void BM_BareSdlWindowStartup(benchmark::State& state) {
    TimeProcess(state, {std::filesystem::canonical("/proc/self/exe").string()}, true);
}
BENCHMARK(BM_BareSdlWindowStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TolvaneBothEnginesStartup(benchmark::State& state) {
    SettleEngineSettings();
    TimeProcess(state, TolvaneCommand(), false);
}
BENCHMARK(BM_TolvaneBothEnginesStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareSdlWindowToInitialised(benchmark::State& state) {
    TimeProcess(state, {std::filesystem::canonical("/proc/self/exe").string()}, true, true);
}
BENCHMARK(BM_BareSdlWindowToInitialised)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

std::vector<std::string> StandaloneBareCommand() {
    return {ProgramFolder() + "/bench_StartupBareWindow"};
}

void BM_StandaloneSdlWindowStartup(benchmark::State& state) {
    TimeProcess(state, StandaloneBareCommand(), true);
}
BENCHMARK(BM_StandaloneSdlWindowStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StandaloneSdlWindowToInitialised(benchmark::State& state) {
    TimeProcess(state, StandaloneBareCommand(), true, true);
}
BENCHMARK(BM_StandaloneSdlWindowToInitialised)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TolvaneBothEnginesToInitialised(benchmark::State& state) {
    SettleEngineSettings();
    TimeProcess(state, TolvaneCommand(), false, true);
}
BENCHMARK(BM_TolvaneBothEnginesToInitialised)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The displays measured on a start of SDL's video system of their own, then
// the window's start; held, the system is started once before both and given
// back after them, so neither start connects to the display again.
void VideoSystemStarts(benchmark::State& state, bool held) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        if (held && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            state.SkipWithError("SDL video did not start");
            return;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            state.SkipWithError("SDL video did not start");
            return;
        }
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(0, &bounds);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            state.SkipWithError("SDL video did not start again");
            return;
        }
        benchmark::DoNotOptimize(bounds);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (held) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
}

void BM_VideoSystemStartedTwice(benchmark::State& state) {
    VideoSystemStarts(state, false);
}
BENCHMARK(BM_VideoSystemStartedTwice)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_VideoSystemHeldOnce(benchmark::State& state) {
    VideoSystemStarts(state, true);
}
BENCHMARK(BM_VideoSystemHeldOnce)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
