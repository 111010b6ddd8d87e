#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <thread>

#include "support/TempFolder.h"
#include "CapturedLog.h"
#include "HostLog.h"
#include "support/TextLines.h"

TEST(HostLog, LineFormatOnBothStreams) {
    CapturedLog log;
    LogLine("engine %s frame %d", "kelv", 7);
    LogLine("ERROR: %s", "bad");
    log.Restore();
    EXPECT_EQ(log.Log(), log.Stdout());
    const std::vector<std::string> lines = Lines(log.Log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[host\] engine kelv frame 7)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[host\] ERROR: bad)")));
}

TEST(HostLog, LongMessagesAreCutTo2047Characters) {
    CapturedLog log;
    const std::string longText(5000, 'x');
    LogLine("%s", longText.c_str());
    log.Restore();
    const std::string text = log.Log();
    const size_t start = text.find("] [host] ") + 9;
    ASSERT_EQ(text.size(), start + 2047 + 1) << "the line keeps its end";
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find_first_not_of('x', start), text.size() - 1);
}

TEST(HostLog, LinesFromTwoThreadsNeverMix) {
    CapturedLog log;
    constexpr int kLines = 5000;
    auto writer = [](char letter) {
        const std::string body(100, letter);
        for (int i = 0; i < kLines; i++) {
            LogLine("%c %d %s", letter, i, body.c_str());
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    log.Restore();
    const std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[host\] ([ab]) \d+ ([ab]{100}))");
    for (const std::string& text : {log.Log(), log.Stdout()}) {
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines.size(), 2u * kLines);
        for (const std::string& l : lines) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(l, match, line)) << l;
            ASSERT_EQ(match[2].str(), std::string(100, match[1].str()[0])) << l;
        }
    }
}

TEST(HostLog, WithoutAFileOnlyStandardOutputIsWritten) {
    CapturedLog log;
    CloseHostLog();
    LogLine("after close");
    log.Restore();
    EXPECT_EQ(log.Log(), "");
    EXPECT_NE(log.Stdout().find("[host] after close\n"), std::string::npos);
    EXPECT_FALSE(OpenHostLog("/nonexistent-folder/tolvane-host.log"));
}

TEST(HostLog, AFifoAtTheLogsNameIsRefusedWithoutWaiting) {
    TempFolder dir;
    ASSERT_EQ(mkfifo((dir / "tolvane-host.log").c_str(), 0600), 0);
    EXPECT_FALSE(OpenHostLog(dir / "tolvane-host.log"));
}
