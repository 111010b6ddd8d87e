#include "platform/win32/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace Platform {
namespace {

size_t GrowPipe(int fd, size_t wanted) {
    if (wanted > 0 && fcntl(fd, F_SETPIPE_SZ, static_cast<int>(wanted)) < 0) {
        // Unprivileged processes are capped at /proc/sys/fs/pipe-max-size.
        if (FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "re")) {
            long max = 0;
            if (std::fscanf(limit, "%ld", &max) == 1 && max > 0 && size_t(max) < wanted) {
                fcntl(fd, F_SETPIPE_SZ, static_cast<int>(max));
            }
            std::fclose(limit);
        }
    }
    const int size = fcntl(fd, F_GETPIPE_SZ);
    return size > 0 ? size_t(size) : 0;
}

} // namespace

ChildProcess::~ChildProcess() {
    CloseInput();
    if (Started() && !mReaped) {
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid)
            mReaped = true;
    }
}

bool ChildProcess::Start(const std::vector<std::string>& arguments, size_t pipeBytes, std::string& error) {
    if (Started() || arguments.empty()) {
        error = Started() ? "already started" : "no program";
        return false;
    }
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    mPipeBytes = GrowPipe(fds[1], pipeBytes);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copy on 0 inheritable; everything above 2 is closed,
    // whether or not its owner remembered close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (result != 0) {
        close(fds[1]);
        error = std::strerror(result);
        return false;
    }
    mPid = pid;
    mInput = fds[1];
    mReaped = false;
    return true;
}

bool ChildProcess::Write(const void* data, size_t size, std::string& error) {
    if (mInput < 0) {
        error = "the pipe is closed";
        return false;
    }
    // SIGPIPE is held back during the write and a broken pipe's signal taken
    // off again, so the process's own signal handling is left as it is.
    sigset_t pipeSignal, previousMask, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);

    const auto* bytes = static_cast<const char*>(data);
    int failure = 0;
    while (size > 0) {
        const ssize_t written = write(mInput, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        bytes += written;
        size -= size_t(written);
    }
    if (failure == EPIPE && !alreadyPending) {
        const timespec none{};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (failure != 0) {
        error = std::strerror(failure);
        return false;
    }
    return true;
}

void ChildProcess::CloseInput() {
    if (mInput >= 0) {
        close(mInput);
        mInput = -1;
    }
}

bool ChildProcess::Wait(int timeoutMs) {
    if (!Started() || mReaped)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(mPid, &status, WNOHANG);
        if (done == mPid || (done < 0 && errno == ECHILD)) {
            mReaped = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(10))
            pause *= 2;
    }
}

} // namespace Platform
