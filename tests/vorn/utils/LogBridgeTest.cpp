#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>

#include "support/LogCapture.h"
#include "vorn/bridge/LogBridge.h"

TEST(LogBridge, MessageIsNotAFormatString) {
    LogCapture log(spdlog::level::debug);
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

namespace {

// A sink that holds the logger's worker on a message "hold" until released,
// so a test can change what a caller passed before the worker formats it.
class GateSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    void Release() {
        {
            std::lock_guard lock(mGateMutex);
            mOpen = true;
        }
        mGate.notify_all();
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mGateMutex);
        return mLines;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::unique_lock lock(mGateMutex);
        mLines.emplace_back(formatted.data(), formatted.size());
        if (msg.payload == "hold") {
            mGate.wait(lock, [this] { return mOpen; });
        }
    }
    void flush_() override {}

private:
    std::mutex mGateMutex;
    std::condition_variable mGate;
    bool mOpen = false;
    std::vector<std::string> mLines;
};

} // namespace

TEST(LogBridge, RecordKeepsTheFileNameAfterTheCallReturns) {
    auto pool = std::make_shared<spdlog::details::thread_pool>(64, 1);
    auto sink = std::make_shared<GateSink>();
    auto logger = std::make_shared<spdlog::async_logger>("gate", sink, pool, spdlog::async_overflow_policy::block);
    logger->set_pattern("[%s:%#] %v");
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(logger);

    qnzlog("hold.c", 1, 4, "hold");
    std::string file = "engine/first_name.c";
    char printfFile[] = "engine/printf_name.c";
    qnzlog(file.c_str(), 2, 4, "logged");
    qnzprintf(printfFile, 3, 4, "%s", "printed");
    qnzlog(nullptr, 4, 4, "no file");
    // The worker has not formatted these yet: the caller reuses its buffers.
    file.replace(0, file.size(), file.size(), 'X');
    std::memset(printfFile, 'Y', sizeof(printfFile) - 1);
    sink->Release();
    logger->flush();
    spdlog::set_default_logger(previous);
    logger.reset();
    pool.reset(); // joins the worker once the queue is written out

    const std::vector<std::string> lines = sink->Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "[first_name.c:2] logged\n");
    EXPECT_EQ(lines[2], "[printf_name.c:3] printed\n");
    EXPECT_EQ(lines[3], "[:] no file\n") << "a null file name logs no location";
}
