#include "platform/win32/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace Platform {
namespace {

// A killed process ends at once unless the kernel holds it in an
// uninterruptible wait; the group is given this long after SIGKILL.
constexpr int kKilledWaitMs = 10000;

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

// Checks `condition` with growing pauses until it holds or `timeoutMs` has
// passed; true when it held.
template <typename Condition> bool PollUntil(int timeoutMs, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(10))
            pause *= 2;
    }
}

// Processes of the group that have not ended (zombies have), `except` left
// out.
int RunningInGroup(pid_t group, pid_t except) {
    DIR* processes = opendir("/proc");
    if (!processes)
        return 0;
    int running = 0;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == except)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* file = std::fopen(path, "re");
        if (!file)
            continue; // ended meanwhile
        char stat[512];
        const size_t got = std::fread(stat, 1, sizeof stat - 1, file);
        std::fclose(file);
        stat[got] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything, so
        // the fields are read after its last ")".
        const char* fields = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields && std::sscanf(fields + 1, " %c %ld %ld", &state, &parent, &processGroup) == 3 &&
            processGroup == group && state != 'Z' && state != 'X')
            ++running;
    }
    closedir(processes);
    return running;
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
    // Group 0: a new group, whose id is the child's own.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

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
    // Only this end: writes wait in poll, where a deadline can end them.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    mPid = pid;
    mInput = fds[1];
    mReaped = false;
    return true;
}

bool ChildProcess::Write(const void* data, size_t size, std::string& error, int timeoutMs) {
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int failure = 0;
    bool timedOut = false;
    while (size > 0) {
        const ssize_t written = write(mInput, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN) {
                failure = errno;
                break;
            }
            int wait = -1;
            if (timeoutMs >= 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    timedOut = true;
                    break;
                }
                wait = int(left.count());
            }
            pollfd full{mInput, POLLOUT, 0};
            poll(&full, 1, wait);
            continue;
        }
        bytes += written;
        size -= size_t(written);
    }
    if (failure == EPIPE && !alreadyPending) {
        const timespec none{};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (timedOut) {
        error = "it took nothing for " + std::to_string(timeoutMs) + " ms";
        return false;
    }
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
    return PollUntil(timeoutMs, [this] { return Ended(); });
}

bool ChildProcess::Ended() {
    siginfo_t info{};
    // WNOWAIT leaves the ended child a zombie, which keeps its id.
    if (waitid(P_PID, id_t(mPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD; // reaped behind this object's back
    return info.si_pid == mPid;
}

bool ChildProcess::GroupRunning() {
    return !Ended() || RunningInGroup(mPid, mPid) > 0;
}

bool ChildProcess::WaitGroup(int timeoutMs) {
    return PollUntil(timeoutMs, [this] { return !GroupRunning(); });
}

int ChildProcess::EndGroup(int graceMs) {
    if (!Started() || mReaped)
        return 0;
    // While the child is not reaped, its id names this group and no other.
    const int others = RunningInGroup(mPid, mPid);
    if (GroupRunning()) {
        kill(-mPid, SIGTERM);
        if (!WaitGroup(graceMs)) {
            kill(-mPid, SIGKILL);
            WaitGroup(kKilledWaitMs);
        }
    }
    int status = 0;
    if (Ended() && waitpid(mPid, &status, WNOHANG) != 0)
        mReaped = true;
    return others;
}

} // namespace Platform
