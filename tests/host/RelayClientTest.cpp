#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>

#include "RelayFixture.h"

namespace {

using namespace std::chrono_literals;

TEST(RelayTable, WithoutAClientEveryFunctionAnswersNothing) {
    RelayClient idle; // never started, so never registered
    const TvRelayApi* api = idle.Api();
    EXPECT_EQ(api->size, 80u);
    EXPECT_EQ(api->connect(api, "127.0.0.1", 1, "h", 1), 0);
    api->disconnect(api);
    api->set_hello(api, "h", 1);
    EXPECT_EQ(api->send(api, "x", 1), 0);
    char buffer[8] = {};
    EXPECT_EQ(api->receive(api, 1, buffer, sizeof(buffer), nullptr, nullptr), 0);
    EXPECT_EQ(api->claim(api, 5, 1), 1);
    EXPECT_EQ(api->claim(api, 5, 1), 1) << "nothing is recorded without a client";
    api->set_value(api, "k", "v", 1);
    EXPECT_EQ(api->get_value(api, "k", buffer, sizeof(buffer)), 0);

    // A zero record, but never more than the caller's size.
    TvRelayStatus status;
    std::memset(&status, 0xAB, sizeof(status));
    status.size = 8;
    api->status(api, &status);
    EXPECT_EQ(status.size, 8u);
    EXPECT_EQ(status.enabled, 0u);
    EXPECT_EQ(status.connected, 0xABABABABu) << "bytes past the caller's size were written";
    std::memset(&status, 0xAB, sizeof(status));
    status.size = 0;
    api->status(api, &status);
    EXPECT_EQ(status.size, 0u);
    EXPECT_EQ(status.packets_sent, 0u);
    EXPECT_EQ(status.port, 0u);
    api->status(api, nullptr);
    idle.Stop(); // safe when never started
    idle.Stop();
}

class RelayClientTest : public RelayFixture {
protected:
    // Once the packets are counted, both engines (kinds 1 and 2) take exactly
    // these, whole, in order and numbered from 0, and nothing was dropped.
    void ExpectBothEnginesTakeInOrder(const std::vector<std::string>& packets) {
        ASSERT_TRUE(WaitReceived(packets.size()));
        for (TvEngineKind kind : {1, 2}) {
            for (size_t i = 0; i < packets.size(); ++i) {
                std::string bytes;
                uint64_t sequence = 0;
                ASSERT_TRUE(Take(kind, bytes, &sequence)) << "engine " << kind << " packet " << i;
                ASSERT_EQ(bytes, packets[i]);
                ASSERT_EQ(sequence, i);
            }
            std::string bytes;
            EXPECT_FALSE(Take(kind, bytes));
        }
        EXPECT_EQ(client.DroppedPackets(), 0u);
    }
};

TEST_F(RelayClientTest, HelloGoesFirstAfterEveryConnect) {
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port, "HELLO");
    EXPECT_EQ(CountLog("net: Halyx connection wanted: 127.0.0.1:" + std::to_string(port)), 1);
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 1))); // the line follows the connected status
    EXPECT_EQ(CountLog(ConnectedLine(port, 1)), 1);
    ASSERT_EQ(api->send(api, "one", 3), 1);
    ASSERT_TRUE(peer.Ok("waitpackets 1 2 30000"));
    EXPECT_EQ(peer.Packets(1), (std::vector<std::string>{"HELLO", "one"}));

    ASSERT_TRUE(peer.Ok("close 1"));
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: the server closed it"));
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 2)));
    ASSERT_TRUE(peer.Ok("waitpackets 2 1 30000"));
    ASSERT_EQ(api->send(api, "two", 3), 1);
    ASSERT_TRUE(peer.Ok("waitpackets 2 2 30000"));
    EXPECT_EQ(peer.Packets(2), (std::vector<std::string>{"HELLO", "two"}));

    TvRelayStatus status = Status();
    EXPECT_EQ(status.connections, 2u);
    EXPECT_EQ(status.reconnects, 1u);
    EXPECT_EQ(status.packets_sent, 4u) << "hello packets count as sent";
    EXPECT_EQ(status.enabled, 1u);
    EXPECT_EQ(status.connected, 1u);
}

// Small packets may leave from the sending thread itself, larger ones through
// the network thread's queue: whichever way each takes, the server gets every
// sender's packets after the hello and in the order they were sent, each
// counted once as sent.
TEST_F(RelayClientTest, PacketsOfEverySizeLeaveInTheOrderEachThreadSentThem) {
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port, "HELLO");
    constexpr int kThreads = 2;
    constexpr int kPackets = 150;
    std::vector<std::vector<std::string>> sent(kThreads);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPackets; ++i) {
                // Mostly small; some past what a sender writes itself, some
                // far past what a socket takes at once.
                const size_t size = i % 11 == 5 ? 300000 : i % 4 == 1 ? 6000 : 1 + (i * 13) % 200;
                std::string packet = std::to_string(t) + ":" + std::to_string(i) + ":" +
                                     std::string(size, static_cast<char>('a' + (i + t) % 26));
                if (api->send(api, packet.data(), static_cast<uint32_t>(packet.size())) == 1) {
                    sent[t].push_back(std::move(packet));
                }
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    ASSERT_EQ(sent[0].size() + sent[1].size(), size_t{kThreads * kPackets}) << "the connection stayed up";
    ASSERT_TRUE(peer.Ok("waitpackets 1 " + std::to_string(1 + kThreads * kPackets) + " 60000"));
    const std::vector<std::string> received = peer.Packets(1);
    ASSERT_EQ(received.size(), size_t{1 + kThreads * kPackets});
    EXPECT_EQ(received.front(), "HELLO");
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> fromThread;
        for (const std::string& packet : received) {
            if (packet.rfind(std::to_string(t) + ":", 0) == 0) {
                fromThread.push_back(packet);
            }
        }
        EXPECT_TRUE(fromThread == sent[t]) << "thread " << t << "'s packets arrived out of order or changed";
    }
    EXPECT_EQ(Status().packets_sent, uint64_t{1 + kThreads * kPackets});
}

