#include "platform/win32/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/ChildKeeper.h"
#include "platform/win32/Descriptors.h"

extern char** environ;

namespace Platform {
namespace {

constexpr int kDestructorGraceMs = 2000;
// The keeper ends a job within its grace and 10 s more; past this margin it
// is taken to be stuck.
constexpr int kKeeperAnswerMarginMs = 15000;
// How often a keeper that has not answered yet is looked at.
constexpr int kKeeperLookMs = 50;

// Whether the process is stopped by a signal ("T" or "t" in its stat line).
// Only system calls: EndGroup runs in signal handlers.
bool Stopped(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char* state = std::strrchr(text, ')');
    return state != nullptr && state[1] == ' ' && (state[2] == 'T' || state[2] == 't');
}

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

// Where a PATH search looks for `name`, in order: the name itself when it
// holds a "/", otherwise each folder of PATH (the system's default path when
// it is unset; an empty entry is the working folder).
std::vector<std::string> ProgramPlaces(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return {name};
    std::string search;
    if (const char* path = std::getenv("PATH")) {
        search = path;
    } else {
        search.resize(confstr(_CS_PATH, nullptr, 0));
        confstr(_CS_PATH, search.data(), search.size());
        search.resize(std::strlen(search.c_str()));
    }
    std::vector<std::string> places;
    size_t begin = 0;
    for (;;) {
        const size_t end = std::min(search.find(':', begin), search.size());
        const std::string folder = search.substr(begin, end - begin);
        places.push_back((folder.empty() ? "." : folder) + "/" + name);
        if (end == search.size())
            break;
        begin = end + 1;
    }
    return places;
}

std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (const std::string& text : texts)
        list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

ChildProcess::~ChildProcess() {
    CloseInput();
    for (int* fd : {&mInput, &mNothing}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    EndGroup(kDestructorGraceMs);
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
    int sockets[2] = {-1, -1};
    // Records keep their bounds, and a write to a keeper that is gone fails
    // without a signal (MSG_NOSIGNAL).
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        error = std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    mPipeBytes = GrowPipe(fds[1], pipeBytes);

    // All the keeper uses is made here: after the fork it allocates nothing.
    const std::vector<std::string> places = ProgramPlaces(arguments[0]);
    const std::vector<char*> paths = NullTerminated(places);
    const std::vector<char*> argv = NullTerminated(arguments);
    ChildKeeper::Plan plan;
    plan.mPaths = paths.data();
    plan.mArguments = argv.data();
    plan.mEnvironment = environ;
    plan.mInput = fds[0];
    plan.mSocket = sockets[1];
    plan.mOwner = getpid();
    plan.mDescriptorLimit = StartingDescriptorLimit();

    const pid_t keeper = fork();
    if (keeper == 0)
        ChildKeeper::Run(plan);
    const int forkError = errno;
    close(fds[0]);
    close(sockets[1]);
    if (keeper < 0) {
        close(fds[1]);
        close(sockets[0]);
        error = std::strerror(forkError);
        return false;
    }
    mKeeper = keeper;
    mKeeperSocket = sockets[0];
    mReaped = false;
    mEnded = false;
    mHaveExitStatus = false;
    int32_t value = 0;
    if (!Receive(ChildKeeper::kStarted, -1, &value)) {
        // A failed start was the last message, or the keeper ended at once.
        close(fds[1]);
        error = value != 0 ? std::strerror(value) : "the keeper of the child ended";
        Finish();
        mKeeper = -1;
        return false;
    }
    // Only this end: writes wait in poll, where a deadline can end them.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    mPid = value;
    mInput = fds[1];
    // Taken now, so that ending the input needs no descriptor of its own.
    mNothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return true;
}

bool ChildProcess::Receive(int32_t kind, int timeoutMs, int32_t* value) {
    const long deadline = NowMs() + timeoutMs;
    while (mKeeperSocket >= 0 && !mKeeperStuck) {
        int wait = kKeeperLookMs;
        if (timeoutMs >= 0)
            wait = int(std::min<long>(std::max(0L, deadline - NowMs()), kKeeperLookMs));
        pollfd socket{mKeeperSocket, POLLIN, 0};
        const int ready = poll(&socket, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0) {
            // A stopped keeper answers nothing: it is stuck.
            mKeeperStuck = timeoutMs != 0 && Stopped(mKeeper);
            if (timeoutMs >= 0 && NowMs() >= deadline)
                return false;
            continue;
        }
        ChildKeeper::Message message;
        const ssize_t got = recv(mKeeperSocket, &message, sizeof message, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got != ssize_t(sizeof message)) {
            // The keeper is gone, and the child's end with it. Before its
            // job's end it was ended by something else.
            close(mKeeperSocket);
            mKeeperSocket = -1;
            mEnded = true;
            mKeeperEndedEarly = !mJobEnded;
            return false;
        }
        if (message.mKind == ChildKeeper::kJobEnded)
            mJobEnded = true;
        if (message.mKind == ChildKeeper::kChildEnded) {
            mEnded = true;
            mHaveExitStatus = true;
            mExitStatus = message.mValue;
        }
        if (message.mKind == ChildKeeper::kUncontained)
            mUncontainedError = message.mValue;
        if (message.mKind == ChildKeeper::kStartFailed && value)
            *value = message.mValue;
        if (message.mKind == kind) {
            if (value)
                *value = message.mValue;
            return true;
        }
        if (message.mKind == ChildKeeper::kStartFailed)
            return false;
    }
    return false;
}

void ChildProcess::Finish() {
    if (mKeeperSocket >= 0) {
        close(mKeeperSocket);
        mKeeperSocket = -1;
    }
    if (mKeeper > 0) {
        // The keeper ends right after its last message, or at the end of its
        // socket.
        while (waitpid(mKeeper, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    mReaped = true;
    mEnded = true;
}

bool ChildProcess::Write(const void* data, size_t size, std::string& error, int timeoutMs) {
    if (mInput < 0 || mInputEnded.load()) {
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
    if (mInput < 0 || mInputEnded.exchange(true)) {
        return;
    }
    // Never close(): a writer on another thread may be using the number, and
    // a file opened meanwhile would take it. dup3 swaps the pipe for /dev/null
    // in one step; the pipe ends when the last write or poll on it returns.
    const int nothing = mNothing >= 0 ? mNothing : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
        dup3(nothing, mInput, O_CLOEXEC);
    }
    if (nothing != mNothing && nothing >= 0) {
        close(nothing);
    }
}

bool ChildProcess::Wait(int timeoutMs) {
    if (!Started() || mEnded)
        return true;
    Receive(ChildKeeper::kChildEnded, timeoutMs);
    return mEnded;
}

bool ChildProcess::KeeperEndedEarly() {
    if (Started() && !mReaped && mKeeperSocket >= 0)
        Receive(-1, 0);
    return mKeeperEndedEarly;
}

int ChildProcess::EndGroup(int graceMs) {
    if (!Started() || mReaped)
        return 0;
    const ChildKeeper::Message order{ChildKeeper::kEndJob, graceMs};
    int32_t others = 0;
    if (send(mKeeperSocket, &order, sizeof order, MSG_NOSIGNAL) == ssize_t(sizeof order)) {
        // A keeper that is stopped, or does not answer in time, is stuck.
        const int answerMs = std::max(graceMs, 0) + kKeeperAnswerMarginMs;
        if (!Receive(ChildKeeper::kJobEnded, answerMs, &others) && mKeeperSocket >= 0)
            mKeeperStuck = true;
    }
    if (mKeeperStuck) {
        // The child's id stays its own while the stuck keeper has not
        // reaped it, and so does its group's.
        if (!mEnded)
            kill(-mPid, SIGKILL);
        kill(mKeeper, SIGKILL);
    }
    Finish();
    return others;
}

} // namespace Platform
