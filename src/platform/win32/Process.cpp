#include "platform/win32/Process.h"

#include <csignal>
#include <climits>
#include <unistd.h>

namespace Platform {

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(path, static_cast<size_t>(length));
}

void TerminateProcess(int exitCode) {
    _exit(exitCode);
}

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace Platform
