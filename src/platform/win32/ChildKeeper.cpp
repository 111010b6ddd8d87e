#include "platform/win32/ChildKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

// Everything here runs in a process forked from one with threads, whose
// locks (the allocator's among them) may be held by threads that do not
// exist in it: only system calls, on memory of its own.

namespace Platform::ChildKeeper {
namespace {

// A killed process ends at once unless the kernel holds it in an
// uninterruptible wait; the job is given this long after SIGKILL.
constexpr int kKilledWaitMs = 10000;
// When the owner ends, the child has the end of its input: it gets this long
// to finish its file before the job is ended, with this grace.
constexpr int kOwnerGoneFinishMs = 3000;
constexpr int kOwnerGoneGraceMs = 1000;
// Pause between looks at the job while it ends.
constexpr int kLookMs = 10;

// Sent by the child to the keeper just before it runs the program, on the
// init's socket, which carries the sender's credentials: the kernel gives its
// process id as the keeper sees it, outside the job's namespace.
constexpr int32_t kChildIdentity = 100;

// The most processes one look at /proc takes, and the most descendants the
// keeper tells apart.
constexpr size_t kMaxProcesses = size_t{1} << 18;
constexpr size_t kMaxDescendants = size_t{1} << 16;

struct Process {
    pid_t mPid;
    pid_t mParent;
    bool mEnded; // a zombie, or being removed
};

// The layout of one entry getdents64 returns.
struct DirectoryEntry {
    uint64_t mInode;
    int64_t mOffset;
    unsigned short mLength;
    unsigned char mType;
    char mName[1];
};

long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(int ms) {
    timespec left{ms / 1000, long(ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// "/proc/<pid>/stat" into `path`, which holds 32 bytes.
void StatPath(pid_t pid, char* path) {
    char digits[16];
    int count = 0;
    for (unsigned value = unsigned(pid); count == 0 || value != 0; value /= 10)
        digits[count++] = char('0' + value % 10);
    const char prefix[] = "/proc/";
    char* out = path;
    for (const char* c = prefix; *c != '\0'; ++c)
        *out++ = *c;
    while (count > 0)
        *out++ = digits[--count];
    for (const char* c = "/stat"; *c != '\0'; ++c)
        *out++ = *c;
    *out = '\0';
}

// The state, the parent and the thread count from the process's stat line;
// false when it is gone. A process whose main thread has ended while another
// runs shows as a zombie with more than one thread: it runs, and is one to end.
bool ReadStat(pid_t pid, Process& process) {
    char path[32];
    StatPath(pid, path);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The name is at most 16 bytes: the fields wanted come within the first 300.
    char text[512];
    ssize_t got;
    do {
        got = read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so the fields
    // are read after its last ")".
    const char* fields = nullptr;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ')')
            fields = c;
    }
    if (fields == nullptr || fields[1] != ' ' || fields[2] == '\0' || fields[3] != ' ')
        return false;
    process.mPid = pid;
    const bool zombie = fields[2] == 'Z' || fields[2] == 'X';
    long parent = 0;
    const char* digit = fields + 4;
    if (*digit < '0' || *digit > '9')
        return false;
    for (; *digit >= '0' && *digit <= '9'; ++digit)
        parent = parent * 10 + (*digit - '0');
    process.mParent = pid_t(parent);
    // The thread count is the 20th field, the 17th after the parent.
    long threads = 1;
    const char* c = digit;
    for (int skipped = 0; *c != '\0' && skipped < 16; ++c)
        skipped += *c == ' ';
    if (*c >= '0' && *c <= '9') {
        threads = 0;
        for (; *c >= '0' && *c <= '9'; ++c)
            threads = threads * 10 + (*c - '0');
    }
    process.mEnded = zombie && threads <= 1;
    return true;
}

// Closes every descriptor above 2 except the three.
void CloseAllBut(std::array<int, 3> kept) {
    std::sort(kept.begin(), kept.end());
    unsigned first = 3;
    for (const int fd : kept) {
        if (fd < int(first))
            continue;
        if (unsigned(fd) > first)
            syscall(SYS_close_range, first, unsigned(fd) - 1, 0u);
        first = unsigned(fd) + 1;
    }
    syscall(SYS_close_range, first, ~0u, 0u);
}

// Writes all of `text` to the file at `path`; false with errno set when not.
bool WriteText(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    ssize_t written;
    do {
        written = write(fd, text, length);
    } while (written < 0 && errno == EINTR);
    const int error = errno;
    close(fd);
    errno = error;
    return written == ssize_t(length);
}

// "<id> <id> 1\n" into `line`, which holds 40 bytes: the id stands for itself.
void OneToOneMap(unsigned id, char* line) {
    char digits[16];
    int count = 0;
    for (unsigned value = id; count == 0 || value != 0; value /= 10)
        digits[count++] = char('0' + value % 10);
    char* out = line;
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = count; i > 0; --i)
            *out++ = digits[i - 1];
        *out++ = ' ';
    }
    *out++ = '1';
    *out++ = '\n';
    *out = '\0';
}

// Makes the process namespace the keeper's next child starts, as its init.
// A process without the privilege makes a user namespace with it, in which
// its user and group stand for themselves, so the job's files and its
// connections (the display's among them) are its user's as before. Returns
// 0, or the errno when the system refuses. Only a refused namespace (EPERM,
// EINVAL, ENOSPC, ENOSYS) leaves the keeper as it was; a user namespace whose
// ids cannot be mapped makes it unfit to start the child, and the errno
// comes back as that of a failed start, with `unfit`.
int EnterNamespace(bool& unfit) {
    unfit = false;
    if (unshare(CLONE_NEWPID) == 0)
        return 0;
    if (errno != EPERM)
        return errno;
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
        return errno;
    char line[40];
    OneToOneMap(unsigned(user), line);
    bool mapped = WriteText("/proc/self/uid_map", line);
    OneToOneMap(unsigned(group), line);
    // A process may map its own group only once it gives up setting groups.
    mapped = mapped && WriteText("/proc/self/setgroups", "deny") && WriteText("/proc/self/gid_map", line);
    if (!mapped) {
        unfit = true;
        return errno != 0 ? errno : EPERM;
    }
    return 0;
}

class Keeper {
public:
    explicit Keeper(const Plan& plan) : mPlan(plan) {}

