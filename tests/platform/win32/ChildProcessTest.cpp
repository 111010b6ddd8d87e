#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/ChildProcess.h"
#include "support/StoppingTerminal.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string SelfPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// This program started with QNZ_TEST_HOPPER=<path> ignores SIGTERM and
// forks and ends, over and over, until <path>.stop exists.
const bool gHopper = [] {
    const char* path = std::getenv("QNZ_TEST_HOPPER");
    if (path == nullptr)
        return false;
    signal(SIGTERM, SIG_IGN);
    const std::string stop = std::string(path) + ".stop";
    std::ofstream(std::string(path) + ".hopped").put('\n');
    while (access(stop.c_str(), F_OK) != 0) {
        if (fork() > 0)
            _exit(0);
    }
    _exit(0);
}();

// Processes whose command line holds `token`.
std::vector<pid_t> ProcessesNaming(const std::string& token) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = pid_t(std::atol(entry->d_name));
        if (pid > 0 && pid != getpid() &&
            ReadWhole("/proc/" + std::string(entry->d_name) + "/cmdline").find(token) != std::string::npos)
            found.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return found;
}

// Makes this process's unshare() fail as a system that refuses namespaces
// does (EPERM), for it and what it starts.
bool RefuseNamespaces() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

// Processes hard to end still end with the job: one whose main thread has
// ended while another thread runs (a zombie by its state, running all the
// same), and one that ignores SIGTERM and keeps starting a child and ending.
TEST(ChildProcess, EndingTheJobEndsProcessesThatLookEndedOrKeepMoving) {
    TempFolder folder("qnz-child");
    const std::string pidFile = folder / "ended-main";
    const std::string hopper = folder / "hopper";
    const std::string endedMain = "import ctypes, os, signal, sys, threading, time\n"
                                  "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                  "threading.Thread(target=time.sleep, args=(600,), daemon=True).start()\n"
                                  "open(sys.argv[1] + '.part', 'w').write(os.readlink('/proc/self'))\n"
                                  "os.rename(sys.argv[1] + '.part', sys.argv[1])\n"
                                  "exit_thread = {'x86_64': 60, 'aarch64': 93}[os.uname().machine]\n"
                                  "ctypes.CDLL(None).syscall(exit_thread, 0)\n";
    struct Row {
        const char* Name;
        std::vector<std::string> Arguments;
    };
    const Row rows[] = {
        {"its main thread ended", {"python3", "-c", endedMain, pidFile}},
        {"a hopper", {"/bin/sh", "-c", "QNZ_TEST_HOPPER=\"$1\" \"$0\" \"$1\" & exec sleep 600", SelfPath(), hopper}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        Platform::ChildProcess child;
        std::string error;
        ASSERT_TRUE(child.Start(row.Arguments, 0, error)) << error;
        pid_t endedMainPid = -1;
        if (row.Arguments[0] == "python3") {
            ASSERT_TRUE(WaitFor([&] { return !ReadFirstLine(pidFile).empty(); }));
            endedMainPid = std::stoi(ReadFirstLine(pidFile));
            const std::string stat = "/proc/" + std::to_string(endedMainPid) + "/stat";
            ASSERT_TRUE(WaitFor([&] {
                const std::string line = ReadFirstLine(stat);
                return line.find(") Z ") != std::string::npos;
            })) << "the main thread never ended";
        } else {
            ASSERT_TRUE(WaitFor([&] { return access((hopper + ".hopped").c_str(), F_OK) == 0; }));
        }

        child.EndGroup(100);
        const bool endedMainLeft = endedMainPid > 0 && kill(endedMainPid, 0) == 0;
        const std::vector<pid_t> hoppersLeft = ProcessesNaming(hopper);
        if (endedMainLeft)
            kill(endedMainPid, SIGKILL);
        if (endedMainPid < 0)
            std::ofstream(hopper + ".stop").put('\n');
        EXPECT_FALSE(endedMainLeft) << "the process whose main thread ended was left running";
        EXPECT_EQ(hoppersLeft, std::vector<pid_t>{}) << "a hopper was left running";
        EXPECT_TRUE(WaitFor([&] { return ProcessesNaming(hopper).empty(); }));
    }
}

// Whether the system gives a job a process namespace of its own; the reason
// when not.
bool JobsAreContained(std::string& reason) {
    Platform::ChildProcess probe;
    std::string error;
    if (!probe.Start({"/bin/true"}, 0, error)) {
        reason = "cannot start /bin/true: " + error;
        return false;
    }
    probe.EndGroup(1000);
    reason = std::strerror(probe.UncontainedError());
    return probe.UncontainedError() == 0;
}

// Nothing in a job reaches past it or outlives it: not a process that kills
// or stops every process above it (named by the id it sees, and through
// /proc, which shows this side's ids), nor a fork-hopper that ignores SIGTERM
// and never lives long enough to be seen. Neither is left after the job's
// end, nor after its owner is killed.
TEST(ChildProcess, NothingInTheJobReachesPastItOrOutlivesIt) {
    std::string reason;
    if (!JobsAreContained(reason))
        GTEST_SKIP() << "the system refuses a job a process namespace: " << reason;
    // argv: the signal, the owner's id, the folder. It signals every process
    // above it up to the owner, then leaves a worker in a session of its own.
    const std::string attacker = "import os, signal, sys, time\n"
                                 "sig = getattr(signal, sys.argv[1])\n"
                                 "owner = int(sys.argv[2])\n"
                                 "def parent(pid):\n"
                                 "    return int(open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()[1])\n"
                                 "above = {os.getppid()}\n"
                                 "pid = int(os.readlink('/proc/self'))\n"
                                 "while True:\n"
                                 "    pid = parent(pid)\n"
                                 "    if pid in (0, 1, owner):\n"
                                 "        break\n"
                                 "    above.add(pid)\n"
                                 "for pid in above:\n"
                                 "    try:\n"
                                 "        os.kill(pid, sig)\n"
                                 "    except OSError:\n"
                                 "        pass\n"
                                 "    try:\n"
                                 "        signal.pidfd_send_signal(os.open('/proc/%d' % pid, os.O_RDONLY), sig)\n"
                                 "    except OSError:\n"
                                 "        pass\n"
                                 "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                 "if os.fork() == 0:\n"
                                 "    os.setsid()\n"
                                 "open(sys.argv[3] + '/attacked', 'w').close()\n"
                                 "time.sleep(600)\n";
    struct Row {
        const char* Name;
        const char* Signal; // of the attacker; none for the hopper
    };
    const Row rows[] = {{"it kills its keeper", "SIGKILL"}, {"it stops its keeper", "SIGSTOP"}, {"a hopper", nullptr}};
    for (const Row& row : rows) {
        for (const bool ownerKilled : {false, true}) {
            SCOPED_TRACE(std::string(row.Name) + (ownerKilled ? ", its owner killed" : ", its job ended"));
            TempFolder folder("qnz-child");
            const std::string hopper = folder / "hopper";
            const std::string marker = row.Signal != nullptr ? folder / "attacked" : hopper + ".hopped";
            // Started by this process, or by a forked owner that is then killed.
            const auto start = [&](Platform::ChildProcess& child, pid_t owner, std::string& error) {
                if (row.Signal == nullptr) {
                    setenv("QNZ_TEST_HOPPER", hopper.c_str(), 1);
                    const bool started = child.Start({SelfPath(), hopper}, 0, error);
                    unsetenv("QNZ_TEST_HOPPER");
                    return started;
                }
                return child.Start({"python3", "-c", attacker, row.Signal, std::to_string(owner), folder.Path()}, 0,
                                   error);
            };
            if (!ownerKilled) {
                Platform::ChildProcess child;
                std::string error;
                ASSERT_TRUE(start(child, getpid(), error)) << error;
                ASSERT_TRUE(WaitFor([&] { return access(marker.c_str(), F_OK) == 0; }));
                child.EndGroup(100);
                EXPECT_FALSE(child.KeeperStuck());
            } else {
                int ready[2];
                ASSERT_EQ(pipe(ready), 0);
                const pid_t owner = fork();
                ASSERT_GE(owner, 0);
                if (owner == 0) {
                    close(ready[0]);
                    Platform::ChildProcess child;
                    std::string error;
                    const char started = start(child, getpid(), error) ? 'y' : 'n';
                    if (write(ready[1], &started, 1) != 1)
                        _exit(1);
                    for (;;)
                        pause();
                }
                close(ready[1]);
                char started = 0;
                ASSERT_EQ(read(ready[0], &started, 1), 1);
                close(ready[0]);
                ASSERT_EQ(started, 'y');
                ASSERT_TRUE(WaitFor([&] { return access(marker.c_str(), F_OK) == 0; }));
                kill(owner, SIGKILL);
                waitpid(owner, nullptr, 0);
            }
            // After the job's end nothing is left at once; after the owner's
            // end the keeper gives the child its time to finish first.
            const bool allEnded = ownerKilled ? WaitFor([&] { return ProcessesNaming(folder.Path()).empty(); })
                                              : ProcessesNaming(folder.Path()).empty();
            std::ofstream(hopper + ".stop").put('\n');
            for (const pid_t pid : ProcessesNaming(folder.Path())) {
                kill(pid, SIGKILL);
            }
            EXPECT_TRUE(allEnded) << "a process of the job was left running";
            EXPECT_TRUE(WaitFor([&] { return ProcessesNaming(folder.Path()).empty(); }));
        }
    }
}

// A process of the job that left the group and the session still descends
// from the job's keeper, even one that runs program after program (a
// wrapper's exec chain), whatever its environment holds: it is counted and
// ended whenever the look at the job meets it.
TEST(ChildProcess, AJobProcessBetweenProgramsIsStillFoundOutsideTheGroup) {
    TempFolder folder("qnz-child");
    const std::string chain = folder / "chain";
    {
        std::ofstream script(chain);
        script << "#!/bin/sh\nexec \"$0\"\n";
    }
    ASSERT_EQ(chmod(chain.c_str(), 0755), 0);
    const std::string pidFile = folder / "worker";

    // A variable may hold at most 128 KiB.
    const std::string padding(64 * 1024, 'x');
    const char* const paddingNames[] = {"QNZ_TEST_PAD0", "QNZ_TEST_PAD1", "QNZ_TEST_PAD2", "QNZ_TEST_PAD3"};
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a large environment" : "a small environment");
        for (const char* name : paddingNames) {
            if (large)
                setenv(name, padding.c_str(), 1);
            else
                unsetenv(name);
        }
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::remove(pidFile.c_str());
            Platform::ChildProcess child;
            std::string error;
            // Starts the chain in a session of its own, says its id, and ends.
            ASSERT_TRUE(child.Start({"/bin/sh", "-c",
                                     "setsid \"$0\" < /dev/null & echo $! > \"$1.part\"; mv \"$1.part\" \"$1\"", chain,
                                     pidFile},
                                    0, error))
                << error;
            ASSERT_TRUE(WaitFor([&] { return !ReadFirstLine(pidFile).empty(); }));
            ASSERT_TRUE(child.Wait(60000));

            EXPECT_EQ(child.EndGroup(5000), 1);
            const std::vector<pid_t> left = ProcessesNaming(chain);
            for (const pid_t pid : left)
                kill(pid, SIGKILL);
            ASSERT_EQ(left, std::vector<pid_t>{}) << "the chain was left running";
        }
    }
    for (const char* name : paddingNames)
        unsetenv(name);
}