TEST_F(RelayClientTest, SendWhileNotConnectedQueuesNothing) {
    int port = peer.Listen("127.0.0.1");
    ASSERT_TRUE(peer.Ok("unlisten"));
    std::atomic<int> failedAttempts{0};
    mTuning.connectBackoff = [&](std::chrono::milliseconds) { ++failedAttempts; };
    StartClient();
    EXPECT_EQ(api->send(api, "early", 5), 0) << "nothing wanted yet";
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), nullptr, 0), 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(api->send(api, "refused", 7), 0) << "the server refuses, so the connection is down";
    TvRelayStatus status = Status();
    EXPECT_EQ(status.enabled, 1u);
    EXPECT_EQ(status.connected, 0u);
    EXPECT_EQ(status.connections, 0u);

    // Once the server listens, the client gets through at its next attempt,
    // after the back-off it is in: only an attempt already under way as the
    // server starts listening may still fail.
    const int failedBeforeListening = failedAttempts;
    peer.Listen("127.0.0.1", port);
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 1)));
    EXPECT_LE(failedAttempts, failedBeforeListening + 1);
    ASSERT_EQ(api->send(api, "late", 4), 1);
    ASSERT_TRUE(peer.Ok("waitpackets 1 1 30000"));
    EXPECT_EQ(peer.Packets(1), (std::vector<std::string>{"late"})) << "no hello was set, and nothing early";
    EXPECT_EQ(api->send(api, nullptr, 4), 0);
    EXPECT_EQ(api->send(api, "x", 0), 0);
}

TEST_F(RelayClientTest, FramingSplitsAtEachNulAndDropsEmptyPackets) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1});
    ConnectAndWait(port);
    std::string bytes;

    ASSERT_TRUE(peer.Ok("send 0 " + ToHex(std::string("ab\0\0c", 5))));
    ASSERT_TRUE(WaitReceived(1));
    ASSERT_TRUE(Take(1, bytes));
    EXPECT_EQ(bytes, "ab");
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(Take(1, bytes)) << "\"c\" must wait for its NUL";
    ASSERT_TRUE(peer.Ok("send 0 00"));
    ASSERT_TRUE(WaitReceived(2));
    ASSERT_TRUE(Take(1, bytes));
    EXPECT_EQ(bytes, "c");

    // Empty packets are dropped and not counted.
    ASSERT_TRUE(peer.Ok("send 0 000000"));
    // Every byte value but NUL passes through untouched.
    std::string garbage;
    for (int value = 1; value < 256; ++value) {
        garbage.push_back(static_cast<char>(value));
    }
    ASSERT_TRUE(peer.Ok("send 0 " + ToHex(garbage + std::string(1, '\0'))));
    // One packet in 1000 separate writes arrives whole.
    std::string big(3000, 'q');
    ASSERT_TRUE(peer.Ok("pieces 0 " + ToHex(big + std::string(1, '\0')) + " 1000"));
    ASSERT_TRUE(WaitReceived(4));
    uint64_t sequence = 99;
    int32_t connection = 0;
    ASSERT_TRUE(Take(1, bytes, &sequence, &connection));
    EXPECT_EQ(bytes, garbage);
    EXPECT_EQ(sequence, 2u);
    EXPECT_EQ(connection, 1);
    ASSERT_TRUE(Take(1, bytes, &sequence));
    EXPECT_EQ(bytes, big);
    EXPECT_EQ(sequence, 3u);
    EXPECT_FALSE(Take(1, bytes));
    EXPECT_EQ(Status().packets_received, 4u);
}

// A status that counts a packet promises it: an engine that sees the count
// grow can take that many packets at once, while the reads go on.
TEST_F(RelayClientTest, EveryCountedPacketCanBeTakenAtOnce) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1});
    ConnectAndWait(port);
    constexpr uint64_t kPackets = 1500;
    std::string stream;
    for (uint64_t i = 0; i < kPackets; ++i) {
        stream += "p" + std::to_string(i) + std::string(1, '\0');
    }
    bool written = false;
    std::thread writer([&] { written = peer.Ok("pieces 0 " + ToHex(stream) + " " + std::to_string(kPackets)); });
    uint64_t taken = 0;
    std::string bytes;
    bool lost = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!lost && taken < kPackets && std::chrono::steady_clock::now() < deadline) {
        const uint64_t counted = Status().packets_received;
        for (; taken < counted; ++taken) {
            if (!Take(1, bytes) || bytes != "p" + std::to_string(taken)) {
                lost = true;
                break;
            }
        }
    }
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_FALSE(lost) << "packet " << taken << " was counted but not taken as sent";
    EXPECT_EQ(taken, kPackets);
}

// Packets of one read share one chunk: each engine must still get every
// packet's own bytes, in order, whatever the reads' boundaries.
TEST_F(RelayClientTest, ManyPacketsInOneWriteReachEveryEngineWhole) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1, 2});
    ConnectAndWait(port);
    std::string stream;
    std::vector<std::string> packets;
    for (int i = 0; i < 300; ++i) {
        packets.push_back(std::string(1 + (i * 37) % 500, static_cast<char>('a' + i % 26)) + std::to_string(i));
        stream += packets.back();
        stream += std::string(1 + i % 3, '\0'); // empty packets between some
    }
    ASSERT_TRUE(peer.Ok("send 0 " + ToHex(stream)));
    ExpectBothEnginesTakeInOrder(packets);
}

// Full reads hand their buffer to the queues and carry the packet cut at the
// buffer's end over to the next one: a stream of many buffers, each ending
// inside a packet, still reaches every engine whole and in order.
TEST_F(RelayClientTest, PacketsCutAtTheEndOfEveryFullReadReachEveryEngineWhole) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1, 2});
    ConnectAndWait(port);
    constexpr int kPackets = 15000; // 300 bytes and a NUL each: about 70 full reads
    std::vector<std::string> packets;
    for (int i = 0; i < kPackets; ++i) {
        const std::string index = std::to_string(i);
        packets.push_back(std::string(300 - index.size(), '0') + index);
    }
    ASSERT_TRUE(peer.Ok("blast 0 " + std::to_string(kPackets) + " 300"));
    ExpectBothEnginesTakeInOrder(packets);
}