    [[noreturn]] void Run();

private:
    // The forked child's part: it becomes the program. In a namespace, it
    // first says who it is on `initSocket`.
    [[noreturn]] void StartChild(int errorPipe, int initSocket);
    // Forks the child and waits until it runs the program: its id, or -1
    // after the errno was put in `error`.
    pid_t ForkChild(int initSocket, int& error);
    void Send(int32_t kind, int32_t value);

    // The job's init, in its namespace: starts the child, reaps every process
    // that ends there, and on the keeper's word ends them all.
    [[noreturn]] void RunInit(int socket);
    // Reaps every child of the init that has ended, telling the keeper of
    // its own child; false when the init has no child left.
    bool InitReap(int socket);
    // The keeper's side of a job in its namespace.
    [[noreturn]] void RunContained();
    // Takes the init's waiting messages (waiting up to `timeoutMs`), passing
    // on what the owner is told; false once the init is gone.
    bool TakeInitMessages(int timeoutMs);
    // Ends the job in its namespace: the init asks each process to end and
    // ends after `graceMs` or when none is left, and the kernel kills what
    // remains. Returns how many besides the child ran when called.
    int EndContainedJob(int graceMs);
    // Reaps every child that has ended, telling the owner of its own child;
    // returns how many.
    int ReapEnded();
    // Takes every process on the system and notes which descend from the keeper.
    void Look();
    bool IsDescendant(pid_t pid) const;
    // Every running descendant; a SIGTERM phase of `graceMs`, then SIGKILL,
    // until none is left. Returns how many besides the child ran when called.
    int EndJob(int graceMs);
    // The owner has ended: the child may finish its file, then the job ends.
    [[noreturn]] void OwnerGone();
    // Takes the owner's message when its socket is ready: an order to end
    // the job is carried out by `endJob` (EndJob or EndContainedJob) and
    // answered, and the keeper ends; a closed socket is the owner's end.
    void TakeOwnerMessage(int (Keeper::*endJob)(int graceMs));

