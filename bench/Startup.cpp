// tolvane's start-up with both sample engines, from the start of the process
// until it has initialised both engines, run one frame and exited
// (--quit-after), beside a bare SDL program that opens an OpenGL window,
// shows one frame and exits: wall time and peak resident memory of each, as
// processes started the same way in the same run. Needs a display, and
// tolvane and the sample engines built beside this program.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

namespace {

constexpr const char* kBareWindowVariable = "QNZ_BENCH_BARE_SDL_WINDOW";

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

// Starts the program in the folder, waits for it; false when it failed.
bool RunOnce(const std::vector<std::string>& command, bool bareWindow, double& seconds, long& maxRssKiB) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        if (bareWindow) {
            setenv(kBareWindowVariable, "1", 1);
        }
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        std::_Exit(127);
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

void TimeProcess(benchmark::State& state, const std::vector<std::string>& command, bool bareWindow) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    if (!std::filesystem::exists(command[0])) {
        state.SkipWithError(("not built: " + command[0]).c_str());
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        long rss = 0;
        if (!RunOnce(command, bareWindow, seconds, rss)) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, static_cast<double>(rss));
    }
    state.counters["maxRssMiB"] = peak / 1024.0;
}

void BM_BareSdlWindowStartup(benchmark::State& state) {
    TimeProcess(state, {std::filesystem::canonical("/proc/self/exe").string()}, true);
}
BENCHMARK(BM_BareSdlWindowStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TolvaneBothEnginesStartup(benchmark::State& state) {
    // The first start writes the engines' settings; the timed ones read them.
    static const bool settled = [] {
        double seconds = 0;
        long rss = 0;
        return RunOnce({ProgramFolder() + "/tolvane", "--muted", "--quit-after", "0.001"}, false, seconds, rss);
    }();
    (void)settled;
    TimeProcess(state, {ProgramFolder() + "/tolvane", "--muted", "--quit-after", "0.001"}, false);
}
BENCHMARK(BM_TolvaneBothEnginesStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