// A read made mostly of empty packets keeps only its packets' bytes; those
// still reach every engine whole and in order.
TEST_F(RelayClientTest, PacketsAmongLongRunsOfEmptyPacketsReachEveryEngineWhole) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1, 2});
    ConnectAndWait(port);
    std::string stream(7, '\0');
    std::vector<std::string> packets;
    for (int i = 0; i < 50; ++i) {
        packets.push_back(std::string(1 + i % 3, static_cast<char>('a' + i % 26)));
        stream += packets.back();
        stream += std::string(20 + i % 5, '\0');
    }
    ASSERT_TRUE(peer.Ok("send 0 " + ToHex(stream)));
    ExpectBothEnginesTakeInOrder(packets);
}

TEST_F(RelayClientTest, EveryEngineGetsEachPacketWithOneSequenceNumberAndTheFirstClaimWins) {
    int port = peer.Listen("127.0.0.1");
    StartClient({2, 1, 2}); // a kind given twice gets one queue
    ConnectAndWait(port);
    ASSERT_TRUE(peer.Ok("send 0 " + ToHex(std::string("first\0second\0", 13))));
    ASSERT_TRUE(WaitReceived(2));

    for (TvEngineKind kind : {1, 2}) {
        std::string bytes;
        uint64_t sequence = 99;
        int32_t connection = 0;
        ASSERT_TRUE(Take(kind, bytes, &sequence, &connection)) << "engine " << kind;
        EXPECT_EQ(bytes, "first");
        EXPECT_EQ(sequence, 0u);
        EXPECT_EQ(connection, 1);
        ASSERT_TRUE(Take(kind, bytes, &sequence, nullptr));
        EXPECT_EQ(bytes, "second");
        EXPECT_EQ(sequence, 1u);
        EXPECT_FALSE(Take(kind, bytes)) << "one queue per kind, however often it was given";
    }
    std::string bytes;
    EXPECT_FALSE(Take(3, bytes)) << "no queue for a kind not given at start";

    EXPECT_EQ(api->claim(api, 0, -1), 1) << "a question only";
    EXPECT_EQ(api->claim(api, 0, -1), 1) << "the question recorded nothing";
    EXPECT_EQ(api->claim(api, 0, 2), 1);
    EXPECT_EQ(api->claim(api, 0, 1), 0);
    EXPECT_EQ(api->claim(api, 0, -1), 0);
    EXPECT_EQ(api->claim(api, 1, 1), 1);
}

TEST_F(RelayClientTest, ClaimsArePrunedOnlyBelowTheLastHundredThousand) {
    int port = peer.Listen("127.0.0.1");
    StartClient({}); // no engine queues: the packets only number themselves
    ConnectAndWait(port);
    // Without packets the next sequence number is 0: nothing is ever pruned.
    for (uint64_t sequence = 0; sequence < 200001; ++sequence) {
        ASSERT_EQ(api->claim(api, sequence, 1), 1);
    }
    EXPECT_EQ(api->claim(api, 0, 1), 0);
    EXPECT_EQ(api->claim(api, 200000, 1), 0);

    // With the next number at 150000, a claim on the full set prunes below 50000.
    ASSERT_TRUE(peer.Ok("blast 0 150000 1"));
    ASSERT_TRUE(WaitReceived(150000));
    EXPECT_EQ(api->claim(api, 49999, -1), 0) << "a question never prunes";
    EXPECT_EQ(api->claim(api, 300000, 1), 1);
    EXPECT_EQ(api->claim(api, 0, -1), 1);
    EXPECT_EQ(api->claim(api, 49999, -1), 1);
    EXPECT_EQ(api->claim(api, 50000, -1), 0);
    EXPECT_EQ(api->claim(api, 200000, 2), 0);
}

TEST_F(RelayClientTest, ReceiveAndGetValueReturnTheComplementWhenTheBufferIsShort) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1});
    ConnectAndWait(port);
    ASSERT_TRUE(peer.Ok("send 0 " + ToHex(std::string("hello\0", 6))));
    ASSERT_TRUE(WaitReceived(1));

    char buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(api->receive(api, 1, buffer, 5, nullptr, nullptr), ~5);
    EXPECT_EQ(buffer[0], '#') << "nothing copied into a short buffer";
    EXPECT_EQ(api->receive(api, 1, nullptr, 100, nullptr, nullptr), ~5);
    uint64_t sequence = 77;
    EXPECT_EQ(api->receive(api, 1, buffer, 6, &sequence, nullptr), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(sequence, 0u);
    EXPECT_EQ(api->receive(api, 1, buffer, 6, nullptr, nullptr), 0);

    // The board: set, replace, short reads, removal.
    api->set_value(api, "room", "abc", 3);
    api->set_value(api, "room", "wxyz", 4);
    EXPECT_EQ(api->get_value(api, "room", buffer, 4), ~4);
    EXPECT_EQ(api->get_value(api, "room", nullptr, 0), ~4);
    EXPECT_EQ(api->get_value(api, "room", buffer, 5), 4);
    EXPECT_STREQ(buffer, "wxyz");
    api->set_value(api, "room", "abc", 0);
    EXPECT_EQ(api->get_value(api, "room", buffer, sizeof(buffer)), 0);
    api->set_value(api, "gone", "v", 1);
    api->set_value(api, "gone", nullptr, 1);
    EXPECT_EQ(api->get_value(api, "gone", buffer, sizeof(buffer)), 0);
    api->set_value(api, nullptr, "v", 1);
    EXPECT_EQ(api->get_value(api, nullptr, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(api->get_value(api, "missing", buffer, sizeof(buffer)), 0);
}

TEST_F(RelayClientTest, AFullQueueDropsItsOldestPacketAndEachEngineSaysSoOnce) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1, 2});
    ConnectAndWait(port);
    // Neither engine reads: from packet 20001 on, each packet drops one from
    // each queue. Each engine's first drop is told at once; the next line
    // waits for the interval.
    ASSERT_TRUE(peer.Ok("blast 0 20501 8"));
    ASSERT_TRUE(WaitReceived(20501));
    EXPECT_EQ(LinesStarting("net: engine "),
              (std::vector<std::string>{"net: engine 1's Halyx queue is full; 1 old packets dropped",
                                        "net: engine 2's Halyx queue is full; 1 old packets dropped"}));
    for (TvEngineKind kind : {1, 2}) {
        std::string bytes;
        uint64_t sequence = 0;
        ASSERT_TRUE(Take(kind, bytes, &sequence));
        EXPECT_EQ(bytes, "00000501");
        EXPECT_EQ(sequence, 501u);
        EXPECT_EQ(client.DroppedPackets(kind), 501u);
    }
    EXPECT_EQ(client.DroppedPackets(), 1002u) << "501 from each queue";
}

