#include "platform/win32/Process.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <string>

#include <pthread.h>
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

void IgnoreTerminalOutputStops() {
    struct sigaction current {};
    sigset_t blocked;
    if (sigaction(SIGTTOU, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL || pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 ||
        sigismember(&blocked, SIGTTOU) == 1) {
        return;
    }
    std::signal(SIGTTOU, SIG_IGN);
}

namespace {

// Every signal whose default action ends the process (signal(7): Term and
// Core), and the road it takes in this program. The real-time signals
// (SIGRTMIN to SIGRTMAX, one row: their numbers are known only at run time)
// are stop requests like the others; the two below SIGRTMIN that glibc keeps
// for its threads (32, 33) are no part of them and are left alone.
enum class Road {
    Crash,   // the crash report and dump (ExceptionFilter takes it)
    Stop,    // a request to stop: raised again as SIGTERM (below)
    Kept,    // SIGTERM and SIGINT: noted until the engines start, then SDL's handler turns them into a quit
    Ignored, // a failed write says so instead (IgnoreBrokenPipes, IgnoreFileSizeLimitSignals)
};
struct TerminatingSignal {
    int sig;
    Road road;
    int last = 0; // a row of signals sig to last; 0 for sig alone
};
const TerminatingSignal kTerminatingSignals[] = {
    {SIGSEGV, Road::Crash},
    {SIGBUS, Road::Crash},
    {SIGILL, Road::Crash},
    {SIGFPE, Road::Crash},
    {SIGABRT, Road::Crash},
    {SIGTRAP, Road::Crash},
    {SIGSYS, Road::Crash},
    {SIGTERM, Road::Kept},
    {SIGINT, Road::Kept},
    {SIGHUP, Road::Stop},
    {SIGQUIT, Road::Stop},
    {SIGXCPU, Road::Stop},
    {SIGPWR, Road::Stop},
    {SIGUSR1, Road::Stop},
    {SIGUSR2, Road::Stop},
    {SIGALRM, Road::Stop},
    {SIGVTALRM, Road::Stop},
    {SIGPROF, Road::Stop},
    {SIGIO, Road::Stop},
    {SIGSTKFLT, Road::Stop},
    {SIGPIPE, Road::Ignored},
    {SIGXFSZ, Road::Ignored},
    {SIGRTMIN, Road::Stop, SIGRTMAX},
};

// Calls `each` with every signal of the rows that take `road`.
template <typename Each> void ForEachSignal(Road road, Each each) {
    for (const TerminatingSignal& row : kTerminatingSignals) {
        if (row.road != road) {
            continue;
        }
        for (int sig = row.sig; sig <= (row.last != 0 ? row.last : row.sig); ++sig) {
            each(sig);
        }
    }
}

// The first stop request that came, for the line that names it.
std::atomic<int> gStopSignal{0};

void RaiseTermination(int sig) {
    const int saved = errno;
    int none = 0;
    gStopSignal.compare_exchange_strong(none, sig);
    raise(SIGTERM);
    errno = saved;
}

// SIGTERM or SIGINT before the engines start: noted for the program, which
// ends the run at once.
void NoteStopRequest(int sig) {
    int none = 0;
    gStopSignal.compare_exchange_strong(none, sig);
}

// Whether `sig` is at its default action, as the program was started.
bool AtDefaultAction(int sig) {
    struct sigaction current {};
    return sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
}

// `sig` raised again as SIGTERM, unless the program was started to ignore it
// or something before main took it (a profiler's SIGPROF).
void RaiseAsTermination(int sig) {
    if (!AtDefaultAction(sig)) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = RaiseTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

} // namespace

void EndStopSignalsAsTerminations() {
    ForEachSignal(Road::Stop, RaiseAsTermination);
    ForEachSignal(Road::Kept, [](int sig) {
        if (AtDefaultAction(sig)) {
            struct sigaction action {};
            action.sa_handler = NoteStopRequest;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(sig, &action, nullptr);
        }
    });
}

namespace {

sigset_t KeptSignals() {
    sigset_t kept;
    sigemptyset(&kept);
    ForEachSignal(Road::Kept, [&](int sig) { sigaddset(&kept, sig); });
    return kept;
}

} // namespace

bool HandStopRequestsToTheEngines() {
    const sigset_t kept = KeptSignals();
    // Held first, so that none comes between the look and the hand-over.
    pthread_sigmask(SIG_BLOCK, &kept, nullptr);
    if (gStopSignal.load() != 0) {
        pthread_sigmask(SIG_UNBLOCK, &kept, nullptr);
        return false;
    }
    ForEachSignal(Road::Kept, [](int sig) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == NoteStopRequest) {
            std::signal(sig, SIG_DFL);
        }
    });
    return true;
}

void ReleaseStopRequestsHeldForTheEngines() {
    const sigset_t kept = KeptSignals();
    pthread_sigmask(SIG_UNBLOCK, &kept, nullptr);
}

int StopSignalTaken() {
    return gStopSignal.load();
}

std::string SignalName(int sig) {
    if (const char* name = sigabbrev_np(sig); name != nullptr) {
        return std::string("SIG") + name;
    }
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
        return sig == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
    }
    return "signal " + std::to_string(sig);
}

std::vector<int> CrashSignals() {
    std::vector<int> crash;
    ForEachSignal(Road::Crash, [&](int sig) { crash.push_back(sig); });
    return crash;
}

} // namespace Platform
