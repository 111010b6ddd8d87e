/*
 * Drives the runtime's message queues and its event table directly, from single sends and receives
 * up to two threads and the retrace timer sharing one queue. The tests build a queue over an array
 * they own, send to the back, jam to the front, and check both the return codes and the record's
 * first and validCount. The event tests write the process-wide __osEventStateTab, through which a
 * retrace finds the queue to post to. Because that table outlives each test, a test that registers
 * its queue there clears the entry again before the queue is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "vorn/n64/Os.h"

namespace {

// Messages are pointer-sized values, so the tests carry plain numbers in them. V turns one back
// into a number; the tests do not dereference them.
OSMesg M(uintptr_t value) {
    return reinterpret_cast<OSMesg>(value);
}

uintptr_t V(OSMesg message) {
    return reinterpret_cast<uintptr_t>(message);
}

// The constructor body runs after both members exist, so storage.data() is valid although storage
// is declared after mq. A capacity of 0 still gets a one-slot vector, which hands over a real
// array while the queue is told it has no room. The record keeps a pointer to the array, so a
// Queue must stay where it was built.
struct Queue {
    explicit Queue(int32_t capacity) : storage(capacity > 0 ? capacity : 1) {
        osCreateMesgQueue(&mq, storage.data(), capacity);
    }
    OSMesgQueue mq{};
    std::vector<OSMesg> storage;
};

TEST(MessageQueue, SendJamReceiveSequenceOnCapacityTwo) {
    Queue q(2);
    EXPECT_EQ(osSendMesg(&q.mq, M(1), 0), 0);
    EXPECT_EQ(osSendMesg(&q.mq, M(2), 1), 0);
    EXPECT_EQ(osSendMesg(&q.mq, M(3), 0), -1) << "a full queue refuses the send";

    OSMesg got = M(0);
    EXPECT_EQ(osRecvMesg(&q.mq, &got, 1), 0);
    EXPECT_EQ(V(got), 1u);
    // After the first receive, first is 1 and message 2 sits in slot 1. The jam steps first back
    // to slot 0, so 4 comes out before 2.
    EXPECT_EQ(osJamMesg(&q.mq, M(4), 0), 0);
    EXPECT_EQ(osRecvMesg(&q.mq, &got, 0), 0);
    EXPECT_EQ(V(got), 4u) << "a jammed message goes in front of the oldest";
    EXPECT_EQ(osRecvMesg(&q.mq, &got, 0), 0);
    EXPECT_EQ(V(got), 2u);

    // 99 is a marker that was not sent, so a receive that wrote anything on failure would show.
    got = M(99);
    EXPECT_EQ(osRecvMesg(&q.mq, &got, 1), -1) << "an empty queue answers at once, even with the block flag";
    EXPECT_EQ(V(got), 99u) << "a failed receive leaves the message untouched";
}

TEST(MessageQueue, JamIntoEmptyAndFullQueues) {
    Queue q(3);
    EXPECT_EQ(osJamMesg(&q.mq, M(7), 0), 0);
    // On an empty queue of three slots, first goes from 0 to (0 + 3 - 1) % 3 = 2. Message 8 then
    // lands in slot 0 and the jammed 6 in slot 1, so reading from slot 1 gives 6, 7, 8.
    EXPECT_EQ(q.mq.first, 2) << "first moves back one place, modulo the capacity";
    EXPECT_EQ(osSendMesg(&q.mq, M(8), 0), 0);
    EXPECT_EQ(osJamMesg(&q.mq, M(6), 0), 0);

    // A copy of the record shows that a refused jam leaves first and validCount as they were;
    // stepping first back before the full check would lose the order.
    const OSMesgQueue before = q.mq;
    EXPECT_EQ(osJamMesg(&q.mq, M(5), 0), -1);
    EXPECT_EQ(q.mq.first, before.first);
    EXPECT_EQ(q.mq.validCount, before.validCount);

    OSMesg got{};
    for (uintptr_t expected : {6u, 7u, 8u}) {
        ASSERT_EQ(osRecvMesg(&q.mq, &got, 0), 0);
        EXPECT_EQ(V(got), expected);
    }
}

TEST(MessageQueue, ReceiveWithNullPointerDropsOldest) {
    Queue q(4);
    osSendMesg(&q.mq, M(1), 0);
    osSendMesg(&q.mq, M(2), 0);
    EXPECT_EQ(osRecvMesg(&q.mq, nullptr, 0), 0);
    OSMesg got{};
    EXPECT_EQ(osRecvMesg(&q.mq, &got, 0), 0);
    EXPECT_EQ(V(got), 2u);
    EXPECT_EQ(q.mq.validCount, 0);
}

TEST(MessageQueue, WrapsAroundTheCallersArray) {
    Queue q(3);
    OSMesg got{};
    // An odd round sends and receives one message, an even round two, so at most two of the three
    // slots are in use and no send may fail. Over 20 rounds 30 messages pass through, which takes
    // first around the array ten times.
    for (uintptr_t i = 1; i <= 20; i++) {
        ASSERT_EQ(osSendMesg(&q.mq, M(i), 0), 0);
        if (i % 2 == 0) {
            ASSERT_EQ(osSendMesg(&q.mq, M(100 + i), 0), 0);
            ASSERT_EQ(osRecvMesg(&q.mq, &got, 0), 0);
        }
        ASSERT_EQ(osRecvMesg(&q.mq, &got, 0), 0);
        ASSERT_LT(q.mq.first, 3);
    }
    EXPECT_EQ(q.mq.validCount, 0);
}

TEST(MessageQueue, QueuesThatCannotHoldMessagesAnswerMinusOne) {
    Queue zero(0);
    OSMesg got = M(5);
    EXPECT_EQ(osSendMesg(&zero.mq, M(1), 0), -1);
    EXPECT_EQ(osJamMesg(&zero.mq, M(1), 0), -1);
    EXPECT_EQ(osRecvMesg(&zero.mq, &got, 0), -1);

    // Never set up: a zeroed record, and one holding garbage counts.
    OSMesgQueue blank{};
    EXPECT_EQ(osSendMesg(&blank, M(1), 0), -1);
    EXPECT_EQ(osRecvMesg(&blank, &got, 0), -1);
    OSMesg storage[2]{};
    // Claims 5 messages in a queue of 2 slots, starting at slot 9. Trusting those counts would
    // read or write past the array, so calls on it must fail instead.
    OSMesgQueue garbage{nullptr, nullptr, 5, 9, 2, storage};
    EXPECT_EQ(osRecvMesg(&garbage, &got, 0), -1);
    EXPECT_EQ(osJamMesg(&garbage, M(1), 0), -1);
    EXPECT_EQ(osSendMesg(nullptr, M(1), 0), -1);
    // None of the failed receives above may have replaced the 5 set at the start.
    EXPECT_EQ(V(got), 5u);
}

TEST(EventTable, SetEventMesgFillsEntriesAndIgnoresUnknownEvents) {
    Queue q(1);
    osSetEventMesg(3, &q.mq, M(33));
    EXPECT_EQ(__osEventStateTab[3].messageQueue, &q.mq);
    EXPECT_EQ(V(__osEventStateTab[3].message), 33u);

    osViSetEvent(&q.mq, M(77), 2);
    EXPECT_EQ(__osEventStateTab[OS_EVENT_VI].messageQueue, &q.mq);
    EXPECT_EQ(V(__osEventStateTab[OS_EVENT_VI].message), 77u);

    __OSEventState before[OS_NUM_EVENTS];
    std::copy(std::begin(__osEventStateTab), std::end(__osEventStateTab), before);
    osSetEventMesg(OS_NUM_EVENTS, &q.mq, M(1));
    // As a signed number this event is -1, which would slip past an upper bound check done on
    // signed values.
    osSetEventMesg(0xFFFFFFFFu, &q.mq, M(1));
    for (uint32_t i = 0; i < OS_NUM_EVENTS; i++) {
        EXPECT_EQ(__osEventStateTab[i].messageQueue, before[i].messageQueue) << "entry " << i;
    }

    // The retrace callback posts entry 7's message and keeps its interval.
    EXPECT_EQ(__qnzViCallback(16, nullptr), 16u);
    OSMesg got{};
    EXPECT_EQ(osRecvMesg(&q.mq, &got, 0), 0);
    EXPECT_EQ(V(got), 77u);
    // Both entries point at the local queue, so they are cleared before it goes out of scope; a
    // later retrace would otherwise post into a dead record.
    osSetEventMesg(3, nullptr, nullptr);
    osViSetEvent(nullptr, nullptr, 0);
    EXPECT_EQ(__qnzViCallback(16, nullptr), 16u) << "no retrace queue: nothing to post";
}

// A producer thread posts numbered messages while the real retrace timer posts
// its own message into the same queue, and this thread receives, jams and
// re-receives, until over 10000 numbered messages and some retraces went
// through: every numbered message arrives once and in order. Built with
// -fsanitize=thread this is the queue's race check.
TEST(MessageQueue, TimerThreadAndGameThreadLoseNoMessage) {
    // Eight slots are few enough that the producer can outrun the receiver, which brings refused
    // sends and wrap-around into the test.
    Queue q(8);
    const OSMesg kRetrace = M(UINTPTR_MAX);
    osViSetEvent(&q.mq, kRetrace, 1);
    osCreateViManager(254);

    constexpr uintptr_t kEnough = 10000;
    // only a queue that stalls meets this; a slow machine just takes longer
    constexpr auto kDeadline = std::chrono::seconds(120);
    // The last number the queue accepted, written only after its send succeeded. It is compared
    // after the join, when it no longer changes.
    std::atomic<uintptr_t> sent = 0;
    std::atomic<bool> stop = false;
    std::thread producer([&] {
        for (uintptr_t i = 1; !stop; i++) {
            while (osSendMesg(&q.mq, M(i), 0) != 0) {
                // Once the receiver stops draining, a full queue stays full, so without this check
                // the producer would spin here and the join would hang.
                if (stop) {
                    return;
                }
                std::this_thread::yield();
            }
            sent = i;
        }
    });

    const auto end = std::chrono::steady_clock::now() + kDeadline;
    uintptr_t expected = 1;
    uintptr_t retraces = 0;
    OSMesg got{};
    bool ordered = true;
    // Receives until the queue is empty or the order breaks.
    auto drain = [&] {
        while (ordered && osRecvMesg(&q.mq, &got, 0) == 0) {
            if (got == kRetrace) {
                retraces++;
                continue;
            }
            ordered = V(got) == expected;
            // Put one back in front now and then; it must be the next one received.
            if (ordered && expected % 7 == 0 && osJamMesg(&q.mq, got, 0) == 0) {
                ordered = osRecvMesg(&q.mq, &got, 0) == 0 && V(got) == expected;
            }
            expected++;
        }
    };
    while (ordered && (expected <= kEnough || retraces == 0) && std::chrono::steady_clock::now() < end) {
        drain();
        std::this_thread::yield();
    }
    // The order matters: the join ends the numbered sends and fixes the final value of sent, and
    // clearing the event detaches the queue from the retrace. Only then can the last drain collect
    // what was still queued and make expected - 1 comparable with sent.
    stop = true;
    producer.join();
    osViSetEvent(nullptr, nullptr, 0);
    drain();
    EXPECT_TRUE(ordered) << "message " << V(got) << " arrived where " << expected << " was due";
    EXPECT_EQ(expected - 1, sent.load()) << "every numbered message that was sent arrived";
    EXPECT_GT(sent.load(), kEnough);
    EXPECT_GT(retraces, 0u) << "the retrace timer posted too";
}

} // namespace