TEST_F(RelayClientTest, AFloodOfOneBytePacketsLogsEachEngineAtMostOnceAnInterval) {
    // A server writing 1-byte packets as fast as loopback goes: each engine
    // gets one line when its queue first drops, then at most one per
    // interval, naming it and counting its own drops.
    using namespace std::chrono;
    mTuning.queueFullLineInterval = milliseconds(100);
    int port = peer.Listen("127.0.0.1");
    StartClient({1, 2});
    ConnectAndWait(port);
    constexpr uint64_t kPackets = 300000;
    const auto start = steady_clock::now();
    ASSERT_TRUE(peer.Ok("fill 0 4100 " + std::to_string(kPackets)));
    ASSERT_TRUE(WaitReceived(kPackets));
    const auto intervals =
        static_cast<size_t>(duration_cast<milliseconds>(steady_clock::now() - start) / mTuning.queueFullLineInterval);
    const uint64_t dropped = kPackets - RelayClient::kQueuePacketCap;
    size_t named = 0;
    for (TvEngineKind kind : {1, 2}) {
        SCOPED_TRACE(kind);
        const std::string prefix = "net: engine " + std::to_string(kind) + "'s Halyx queue is full; ";
        const std::vector<std::string> lines = LinesStarting(prefix);
        named += lines.size();
        ASSERT_GE(lines.size(), 1u);
        EXPECT_LE(lines.size(), 1 + intervals) << testing::PrintToString(lines);
        EXPECT_EQ(lines.front(), prefix + "1 old packets dropped");
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(" since the last line"), std::string::npos) << lines[i];
        }
        EXPECT_EQ(client.DroppedPackets(kind), dropped);
    }
    EXPECT_EQ(LinesStarting("net: engine ").size(), named) << "every line names the engine that dropped";
    EXPECT_EQ(client.DroppedPackets(), 2 * dropped);
}

TEST_F(RelayClientTest, OnlyTheEngineWithAFullQueueIsNamed) {
    int port = peer.Listen("127.0.0.1");
    StartClient({2});
    ConnectAndWait(port);
    ASSERT_TRUE(peer.Ok("blast 0 20001 4"));
    ASSERT_TRUE(WaitReceived(20001));
    EXPECT_EQ(LinesStarting("net: engine "),
              (std::vector<std::string>{"net: engine 2's Halyx queue is full; 1 old packets dropped"}));
}

TEST_F(RelayClientTest, EachQueueIsCappedInBytesAndSharesOneCopyPerPacket) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1, 2});
    ConnectAndWait(port);
    // Packets of exactly 16 MiB are delivered; the 64 MiB budget of a queue
    // holds four of them, so the fifth drops the oldest from each queue.
    const std::string nul = "00";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(peer.Ok("fill 0 " + ToHex(std::string(1, static_cast<char>('A' + i))) + " 16777216"));
        ASSERT_TRUE(peer.Ok("send 0 " + nul));
    }
    ASSERT_TRUE(WaitReceived(5));
    EXPECT_EQ(LinesStarting("net: engine "),
              (std::vector<std::string>{"net: engine 1's Halyx queue is full; 1 old packets dropped",
                                        "net: engine 2's Halyx queue is full; 1 old packets dropped"}));
    for (TvEngineKind kind : {1, 2}) {
        std::string bytes;
        uint64_t sequence = 0;
        for (int i = 1; i < 5; ++i) {
            ASSERT_TRUE(Take(kind, bytes, &sequence));
            EXPECT_EQ(bytes.size(), 16777216u);
            EXPECT_EQ(bytes.front(), 'A' + i);
            EXPECT_EQ(sequence, static_cast<uint64_t>(i));
        }
        EXPECT_FALSE(Take(kind, bytes));
    }
    EXPECT_EQ(Status().connections, 1u) << "16 MiB with its NUL is within the limit";
}

TEST_F(RelayClientTest, ASmallByteBudgetDropsAsTheCountCapDoes) {
    mTuning.queueByteCap = 1000;
    int port = peer.Listen("127.0.0.1");
    StartClient({1});
    ConnectAndWait(port);
    ASSERT_TRUE(peer.Ok("blast 0 30 100"));
    ASSERT_TRUE(WaitReceived(30));
    EXPECT_EQ(LinesStarting("net: engine "),
              (std::vector<std::string>{"net: engine 1's Halyx queue is full; 1 old packets dropped"}));
    std::string bytes;
    uint64_t sequence = 0;
    ASSERT_TRUE(Take(1, bytes, &sequence));
    EXPECT_EQ(sequence, 20u) << "ten packets of 100 bytes fit in 1000";
}

// Packets of one read may keep their delimiters in memory; the budget counts
// only the packets' bytes, however many reads filled and emptied the queue.
TEST_F(RelayClientTest, TheByteBudgetCountsPacketsNotTheirDelimiters) {
    mTuning.queueByteCap = 1000;
    int port = peer.Listen("127.0.0.1");
    StartClient({1});
    ConnectAndWait(port);
    std::string bytes;
    uint64_t received = 0;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(peer.Ok("blast 0 5 100"));
        received += 5;
        ASSERT_TRUE(WaitReceived(received));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(Take(1, bytes)) << "round " << round << " packet " << i;
        }
    }
    ASSERT_TRUE(peer.Ok("blast 0 10 100"));
    ASSERT_TRUE(WaitReceived(received + 10));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(Take(1, bytes)) << "packet " << i;
        EXPECT_EQ(bytes, std::string(99, '0') + std::to_string(i));
    }
    EXPECT_EQ(client.DroppedPackets(), 0u) << "ten packets of 100 bytes fit in 1000";
    EXPECT_TRUE(LinesStarting("net: engine ").empty());
}

