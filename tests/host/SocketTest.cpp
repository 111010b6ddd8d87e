/*
 * Checks the Platform socket layer against real loopback TCP connections. The fixture starts the
 * layer before each test and shuts it down after, and its Connect helper goes through resolve,
 * open, non-blocking mode, connect and wait to reach a local Listener. The tests then use the
 * handle both through the layer and through raw system calls, which works because it is an
 * ordinary file descriptor here. A wait can end as ready, timed out or woken by an event, and
 * several tests tell these apart by result and elapsed time. The startup test stays outside the
 * fixture because it needs the layer not yet started.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RelayPeer.h"
#include "platform/winsock/Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 149.9 ms counts as 149. The lower bounds in the tests are one
// millisecond below the requested wait for that reason.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A plain listening socket on 127.0.0.1 with a kernel-chosen port.
struct Listener {
    // The address is zero-initialised, so bind asks for port 0 and the kernel picks a free one,
    // which getsockname then reports. The kernel completes connections from the backlog by itself,
    // so a client can connect before anyone calls accept.
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        if (fd >= 0) {
            ::close(fd);
            // Marks the descriptor as gone, so that the destructor does not close the number a
            // second time after a test has called Close; by then it might belong to another
            // socket.
            fd = -1;
        }
    }
    int fd = -1;
    int port = 0;
};

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Platform::SocketStartup(2, 2), 0); }
    void TearDown() override { Platform::SocketCleanup(); }

    // Opens and connects a non-blocking socket to 127.0.0.1:port; false when refused.
    bool Connect(int port, Platform::SocketHandle& socket) {
        std::vector<Platform::SocketAddress> addresses;
        if (!Platform::SocketResolve("127.0.0.1", std::to_string(port), addresses)) {
            return false;
        }
        // The handle goes straight to the caller's variable and is not closed when a later step
        // fails, so the caller has to close it in either case.
        socket = Platform::SocketOpen(addresses[0]);
        if (socket == Platform::kInvalidSocket || !Platform::SocketSetNonBlocking(socket)) {
            return false;
        }
        // A non-blocking connect may finish at once or stay pending; a pending one gets up to 5000
        // ms to become ready.
        Platform::SocketConnectStart start = Platform::SocketStartConnect(socket, addresses[0]);
        return start == Platform::SocketConnectStart::Done ||
               (start == Platform::SocketConnectStart::Pending &&
                Platform::SocketWaitConnected(socket, Platform::kInvalidSocketEvent, 5000) ==
                    Platform::SocketWait::Ready);
    }
};

TEST_F(SocketTest, SocketsAreNonBlockingAndCloseOnExec) {
    Listener listener;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    EXPECT_TRUE(::fcntl(socket, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(socket, F_GETFL) & O_NONBLOCK);
    char byte;
    EXPECT_EQ(Platform::SocketRecv(socket, &byte, 1), -1);
    // The peer has sent nothing, so the receive must fail at once with the would-block error
    // instead of waiting.
    EXPECT_TRUE(Platform::SocketIsWouldBlock(Platform::SocketLastError()));
    Platform::SocketClose(socket);
}

TEST_F(SocketTest, ARefusedConnectIsNotTakenForDone) {
    Listener listener;
    int port = listener.port;
    // The listener existed just to obtain a port number. Once it is closed nobody accepts there,
    // and the kernel answers a connect with a refusal.
    listener.Close();
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    EXPECT_FALSE(Connect(port, socket)) << "writable alone must not count as connected";
    // The reason has to survive until here: poll reports a failed connect as writable too, so the
    // cause must come from the socket's own error state.
    EXPECT_EQ(Platform::SocketLastError(), ECONNREFUSED);
    Platform::SocketClose(socket);
}

TEST_F(SocketTest, NoDelayAndKeepAliveAreSetAsAsked) {
    Listener listener;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    ASSERT_TRUE(Platform::SocketSetNoDelay(socket));
    ASSERT_TRUE(Platform::SocketSetKeepAlive(socket, 30000, 5000));
    auto option = [&](int level, int name) {
        int value = -1;
        socklen_t length = sizeof(value);
        EXPECT_EQ(::getsockopt(socket, level, name, &value, &length), 0);
        return value;
    };
    EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
    // The layer takes milliseconds and TCP counts in seconds: 30000 becomes 30 and 5000 becomes 5.
    // With 10 probes, a silent peer is given up after about 30 + 10 * 5 = 80 seconds.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 10);
    Platform::SocketClose(socket);
}

TEST_F(SocketTest, SendingToAClosedPeerFailsWithoutSigpipe) {
    Listener listener;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(accepted);
    // The first write may still be taken; the ones after it meet the reset.
    // With SIGPIPE raised, the test program would end here.
    long result = 0;
    // The pause gives the peer's reset time to arrive between writes, and the limit of 100 rounds
    // ends the loop if no write ever fails.
    for (int i = 0; i < 100 && result >= 0; ++i) {
        result = Platform::SocketSend(socket, "data", 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Platform::SocketLastError() == EPIPE || Platform::SocketLastError() == ECONNRESET)
        << Platform::SocketLastError();
    Platform::SocketClose(socket);
}

// The empty body is enough: an installed handler replaces the default action of SIGUSR1, which
// would end the process.
void IgnoreSignal(int) {}

TEST_F(SocketTest, AnInterruptedWaitGoesOnForItsWholeTime) {
    Listener listener;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = IgnoreSignal; // no SA_RESTART: poll returns EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    pthread_t waiter = ::pthread_self();
    std::atomic<bool> done{false};
    // Signals this very thread every 5 ms, so the 150 ms wait is interrupted many times. A wait
    // that gave up on the first signal would return too early, and one that began its full time
    // anew after each signal would not end.
    std::thread interrupter([&] {
        while (!done) {
            ::pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto start = Clock::now();
    Platform::SocketWait result = Platform::SocketWaitReadable(socket, Platform::kInvalidSocketEvent, 150);
    long elapsed = ElapsedMs(start);
    done = true;
    // Joined before the old handler is restored, because a signal sent after that would meet the
    // previous action.
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, Platform::SocketWait::Timeout) << "a signal is not a failure";
    EXPECT_GE(elapsed, 149);
    Platform::SocketClose(socket);
}

TEST_F(SocketTest, AWakeEventEndsAReadWaitEarly) {
    Listener listener;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    Platform::SocketEvent event = Platform::SocketEventCreate();
    ASSERT_NE(event, Platform::kInvalidSocketEvent);

    // Nothing is signalled yet, so this shows that an idle event does not end the wait.
    EXPECT_EQ(Platform::SocketWaitReadable(socket, event, 10), Platform::SocketWait::Timeout);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Platform::SocketEventSignal(event);
    });
    auto start = Clock::now();
    EXPECT_EQ(Platform::SocketWaitReadable(socket, event, 5000), Platform::SocketWait::Woken);
    // The signal comes after about 20 ms. The wide limit allows for a slow machine and still rules
    // out the full 5000 ms.
    EXPECT_LT(ElapsedMs(start), 2000);
    waker.join();
    EXPECT_EQ(Platform::SocketWaitReadable(socket, event, 10), Platform::SocketWait::Timeout) << "the event was reset";

    // Data wins over the event; end of stream reads as readable too.
    int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(::write(accepted, "x", 1), 1);
    // Data and event are both pending now, and the wait must report the data.
    Platform::SocketEventSignal(event);
    EXPECT_EQ(Platform::SocketWaitReadable(socket, event, 1000), Platform::SocketWait::Ready);
    char byte = 0;
    EXPECT_EQ(Platform::SocketRecv(socket, &byte, 1), 1);
    ::close(accepted);
    EXPECT_EQ(Platform::SocketWaitReadable(socket, event, 1000), Platform::SocketWait::Ready);
    // Zero bytes is how a receive reports that the peer closed its end.
    EXPECT_EQ(Platform::SocketRecv(socket, &byte, 1), 0);
    Platform::SocketEventClose(event);
    Platform::SocketClose(socket);
}

TEST_F(SocketTest, AConnectToAServerThatNeverAnswersTimesOutOrIsWoken) {
    BlackHole hole;
    std::vector<Platform::SocketAddress> addresses;
    ASSERT_TRUE(Platform::SocketResolve("127.0.0.1", std::to_string(hole.port), addresses));
    Platform::SocketHandle socket = Platform::SocketOpen(addresses[0]);
    ASSERT_TRUE(Platform::SocketSetNonBlocking(socket));
    // The test needs a connect that stays pending; one that finished at once would leave nothing
    // to wait for.
    ASSERT_EQ(Platform::SocketStartConnect(socket, addresses[0]), Platform::SocketConnectStart::Pending);
    auto start = Clock::now();
    EXPECT_EQ(Platform::SocketWaitConnected(socket, Platform::kInvalidSocketEvent, 100), Platform::SocketWait::Timeout);
    EXPECT_GE(ElapsedMs(start), 99);

    Platform::SocketEvent event = Platform::SocketEventCreate();
    // Signalled before the wait begins, so the event has to hold its state until a wait takes it.
    Platform::SocketEventSignal(event);
    EXPECT_EQ(Platform::SocketWaitConnected(socket, event, 5000), Platform::SocketWait::Woken);
    EXPECT_EQ(Platform::SocketWaitConnected(socket, event, 10), Platform::SocketWait::Timeout) << "the event was reset";
    Platform::SocketEventClose(event);
    Platform::SocketClose(socket);
}

// Relies on the layer being stopped at the start, which holds after the fixture tests because each
// one cleans up in TearDown.
TEST(SocketStartupTest, WithoutAStartupNothingResolvesOrOpens) {
    std::vector<Platform::SocketAddress> addresses;
    EXPECT_FALSE(Platform::SocketResolve("127.0.0.1", "80", addresses));
    EXPECT_EQ(Platform::SocketLastError(), Platform::kSocketNotStarted);

    Platform::SocketFailStartupForTest(10091);
    EXPECT_EQ(Platform::SocketStartup(2, 2), 10091);
    EXPECT_EQ(Platform::SocketLastError(), 10091);
    // Zero turns the forced failure off again. The failed startup must not count as one, so
    // resolving is still refused until the real startup below.
    Platform::SocketFailStartupForTest(0);
    EXPECT_FALSE(Platform::SocketResolve("127.0.0.1", "80", addresses));

    ASSERT_EQ(Platform::SocketStartup(2, 2), 0);
    ASSERT_TRUE(Platform::SocketResolve("127.0.0.1", "80", addresses));
    // Resolved while the layer was running, so the refusal after the cleanup comes from the
    // missing startup and not from a bad address.
    Platform::SocketAddress address = addresses[0];
    Platform::SocketCleanup();
    EXPECT_EQ(Platform::SocketOpen(address), Platform::kInvalidSocket);
    EXPECT_EQ(Platform::SocketLastError(), Platform::kSocketNotStarted);
}

} // namespace
