#include "platform/win32/ChildProcess.h"

#include "platform/win32/Descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
#include <unordered_map>
#include <vector>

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
    // Where the program's code starts: 0 until a program that is starting
    // has laid out its arguments and environment.
    unsigned long long codeStart = 0;
    // Where the environment lies in the process's memory.
    unsigned long long environmentStart = 0;
    unsigned long long environmentEnd = 0;

    // A zombie, or a process being removed.
    bool Ended() const { return state == 'Z' || state == 'X'; }
    // The same program, fully started: addresses are placed at random for
    // each program a process runs.
    bool SameStartedProgram(const ProcessStat& other) const {
        return codeStart != 0 && codeStart == other.codeStart && environmentStart == other.environmentStart &&
               environmentEnd == other.environmentEnd;
    }
};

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
    // fields are read after its last ")", the state being field 3.
    char* fields = std::strrchr(text, ')');
    if (!fields)
        return false;
    int field = 3;
    char* rest = nullptr;
    for (char* token = strtok_r(fields + 1, " ", &rest); token != nullptr; token = strtok_r(nullptr, " ", &rest)) {
        switch (field++) {
        case 3:
            stat.state = token[0];
            break;
        case 4:
            stat.parent = std::strtol(token, nullptr, 10);
            break;
        case 5:
            stat.group = std::strtol(token, nullptr, 10);
            break;
        case 26:
            stat.codeStart = std::strtoull(token, nullptr, 10);
            break;
        case 50:
            stat.environmentStart = std::strtoull(token, nullptr, 10);
            break;
        case 51:
            stat.environmentEnd = std::strtoull(token, nullptr, 10);
            break;
        default:
            break;
        }
    }
    return field > 5;
}

// What a read of a process's environment found.
enum class Environment { Holds, Lacks, Unread };

// The kernel gives a program's arguments and environment together at most a
// quarter of its stack limit, and never more than 6 MiB.
constexpr size_t kMaxEnvironmentBytes = size_t{8} << 20;

// Reads the process's environment for exactly `entry` ("QNZ_JOB=..."). One
// read takes all of it from one program's memory, so `buffer` grows until a
// read leaves room in it: reads in pieces could mix the environments of two
// programs. Unread when nothing could be read although the file opened: the
// process started another program between the open and the read, or is
// starting one and has no environment in place yet.
Environment ReadEnvironment(long pid, std::string_view entry, std::vector<char>& buffer) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/environ", pid);
    for (;;) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Environment::Lacks; // ended, or not this user's
        ssize_t got;
        do {
            got = read(fd, buffer.data(), buffer.size());
        } while (got < 0 && errno == EINTR);
        close(fd);
        if (got < 0)
            return Environment::Lacks;
        if (got == 0)
            return Environment::Unread;
        if (size_t(got) == buffer.size() && buffer.size() < kMaxEnvironmentBytes) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Entries are NUL-terminated.
        std::string_view entries(buffer.data(), size_t(got));
        while (!entries.empty()) {
            const size_t end = std::min(entries.find('\0'), entries.size());
            if (entries.substr(0, end) == entry)
                return Environment::Holds;
            entries.remove_prefix(std::min(end + 1, entries.size()));
        }
        return Environment::Lacks;
    }
}

// Whether the process's environment holds exactly `entry`. A process of the
// job may be caught starting another program (a wrapper's exec chain, setsid
// running its command): until the new program's arguments and environment
// are laid out, its environment reads empty. So an empty read counts only
// when the same program, fully started, stood before and after it;
// otherwise the environment is read again. A program starts within
// milliseconds; one that runs program after program is caught between two of
// them now and then, however often, and a loaded machine stretches that, so
// the process is left to the next look only after ten seconds.
bool CarriesEntry(long pid, std::string_view entry, std::vector<char>& buffer) {
    constexpr int kBetweenProgramsMs = 10000;
    bool carries = false;
    PollUntil(kBetweenProgramsMs, [&] {
        ProcessStat before;
        if (!ReadStat(pid, before) || before.Ended())
            return true;
        const Environment environment = ReadEnvironment(pid, entry, buffer);
        if (environment != Environment::Unread) {
            carries = environment == Environment::Holds;
            return true;
        }
        ProcessStat after;
        return !ReadStat(pid, after) || after.Ended() || after.SameStartedProgram(before);
    });
    return carries;
}

// Whether `pid` may descend from `self`, by the parents in `parents`. A
// parent not among them (it ended, or started, while /proc was read) may
// have been one of them, so the answer is yes.
bool MayDescend(long pid, long self, const std::unordered_map<long, long>& parents) {
    // Parents form a tree; the count only guards against a table read while
    // ids were reused.
    for (size_t hops = 0; hops <= parents.size(); ++hops) {
        const auto found = parents.find(pid);
        if (found == parents.end())
            return true;
        pid = found->second;
        if (pid == self)
            return true;
        if (pid <= 0)
            return false;
    }
    return false;
}

// Calls `visit` with the id of every process that has not ended (zombies
// have) and belongs to the job: in the process group `group`, or carrying the
// job's variable `entry`. A process that left the group descends from this
// one, the subreaper of all it starts, whatever ended in between: only those
// environments are read, never those of the user's other programs.
template <typename Visit> void ForEachInJob(pid_t group, std::string_view entry, Visit visit) {
    DIR* folder = opendir("/proc");
    if (!folder)
        return;
    struct Process {
        long pid;
        ProcessStat stat;
    };
    std::vector<Process> processes;
    std::unordered_map<long, long> parents;
    while (const dirent* entryOfDir = readdir(folder)) {
        char* end = nullptr;
        const long pid = std::strtol(entryOfDir->d_name, &end, 10);
        ProcessStat stat;
        if (pid <= 0 || *end != '\0' || !ReadStat(pid, stat))
            continue;
        parents.emplace(pid, stat.parent);
        if (!stat.Ended())
            processes.push_back({pid, stat});
    }
    closedir(folder);

    const pid_t self = getpid();
    std::vector<char> environment(size_t{64} << 10);
    for (const Process& process : processes) {
        if (process.pid == self)
            continue;
        if (process.stat.group == group ||
            (!entry.empty() && MayDescend(process.pid, self, parents) && CarriesEntry(process.pid, entry, environment)))
            visit(pid_t(process.pid), pid_t(process.stat.parent));
    }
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
    // The program runs with the descriptor limit this process started with,
    // not the one it raised for itself. posix_spawn has no attribute for it,
    // so it is set as soon as the child exists, before it is sent anything.
    if (const rlim_t starting = StartingDescriptorLimit(); starting != RLIM_INFINITY) {
        rlimit limit{};
        if (prlimit(pid, RLIMIT_NOFILE, nullptr, &limit) == 0) {
            limit.rlim_cur = starting;
            prlimit(pid, RLIMIT_NOFILE, &limit, nullptr);
        }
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
