/*
 * Fills a fresh crash handler's text up to its limit and checks, through the length and the
 * terminating null, that appending stops there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "platform/ExceptionFilter.h"
#include "vorn/debug/CrashHandler.h"

namespace {

using QNZ::Platform::CONTEXT;

TEST(CrashReportText, AppendsWholeStringsUntilTheBufferIsFull) {
    Vorn::CrashHandler handler;
    // Leaves room for seven characters, 32767 - 32760, so the ten digits below are split after
    // "6".
    const std::string filler(32760, 'a');
    handler.AppendStr(filler.c_str());
    EXPECT_EQ(handler.GetTextLength(), 32760u);
    handler.AppendLine("0123456789");
    EXPECT_EQ(handler.GetTextLength(), 32767u) << "text is cut at 32767 characters";
    EXPECT_EQ(handler.GetText()[32767], '\0');
    EXPECT_EQ(std::string(handler.GetText() + 32760), "0123456") << "the newline and the rest are dropped";
    // Appending to a full buffer must move neither the length nor the terminator.
    handler.AppendLine("more");
    EXPECT_EQ(handler.GetTextLength(), 32767u);
    EXPECT_EQ(std::strlen(handler.GetText()), 32767u);
}

TEST(CrashReportText, AStringThatExactlyFillsTheBufferIsCopiedWhole) {
    Vorn::CrashHandler handler;
    // Exactly at the limit, a bound that is off by one would lose the last character.
    const std::string filler(32767, 'b');
    handler.AppendStr(filler.c_str());
    EXPECT_EQ(handler.GetTextLength(), 32767u);
    EXPECT_EQ(std::strlen(handler.GetText()), 32767u);
}

} // namespace
