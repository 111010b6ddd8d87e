/*
 * Drives the host log through real files, a captured standard output, threads and forked
 * processes, then reads the bytes back to check what a reader of either stream would see. Most
 * tests go through CapturedLog; one that opens a log of its own swaps it in while standard output
 * stays captured. Writing has to end before the files are read, by Restore or, for forked
 * children, by waitpid. The open log is state of the whole process, so the tests of two runs and
 * of the file-size limit work in children that leave with _exit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "support/Files.h"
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

// The limit counts the message alone. The time and [host] in front take 22 characters, so the 5000
// letters come out as 22 + 2047 + 1 = 2070 bytes, the last being the line break.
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

// Both threads share the one open log. Whole lines and their number are checked, 10000 on each
// stream, but not the order in which the threads took turns.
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
            // The pattern alone would accept a body with both letters in it. Comparing the body
            // with 100 copies of the line's own letter catches a line into which the other thread
            // wrote.
            ASSERT_EQ(match[2].str(), std::string(100, match[1].str()[0])) << l;
        }
    }
}

// Each control byte but tab in a message is written as an escape, on both
// streams and by both writers (the crash path's too), so one call is one
// line and no terminal reading standard output takes orders from a name.
TEST(HostLog, ControlBytesAreEscapedOnEveryRoad) {
    struct Escape {
        std::string text;
        std::string shown;
    };
    const Escape escapes[] = {
        {"a\nFAKE LINE [host] exit 0", "a\\nFAKE LINE [host] exit 0"}, {"carriage\rreturn", "carriage\\rreturn"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},     {"delete\x7f unit\x1f", "delete\\x7F unit\\x1F"},
        {"tab\tstays, \xC3\xBC stays", "tab\tstays, \xC3\xBC stays"},
    };
    const struct {
        const char* name;
        void (*write)(const std::string& text);
    } roads[] = {
        {"LogLine", [](const std::string& text) { LogLine("named <%s>", text.c_str()); }},
        {"LogLineFromCrash", [](const std::string& text) { LogLineFromCrash(("named <" + text + ">").c_str()); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        CapturedLog log;
        for (const Escape& e : escapes) {
            road.write(e.text);
        }
        // A zero byte given through %c sits inside the formatted message, where code that takes
        // the message for a C string would stop. The word after it has to arrive too.
        LogLine("zero %c byte", 0);
        log.Restore();
        for (const std::string& text : {log.Log(), log.Stdout()}) {
            const std::vector<std::string> lines = Lines(text);
            ASSERT_EQ(lines.size(), std::size(escapes) + 1) << text;
            for (size_t i = 0; i < std::size(escapes); i++) {
                const std::string tail = "] [host] named <" + escapes[i].shown + ">";
                // The tail is compared from the end because the time in front varies. This check
                // comes first since the subtraction below is unsigned and would wrap on a line
                // shorter than the tail.
                ASSERT_GT(lines[i].size(), tail.size());
                EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
            }
            EXPECT_NE(lines.back().find("] [host] zero \\x00 byte"), std::string::npos) << lines.back();
        }
    }

    // A message of nothing but control bytes is still cut at 2047 of them,
    // each shown whole.
    CapturedLog log;
    // The cut is made before escaping: 2047 of the 3000 line breaks are kept and each becomes two
    // characters, 4094 in all. Cutting the escaped text at 2047 would leave a lone backslash at
    // the end.
    LogLine("%s", std::string(3000, '\n').c_str());
    log.Restore();
    const std::vector<std::string> lines = Lines(log.Log());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].find("] [host] ") + 9), [] {
        std::string shown;
        for (int i = 0; i < 2047; i++) {
            shown += "\\n";
        }
        return shown;
    }());
}

// A real name: a log whose folder's name holds a line break and a terminal
// escape, moved aside once overgrown, is named on one line.
TEST(HostLog, AFolderWhoseNameHoldsALineBreakIsNamedOnOneLine) {
    TempFolder dir;
    const std::string folder = dir / "run\nFAKE LINE [host] exit 0\x1b[2J";
    const std::string shown = dir / "run\\nFAKE LINE [host] exit 0\\x1B[2J";
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/tolvane-host.log";
    WriteFileBytes(path, std::string(kHostLogBytesBeforeMovingAside, 'x'));
    {
        CapturedLog log;
        // This takes the place of the log CapturedLog opened, so the notice goes to the file at
        // path and to the captured standard output, and log.Log() is of no use here.
        ASSERT_TRUE(OpenHostLog(path));
        MoveOvergrownHostLogAside();
        CloseHostLog();
        log.Restore();
        EXPECT_NE(log.Stdout().find("] [host] the earlier host log is now " + shown + "/tolvane-host.earlier.log\n"),
                  std::string::npos)
            << log.Stdout();
    }
    const std::vector<std::string> lines = Lines(ReadFileBytes(path));
    ASSERT_EQ(lines.size(), 1u) << ReadFileBytes(path);
    EXPECT_NE(lines[0].find("the earlier host log is now " + shown + "/tolvane-host.earlier.log"), std::string::npos)
        << lines[0];
}

TEST(HostLog, WithoutAFileOnlyStandardOutputIsWritten) {
    CapturedLog log;
    // The capture's own log is closed before a word is written to it. Restore closes the log once
    // more, so this test also needs a second CloseHostLog to do no harm.
    CloseHostLog();
    LogLine("after close");
    log.Restore();
    EXPECT_EQ(log.Log(), "");
    EXPECT_NE(log.Stdout().find("[host] after close\n"), std::string::npos);
    EXPECT_FALSE(OpenHostLog("/nonexistent-folder/tolvane-host.log"));
}

// No process reads the FIFO, so a plain blocking open for writing would wait for a reader and hang
// the test rather than fail it.
TEST(HostLog, AFifoAtTheLogsNameIsRefusedWithoutWaiting) {
    TempFolder dir;
    ASSERT_EQ(mkfifo((dir / "tolvane-host.log").c_str(), 0600), 0);
    EXPECT_FALSE(OpenHostLog(dir / "tolvane-host.log"));
}

// Two runs sharing a folder: each adds whole lines after the other's, and
// neither erases what an earlier run left.
TEST(HostLog, TwoProcessesAppendWholeLinesAfterTheEarlierOnes) {
    TempFolder dir;
    const std::string path = dir / "tolvane-host.log";
    WriteFileBytes(path, "an earlier run's crash line\n");
    constexpr int kLines = 2000;
    pid_t children[2];
    for (int c = 0; c < 2; c++) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            if (!OpenHostLog(path)) {
                _exit(1);
            }
            const char letter = static_cast<char>('a' + c);
            const std::string body(100, letter);
            for (int i = 0; i < kLines; i++) {
                LogLine("%c %d %s", letter, i, body.c_str());
            }
            // _exit flushes no stdio buffers copied from the parent and runs no exit handlers, so
            // the child neither repeats the parent's output nor goes on into the rest of the test.
            _exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the log did not open in a child";
    }
    const std::vector<std::string> lines = Lines(ReadFileBytes(path));
    ASSERT_EQ(lines.size(), 1u + 2 * kLines);
    EXPECT_EQ(lines[0], "an earlier run's crash line");
    const std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[host\] ([ab]) \d+ ([ab]{100}))");
    int count[2] = {};
    for (size_t i = 1; i < lines.size(); i++) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, line)) << lines[i];
        ASSERT_EQ(match[2].str(), std::string(100, match[1].str()[0])) << lines[i];
        count[match[1].str()[0] - 'a']++;
    }
    EXPECT_EQ(count[0], kLines);
    EXPECT_EQ(count[1], kLines);
}

// A log the file-size limit stops (`ulimit -f`, its signal ignored as the
// program ignores it) is said once on standard error, with the reason, while
// every line still reaches standard output; a log that takes lines again is
// said again when it next fails.
TEST(HostLog, ALogPastTheFileSizeLimitIsSaidOnceOnStandardError) {
    TempFolder dir;
    const std::string path = dir / "tolvane-host.log";
    const std::string out = dir / "stdout.txt";
    const std::string errors = dir / "stderr.txt";
    // 4090 dots and a line break make 4091 bytes, five short of the 4096 the child is limited to,
    // so the first line cannot fit whole.
    WriteFileBytes(path, std::string(4090, '.') + "\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        // SIGXFSZ would by default end the child at the first write past the limit; ignored, it
        // leaves the write to fail with EFBIG, whose text is "File too large".
        signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered; the hard one stays unlimited so that the child may raise
        // the soft one again below.
        rlimit limit{4096, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (!OpenHostLog(path)) {
            _exit(1);
        }
        LogLine("first line past the limit");
        LogLine("second line past the limit");
        limit.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_FSIZE, &limit);
        LogLine("a line that goes in");
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        LogLine("a line past the limit again");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string said = "tolvane: cannot write the host log " + path +
                             " (File too large); its lines are on the "
                             "terminal only\n";
    // The first line fails and is reported, the second fails in silence, the third goes in and
    // ends the silence, the fourth fails and is reported again: two reports for three failures.
    EXPECT_EQ(ReadFileBytes(errors), said + said);
    EXPECT_EQ(Lines(ReadFileBytes(out)).size(), 4u);
}

// An overgrown log is moved aside once the folder is held, replacing the
// earlier one moved there, so two files bound what the log takes.
TEST(HostLog, AnOvergrownLogIsMovedAsideUnderTheEarlierName) {
    TempFolder dir;
    const std::string path = dir / "tolvane-host.log";
    const std::string earlier = dir / "tolvane-host.earlier.log";
    EXPECT_EQ(EarlierHostLogPath(path), earlier);
    // The dot in the folder's name is not taken for the start of an extension; as the file's name
    // has none, .earlier goes at the end.
    EXPECT_EQ(EarlierHostLogPath("logs.d/host"), "logs.d/host.earlier");
    const std::string big(kHostLogBytesBeforeMovingAside, 'x');
    // The smaller log has to run first: both cases expect this text before the move, and the
    // second case replaces it.
    WriteFileBytes(earlier, "the run before");
    for (const auto& [before, movedAside] :
         std::vector<std::pair<std::string, bool>>{{big.substr(1), false}, {big, true}}) {
        SCOPED_TRACE(before.size());
        WriteFileBytes(path, before);
        {
            CapturedLog log;
            ASSERT_TRUE(OpenHostLog(path));
            EXPECT_EQ(ReadFileBytes(earlier), "the run before") << "moved aside before the folder was held";
            MoveOvergrownHostLogAside();
            LogLine("this run");
            CloseHostLog();
        }
        const std::string now = ReadFileBytes(path);
        if (movedAside) {
            EXPECT_EQ(ReadFileBytes(earlier).size(), before.size());
            EXPECT_NE(now.find("[host] the earlier host log is now " + earlier + "\n"), std::string::npos) << now;
            EXPECT_LT(now.size(), 200u);
        } else {
            EXPECT_EQ(ReadFileBytes(earlier), "the run before");
            // The old bytes still open the file, so opening adds to a log rather than emptying it.
            // They end without a line break, so this run's line follows them directly.
            EXPECT_EQ(now.rfind(before, 0), 0u);
        }
        EXPECT_NE(now.find("[host] this run\n"), std::string::npos);
    }
}
