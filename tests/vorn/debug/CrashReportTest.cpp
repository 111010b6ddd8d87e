/*
 * Builds crash reports as text in a Vorn::CrashHandler and compares the text, its length and the
 * log output with exact values. Text comes from direct appends, from PrintRegisters or from a
 * registered callback, and PrintCommon runs the callback and then logs the whole report. The
 * CrashReportLog fixture makes a string-backed logger spdlog's default for one test at a time, so
 * the log can be read back. The last test ages leftover dump files by hand and runs a context's
 * crash handler start-up to see which of them are removed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "platform/crash/ExceptionFilter.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"
#include "vorn/Context.h"
#include "vorn/debug/ActiveCrashHandler.h"
#include "vorn/debug/CrashHandler.h"

namespace {

using Platform::CONTEXT;

TEST(CrashReportText, AppendsWholeStringsUntilTheBufferIsFull) {
    Vorn::CrashHandler handler;
    // 32760 characters leave room for seven more below the limit of 32767. AppendLine brings
    // eleven (ten digits and a newline), so "0123456" gets in and the other four are lost.
    const std::string filler(32760, 'a');
    handler.AppendStr(filler.c_str());
    EXPECT_EQ(handler.GetTextLength(), 32760u);
    handler.AppendLine("0123456789");
    EXPECT_EQ(handler.GetTextLength(), 32767u) << "text is cut at 32767 characters";
    EXPECT_EQ(handler.GetText()[32767], '\0');
    EXPECT_EQ(std::string(handler.GetText() + 32760), "0123456") << "the newline and the rest are dropped";
    // An append to a full report changes nothing. The strlen check also shows that the NUL at
    // index 32767 has survived.
    handler.AppendLine("more");
    EXPECT_EQ(handler.GetTextLength(), 32767u);
    EXPECT_EQ(std::strlen(handler.GetText()), 32767u);
}

// The boundary case: an off-by-one in the bound would either lose the last character here or leave
// no room for the NUL.
TEST(CrashReportText, AStringThatExactlyFillsTheBufferIsCopiedWhole) {
    Vorn::CrashHandler handler;
    const std::string filler(32767, 'b');
    handler.AppendStr(filler.c_str());
    EXPECT_EQ(handler.GetTextLength(), 32767u);
    EXPECT_EQ(std::strlen(handler.GetText()), 32767u);
}

} // namespace

namespace {

class CrashReportLog : public testing::Test {
protected:
    void SetUp() override {
        mPrevious = spdlog::default_logger();
        // The sink keeps a reference to mOut, not a copy, so the logger must stop being the
        // default before the fixture is destroyed. TearDown sees to that.
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(mOut);
        // Only level and message are printed. A time or logger name would make the exact
        // comparisons impossible.
        sink->set_pattern("[%l] %v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("crash-test", sink));
    }
    void TearDown() override { spdlog::set_default_logger(mPrevious); }

    std::ostringstream mOut;
    std::shared_ptr<spdlog::logger> mPrevious;
};

// Gives each register its own value, so two registers swapped in the report would show. The step
// adds one to each byte: 0x11.. for RAX, 0x12.. for RCX, and after fifteen steps 0x20.. for R15.
CONTEXT MadeUpContext() {
    CONTEXT ctx{};
    uint64_t value = 0x1111111111111111ull;
    for (uint64_t* reg : {&ctx.Rax, &ctx.Rcx, &ctx.Rdx, &ctx.Rbx, &ctx.Rsp, &ctx.Rbp, &ctx.Rsi, &ctx.Rdi, &ctx.R8,
                          &ctx.R9, &ctx.R10, &ctx.R11, &ctx.R12, &ctx.R13, &ctx.R14, &ctx.R15}) {
        *reg = value;
        value += 0x0101010101010101ull;
    }
    // The leading zeros matter: the report must pad RIP to sixteen digits, and EFLAGS to eight, so
    // 0x10246 is printed as 0x00010246.
    ctx.Rip = 0x00007FFAB0C0FFEEull;
    ctx.EFlags = 0x10246;
    return ctx;
}

TEST_F(CrashReportLog, RegisterBlockLinesUpEveryValue) {
    Vorn::CrashHandler handler;
    CONTEXT ctx = MadeUpContext();
    handler.PrintRegisters(&ctx);
    EXPECT_EQ(std::string(handler.GetText()), "Registers:\n"
                                              "    RAX: 0x1111111111111111\n"
                                              "    RCX: 0x1212121212121212\n"
                                              "    RDX: 0x1313131313131313\n"
                                              "    RBX: 0x1414141414141414\n"
                                              "    RSP: 0x1515151515151515\n"
                                              "    RBP: 0x1616161616161616\n"
                                              "    RSI: 0x1717171717171717\n"
                                              "    RDI: 0x1818181818181818\n"
                                              "    R8:  0x1919191919191919\n"
                                              "    R9:  0x1A1A1A1A1A1A1A1A\n"
                                              "    R10: 0x1B1B1B1B1B1B1B1B\n"
                                              "    R11: 0x1C1C1C1C1C1C1C1C\n"
                                              "    R12: 0x1D1D1D1D1D1D1D1D\n"
                                              "    R13: 0x1E1E1E1E1E1E1E1E\n"
                                              "    R14: 0x1F1F1F1F1F1F1F1F\n"
                                              "    R15: 0x2020202020202020\n"
                                              "    RIP: 0x00007FFAB0C0FFEE\n"
                                              "    EFLAGS: 0x00010246\n");
}

// A well-behaved callback: it writes at buffer + *length and moves *length on by what it wrote.
// The array has 15 bytes with its NUL, so 14 are copied and the text is left without a terminator.
void AppendState(char* buffer, uint64_t* length) {
    const char text[] = "state: 3 lives";
    std::memcpy(buffer + *length, text, sizeof(text) - 1);
    *length += sizeof(text) - 1;
}

// Leaves *length at TextCapacity and writes no NUL, so the handler itself has to shorten and end
// the text.
void AppendTooMuch(char* buffer, uint64_t* length) {
    // ignores the bound, as a careless engine might, but stays in the buffer
    while (*length < Vorn::CrashHandler::TextCapacity) {
        buffer[(*length)++] = 'x';
    }
}

TEST_F(CrashReportLog, CallbackTextFollowsAndTheWholeReportIsOneCriticalEntry) {
    Vorn::CrashHandler handler(AppendState);
    handler.AppendLine("Exception: 0x80000003");
    handler.PrintCommon();
    EXPECT_EQ(std::string(handler.GetText()), "Exception: 0x80000003\nstate: 3 lives");
    // One "[critical]" prefix for two lines of text shows that the report was logged in a single
    // call, after the callback had added its part.
    EXPECT_EQ(mOut.str(), "[critical] Exception: 0x80000003\nstate: 3 lives\n");
}

TEST_F(CrashReportLog, RegisteredCallbackReplacesTheEarlierOneAndNullRemovesIt) {
    // Had the first callback stayed registered, the text would be full of 'x' instead of the 14
    // characters AppendState writes.
    Vorn::CrashHandler handler(AppendTooMuch);
    handler.RegisterCallback(AppendState);
    handler.PrintCommon();
    EXPECT_EQ(std::string(handler.GetText()), "state: 3 lives");

    Vorn::CrashHandler silent(AppendState);
    silent.RegisterCallback(nullptr);
    silent.AppendStr("report");
    silent.PrintCommon();
    EXPECT_EQ(std::string(silent.GetText()), "report");
}

TEST_F(CrashReportLog, CallbackThatWritesPastTheBoundIsCutBack) {
    Vorn::CrashHandler handler(AppendTooMuch);
    handler.AppendLine("Exception: 0xc0000005");
    handler.PrintCommon();
    EXPECT_EQ(handler.GetTextLength(), 32767u);
    EXPECT_EQ(std::strlen(handler.GetText()), 32767u) << "the report keeps its NUL";
}

} // namespace

namespace {

TEST(CrashHandlerLifetime, DestructionLogsAtTraceLevelAndSurvivesALoggingShutdown) {
    auto previous = spdlog::default_logger();
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_pattern("[%l] %v");
    auto logger = std::make_shared<spdlog::logger>("lifetime", sink);
    // An spdlog logger starts at level info, which would drop the trace message the destructor
    // sends.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    { Vorn::CrashHandler handler; }
    EXPECT_EQ(out.str(), "[trace] destruct crash handler\n");

    // a report ends with the logging library shut down; a handler may still go after it
    spdlog::shutdown();
    { Vorn::CrashHandler handler; }
    // The shutdown dropped the default logger. The copy held in previous kept the old one alive,
    // and later tests need it back.
    spdlog::set_default_logger(previous);
}

// A crash dump cut short (the process killed while writing it) leaves its
// temporary file beside the dump's name: the next start of a context clears
// it once nobody has written it for a minute, and names it, whichever
// engine's (or the process's own) dump it was; a newer one may be a dump being
// written, and a name of another form is someone else's.
TEST_F(CrashReportLog, ADumpCutShortIsClearedAtTheNextStartAndNamed) {
    struct Case {
        const char* name;
        int secondsAgo;
        bool cleared;
    };
    // Age alone does not decide. The third name is old enough but lacks the ".~qnz~" part, and the
    // last has that part but belongs to a log rather than a "-crash.dmp", so both stay.
    const Case cases[] = {
        {"logs/Cutmoor-crash.dmp.~qnz~Old123", 120, true}, {"logs/Cutmoor-crash.dmp.~qnz~New456", 0, false},
        {"logs/Cutmoor-crash.dmp.tmp-keep01", 120, false}, {"logs/Othermoor-crash.dmp.~qnz~Old789", 120, true},
        {"logs/tolvane-crash.dmp.~qnz~Old000", 120, true}, {"logs/Othermoor.log.~qnz~Old321", 120, false},
    };
    ScratchFolder dir;
    std::filesystem::create_directory("logs");
    for (const Case& c : cases) {
        WriteFileBytes(c.name, "half a dump");
        // The two entries are access time and modification time. Setting them by hand gives a file
        // an age of 120 seconds without waiting for it.
        const timespec times[2] = {{std::time(nullptr) - c.secondsAgo, 0}, {std::time(nullptr) - c.secondsAgo, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, c.name, times, 0), 0);
    }
    // the start-up step of the first engine's context
    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("Cutmoor", "cut", "cut.json");
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->InitCrashHandler());
    Vorn::Context::DestroyInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(c.name), !c.cleared);
        // The log has to agree with the disk in both directions: a removed file is named, and a
        // file that stays is not reported as removed.
        EXPECT_EQ(mOut.str().find(std::string("Removed ./") + c.name + ", left by a crash dump that was cut short") !=
                      std::string::npos,
                  c.cleared)
            << mOut.str();
    }
}

} // namespace
