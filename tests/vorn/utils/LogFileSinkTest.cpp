#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Files.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"
#include "vorn/utils/LogFileSink.h"

namespace {

std::shared_ptr<spdlog::logger> LoggerOn(const std::shared_ptr<Vorn::LogFileSink>& sink) {
    auto logger = std::make_shared<spdlog::logger>("sink-test", sink);
    logger->set_pattern("%v");
    return logger;
}

} // namespace

// A run's lines go after what earlier runs left; nothing is truncated.
TEST(LogFileSink, AppendsAfterTheEarlierRunsLines) {
    TempFolder dir;
    const std::string path = dir / "logs/Kelvmoor.log";
    for (const char* line : {"first run", "second run"}) {
        auto logger = LoggerOn(std::make_shared<Vorn::LogFileSink>(path, 1 << 20, 3));
        logger->warn(line);
    }
    EXPECT_EQ(ReadFileBytes(path), "first run\nsecond run\n");
}

// Past the size the file moves to "<name>.1.log", that one to ".2.log", and
// the oldest past the count goes.
TEST(LogFileSink, RotatesPastItsSizeUnderNumberedNames) {
    TempFolder dir;
    const std::string path = dir / "Kelvmoor.log";
    EXPECT_EQ(Vorn::LogFileSink::RotatedName(path, 2), dir / "Kelvmoor.2.log");
    EXPECT_EQ(Vorn::LogFileSink::RotatedName("logs/plain", 1), "logs/plain.1");
    auto logger = LoggerOn(std::make_shared<Vorn::LogFileSink>(path, 20, 2));
    for (const char* line : {"line one aaaaaaaa", "line two bbbbbbbb", "line three cccccc", "line four ddddddd"}) {
        logger->warn(line);
    }
    EXPECT_EQ(ReadFileBytes(path), "line four ddddddd\n");
    EXPECT_EQ(ReadFileBytes(dir / "Kelvmoor.1.log"), "line three cccccc\n");
    EXPECT_EQ(ReadFileBytes(dir / "Kelvmoor.2.log"), "line two bbbbbbbb\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "Kelvmoor.3.log"));
}

// Anything but a regular file at the name is refused at once, naming it: a
// FIFO that nobody reads would hold the open for ever.
TEST(LogFileSink, RefusesAFifoOrAFolderAtItsNameWithoutWaiting) {
    TempFolder dir;
    ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.log");
    for (const auto& [name, reason] :
         {std::pair<const char*, const char*>{"fifo.log", "not a regular file"}, {"folder.log", "Is a directory"}}) {
        SCOPED_TRACE(name);
        try {
            Vorn::LogFileSink sink(dir / name, 1 << 20, 3);
            ADD_FAILURE() << "opened";
        } catch (const spdlog::spdlog_ex& e) {
            EXPECT_EQ(std::string(e.what()), "cannot open the log file " + (dir / name) + ": " + reason);
        }
    }
}

// A file that takes no more lines (here a real file-size limit, as `ulimit -f`
// sets, with its signal ignored as the program ignores it) is said once on
// standard error with the reason, and the error lines it misses (a settings
// save that failed) go there too; the others are only lost.
TEST(LogFileSink, ALogPastTheFileSizeLimitIsSaidOnceAndItsErrorsReachStandardError) {
    TempFolder dir;
    const std::string path = dir / "Kelvmoor.log";
    const std::string errors = dir / "stderr.txt";
    WriteFileBytes(path, std::string(4090, '.') + "\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto logger = LoggerOn(std::make_shared<Vorn::LogFileSink>(path, 1 << 20, 3));
        logger->info("a line cut at the limit");
        logger->warn("a warning");
        logger->error("cannot save the settings kelvmoor.json");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(ReadFileBytes(errors), "cannot write the log " + path +
                                         " (File too large); its errors go to standard error until it takes lines "
                                         "again\ncannot save the settings kelvmoor.json\n");
}