TEST_F(RelayClientTest, APacketWithoutDelimiterPastSixteenMiBClosesAndReconnects) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1});
    ConnectAndWait(port);
    ASSERT_TRUE(peer.Ok("fill 0 41 16777217"));
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: a packet without a delimiter grew too large"));
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 2)));
    std::string bytes;
    EXPECT_FALSE(Take(1, bytes));
    EXPECT_EQ(Status().packets_received, 0u);
}

TEST_F(RelayClientTest, BackoffDoublesToItsCapAndRestartsAfterASuccess) {
    mTuning.backoffFirst = 30ms;
    mTuning.backoffMax = 300ms;
    std::mutex mutex;
    std::vector<Clock::time_point> attempts;
    std::vector<int> waits;
    std::atomic<int> failures{7};
    mTuning.connectGate = [&](const std::string&, uint16_t) {
        std::lock_guard lock(mutex);
        attempts.push_back(Clock::now());
        return failures.fetch_sub(1) <= 0;
    };
    mTuning.connectBackoff = [&](std::chrono::milliseconds wait) {
        std::lock_guard lock(mutex);
        waits.push_back(static_cast<int>(wait.count()));
    };
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), "hi", 2), 1);
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 1)));
    // One more failure after the drop: the wait is back at its start.
    failures = 1;
    ASSERT_TRUE(peer.Ok("close 1"));
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 2)));

    std::vector<Clock::time_point> times;
    {
        std::lock_guard lock(mutex);
        times = attempts;
        EXPECT_THAT(waits, ::testing::ElementsAre(30, 60, 120, 240, 300, 300, 300, 30));
    }
    // The waits are really waited: a loaded machine may only make them longer.
    ASSERT_EQ(times.size(), 10u);
    const int expected[] = {30, 60, 120, 240, 300, 300, 300};
    for (size_t i = 0; i < 7; ++i) {
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i + 1] - times[i]).count();
        EXPECT_GE(gap, expected[i]) << "wait before attempt " << i + 2;
    }
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[9] - times[8]).count();
    EXPECT_GE(gap, 30);
}

TEST_F(RelayClientTest, ASocketLibraryThatFailsToStartLeavesEveryConnectFailing) {
    Platform::SocketFailStartupForTest(10091);
    std::atomic<int> attempts{0};
    mTuning.connectGate = [&](const std::string&, uint16_t) {
        ++attempts;
        return true;
    };
    int port = peer.Listen("127.0.0.1");
    StartClient();
    Platform::SocketFailStartupForTest(0);
    EXPECT_EQ(CountLog("net: WSAStartup failed (10091); Halyx cannot connect"), 1);
    EXPECT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), nullptr, 0), 1);
    EXPECT_TRUE(WaitLog("net: Halyx connection wanted: 127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(WaitFor([&] { return attempts >= 3; }));
    EXPECT_EQ(Status().connections, 0u);
    EXPECT_EQ(peer.Command("conns"), "ok 0");
}

TEST_F(RelayClientTest, DisconnectLeavesTheRoomAndEmptiesTheQueues) {
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port);
    ASSERT_TRUE(peer.Ok("send 0 " + ToHex(std::string("kept?\0", 6))));
    ASSERT_TRUE(WaitReceived(1));

    api->disconnect(api);
    ASSERT_TRUE(peer.Ok("waiteof 1 30000")) << "the server must see the connection end";
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: left the room"));
    EXPECT_EQ(CountLog("net: Halyx disabled: leaving the room (connection 1)"), 1);
    std::string bytes;
    EXPECT_FALSE(Take(1, bytes));
    EXPECT_FALSE(Take(2, bytes));
    TvRelayStatus status = Status();
    EXPECT_EQ(status.enabled, 0u);
    EXPECT_EQ(status.connected, 0u);
    EXPECT_EQ(api->send(api, "x", 1), 0);

    api->disconnect(api);
    EXPECT_EQ(LinesStarting("net: Halyx disabled").size(), 1u) << "nothing wanted, nothing logged";

    // Wanting it again connects anew, counted as a reconnect.
    ConnectAndWait(port);
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 2))); // the line follows the connected status
    EXPECT_EQ(CountLog(ConnectedLine(port, 2)), 1);
    EXPECT_EQ(peer.Command("conns"), "ok 2");
}

TEST_F(RelayClientTest, LeavingAndWantingAnotherRoomAtOnceStillLeavesTheFirst) {
    int first = peer.Listen("127.0.0.1");
    int second = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(first, "hello");
    // Both calls land before the network thread looks again: the connection
    // is still wanted, but no longer the one that is open.
    api->disconnect(api);
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(second), nullptr, 0), 1);
    ASSERT_TRUE(peer.Ok("waiteof 1 30000")) << "the server of the room left must see the connection end";
    ASSERT_TRUE(WaitLog(ConnectedLine(second, 2)));
    EXPECT_EQ(CountLog("net: Halyx connection 1 closed: left the room"), 1);
    ASSERT_TRUE(peer.Ok("waitpackets 2 1 30000"));
    EXPECT_EQ(peer.Packets(2), (std::vector<std::string>{"hello"}));
    EXPECT_EQ(Status().port, second);
}

TEST_F(RelayClientTest, NothingFromTheRoomLeftIsQueuedAfterDisconnect) {
    int port = peer.Listen("127.0.0.1");
    StartClient({1});
    ConnectAndWait(port);
    std::thread blaster([&] { peer.Ok("blast 0 200000 8"); });
    ASSERT_TRUE(WaitReceived(1));
    api->disconnect(api);
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: left the room"));
    blaster.join();
    std::string bytes;
    EXPECT_FALSE(Take(1, bytes)) << "a packet read before the close reached the queue after the disconnect";
}

