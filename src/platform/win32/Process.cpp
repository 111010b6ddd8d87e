#include "platform/win32/Process.h"

#include <fcntl.h>

#include <cerrno>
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

void EnsureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // open returns the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::close(opened);
        }
    }
}

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

void IgnoreFileSizeLimitSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

void RaiseTermination(int) {
    const int saved = errno;
    raise(SIGTERM);
    errno = saved;
}

// `sig` raised again as SIGTERM, unless the program was started to ignore it.
void RaiseAsTermination(int sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = RaiseTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

} // namespace

void EndHangupsAsTerminations() {
    RaiseAsTermination(SIGHUP);
}

void EndCpuTimeLimitsAsTerminations() {
    RaiseAsTermination(SIGXCPU);
}

} // namespace Platform
