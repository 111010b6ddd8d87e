#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/ChildProcess.h"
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
                                  "open(sys.argv[1] + '.part', 'w').write(str(os.getpid()))\n"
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
            const pid_t worker = std::stoi(ReadFirstLine(pidFile));

            EXPECT_EQ(child.EndGroup(5000), 1);
            const bool running = kill(worker, 0) == 0;
            if (running)
                kill(worker, SIGKILL);
            ASSERT_FALSE(running) << "the chain was left running";
        }
    }
    for (const char* name : paddingNames)
        unsetenv(name);
}

// Only descendants of the job's keeper are the job's: a process that joined
// the child's process group from outside is neither counted nor ended.
TEST(ChildProcess, AProcessOutsideTheKeepersDescendantsIsNeverTheJobs) {
    TempFolder folder("qnz-child");
    const std::string pidFile = folder / "child";
    Platform::ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 600", pidFile},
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
    ASSERT_EQ(result, 'y') << "the stranger could not join the child's group";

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
