#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/Process.h"
#include "support/StoppingTerminal.h"

TEST(Process, ProgramPathIsThisTestProgram) {
    const std::string path = Platform::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "tests_platform_win32");
}

namespace {
int gReportFd = -1;
void ReportAtExit() {
    (void)!write(gReportFd, "atexit", 6);
}
struct ReportsWhenDestroyed {
    ~ReportsWhenDestroyed() { (void)!write(gReportFd, "dtor", 4); }
};
} // namespace

TEST(Process, TerminateRunsNoExitHandlersOrDestructors) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        gReportFd = fds[1];
        std::atexit(ReportAtExit);
        static ReportsWhenDestroyed probe;
        (void)probe;
        // Buffered output is not flushed either.
        std::fputs("buffered", stdout);
        Platform::TerminateProcess(7);
    }
    close(fds[1]);
    char buffer[32];
    const ssize_t got = read(fds[0], buffer, sizeof(buffer));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child must exit, not be killed";
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(got, 0) << "an exit handler or destructor ran";
}

TEST(Process, BrokenPipeIsAnErrorNotASignal) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Platform::IgnoreBrokenPipes();
        int fds[2];
        if (pipe(fds) != 0) {
            _exit(10);
        }
        close(fds[0]);
        const ssize_t written = write(fds[1], "x", 1);
        _exit(written < 0 && errno == EPIPE ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {
volatile sig_atomic_t gTerminations = 0;
void CountTermination(int) {
    gTerminations = gTerminations + 1;
}
volatile sig_atomic_t gLibraryCalls = 0;
void LibraryHandler(int) {
    gLibraryCalls = gLibraryCalls + 1;
}
} // namespace

// Every signal that asks the process to stop (a hang-up, the soft CPU-time
// limit, a power failure, the user signals, the timers, the real-time
// signals) reaches the program's termination handler, before SDL's as after
// it, and is named as the one that came; without a handler it ends the
// process as SIGTERM does; one the program was started to ignore stays
// ignored, and one a library took before stays the library's. A crash-type
// signal is never among them.
TEST(Process, EveryStopSignalIsATerminationRequest) {
    const int stops[] = {SIGHUP,    SIGQUIT, SIGXCPU, SIGPWR,    SIGUSR1,  SIGUSR2,      SIGALRM,
                         SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
    struct Case {
        const char* name;
        void (*before)(int);             // the signal's action when the program starts
        void (*terminationHandler)(int); // installed before the signal
        int exitCode;                    // -1: ended by SIGTERM
    };
    const Case cases[] = {
        {"a handler counts it", SIG_DFL, CountTermination, 1},
        {"no handler: ended as by SIGTERM", SIG_DFL, SIG_DFL, -1},
        {"started ignoring it (nohup)", SIG_IGN, CountTermination, 0},
        {"a library took it first", LibraryHandler, CountTermination, 0},
    };
    for (const int sig : stops) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Platform::SignalName(sig) + ": " + c.name);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                signal(sig, c.before);
                Platform::EndStopSignalsAsTerminations();
                signal(SIGTERM, c.terminationHandler);
                raise(sig);
                if (gLibraryCalls != (c.before == LibraryHandler ? 1 : 0)) {
                    _exit(21);
                }
                const int named = Platform::StopSignalTaken();
                _exit(named == (gTerminations > 0 ? sig : 0) ? gTerminations : 20);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (c.exitCode < 0) {
                ASSERT_TRUE(WIFSIGNALED(status));
                EXPECT_EQ(WTERMSIG(status), SIGTERM);
            } else {
                ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
                EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
            }
        }
    }
    // The line that names the signal names each of them.
    const struct {
        int sig;
        std::string name;
    } names[] = {{SIGHUP, "SIGHUP"},
                 {SIGRTMIN, "SIGRTMIN"},
                 {SIGRTMIN + 1, "SIGRTMIN+1"},
                 {SIGRTMIN - 1, "signal " + std::to_string(SIGRTMIN - 1)}};
    for (const auto& row : names) {
        EXPECT_EQ(Platform::SignalName(row.sig), row.name);
    }
    const std::vector<int> crashes = Platform::CrashSignals();
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
        EXPECT_NE(std::find(crashes.begin(), crashes.end(), sig), crashes.end()) << strsignal(sig);
    }
    for (const int sig : stops) {
        EXPECT_EQ(std::find(crashes.begin(), crashes.end(), sig), crashes.end()) << strsignal(sig);
    }
}

namespace {
volatile sig_atomic_t gQuitsQueued = 0;
void QueueQuit(int) {
    gQuitsQueued = gQuitsQueued + 1;
}
} // namespace

// SIGTERM and SIGINT are the program's own until the engines start: a
// request before then is noted, not fatal, and turns the hand-over down. One
// that comes while the engines start is held, and reaches the handler SDL
// installs (only over the default action) once they have started; with no
// such handler it ends the process as SIGTERM does.
TEST(Process, AStopRequestBeforeTheEnginesStartIsNotedAndLaterOnesAreHandedOn) {
    enum class When { BeforeHandOver, WhileStartingWithHandler, WhileStartingWithoutHandler };
    const struct {
        const char* name;
        When when;
        int exitCode; // -1: ended by the signal
    } cases[] = {
        {"before the hand-over: noted, the hand-over refused", When::BeforeHandOver, 0},
        {"while the engines start: held, then SDL's", When::WhileStartingWithHandler, 0},
        {"while the engines start, no SDL: its default action", When::WhileStartingWithoutHandler, -1},
    };
    for (const int sig : {SIGTERM, SIGINT}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ": " + c.name);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                signal(sig, SIG_DFL);
                Platform::EndStopSignalsAsTerminations();
                if (c.when == When::BeforeHandOver) {
                    raise(sig);
                    const bool refused = !Platform::HandStopRequestsToTheEngines();
                    _exit(refused && Platform::StopSignalTaken() == sig ? 0 : 20);
                }
                if (!Platform::HandStopRequestsToTheEngines())
                    _exit(21);
                raise(sig);
                struct sigaction current {};
                sigaction(sig, nullptr, &current);
                if (current.sa_handler != SIG_DFL)
                    _exit(22); // SDL would not take it
                if (c.when == When::WhileStartingWithHandler)
                    signal(sig, QueueQuit);
                if (gQuitsQueued != 0)
                    _exit(23); // not held
                Platform::ReleaseStopRequestsHeldForTheEngines();
                _exit(gQuitsQueued == 1 && Platform::StopSignalTaken() == 0 ? 0 : 24);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (c.exitCode < 0) {
                ASSERT_TRUE(WIFSIGNALED(status));
                EXPECT_EQ(WTERMSIG(status), sig);
            } else {
                ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
                EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
            }
        }
    }
}

// A run in the background of a terminal set to stop writers from there
// (`stty tostop`) writes on instead of stopping at its first line.
TEST(Process, ATerminalWriteFromTheBackgroundNeverStopsTheProcess) {
    const StoppingTerminalRun run = RunUnderStoppingTerminal([](int terminal) {
        const pid_t writer = fork();
        if (writer == 0) {
            setpgid(0, 0); // a background job
            signal(SIGTTOU, SIG_DFL);
            Platform::IgnoreTerminalOutputStops();
            _exit(write(terminal, "line\n", 5) == 5 ? 0 : 31);
        }
        int status = 0;
        waitpid(writer, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            kill(writer, SIGKILL);
            return 32;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 33;
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << "32: stopped by SIGTTOU";
    EXPECT_EQ(run.shown, "line\r\n");
}
