/*
 * Runs the socket layer against real loopback connections and checks the results its callers
 * branch on: ready, timed out, woken or failed. Most tests take a listener on a free port, connect
 * through the fixture and then look at the descriptor with plain system calls or provoke one
 * condition, such as a reset, a signal or a silent server. The layer has to be started before
 * anything resolves or opens, so the fixture pairs a startup with a cleanup around each test. The
 * last test does without the fixture to see what happens outside that pair.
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
#include "platform/Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A plain listening socket on 127.0.0.1 with a kernel-chosen port.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        // The port was left 0 for bind, so the number the kernel picked has to be read back, and
        // turned from network to host byte order.
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    // May be called early by a test and again by the destructor. Setting fd to -1 keeps the second
    // call from closing a descriptor number that has since been given to something else.
    void Close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fd = -1;
    int port = 0;
};

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QNZ::SocketStartup(2, 2), 0); }
    void TearDown() override { QNZ::SocketCleanup(); }

    // Opens and connects a non-blocking socket to 127.0.0.1:port; false when refused.
    bool Connect(int port, QNZ::SocketHandle& socket) {
        std::vector<QNZ::SocketAddress> addresses;
        if (!QNZ::SocketResolve("127.0.0.1", std::to_string(port), addresses)) {
            return false;
        }
        socket = QNZ::SocketOpen(addresses[0]);
        // The mode is set before the connect starts, or the connect itself could block. On failure
        // the socket may already be open; it stays in the caller's variable, and the caller closes
        // it.
        if (socket == QNZ::kInvalidSocket || !QNZ::SocketSetNonBlocking(socket)) {
            return false;
        }
        QNZ::SocketConnectStart start = QNZ::SocketStartConnect(socket, addresses[0]);
        return start == QNZ::SocketConnectStart::Done ||
               (start == QNZ::SocketConnectStart::Pending &&
                QNZ::SocketWaitConnected(socket, QNZ::kInvalidSocketEvent, 5000) == QNZ::SocketWait::Ready);
    }
};

TEST_F(SocketTest, SocketsAreNonBlockingAndCloseOnExec) {
    Listener listener;
    QNZ::SocketHandle socket = QNZ::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    EXPECT_TRUE(::fcntl(socket, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(socket, F_GETFL) & O_NONBLOCK);
    char byte;
    // The server side sends nothing, so a read must return at once with a would-block error
    // instead of waiting.
    EXPECT_EQ(QNZ::SocketRecv(socket, &byte, 1), -1);
    EXPECT_TRUE(QNZ::SocketIsWouldBlock(QNZ::SocketLastError()));
    QNZ::SocketClose(socket);
}

TEST_F(SocketTest, ARefusedConnectIsNotTakenForDone) {
    Listener listener;
    // Binding a port and then closing its listener gives a number nobody listens on, so the kernel
    // refuses the connect. Poll reports a refused socket as writable as well, so the wait has to
    // look at the socket's error, and that error must still be readable after Connect returns.
    int port = listener.port;
    listener.Close();
    QNZ::SocketHandle socket = QNZ::kInvalidSocket;
    EXPECT_FALSE(Connect(port, socket)) << "writable alone must not count as connected";
    EXPECT_EQ(QNZ::SocketLastError(), ECONNREFUSED);
    QNZ::SocketClose(socket);
}

TEST_F(SocketTest, NoDelayAndKeepAliveAreSetAsAsked) {
    Listener listener;
    QNZ::SocketHandle socket = QNZ::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    ASSERT_TRUE(QNZ::SocketSetNoDelay(socket));
    // The arguments are milliseconds while the kernel's options are whole seconds, so 30000 and
    // 5000 must read back as 30 and 5. The probe count of 10 is not passed in; the layer has to
    // set it or leave it at that value.
    ASSERT_TRUE(QNZ::SocketSetKeepAlive(socket, 30000, 5000));
    auto option = [&](int level, int name) {
        int value = -1;
        socklen_t length = sizeof(value);
        EXPECT_EQ(::getsockopt(socket, level, name, &value, &length), 0);
        return value;
    };
    EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 10);
    QNZ::SocketClose(socket);
}

TEST_F(SocketTest, SendingToAClosedPeerFailsWithoutSigpipe) {
    Listener listener;
    QNZ::SocketHandle socket = QNZ::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(accepted);
    // The first write may still be taken; the ones after it meet the reset.
    // With SIGPIPE raised, the test program would end here.
    long result = 0;
    // The reset needs a moment to come back, hence the pause between writes. The loop stops at the
    // first failure and gives up after 100 tries, at least 200 ms.
    for (int i = 0; i < 100 && result >= 0; ++i) {
        result = QNZ::SocketSend(socket, "data", 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(QNZ::SocketLastError() == EPIPE || QNZ::SocketLastError() == ECONNRESET) << QNZ::SocketLastError();
    QNZ::SocketClose(socket);
}

// An empty handler is needed: an ignored signal would not interrupt poll, and the default action
// of SIGUSR1 would end the process.
void IgnoreSignal(int) {}

TEST_F(SocketTest, AnInterruptedWaitGoesOnForItsWholeTime) {
    Listener listener;
    QNZ::SocketHandle socket = QNZ::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    struct sigaction action{};
    struct sigaction previous{};
    action.sa_handler = IgnoreSignal;  // no SA_RESTART: poll returns EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    pthread_t waiter = ::pthread_self();
    std::atomic<bool> done{false};
    // Signals this very thread about every 5 ms, some 30 times in a 150 ms wait. A wait that gave
    // up on EINTR would return too early, and one that began its full time anew after each signal
    // would not end while they keep coming.
    std::thread interrupter([&] {
        while (!done) {
            ::pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto start = Clock::now();
    QNZ::SocketWait result = QNZ::SocketWaitReadable(socket, QNZ::kInvalidSocketEvent, 150);
    long elapsed = ElapsedMs(start);
    // The interrupter is stopped and joined before the old action is restored; a signal sent after
    // that could end the program.
    done = true;
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, QNZ::SocketWait::Timeout) << "a signal is not a failure";
    // One millisecond of slack, as ElapsedMs cuts off fractions: 149.9 ms reads as 149.
    EXPECT_GE(elapsed, 149);
    QNZ::SocketClose(socket);
}

TEST_F(SocketTest, AWakeEventEndsAReadWaitEarly) {
    Listener listener;
    QNZ::SocketHandle socket = QNZ::kInvalidSocket;
    ASSERT_TRUE(Connect(listener.port, socket));
    QNZ::SocketEvent event = QNZ::SocketEventCreate();
    ASSERT_NE(event, QNZ::kInvalidSocketEvent);

    EXPECT_EQ(QNZ::SocketWaitReadable(socket, event, 10), QNZ::SocketWait::Timeout);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QNZ::SocketEventSignal(event);
    });
    auto start = Clock::now();
    EXPECT_EQ(QNZ::SocketWaitReadable(socket, event, 5000), QNZ::SocketWait::Woken);
    // Far above the waker's 20 ms and far below the 5000 ms limit, so a slow machine passes but a
    // missed wake does not.
    EXPECT_LT(ElapsedMs(start), 2000);
    waker.join();
    EXPECT_EQ(QNZ::SocketWaitReadable(socket, event, 10), QNZ::SocketWait::Timeout) << "the event was reset";

    // Data wins over the event; end of stream reads as readable too.
    int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(::write(accepted, "x", 1), 1);
    QNZ::SocketEventSignal(event);
    EXPECT_EQ(QNZ::SocketWaitReadable(socket, event, 1000), QNZ::SocketWait::Ready);
    char byte = 0;
    EXPECT_EQ(QNZ::SocketRecv(socket, &byte, 1), 1);
    ::close(accepted);
    // The only byte has been read and the peer is closed, so what makes the socket readable now is
    // the end of the stream, which the read reports as 0.
    EXPECT_EQ(QNZ::SocketWaitReadable(socket, event, 1000), QNZ::SocketWait::Ready);
    EXPECT_EQ(QNZ::SocketRecv(socket, &byte, 1), 0);
    QNZ::SocketEventClose(event);
    QNZ::SocketClose(socket);
}

TEST_F(SocketTest, AConnectToAServerThatNeverAnswersTimesOutOrIsWoken) {
    BlackHole hole;
    std::vector<QNZ::SocketAddress> addresses;
    ASSERT_TRUE(QNZ::SocketResolve("127.0.0.1", std::to_string(hole.port), addresses));
    QNZ::SocketHandle socket = QNZ::SocketOpen(addresses[0]);
    ASSERT_TRUE(QNZ::SocketSetNonBlocking(socket));
    // The server must leave the connect unanswered, so it stays pending. The timeout below does
    // not end the attempt, and the same socket is waited on again.
    ASSERT_EQ(QNZ::SocketStartConnect(socket, addresses[0]), QNZ::SocketConnectStart::Pending);
    auto start = Clock::now();
    EXPECT_EQ(QNZ::SocketWaitConnected(socket, QNZ::kInvalidSocketEvent, 100), QNZ::SocketWait::Timeout);
    EXPECT_GE(ElapsedMs(start), 99);

    QNZ::SocketEvent event = QNZ::SocketEventCreate();
    // Signalled before anyone waits: the event has to remember it, so that the next wait returns
    // at once, and that wait uses it up.
    QNZ::SocketEventSignal(event);
    EXPECT_EQ(QNZ::SocketWaitConnected(socket, event, 5000), QNZ::SocketWait::Woken);
    EXPECT_EQ(QNZ::SocketWaitConnected(socket, event, 10), QNZ::SocketWait::Timeout) << "the event was reset";
    QNZ::SocketEventClose(event);
    QNZ::SocketClose(socket);
}

// A plain TEST, since the fixture would already have started the layer.
TEST(SocketStartupTest, WithoutAStartupNothingResolvesOrOpens) {
    std::vector<QNZ::SocketAddress> addresses;
    EXPECT_FALSE(QNZ::SocketResolve("127.0.0.1", "80", addresses));
    EXPECT_EQ(QNZ::SocketLastError(), QNZ::kSocketNotStarted);

    // Makes startup report the given code, which must come back both as the result and as the last
    // error; 0 lifts this again. The failed startup must not count as one, so resolving still
    // fails afterwards.
    QNZ::SocketFailStartupForTest(10091);
    EXPECT_EQ(QNZ::SocketStartup(2, 2), 10091);
    EXPECT_EQ(QNZ::SocketLastError(), 10091);
    QNZ::SocketFailStartupForTest(0);
    EXPECT_FALSE(QNZ::SocketResolve("127.0.0.1", "80", addresses));

    ASSERT_EQ(QNZ::SocketStartup(2, 2), 0);
    ASSERT_TRUE(QNZ::SocketResolve("127.0.0.1", "80", addresses));
    // The address is taken while the layer is up, so the failed open after the cleanup is due to
    // the missing startup and not to a bad address.
    QNZ::SocketAddress address = addresses[0];
    QNZ::SocketCleanup();
    EXPECT_EQ(QNZ::SocketOpen(address), QNZ::kInvalidSocket);
    EXPECT_EQ(QNZ::SocketLastError(), QNZ::kSocketNotStarted);
}

}  // namespace
