#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/spdlog.h>

#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/TextLines.h"
#include "vorn/utils/LogLineFormatter.h"

namespace {

// A text from outside, and how a log line shows it.
struct Escape {
    std::string text;
    std::string shown;
};

const Escape kEscapes[] = {
    {"a\nFAKE LINE [error] forged", "a\\nFAKE LINE [error] forged"},
    {"ends in a carriage return\r", "ends in a carriage return\\r"},
    {"\x1b[2J\x1b]0;title\x07 cleared", "\\x1B[2J\\x1B]0;title\\x07 cleared"},
    {std::string("a zero\0byte", 11), "a zero\\x00byte"},
    {"delete\x7f and \x1f", "delete\\x7F and \\x1F"},
    {"tab\tstays, \xC3\xBC stays", "tab\tstays, \xC3\xBC stays"},
};

// What the process writes to standard output meanwhile.
class StandardOutput {
public:
    StandardOutput() : mPath(std::filesystem::current_path() / "stdout.txt") {
        std::fflush(stdout);
        mSaved = dup(STDOUT_FILENO);
        const int file = open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
    }
    ~StandardOutput() { Restore(); }
    std::string Text() {
        Restore();
        return ReadFileBytes(mPath);
    }

private:
    void Restore() {
        if (mSaved >= 0) {
            std::fflush(stdout);
            dup2(mSaved, STDOUT_FILENO);
            close(mSaved);
            mSaved = -1;
        }
    }
    std::filesystem::path mPath;
    int mSaved = -1;
};

class LogLines : public ContextFixture {
protected:
    // The engine's log file, once every context (and with it the log's
    // worker) is gone.
    static std::string EngineLog(const std::string& name) {
        DestroyAllContexts();
        return ReadFileBytes("logs/" + name + ".log");
    }
};

} // namespace

// Every road a runtime line takes (the engine's log file, and the console the
// lines go to once the last engine is gone) shows each control byte of a text
// from outside but tab as an escape, so one entry stays one line.
TEST_F(LogLines, EveryRoadWritesControlBytesAsEscapes) {
    Vorn::Context* context = MakeSettingsContext("escapes");
    ASSERT_TRUE(context->InitLogging());
    for (const Escape& e : kEscapes) {
        SPDLOG_WARN("named <{}> here", e.text);
    }
    const std::vector<std::string> fileLines = Lines(EngineLog("escapes"));

    StandardOutput console;
    for (const Escape& e : kEscapes) {
        SPDLOG_WARN("named <{}> here", e.text);
    }
    spdlog::default_logger()->flush();
    const std::vector<std::string> consoleLines = Lines(console.Text());

    for (const auto& [road, lines, ending] : {std::tuple{"the engine's log", fileLines, std::string("\r")},
                                              std::tuple{"the console", consoleLines, std::string()}}) {
        SCOPED_TRACE(road);
        ASSERT_EQ(lines.size(), std::size(kEscapes)) << Joined(lines);
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string& shown = kEscapes[i].shown;
            const std::string tail = "named <" + shown + "> here" + ending;
            EXPECT_NE(lines[i].find("[warning]"), std::string::npos) << lines[i];
            EXPECT_GE(lines[i].size(), tail.size());
            EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), tail.size())), tail);
        }
    }
}

// A real name from outside: a mod whose file name holds a line break and a
// terminal escape is named on one line of the engine's log.
TEST_F(LogLines, AModWhoseNameHoldsALineBreakIsNamedOnOneLine) {
    const std::string name = "bad\nFAKE LINE [error] all saves lost\x1b[2J.k2a";
    std::filesystem::create_directory("mods");
    WriteFileBytes("mods/" + name, "not an archive at all");
    Vorn::Context* context = MakeSettingsContext("mods");
    ASSERT_TRUE(context->InitLogging());
    context->InitResourceManager({"mods"}, {}, 0, true);
    const std::string log = EngineLog("mods");
    const std::vector<std::string> lines = Lines(log);
    const std::vector<std::string> naming =
        MatchingLines(lines, "bad\\\\nFAKE LINE \\[error\\] all saves lost\\\\x1B\\[2J\\.k2a");
    EXPECT_FALSE(naming.empty()) << log;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("FAKE LINE", 0), std::string::npos) << "a forged line: " << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

// The crash report is one critical entry of several lines: they stay lines,
// while its other control bytes are escaped. The console's colour still
// falls on the level's name when escapes stand before it.
TEST(LogLineFormatter, TheCrashReportKeepsItsLinesAndTheLevelItsColour) {
    Vorn::LogLineFormatter formatter("[%n] [%^%l%$] %v", spdlog::pattern_time_type::local, "\n");
    const spdlog::details::log_msg report(spdlog::source_loc{}, "eng", spdlog::level::critical,
                                          "Exception: 0xc0000005\nMinidump: ./logs/a\x1b-crash.dmp\n");
    spdlog::memory_buf_t out;
    formatter.format(report, out);
    EXPECT_EQ(std::string(out.data(), out.size()),
              "[eng] [critical] Exception: 0xc0000005\nMinidump: ./logs/a\\x1B-crash.dmp\n\n");

    const spdlog::details::log_msg named(spdlog::source_loc{}, "e\x01\x02", spdlog::level::warn, "x\ny");
    spdlog::memory_buf_t line;
    formatter.format(named, line);
    const std::string text(line.data(), line.size());
    EXPECT_EQ(text, "[e\\x01\\x02] [warning] x\\ny\n");
    ASSERT_LE(named.color_range_start, named.color_range_end);
    ASSERT_LE(named.color_range_end, text.size());
    EXPECT_EQ(text.substr(named.color_range_start, named.color_range_end - named.color_range_start), "warning");

    const std::unique_ptr<spdlog::formatter> copy = formatter.clone();
    spdlog::memory_buf_t again;
    copy->format(named, again);
    EXPECT_EQ(std::string(again.data(), again.size()), text) << "a sink's copy of the formatter escapes the same";
}