// Only the job's processes are the job's: a process outside it cannot join
// the child's process group, and one that did (where the job has no session
// of its own) is neither counted nor ended.
TEST(ChildProcess, AProcessOutsideTheKeepersDescendantsIsNeverTheJobs) {
    TempFolder folder("qnz-child");
    const std::string pidFile = folder / "child";
    Platform::ChildProcess child;
    std::string error;
    // The id as this process sees it: the shell itself opens its /proc entry.
    ASSERT_TRUE(child.Start({"/bin/sh", "-c",
                             "read -r pid rest < /proc/self/stat; echo $pid > \"$0.part\"; mv \"$0.part\" \"$0\"; "
                             "exec sleep 600",
                             pidFile},
                            0, error))
        << error;
    ASSERT_TRUE(WaitFor([&] { return !ReadFirstLine(pidFile).empty(); }));
    const pid_t group = std::stoi(ReadFirstLine(pidFile));
    ASSERT_EQ(group, child.Pid());
    ASSERT_EQ(getpgid(group), group) << "the child leads a group of its own";

    int joined[2];
    ASSERT_EQ(pipe(joined), 0);
    const pid_t stranger = fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        close(joined[0]);
        const char result = setpgid(0, group) == 0 ? 'y' : 'n';
        if (write(joined[1], &result, 1) != 1)
            _exit(1);
        close(joined[1]);
        execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(joined[1]);
    char result = 0;
    ASSERT_EQ(read(joined[0], &result, 1), 1);
    close(joined[0]);

    EXPECT_EQ(child.EndGroup(5000), 0) << "the stranger was counted as the job's";
    const bool strangerRunning = waitpid(stranger, nullptr, WNOHANG) == 0;
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
    EXPECT_TRUE(strangerRunning) << "the stranger was ended with the job";
    EXPECT_NE(kill(group, 0), 0) << "the child outlived its job";
}

