#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vorn/n64/Os.h"

namespace {

TEST(OsTime, CountRunsAt46875000PerSecond) {
    const auto start = std::chrono::steady_clock::now();
    const OSTime t0 = osGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const OSTime t1 = osGetTime();
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    const double expected = static_cast<double>(ns) * 3.0 / 64.0;
    EXPECT_NEAR(static_cast<double>(t1 - t0), expected, expected * 0.01);
}

TEST(OsTime, SetTimeMovesTheOrigin) {
    const OSTime before = __osCurrentTime;
    const uint32_t count = osGetCount();
    EXPECT_LT(static_cast<uint32_t>(static_cast<uint32_t>(osGetTime() + before) - count), 46875u)
        << "before osSetTime the time is the count";

    osSetTime(1000);
    const OSTime now = osGetTime();
    EXPECT_GE(now, 1000u);
    EXPECT_LT(now, 1000u + 46875u) << "more than a millisecond between two calls";
    __osCurrentTime = before;
}

} // namespace
