#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vorn/n64/Os.h"

namespace {

// Each read of the count is bracketed by two reads of the steady clock, so the
// check holds however long the thread is held up between the reads.
TEST(OsTime, CountRunsAt46875000PerSecond) {
    using Clock = std::chrono::steady_clock;
    const auto before0 = Clock::now();
    const OSTime t0 = osGetTime();
    const auto after0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before1 = Clock::now();
    const OSTime t1 = osGetTime();
    const auto after1 = Clock::now();
    auto ticks = [](Clock::duration d) {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) * 3.0 / 64.0;
    };
    const double counted = static_cast<double>(t1 - t0);
    EXPECT_GE(counted, ticks(before1 - after0) * 0.999);
    EXPECT_LE(counted, ticks(after1 - before0) * 1.001);
}

TEST(OsTime, SetTimeMovesTheOrigin) {
    const OSTime before = __osCurrentTime;
    const uint32_t count = osGetCount();
    EXPECT_LT(static_cast<uint32_t>(static_cast<uint32_t>(osGetTime() + before) - count), 46875u)
        << "before osSetTime the time is the count";

    osSetTime(1000);
    const OSTime now = osGetTime();
    EXPECT_GE(now, 1000u);
    EXPECT_LT(now, 1000u + 46875000u) << "more than a second between two calls";
    __osCurrentTime = before;
}

} // namespace