// A child that cannot start is said so at Start, with the reason, and leaves
// no keeper behind.
TEST(ChildProcess, AProgramThatCannotStartFailsTheStart) {
    for (const char* program : {"/nonexistent/program", "qnz-no-such-program"}) {
        SCOPED_TRACE(program);
        Platform::ChildProcess child;
        std::string error;
        EXPECT_FALSE(child.Start({program}, 0, error));
        EXPECT_EQ(error, "No such file or directory");
        EXPECT_FALSE(child.Started());
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a keeper or child was left to this process";
    }
}

// A terminal set to stop writers from its background (`stty tostop`) never
// stops a child at its first line there, as a console write never stops a
// program on Windows: whether the job is a session of its own (out of the
// terminal's job control) or, where the system refuses it a namespace, a
// background group of the terminal's session. The child writes on, and ends.
TEST(ChildProcess, ATerminalWriteNeverStopsTheChild) {
    for (const bool contained : {true, false}) {
        SCOPED_TRACE(contained ? "in a namespace" : "without a namespace");
        const StoppingTerminalRun run = RunUnderStoppingTerminal([contained](int) {
            if (!contained && !RefuseNamespaces())
                return 34;
            Platform::ChildProcess child;
            std::string error;
            if (!child.Start({"/bin/sh", "-c", "echo line"}, 0, error))
                return 31;
            if ((child.UncontainedError() == 0) != contained)
                return 35;
            child.CloseInput();
            const bool ended = child.Wait(60000);
            child.EndGroup(1000);
            int status = 0;
            return !ended ? 32 : child.ExitStatus(status) && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 33;
        });
        ASSERT_TRUE(WIFEXITED(run.status));
        if (contained && WEXITSTATUS(run.status) == 35)
            continue; // the system refuses namespaces anyway
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << "32: stopped by SIGTTOU";
        EXPECT_EQ(run.shown, "line\r\n");
    }
}
