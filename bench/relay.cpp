// The relay client against an in-process server on loopback: packets per
// second from the server to an engine thread that drains its queue, and the
// round trip of one packet; each beside the same traffic over a plain
// loopback socket, measured in the same run.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RelayClient.h"

namespace {

constexpr size_t kPacketSize = 100;
constexpr int kBatch = 10000; // below the queue cap, so nothing should be dropped

int Listen(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 4);
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int ConnectPlain(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return fd;
}

void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

std::string Batch() {
    std::string packet(kPacketSize, 'p');
    packet.push_back('\0');
    std::string batch;
    for (int i = 0; i < kBatch; ++i) {
        batch += packet;
    }
    return batch;
}

// Echoes every byte back until the peer closes.
void Echo(int fd) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return;
        }
        WriteAll(fd, buffer, static_cast<size_t>(got));
    }
}

// A relay client connected to a server socket accepted here.
struct ConnectedRelay {
    ConnectedRelay() {
        int port = 0;
        int listener = Listen(port);
        client.Start({1}, [](const char*) {});
        api = client.Api();
        api->connect(api, "127.0.0.1", static_cast<uint16_t>(port), nullptr, 0);
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        TvRelayStatus status{};
        while (!status.connected) {
            api->status(api, &status);
            std::this_thread::yield();
        }
    }
    ~ConnectedRelay() {
        client.Stop();
        ::close(server);
    }
    uint64_t Received() {
        TvRelayStatus status{};
        api->status(api, &status);
        return status.packets_received;
    }
    RelayClient client;
    const TvRelayApi* api = nullptr;
    int server = -1;
};

// How an engine waits for the server's packets. A real engine reads its queue
// once a frame; the relay offers no wait, so the honest form is a frame loop:
// drain the queue, then sleep a short while (far shorter than a frame, so the
// last packet waits at most one short sleep). The spinning form polls between
// sched_yield calls: pinned to two cores it keeps a third thread runnable
// beside the writer and the network thread, which the plain socket's reader,
// asleep in recv, does not; it stays as a row so that cost is not hidden.
enum class EngineWait { Spin, FrameLoop };

constexpr auto kFrameLoopSleep = std::chrono::microseconds(50);

// A batch is done when every packet was either taken or dropped by the
// client: its own drop count says which, never a guess from an empty queue
// (the client counts a packet before it queues it). Drops are reported as a
// counter rather than an error, which would break the statistics of repeated runs.
void RelayPacketsToEngine(benchmark::State& state, EngineWait wait) {
    ConnectedRelay relay;
    const std::string batch = Batch();
    char buffer[256];
    uint64_t dropped = 0;
    for (auto _ : state) {
        const uint64_t droppedBefore = relay.client.DroppedPackets();
        std::thread writer([&] { WriteAll(relay.server, batch.data(), batch.size()); });
        uint64_t taken = 0;
        while (taken < kBatch) {
            if (relay.api->receive(relay.api, 1, buffer, sizeof(buffer), nullptr, nullptr) > 0) {
                ++taken;
            } else if (taken + relay.client.DroppedPackets() - droppedBefore >= kBatch) {
                break;
            } else if (wait == EngineWait::Spin) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(kFrameLoopSleep);
            }
        }
        writer.join();
        dropped += relay.client.DroppedPackets() - droppedBefore;
    }
    state.counters["dropped"] = static_cast<double>(dropped);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_RelayPacketsToEngine(benchmark::State& state) {
    RelayPacketsToEngine(state, EngineWait::Spin);
}
BENCHMARK(BM_RelayPacketsToEngine)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RelayPacketsToFrameLoopEngine(benchmark::State& state) {
    RelayPacketsToEngine(state, EngineWait::FrameLoop);
}
BENCHMARK(BM_RelayPacketsToFrameLoopEngine)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same traffic over a plain socket, read by a thread asleep in recv, or,
// as the frame-loop engine's own reference, by a thread that drains the
// socket without blocking and then sleeps as that engine does: both wait for
// the first and the last packets the same way, so that row's ratio is the
// relay's own cost.
void PlainLoopbackPackets(benchmark::State& state, bool frameLoop) {
    int port = 0;
    int listener = Listen(port);
    int client = ConnectPlain(port);
    int server = ::accept(listener, nullptr, nullptr);
    const std::string batch = Batch();
    std::vector<char> buffer(65536);
    const int flags = frameLoop ? MSG_DONTWAIT : 0;
    for (auto _ : state) {
        std::thread writer([&] { WriteAll(server, batch.data(), batch.size()); });
        int packets = 0;
        while (packets < kBatch) {
            ssize_t got = ::recv(client, buffer.data(), buffer.size(), flags);
            if (got < 0 && frameLoop && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                std::this_thread::sleep_for(kFrameLoopSleep);
                continue;
            }
            if (got <= 0) {
                break;
            }
            for (const char* at = buffer.data();
                 (at = static_cast<const char*>(std::memchr(at, 0, buffer.data() + got - at))); ++at) {
                ++packets;
            }
        }
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    ::close(client);
    ::close(server);
    ::close(listener);
}

void BM_PlainLoopbackPackets(benchmark::State& state) {
    PlainLoopbackPackets(state, false);
}
BENCHMARK(BM_PlainLoopbackPackets)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainLoopbackPacketsToFrameLoop(benchmark::State& state) {
    PlainLoopbackPackets(state, true);
}
BENCHMARK(BM_PlainLoopbackPacketsToFrameLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

// The engine here polls between sched_yield calls: a frame loop's sleep
// would measure the sleep (50 us asked for comes back after 150-180 us on a
// loaded machine), and a poll without the yield keeps the network thread
// off its core until the scheduler's tick (about three times slower).
void BM_RelayRoundTrip(benchmark::State& state) {
    ConnectedRelay relay;
    std::thread echo(Echo, relay.server);
    const std::string packet(kPacketSize, 'r');
    char buffer[256];
    for (auto _ : state) {
        relay.api->send(relay.api, packet.data(), static_cast<uint32_t>(packet.size()));
        while (relay.api->receive(relay.api, 1, buffer, sizeof(buffer), nullptr, nullptr) <= 0) {
            std::this_thread::yield();
        }
    }
    ::shutdown(relay.server, SHUT_RDWR);
    echo.join();
}
BENCHMARK(BM_RelayRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainLoopbackRoundTrip(benchmark::State& state) {
    int port = 0;
    int listener = Listen(port);
    int client = ConnectPlain(port);
    int server = ::accept(listener, nullptr, nullptr);
    std::thread echo(Echo, server);
    std::string packet(kPacketSize, 'r');
    packet.push_back('\0');
    char buffer[256];
    for (auto _ : state) {
        WriteAll(client, packet.data(), packet.size());
        size_t got = 0;
        while (got < packet.size()) {
            ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
    }
    ::shutdown(client, SHUT_RDWR);
    echo.join();
    ::close(client);
    ::close(server);
    ::close(listener);
}
BENCHMARK(BM_PlainLoopbackRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
