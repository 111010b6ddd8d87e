/*
 * Checks the two logging calls against captured log lines: qnzlog takes a finished text, while
 * qnzprintf formats one first. Both take a file, a line and a level number, which the captured
 * lines show in front of the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"
#include "vorn/bridge/LogBridge.h"

TEST(LogBridge, MessageIsNotAFormatString) {
    LogCapture log(spdlog::level::debug);
    // The braces and "%d" must come out untouched, and the path is cut to its file name.
    qnzlog("engine/z_actor.c", 42, 1, "x{} {0} %d");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "[z_actor.c:42] [debug] x{} {0} %d\n");
}

TEST(LogBridge, LevelsBelowTheLoggerAndOutsideTheRangeWriteNothing) {
    LogCapture log(spdlog::level::warn);
    qnzlog("f.c", 1, 1, "debug");
    qnzlog("f.c", 1, 2, "info");
    qnzlog("f.c", 1, 3, "warn");
    qnzlog("f.c", 1, 5, "critical");
    // 6 is spdlog's off level, numerically above warn, so it passes the logger's threshold.
    qnzlog("f.c", 1, 6, "off");
    qnzlog("f.c", 1, 7, "beyond");
    qnzlog("f.c", 1, 1000000, "far beyond");
    qnzlog("f.c", 1, -1, "negative");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u) << log.Text();
    EXPECT_EQ(lines[0], "[f.c:1] [warning] warn\n");
    EXPECT_EQ(lines[1], "[f.c:1] [critical] critical\n");
    EXPECT_EQ(lines[2], "[f.c:1] [off] off\n") << "the level number is taken as it stands";
}

TEST(LogBridge, PrintfFormatsAndCutsAt4095) {
    LogCapture log;
    qnzprintf("g.c", 7, 4, "%s=%d", "value", 12);
    const std::string big(5000, 'a');
    qnzprintf("g.c", 8, 4, "%s", big.c_str());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[g.c:7] [error] value=12\n");
    EXPECT_EQ(lines[1], "[g.c:8] [error] " + std::string(4095, 'a') + "\n");
}
