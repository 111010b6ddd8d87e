/*
 * Starts a child process that builds a shader program and turns the way it ended into a reason for
 * refusal, or an empty string. Run finds the child through ProgramPath, sends it both texts,
 * closes its input and waits; one deadline covers the writes and the wait together.
 */
#include "fast/backends/gfx_opengl/ShaderTrial.h"

#include <dlfcn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/win32/ChildProcess.h"

namespace Fast::ShaderTrial {

std::string ProgramPath() {
    Dl_info info{};
    // The address of this very function leads dladdr to the module that holds it, so the result
    // does not depend on the working directory. If the lookup fails, the bare file name is
    // returned.
    if (dladdr(reinterpret_cast<const void*>(&ProgramPath), &info) == 0 || info.dli_fname == nullptr) {
        return kProgram;
    }
    return (std::filesystem::path(info.dli_fname).parent_path() / kProgram).string();
}

std::string Run(const std::string& vertexText, const std::string& fragmentText, int deadlineMs) {
    const std::string path = ProgramPath();
    Platform::ChildProcess trial;
    std::string error;
    if (!trial.Start({path}, size_t{1} << 16, error)) {
        return fmt::format("its trial build could not start ({}: {})", path, error);
    }
    // The texts follow with nothing between them, so the sizes mark where one ends: 300 and 120
    // bytes are announced as "300 120" and a newline.
    const std::string header = fmt::format("{} {}\n", vertexText.size(), fragmentText.size());
    // A trial that ends before it has read its input is judged by its end.
    const auto start = std::chrono::steady_clock::now();
    const auto left = [&] {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // With 10000 ms allowed and 9400 spent, the next step gets 600; past the deadline it gets
        // 0, never a negative time.
        return static_cast<int>(std::max<long long>(0, deadlineMs - spent));
    };
    if (trial.Write(header.data(), header.size(), error, left())) {
        if (trial.Write(vertexText.data(), vertexText.size(), error, left())) {
            trial.Write(fragmentText.data(), fragmentText.size(), error, left());
        }
    }
    trial.CloseInput();
    if (!trial.Wait(left())) {
        trial.EndGroup(1000);
        return fmt::format("its trial build did not end within {:g} s: a program whose build takes longer holds "
                           "the game's frames as long",
                           deadlineMs / 1000.0);
    }
    int status = 0;
    if (!trial.ExitStatus(status)) {
        return "its trial build's end went unseen";
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return fmt::format("its driver stopped building it in a trial (signal {}, {}): built here, it would stop "
                           "the game",
                           signal, strsignal(signal));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kBuilt || code == kRefused) {
        return {};
    }
    if (code == kNoContext) {
        return "its trial build found no OpenGL context";
    }
    return fmt::format("its trial build ended with status {}", code);
}

} // namespace Fast::ShaderTrial