    const Plan& mPlan;
    pid_t mSelf = 0;
    pid_t mChild = -1;
    bool mChildEnded = false;
    int mSignals = -1;
    // The job's init, in a namespace; the keeper's end of its socket.
    pid_t mInit = -1;
    int mInitSocket = -1;
    bool mInitEnded = false;
    // Memory of the keeper's own, mapped once.
    Process* mProcesses = nullptr;
    size_t mProcessCount = 0;
    pid_t* mDescendants = nullptr;
    size_t mDescendantCount = 0;
    pid_t* mTerminated = nullptr;
    size_t mTerminatedCount = 0;
};

void Keeper::Send(int32_t kind, int32_t value) {
    const Message message{kind, value};
    // The owner may be gone: the write then fails, with no signal.
    while (send(mPlan.mSocket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

int Keeper::ReapEnded() {
    int status = 0;
    int reaped = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        ++reaped;
        if (pid == mInit) {
            // Everything in the namespace has ended with it.
            mInitEnded = true;
            if (!mChildEnded) {
                mChildEnded = true;
                Send(kChildEnded, SIGKILL);
            }
        } else if (pid == mChild && !mChildEnded) {
            mChildEnded = true;
            Send(kChildEnded, status);
        }
    }
    return reaped;
}

void Keeper::Look() {
    mProcessCount = 0;
    mDescendantCount = 0;
    const int folder = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    alignas(8) char entries[16384];
    for (;;) {
        const long got = syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + offset);
            offset += entry->mLength;
            long pid = 0;
            const char* c = entry->mName;
            for (; *c >= '0' && *c <= '9'; ++c)
                pid = pid * 10 + (*c - '0');
            if (*c != '\0' || pid <= 0 || pid == mSelf || mProcessCount == kMaxProcesses)
                continue;
            if (ReadStat(pid_t(pid), mProcesses[mProcessCount]))
                ++mProcessCount;
        }
    }
    close(folder);
    // Parents come before their children in no set order: a pass takes the
    // children of what is known so far, until one adds nothing.
    bool added = true;
    while (added) {
        added = false;
        for (size_t i = 0; i < mProcessCount && mDescendantCount < kMaxDescendants; ++i) {
            const Process& process = mProcesses[i];
            if ((process.mParent == mSelf || IsDescendant(process.mParent)) && !IsDescendant(process.mPid)) {
                mDescendants[mDescendantCount++] = process.mPid;
                added = true;
            }
        }
    }
}

bool Keeper::IsDescendant(pid_t pid) const {
    for (size_t i = 0; i < mDescendantCount; ++i) {
        if (mDescendants[i] == pid)
            return true;
    }
    return false;
}

int Keeper::EndJob(int graceMs) {
    ReapEnded();
    Look();
    int others = 0;
    for (size_t i = 0; i < mProcessCount; ++i) {
        const Process& process = mProcesses[i];
        others += !process.mEnded && process.mPid != mChild && IsDescendant(process.mPid);
    }

    // SIGTERM once to each (an encoder that is asked again may give up on
    // finishing its file), then SIGKILL at every look. A killed process
    // starts no other; one that starts another and ends while /proc is read
    // may leave its successor unseen, but it leaves a zombie or a reaped
    // child of the keeper too: the job has ended only when two looks in a
    // row find nothing running, no zombie and nothing reaped around them.
    const long termEnd = NowMs() + (graceMs > 0 ? graceMs : 0);
    const long killEnd = termEnd + kKilledWaitMs;
    int quietLooks = 0;
    for (;;) {
        const bool killing = NowMs() >= termEnd;
        int running = 0;
        int zombies = 0;
        for (size_t i = 0; i < mProcessCount; ++i) {
            const Process& process = mProcesses[i];
            if (!IsDescendant(process.mPid))
                continue;
            if (process.mEnded) {
                ++zombies;
                continue;
            }
            ++running;
            if (killing) {
                kill(process.mPid, SIGKILL);
                continue;
            }
            bool asked = false;
            for (size_t t = 0; t < mTerminatedCount && !asked; ++t)
                asked = mTerminated[t] == process.mPid;
            if (!asked) {
                kill(process.mPid, SIGTERM);
                if (mTerminatedCount < kMaxDescendants)
                    mTerminated[mTerminatedCount++] = process.mPid;
            }
        }
        const int reaped = ReapEnded();
        quietLooks = running == 0 && zombies == 0 && reaped == 0 ? quietLooks + 1 : 0;
        if (quietLooks >= 2 || NowMs() >= killEnd)
            break;
        if (quietLooks == 0)
            SleepMs(kLookMs);
        ReapEnded();
        Look();
    }
    ReapEnded();
    return others;
}

void Keeper::OwnerGone() {
    const long end = NowMs() + kOwnerGoneFinishMs;
    while (!mChildEnded && NowMs() < end) {
        if (mInit < 0 || !TakeInitMessages(kLookMs))
            SleepMs(kLookMs);
        ReapEnded();
    }
    if (mInit > 0)
        EndContainedJob(kOwnerGoneGraceMs);
    else
        EndJob(kOwnerGoneGraceMs);
    _exit(0);
}

bool Keeper::TakeInitMessages(int timeoutMs) {
    pollfd wait{mInitSocket, POLLIN, 0};
    if (mInitSocket < 0 || poll(&wait, 1, timeoutMs) <= 0)
        return mInitSocket >= 0;
    for (;;) {
        Message message{};
        // The child's word carries its credentials: its id as seen here.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec part{&message, sizeof message};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(mInitSocket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return true;
        if (got != ssize_t(sizeof message)) {
            // The init is gone, and the whole job with it.
            close(mInitSocket);
            mInitSocket = -1;
            return false;
        }
        if (message.mKind == kChildIdentity) {
            const cmsghdr* part = CMSG_FIRSTHDR(&header);
            if (part != nullptr && part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials{};
                __builtin_memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
                mChild = credentials.pid;
            }
        } else if (message.mKind == kStarted) {
            // A child whose word did not come is named by its init, which
            // is of its job all the same.
            Send(kStarted, mChild > 0 ? mChild : mInit);
        } else if (message.mKind == kChildEnded) {
            if (!mChildEnded)
                Send(kChildEnded, message.mValue);
            mChildEnded = true;
        } else if (message.mKind == kStartFailed) {
            // The init ends after this word, and the keeper's work with it.
            Send(kStartFailed, message.mValue);
            waitpid(mInit, nullptr, 0);
            _exit(0);
        }
    }
}

int Keeper::EndContainedJob(int graceMs) {
    ReapEnded();
    int others = 0;
    if (!mInitEnded) {
        Look();
        for (size_t i = 0; i < mProcessCount; ++i) {
            const Process& process = mProcesses[i];
            others += !process.mEnded && process.mPid != mChild && process.mPid != mInit && IsDescendant(process.mPid);
        }
    }
    const Message order{kEndJob, graceMs};
    while (mInitSocket >= 0 && send(mInitSocket, &order, sizeof order, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    // The init ends after the grace; one that has not by then is killed,
    // which ends the namespace all the same. The kernel kills what is left
    // there and reaps it before the init's own end is seen here.
    const long killAt = NowMs() + (graceMs > 0 ? graceMs : 0) + kKilledWaitMs;
    bool killed = false;
    while (!mInitEnded) {
        if (!killed && NowMs() >= killAt) {
            kill(mInit, SIGKILL);
            killed = true;
        }
        int status = 0;
        const pid_t pid = waitpid(mInit, &status, killed ? 0 : WNOHANG);
        if (pid == mInit || (pid < 0 && errno == ECHILD))
            mInitEnded = true;
        else if (!killed)
            SleepMs(kLookMs);
    }
    return others;
}

bool Keeper::InitReap(int socket) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid < 0)
            return errno != ECHILD;
        if (pid == 0)
            return true;
        if (pid == mChild && !mChildEnded) {
            mChildEnded = true;
            const Message message{kChildEnded, status};
            while (send(socket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
            }
        }
    }
}

void Keeper::RunInit(int socket) {
    // The init dies with the keeper, and the whole job with it. A keeper that
    // ended before this line has closed its end of the socket.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A session of the job's own: no process outside can join one of its
    // groups, whose id would hold the namespace open after its init ended.
    setsid();
    // Only a child's end is taken, as a message. Every other signal keeps its
    // default action, which the kernel does not deliver to an init from
    // inside its namespace: nothing in the job can end or stop it.
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGCHLD);
    sigprocmask(SIG_SETMASK, &taken, nullptr);
    const int signals = signalfd(-1, &taken, SFD_CLOEXEC | SFD_NONBLOCK);
    int error = signals < 0 ? errno : 0;
    if (error == 0)
        mChild = ForkChild(socket, error);
    if (mChild < 0) {
        const Message failed{kStartFailed, error != 0 ? error : EAGAIN};
        send(socket, &failed, sizeof failed, MSG_NOSIGNAL);
        _exit(0);
    }
    const Message started{kStarted, mChild};
    send(socket, &started, sizeof started, MSG_NOSIGNAL);

