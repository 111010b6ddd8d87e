#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <spdlog/spdlog.h>

#include "support/Pipes.h"
#include "support/WaitFor.h"

// Before any engine opens its log, the library's default logger is the
// runtime's terminal one: a full terminal (a pipe nobody reads) never holds
// up a thread that logs, and a line reaches a terminal that reads in the
// runtime's format, its control bytes escaped. spdlog's own console logger
// waited on the pipe for good.
TEST(TerminalSink, TheDefaultLoggerBeforeAnyEngineNeverWaitsOnTheTerminal) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "a full terminal" : "a terminal that reads");
        int output[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        if (full) {
            FillPipe(output[1]);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (dup2(output[1], STDOUT_FILENO) < 0 || dup2(output[1], STDERR_FILENO) < 0) {
                _exit(2);
            }
            for (int i = 0; i < 4; i++) {
                spdlog::error("a line before any engine \x1B[2J");
            }
            _exit(0);
        }
        int status = -1;
        const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "the line waited on the terminal";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (!full) {
            const std::string shown = DrainPipe(output[0]);
            EXPECT_NE(shown.find("a line before any engine \\x1B[2J"), std::string::npos) << shown;
            EXPECT_EQ(shown.find('\x1B'), std::string::npos) << shown;
        }
        close(output[0]);
        close(output[1]);
    }
}