TEST_F(RelayClientTest, ASecondConnectKeepsTheTargetButItsHelloReplacesTheStoredOne) {
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port, "H1");
    EXPECT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), nullptr, 0), 1);
    EXPECT_EQ(api->connect(api, "::1", static_cast<uint16_t>(port), "H2", 2), 0);
    EXPECT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port + 1), nullptr, 0), 0);
    EXPECT_EQ(api->connect(api, nullptr, static_cast<uint16_t>(port), "H9", 2), 0);
    EXPECT_EQ(LinesStarting("net: Halyx connection wanted").size(), 1u);
    TvRelayStatus status = Status();
    EXPECT_STREQ(status.server_host, "127.0.0.1");
    EXPECT_EQ(status.port, port);

    ASSERT_TRUE(peer.Ok("close 1"));
    ASSERT_TRUE(peer.Ok("waitpackets 2 1 30000"));
    EXPECT_EQ(peer.Packets(2), (std::vector<std::string>{"H2"}));

    api->set_hello(api, "H3", 2);
    api->set_hello(api, nullptr, 2);
    api->set_hello(api, "H4", 0);
    ASSERT_TRUE(peer.Ok("close 2"));
    ASSERT_TRUE(peer.Ok("waitpackets 3 1 30000"));
    EXPECT_EQ(peer.Packets(3), (std::vector<std::string>{"H3"}));
}

TEST_F(RelayClientTest, AConnectThatBecameStaleIsClosedSilently) {
    int first = peer.Listen("127.0.0.1");
    int second = peer.Listen("127.0.0.1");
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> gateCalls{0};
    mTuning.connectGate = [&](const std::string&, uint16_t) {
        if (gateCalls++ == 0) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        return true;
    };
    StartClient();
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(first), "hello", 5), 1);
    ASSERT_TRUE(WaitFor([&] { return gateCalls > 0; }));
    // While the first connect is under way, the engine changes its mind.
    api->disconnect(api);
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(second), nullptr, 0), 1);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(WaitLog(ConnectedLine(second, 1)));
    // The connect to the first port may be abandoned before it is made, or
    // made and closed at once; the server numbers connections in its own
    // accept order, which need not follow the client's.
    EXPECT_TRUE(LinesStarting("net: Halyx connected to 127.0.0.1:" + std::to_string(first)).empty());
    ASSERT_TRUE(peer.Ok("waitconn 1 30000"));
    auto portOf = [&](int id) { return peer.Command("port " + std::to_string(id)); };
    int live = 0;
    ASSERT_TRUE(WaitFor([&] {
        const int accepted = std::stoi(peer.Command("conns").substr(3));
        for (int id = 1; id <= accepted && live == 0; ++id) {
            live = portOf(id) == "ok " + std::to_string(second) ? id : 0;
        }
        return live != 0;
    }));
    ASSERT_TRUE(peer.Ok("waitpackets " + std::to_string(live) + " 1 30000"));
    EXPECT_EQ(peer.Packets(live), (std::vector<std::string>{"hello"}));
    const int accepted = std::stoi(peer.Command("conns").substr(3));
    for (int stale = 1; stale <= accepted; ++stale) {
        if (stale != live) {
            EXPECT_EQ(portOf(stale), "ok " + std::to_string(first));
            EXPECT_TRUE(peer.Ok("waiteof " + std::to_string(stale) + " 30000"))
                << "the stale connection to the first port is closed";
            EXPECT_TRUE(peer.Packets(stale).empty()) << "nothing, not even the hello, goes over a stale connection";
        }
    }
}

TEST_F(RelayClientTest, StatusCopiesNoMoreThanTheCallersSize) {
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port);
    client.SetActiveEngine(2);

    TvRelayStatus status;
    std::memset(&status, 0xAB, sizeof(status));
    status.size = 8;
    api->status(api, &status);
    EXPECT_EQ(status.size, 8u);
    EXPECT_EQ(status.enabled, 1u);
    EXPECT_EQ(status.connected, 0xABABABABu);

    std::memset(&status, 0xAB, sizeof(status));
    status.size = 0;
    api->status(api, &status);
    EXPECT_EQ(status.size, 0u) << "the caller's size is put back";
    EXPECT_EQ(status.enabled, 1u);
    EXPECT_EQ(status.connected, 1u);
    EXPECT_EQ(status.connections, 1u);
    EXPECT_EQ(status.active_engine, 2u);
    EXPECT_EQ(status.reconnects, 0u);
    EXPECT_EQ(status.packets_received, 0u);
    EXPECT_EQ(status.packets_sent, 0u);
    EXPECT_STREQ(status.server_host, "127.0.0.1");
    EXPECT_EQ(status.port, port);
    EXPECT_EQ(status.padding[5], 0) << "the whole record, padding included, is written";

    // A larger caller record receives 176 bytes and nothing past them.
    struct {
        TvRelayStatus status;
        uint32_t after;
    } larger;
    std::memset(&larger, 0xAB, sizeof(larger));
    larger.status.size = sizeof(larger);
    api->status(api, &larger.status);
    EXPECT_EQ(larger.status.size, sizeof(larger));
    EXPECT_EQ(larger.status.port, port);
    EXPECT_EQ(larger.after, 0xABABABABu);
}

TEST_F(RelayClientTest, AHostNameIsCutTo127Characters) {
    StartClient();
    std::string name(200, 'h');
    ASSERT_EQ(api->connect(api, name.c_str(), 9, nullptr, 0), 1);
    TvRelayStatus status = Status();
    EXPECT_EQ(std::string(status.server_host), name.substr(0, 127));
    EXPECT_EQ(status.port, 9);
    EXPECT_EQ(status.connected, 0u);
}

TEST_F(RelayClientTest, TheActiveEngineIsLoggedOnlyWhenItChangesWhileWanted) {
    int port = peer.Listen("127.0.0.1");
    StartClient();
    client.SetActiveEngine(1);
    EXPECT_TRUE(LinesStarting("net: active engine").empty()) << "nothing wanted yet";
    ConnectAndWait(port);
    client.SetActiveEngine(1);
    EXPECT_TRUE(LinesStarting("net: active engine").empty()) << "the same engine again";
    client.SetActiveEngine(2);
    EXPECT_EQ(LinesStarting("net: active engine"),
              (std::vector<std::string>{"net: active engine 2, Halyx connection 1 up (reconnects 0)"}));
    EXPECT_EQ(Status().active_engine, 2u);

    ASSERT_TRUE(peer.Ok("unlisten"));
    ASSERT_TRUE(peer.Ok("close 1"));
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: the server closed it"));
    client.SetActiveEngine(1);
    EXPECT_EQ(CountLog("net: active engine 1, Halyx connection 1 down (reconnects 0)"), 1);
}

