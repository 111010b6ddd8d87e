#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/SignalStack.h"
#include "vorn/n64/Os.h"

namespace {

// Retrace messages arrive every 16 ms (62.5 per second), however many managers the
// games start. A second timer would double the rate; a loaded machine can only delay
// ticks or leave the queue full, so the lower bound is loose.
TEST(Retrace, TheTimerThreadGetsTheRuntimesSignalStackAtItsFirstTick) {
    const size_t expected = RuntimeSignalStackSize();
    size_t size = 0;
    std::thread([&size] {
        __qnzViCallback(16, nullptr);
        size = CurrentSignalStackSize();
    }).join();
    EXPECT_EQ(size, expected);
}

TEST(Retrace, TimerPostsAboutSixtyTwoMessagesPerSecond) {
    OSMesg storage[16];
    OSMesgQueue q;
    osCreateMesgQueue(&q, storage, 16);
    const OSMesg kRetrace = reinterpret_cast<OSMesg>(0x666);

    OSMesg got{};
    EXPECT_EQ(osRecvMesg(&q, &got, 1), -1) << "no message before a tick";
    osCreateViManager(254);
    osCreateViManager(254); // a second engine's game
    osViSetEvent(&q, kRetrace, 1);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int messages = 0;
    while (Clock::now() - start < std::chrono::milliseconds(1500)) {
        while (osRecvMesg(&q, &got, 0) == 0) {
            EXPECT_EQ(got, kRetrace);
            messages++;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    osViSetEvent(nullptr, nullptr, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = messages / seconds;
    EXPECT_LE(rate, 62.5 + 6.0) << messages << " messages in " << seconds << " s";
    EXPECT_GE(rate, 20.0) << messages << " messages in " << seconds << " s";
}

} // namespace
