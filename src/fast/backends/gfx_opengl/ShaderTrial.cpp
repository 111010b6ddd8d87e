#include "fast/backends/gfx_opengl/ShaderTrial.h"

#include <dlfcn.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <string.h>

#include <filesystem>

#include "platform/win32/ChildProcess.h"

namespace Fast::ShaderTrial {

std::string ProgramPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ProgramPath), &info) == 0 || info.dli_fname == nullptr) {
        return kProgram;
    }
    return (std::filesystem::path(info.dli_fname).parent_path() / kProgram).string();
}

std::string Run(const std::string& vertexText, const std::string& fragmentText) {
    const std::string path = ProgramPath();
    Platform::ChildProcess trial;
    std::string error;
    if (!trial.Start({path}, size_t{1} << 16, error)) {
        return fmt::format("its trial build could not start ({}: {})", path, error);
    }
    const std::string header = fmt::format("{} {}\n", vertexText.size(), fragmentText.size());
    // A trial that ends before it has read its input is judged by its end.
    if (trial.Write(header.data(), header.size(), error, kDeadlineMs)) {
        if (trial.Write(vertexText.data(), vertexText.size(), error, kDeadlineMs)) {
            trial.Write(fragmentText.data(), fragmentText.size(), error, kDeadlineMs);
        }
    }
    trial.CloseInput();
    if (!trial.Wait(kDeadlineMs)) {
        trial.EndGroup(1000);
        return fmt::format("its trial build did not end within {} s", kDeadlineMs / 1000);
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