TEST_F(RelayClientTest, StopWhileConnectedClosesTheConnectionAndUnregisters) {
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port, "hi");
    auto before = Clock::now();
    client.Stop();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
    EXPECT_LT(took, 500) << "the network thread waits at most 4 ms at a time";
    EXPECT_EQ(CountLog("net: Halyx connection 1 closed: tolvane.exe is exiting"), 1);
    ASSERT_TRUE(peer.Ok("waiteof 1 30000"));
    EXPECT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), nullptr, 0), 0) << "unregistered";
    EXPECT_EQ(api->claim(api, 1, 1), 1);
    client.Stop();
}

TEST_F(RelayClientTest, StopWhileWaitingToRetryEndsAtOnce) {
    mTuning.backoffFirst = 60000ms;
    mTuning.backoffMax = 60000ms;
    int port = peer.Listen("127.0.0.1");
    ASSERT_TRUE(peer.Ok("unlisten"));
    StartClient();
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), nullptr, 0), 1);
    std::this_thread::sleep_for(50ms);
    auto before = Clock::now();
    client.Stop();
    // Far below the minute's wait, however loaded the machine.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count(), 30000);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"net: Halyx connection wanted: 127.0.0.1:" + std::to_string(port)}))
        << "never connected, so nothing was closed";
}

TEST_F(RelayClientTest, StopOrANewTargetCutsAPendingConnectShort) {
    // A connect that may take ten minutes: what ends sooner was cut short,
    // however loaded the machine.
    mTuning.connectTimeout = 600000ms;
    BlackHole hole;
    std::atomic<int> attempts{0};
    mTuning.connectGate = [&](const std::string&, uint16_t) {
        ++attempts;
        return true;
    };
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(hole.port), nullptr, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return attempts > 0; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Status().connected, 0u) << "the connect is still pending";

    // Leaving the room and wanting another server needs no wait for the
    // pending connect to time out.
    api->disconnect(api);
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), nullptr, 0), 1);
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 1)));

    api->disconnect(api);
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: left the room"));
    int previous = attempts;
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(hole.port), nullptr, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return attempts > previous; }));
    std::this_thread::sleep_for(50ms);
    auto before = Clock::now();
    client.Stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count(), 60000)
        << "the exit waited for the connect";
}

TEST_F(RelayClientTest, ReachesTheServerOverIPv6AndByName) {
    int v6 = peer.Listen("::1");
    int v4 = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(v6, "six", "::1");
    ASSERT_TRUE(WaitLog(ConnectedLine(v6, 1, "::1"))); // the line follows the connected status
    EXPECT_EQ(CountLog(ConnectedLine(v6, 1, "::1")), 1);
    ASSERT_TRUE(peer.Ok("waitpackets 1 1 30000"));
    api->disconnect(api);
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: left the room"));
    ConnectAndWait(v4, "", "localhost");
    ASSERT_TRUE(WaitLog(ConnectedLine(v4, 2, "localhost"))); // the line follows the connected status
    EXPECT_EQ(CountLog(ConnectedLine(v4, 2, "localhost")), 1);
}

TEST_F(RelayClientTest, AResetConnectionIsAFailedReceiveAndIsReconnected) {
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port, "hi");
    // Once the hello is through, the reset can only meet a receive; before,
    // it may meet the hello's send ("sending the hello failed").
    ASSERT_TRUE(peer.Ok("waitpackets 1 1 30000"));
    ASSERT_TRUE(peer.Ok("reset 1"));
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: receive failed")) << ::testing::PrintToString(Lines());
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 2)));
    ASSERT_TRUE(peer.Ok("waitpackets 2 1 30000"));
    EXPECT_EQ(peer.Packets(2), (std::vector<std::string>{"hi"}));
}

TEST_F(RelayClientTest, AServerThatDropsEveryConnectionAtOnceIsRetriedWithBackoff) {
    // With back-off of 20 ms doubling to 200 ms, one second holds about seven
    // attempts; reconnecting at once would make thousands.
    ASSERT_TRUE(peer.Ok("dropatonce on"));
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), "hi", 2), 1);
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 1)));
    std::this_thread::sleep_for(1000ms);
    uint32_t connections = Status().connections;
    EXPECT_GE(connections, 3u);
    EXPECT_LE(connections, 12u);
    EXPECT_LE(Lines().size(), 2 * connections + 2) << "two lines per connection, no more";

    // A healthy server afterwards: the client settles on it. The connection
    // the client already counts when the server changes its mind may still be
    // dropped or may be kept, so the client has settled once the server holds
    // the client's current connection open.
    ASSERT_TRUE(peer.Ok("dropatonce off"));
    ASSERT_TRUE(WaitFor([&] {
        const TvRelayStatus status = Status();
        const std::string current = std::to_string(status.connections);
        return status.connected == 1 && peer.Command("waitconn " + current + " 0") == "ok" &&
               peer.Command("waiteof " + current + " 0") == "timeout";
    }));
}

TEST_F(RelayClientTest, AServerThatNeverReadsMakesTheSendFailWithoutBlockingTheEngine) {
    ASSERT_TRUE(peer.Ok("noread on"));
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port);
    // Far more than the socket buffers hold: a send that waited for the socket
    // would still be waiting when the client gives the stalled connection up,
    // and every send after that is refused.
    // The client may give the connection up while this loop still runs (a
    // fast relay thread, a slow engine thread): sends after that are refused,
    // but none of them may wait for the socket, so the loop always ends.
    std::string chunk(1 << 20, 'z');
    int queued = 0;
    for (int i = 0; i < 64; ++i) {
        queued += api->send(api, chunk.data(), static_cast<uint32_t>(chunk.size()));
    }
    EXPECT_GE(queued, 1) << "the first send is taken while the connection is up";
    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: send failed"));
    ASSERT_TRUE(peer.Ok("noread off"));
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 2)));
}

