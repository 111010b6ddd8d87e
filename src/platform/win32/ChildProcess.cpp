#include "platform/win32/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

// The variable every process of a job inherits, naming the job, so that one
// that left the group (setsid) is still known as the job's.
constexpr const char* kJobVariable = "QNZ_JOB=";

struct ProcessStat {
    char state = 0;
    long parent = 0;
    long group = 0;
    unsigned long flags = 0;
    // Where the environment lies in the process's memory: both 0 while the
    // process has no memory of its own or is between programs.
    unsigned long long environmentStart = 0;
    unsigned long long environmentEnd = 0;
};

// The kernel's flag for its own threads, which never belong to a job.
constexpr unsigned long kKernelThread = 0x00200000;

bool ReadStat(long pid, ProcessStat& stat) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* file = std::fopen(path, "re");
    if (!file)
        return false; // ended meanwhile
    // 52 numbers of at most 20 digits and a name of at most 64 bytes.
    char text[2048];
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything, so the
    // fields are read after its last ")".
    const char* fields = std::strrchr(text, ')');
    int used = 0;
    if (!fields || std::sscanf(fields + 1, " %c %ld %ld %*d %*d %*d %lu%n", &stat.state, &stat.parent, &stat.group,
                               &stat.flags, &used) != 4)
        return false;
    // The environment's bounds are fields 50 and 51; this was field 9.
    const char* rest = fields + 1 + used;
    for (int field = 10; field < 50 && rest; ++field)
        rest = std::strchr(rest + 1, ' ');
    if (rest && std::sscanf(rest, " %llu %llu", &stat.environmentStart, &stat.environmentEnd) != 2)
        stat.environmentStart = stat.environmentEnd = 0;
    return true;
}

// What a read of a process's environment found.
enum class Environment { Holds, Lacks, Unread };

// Reads the process's environment for exactly `entry` ("QNZ_JOB=...").
// Unread when nothing could be read although the file opened: the process
// started another program between the open and the read, or is starting one
// and has no environment in place yet.
Environment ReadEnvironment(long pid, std::string_view entry) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/environ", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Environment::Lacks; // ended, or not this user's
    // Entries are NUL-terminated; one is matched across reads by the part of
    // it seen so far.
    char buffer[4096];
    size_t matched = 0, total = 0;
    bool atStart = true, found = false;
    ssize_t got;
    while (!found && (got = read(fd, buffer, sizeof buffer)) > 0) {
        total += size_t(got);
        for (ssize_t i = 0; i < got && !found; ++i) {
            const char c = buffer[i];
            if (c == '\0') {
                found = atStart && matched == entry.size();
                matched = 0;
                atStart = true;
            } else if (atStart && matched < entry.size() && entry[matched] == c) {
                ++matched;
            } else {
                atStart = false;
            }
        }
    }
    close(fd);
    return found ? Environment::Holds : total > 0 ? Environment::Lacks : Environment::Unread;
}

// Whether the process's environment holds exactly `entry`. A process of the
// job may be caught starting another program (a wrapper's exec chain, setsid
// running its command): for a moment it has no environment in place, or one
// whose end is still being laid out. Its environment is read again until it
// is in place, the process has ended, or it has shown an empty environment
// of its own long enough to be taken at its word.
bool CarriesEntry(long pid, std::string_view entry) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kEmptyForGood = std::chrono::milliseconds(20);
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    auto pause = std::chrono::microseconds(20);
    unsigned long long emptyAt = 0;
    Clock::time_point emptySince;
    for (;;) {
        const Environment environment = ReadEnvironment(pid, entry);
        if (environment != Environment::Unread)
            return environment == Environment::Holds;
        ProcessStat stat;
        if (!ReadStat(pid, stat) || stat.state == 'Z' || stat.state == 'X' || (stat.flags & kKernelThread) != 0)
            return false;
        const auto now = Clock::now();
        if (stat.environmentEnd == 0 || stat.environmentStart != stat.environmentEnd) {
            emptyAt = 0;
        } else if (emptyAt != stat.environmentEnd) {
            emptyAt = stat.environmentEnd;
            emptySince = now;
        } else if (now - emptySince >= kEmptyForGood) {
            return false;
        }
        if (now >= deadline)
            return false; // stuck between programs: left to the next look
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(1))
            pause *= 2;
    }
}

// Calls `visit` with the id of every process that has not ended (zombies
// have) and belongs to the job: in the process group `group`, or carrying the
// job's variable `entry`.
template <typename Visit> void ForEachInJob(pid_t group, std::string_view entry, Visit visit) {
    DIR* processes = opendir("/proc");
    if (!processes)
        return;
    const pid_t self = getpid();
    while (const dirent* entryOfDir = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entryOfDir->d_name, &end, 10);
        ProcessStat stat;
        if (pid <= 0 || *end != '\0' || pid == self || !ReadStat(pid, stat) || stat.state == 'Z' || stat.state == 'X')
            continue;
        if (stat.group == group || (!entry.empty() && CarriesEntry(pid, entry)))
            visit(pid_t(pid), pid_t(stat.parent));
    }
    closedir(processes);
}

// Processes of the job that have not ended, `except` left out.
int RunningInJob(pid_t group, std::string_view entry, pid_t except) {
    int running = 0;
    ForEachInJob(group, entry, [&](pid_t pid, pid_t) { running += pid != except; });
    return running;
}

void SignalJob(pid_t group, std::string_view entry, int signal) {
    kill(-group, signal);
    ForEachInJob(group, entry, [&](pid_t pid, pid_t) { kill(pid, signal); });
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

    // The job's name, inherited by everything the child starts: this process
    // and a count of its jobs.
    static std::atomic<unsigned> jobs{0};
    mJobEntry = std::string(kJobVariable) + std::to_string(getpid()) + "." + std::to_string(++jobs);
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, kJobVariable, std::strlen(kJobVariable)) != 0)
            environment.push_back(*variable);
    }
    environment.push_back(mJobEntry.data());
    environment.push_back(nullptr);
    // A process of the job whose parent ends comes to this process instead
    // of init: it stays a known child, and is reaped here.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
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
    bool others = false;
    ForEachInJob(mPid, mJobEntry, [&](pid_t pid, pid_t) {
        if (pid == mPid)
            return;
        others = true;
        // Whichever of them ends as this process's child (its parent ended
        // first) is reaped at the end of EndGroup.
        if (std::find(mSeen.begin(), mSeen.end(), pid) == mSeen.end())
            mSeen.push_back(pid);
    });
    return others || !Ended();
}

bool ChildProcess::WaitGroup(int timeoutMs) {
    return PollUntil(timeoutMs, [this] { return !GroupRunning(); });
}

int ChildProcess::EndGroup(int graceMs) {
    if (!Started() || mReaped)
        return 0;
    // While the child is not reaped, its id names this group and no other.
    const int others = RunningInJob(mPid, mJobEntry, mPid);
    if (GroupRunning()) {
        SignalJob(mPid, mJobEntry, SIGTERM);
        if (!WaitGroup(graceMs)) {
            SignalJob(mPid, mJobEntry, SIGKILL);
            WaitGroup(kKilledWaitMs);
        }
    }
    // Only this process's ended children are reaped; for the others the
    // call fails and changes nothing.
    int status = 0;
    for (const pid_t seen : mSeen)
        waitpid(seen, &status, WNOHANG);
    mSeen.clear();
    if (Ended() && waitpid(mPid, &status, WNOHANG) != 0)
        mReaped = true;
    return others;
}

} // namespace Platform