    pollfd waits[2] = {{socket, POLLIN, 0}, {signals, POLLIN, 0}};
    int graceMs = -1;
    for (;;) {
        if (poll(waits, 2, -1) < 0)
            continue; // EINTR
        signalfd_siginfo signal{};
        while (read(signals, &signal, sizeof signal) == ssize_t(sizeof signal)) {
        }
        InitReap(socket);
        if (waits[0].revents == 0)
            continue;
        Message message{};
        const ssize_t received = recv(socket, &message, sizeof message, MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (received == ssize_t(sizeof message) && message.mKind == kEndJob)
            graceMs = message.mValue > 0 ? message.mValue : 0;
        // Anything else is the keeper gone.
        break;
    }

    // SIGTERM once to every process of the namespace; when none is left, or
    // the grace is over, the init ends, and the kernel kills the rest.
    if (graceMs > 0) {
        kill(-1, SIGTERM);
        const long end = NowMs() + graceMs;
        pollfd ended{signals, POLLIN, 0};
        while (InitReap(socket) && NowMs() < end) {
            poll(&ended, 1, int(std::min<long>(std::max(0L, end - NowMs()), 100)));
            signalfd_siginfo signal{};
            while (read(signals, &signal, sizeof signal) == ssize_t(sizeof signal)) {
            }
        }
    }
    _exit(0);
}

pid_t Keeper::ForkChild(int initSocket, int& error) {
    int errorPipe[2] = {-1, -1};
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        error = errno;
        close(mPlan.mInput);
        return -1;
    }
    const pid_t child = fork();
    if (child == 0)
        StartChild(errorPipe[1], initSocket);
    error = errno;
    close(mPlan.mInput);
    close(errorPipe[1]);
    if (child < 0) {
        close(errorPipe[0]);
        return -1;
    }
    int childError = 0;
    ssize_t got;
    do {
        got = read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (got == sizeof childError) {
        waitpid(child, nullptr, 0);
        error = childError;
        return -1;
    }
    return child;
}

void Keeper::StartChild(int errorPipe, int initSocket) {
    // A group of its own, which it leads: a Ctrl+C at the terminal is the
    // owner's to act on.
    setpgid(0, 0);
    if (mPlan.mInput != STDIN_FILENO)
        dup2(mPlan.mInput, STDIN_FILENO);
    else
        fcntl(STDIN_FILENO, F_SETFD, 0);
    // Everything above 2 closes at the start, the error pipe with it.
    syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGPIPE, &standard, nullptr);
    // Without a namespace its group is in the background of the terminal's
    // session: under `stty tostop` its first line there would stop it for
    // good, where a console write never stops a program on Windows.
    struct sigaction ignore = standard;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (initSocket >= 0) {
        const Message identity{kChildIdentity, 0};
        while (send(initSocket, &identity, sizeof identity, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }
    // A program started with the raised limit may loop over every descriptor
    // below it, or meet descriptors past what select() takes.
    if (mPlan.mDescriptorLimit != RLIM_INFINITY) {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            limit.rlim_cur = std::min(mPlan.mDescriptorLimit, limit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

    // As a PATH search does: a place that denies access is remembered and
    // the search goes on; any other fault ends it.
    int error = ENOENT;
    for (char* const* path = mPlan.mPaths; *path != nullptr; ++path) {
        execve(*path, mPlan.mArguments, mPlan.mEnvironment);
        if (errno == EACCES) {
            error = EACCES;
        } else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV && errno != ETIMEDOUT) {
            error = errno;
            break;
        }
    }
    while (write(errorPipe, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

void Keeper::Run() {
    mSelf = getpid();
    // The owner's handlers are of no use here. Broken pipes fail writes.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &standard, nullptr);
    struct sigaction ignore = standard;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    // Children ending and requests to end arrive as messages.
    sigset_t taken;
    sigemptyset(&taken);
    for (const int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        sigaddset(&taken, signal);
    sigprocmask(SIG_SETMASK, &taken, nullptr);
    mSignals = signalfd(-1, &taken, SFD_CLOEXEC | SFD_NONBLOCK);
    setpgid(0, 0);
    // The owner's end is the keeper's SIGTERM; an owner that ended before
    // this line is seen by its parent no longer being the owner.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != mPlan.mOwner)
        _exit(0);
    // Nothing of the owner's stays open here but what the keeper uses: its
    // display connection and sockets end with the owner.
    CloseAllBut({mPlan.mInput, mPlan.mSocket, mSignals});

    const size_t bytes = sizeof(Process) * kMaxProcesses + sizeof(pid_t) * kMaxDescendants * 2;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mSignals < 0 || memory == MAP_FAILED) {
        Send(kStartFailed, errno != 0 ? errno : EAGAIN);
        _exit(0);
    }
    mProcesses = static_cast<Process*>(memory);
    mDescendants = reinterpret_cast<pid_t*>(mProcesses + kMaxProcesses);
    mTerminated = mDescendants + kMaxDescendants;

    bool unfit = false;
    const int refused = EnterNamespace(unfit);
    if (unfit) {
        Send(kStartFailed, refused);
        _exit(0);
    }
    if (refused == 0)
        RunContained();
    Send(kUncontained, refused);
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    int error = 0;
    mChild = ForkChild(-1, error);
    if (mChild < 0) {
        Send(kStartFailed, error);
        _exit(0);
    }
    Send(kStarted, mChild);

    pollfd waits[2] = {{mPlan.mSocket, POLLIN, 0}, {mSignals, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0)
            continue; // EINTR
        bool ownerGone = false;
        signalfd_siginfo signal{};
        while (read(mSignals, &signal, sizeof signal) == ssize_t(sizeof signal))
            ownerGone = ownerGone || signal.ssi_signo != SIGCHLD;
        ReapEnded();
        if (ownerGone)
            OwnerGone();
        if (waits[0].revents != 0)
            TakeOwnerMessage(&Keeper::EndJob);
    }
}

void Keeper::TakeOwnerMessage(int (Keeper::*endJob)(int graceMs)) {
    Message message{};
    const ssize_t received = recv(mPlan.mSocket, &message, sizeof message, MSG_DONTWAIT);
    if (received == ssize_t(sizeof message) && message.mKind == kEndJob) {
        Send(kJobEnded, (this->*endJob)(message.mValue));
        _exit(0);
    }
    if (received == 0 || (received < 0 && errno != EINTR && errno != EAGAIN))
        OwnerGone();
}

void Keeper::RunContained() {
    int sockets[2] = {-1, -1};
    const int passCredentials = 1;
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0 ||
        setsockopt(sockets[0], SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) != 0) {
        Send(kStartFailed, errno);
        _exit(0);
    }
    // The first child in the namespace is its init.
    mInit = fork();
    if (mInit == 0) {
        close(sockets[0]);
        close(mPlan.mSocket);
        close(mSignals);
        RunInit(sockets[1]);
    }
    const int forkError = errno;
    close(sockets[1]);
    close(mPlan.mInput);
    if (mInit < 0) {
        Send(kStartFailed, forkError);
        _exit(0);
    }
    mInitSocket = sockets[0];

    pollfd waits[3] = {{mPlan.mSocket, POLLIN, 0}, {mSignals, POLLIN, 0}, {mInitSocket, POLLIN, 0}};
    for (;;) {
        if (poll(waits, mInitSocket >= 0 ? 3 : 2, -1) < 0)
            continue; // EINTR
        bool ownerGone = false;
        signalfd_siginfo signal{};
        while (read(mSignals, &signal, sizeof signal) == ssize_t(sizeof signal))
            ownerGone = ownerGone || signal.ssi_signo != SIGCHLD;
        // The init's word before its end: a child's end is told as it was.
        TakeInitMessages(0);
        ReapEnded();
        if (ownerGone)
            OwnerGone();
        if (waits[0].revents != 0)
            TakeOwnerMessage(&Keeper::EndContainedJob);
    }
}

} // namespace

void Run(const Plan& plan) {
    Keeper keeper(plan);
    keeper.Run();
}

} // namespace Platform::ChildKeeper