// A queued send that fails leaves a packet half written. Until the socket is
// closed no engine may write behind it: its packet would reach the server
// glued to the broken one's head. The test holds that moment open while the
// server reads all it was sent, so a write there would go through, and an
// engine sends.
TEST_F(RelayClientTest, NoPacketIsWrittenBehindOneAFailedSendLeftHalfWritten) {
    struct Gap {
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::atomic<bool> entered{false};
        std::atomic<bool> done{false};
        void Release() {
            if (!done.exchange(true)) {
                release.set_value();
            }
        }
    };
    auto gap = std::make_shared<Gap>();
    mTuning.sendFailed = [gap] {
        gap->entered = true;
        gap->released.wait_for(120s);
    };
    const std::shared_ptr<void> releaseAtEnd(nullptr, [gap](void*) { gap->Release(); });
    ASSERT_TRUE(peer.Ok("noread on"));
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port);
    // Far more than the socket buffers hold, to a server that reads nothing:
    // the write stalls and gives up part way.
    const std::string big(32 << 20, 'b');
    ASSERT_EQ(api->send(api, big.data(), static_cast<uint32_t>(big.size())), 1);
    ASSERT_TRUE(WaitFor([&] { return gap->entered.load(); })) << "the send never failed";

    ASSERT_TRUE(peer.Ok("readnow 1"));
    // Read until nothing more comes: the socket's buffers are empty then.
    long long last = -1;
    for (;;) {
        std::this_thread::sleep_for(200ms);
        const long long received = std::stoll(peer.Command("received 1").substr(3));
        if (received == last) {
            break;
        }
        last = received;
    }
    ASSERT_GT(last, 0);
    EXPECT_EQ(api->send(api, "tail", 4), 1) << "the connection is not closed yet";
    gap->Release();

    ASSERT_TRUE(WaitLog("net: Halyx connection 1 closed: send failed"));
    ASSERT_TRUE(peer.Ok("waiteof 1 60000"));
    EXPECT_EQ(peer.Command("waitpackets 1 1 0"), "timeout") << "a packet was written behind the half-written one";
    EXPECT_LT(std::stoll(peer.Command("received 1").substr(3)), static_cast<long long>(big.size()));
}

// A name server that does not answer holds a lookup for many seconds; the
// exit must not wait for it.
TEST_F(RelayClientTest, StopDoesNotWaitForAHangingNameLookup) {
    struct Lookup {
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    };
    auto lookup = std::make_shared<Lookup>();
    mTuning.resolve = [lookup](const std::string&, const std::string&, std::vector<Platform::SocketAddress>&) {
        lookup->entered = true;
        lookup->released.wait_for(60s);
        lookup->finished = true;
        return false;
    };
    StartClient();
    ASSERT_EQ(api->connect(api, "relay.invalid", 4000, nullptr, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return lookup->entered.load(); }));
    client.Stop();
    EXPECT_FALSE(lookup->finished) << "the exit waited for the name lookup";
    lookup->release.set_value();
}

// An engine that wants a new server every frame while the name server hangs:
// each new target gives up the lookup before it, but no second lookup runs
// beside one left behind. Once the hanging lookup ends, the last target is
// looked up and reached.
TEST_F(RelayClientTest, AtMostOneNameLookupRunsWhenTheTargetChangesEveryFrame) {
    struct Lookups {
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::atomic<int> started{0};
        std::atomic<int> running{0};
        std::atomic<int> mostRunning{0};
        std::mutex mutex;
        std::vector<uint16_t> attempted; // the port of each connect attempt

        bool Attempted(uint16_t port) {
            std::lock_guard lock(mutex);
            return std::find(attempted.begin(), attempted.end(), port) != attempted.end();
        }
    };
    auto lookups = std::make_shared<Lookups>();
    mTuning.resolve = [lookups](const std::string& host, const std::string& service,
                                std::vector<Platform::SocketAddress>& addresses) {
        ++lookups->started;
        const int running = ++lookups->running;
        int most = lookups->mostRunning;
        while (running > most && !lookups->mostRunning.compare_exchange_weak(most, running)) {
        }
        lookups->released.wait_for(120s);
        const bool resolved = host != "relay.invalid" && Platform::SocketResolve(host, service, addresses);
        --lookups->running;
        return resolved;
    };
    mTuning.connectGate = [lookups](const std::string&, uint16_t port) {
        std::lock_guard lock(lookups->mutex);
        lookups->attempted.push_back(port);
        return true;
    };
    int port = peer.Listen("127.0.0.1");
    StartClient();
    constexpr uint16_t kFrames = 40;
    for (uint16_t frame = 1; frame <= kFrames; ++frame) {
        api->disconnect(api);
        ASSERT_EQ(api->connect(api, "relay.invalid", frame, nullptr, 0), 1);
        ASSERT_TRUE(WaitFor([&] { return lookups->Attempted(frame); })) << "frame " << frame;
    }
    EXPECT_EQ(lookups->started, 1) << "a lookup started beside the hanging one";

    api->disconnect(api);
    ASSERT_EQ(api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), nullptr, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return lookups->Attempted(static_cast<uint16_t>(port)); }));
    lookups->release.set_value();
    ASSERT_TRUE(WaitLog(ConnectedLine(port, 1)));
    EXPECT_EQ(lookups->started, 2);
    EXPECT_EQ(lookups->mostRunning, 1);
}

// A server that keeps reading, slowly: the exit cuts a large send short
// instead of waiting until all of it is out.
TEST_F(RelayClientTest, StopCutsALargeSendShort) {
    ASSERT_TRUE(peer.Ok("slowread 20"));
    int port = peer.Listen("127.0.0.1");
    StartClient();
    ConnectAndWait(port);
    const std::string chunk(1 << 20, 's');
    constexpr int kChunks = 48;
    for (int i = 0; i < kChunks; ++i) {
        ASSERT_EQ(api->send(api, chunk.data(), static_cast<uint32_t>(chunk.size())), 1);
    }
    ASSERT_TRUE(WaitFor([&] { return std::stoll(peer.Command("received 1").substr(3)) > (1 << 20); }))
        << "the send never started";
    client.Stop();
    EXPECT_EQ(CountLog("net: Halyx connection 1 closed: tolvane.exe is exiting"), 1);
    ASSERT_TRUE(peer.Ok("waiteof 1 60000"));
    const long long received = std::stoll(peer.Command("received 1").substr(3));
    // The socket's buffers on both sides hold a few MiB at most.
    EXPECT_LT(received, 24ll << 20) << "the exit waited for the whole send";
}

} // namespace
