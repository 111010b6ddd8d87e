/*
 * Carries the socket layer on POSIX calls: a caller starts it, resolves a name, opens a socket for
 * one of the addresses, starts a connect, waits for it, then sends and receives. Failures show in
 * the return value, with the reason kept in a per-thread error that successes do not clear. The
 * startup count is shared by the whole process and gates resolving and opening; calls on an
 * existing descriptor do not look at it. The waits share one poll wrapper, and two of them can
 * also watch an eventfd signalled by another thread.
 */
#include "platform/winsock/Socket.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

std::atomic<int> gStartups{0};
std::atomic<int> gFailStartup{0};
thread_local int tLastError = 0;

bool Fail(int error) {
    tLastError = error;
    return false;
}

bool Started() {
    if (gStartups.load() > 0) {
        return true;
    }
    return Fail(kSocketNotStarted);
}

// poll that resumes after a signal with the time that is left.
int PollRetrying(pollfd* fds, nfds_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, before the first poll, so repeated signals cannot stretch the wait: with 500 ms
    // and a signal after 200, the next poll gets at most 300.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int result = ::poll(fds, count, timeoutMs);
        if (result >= 0 || errno != EINTR) {
            if (result < 0) {
                tLastError = errno;
            }
            return result;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Clamped because poll takes a negative timeout as no limit. With 0 it still looks once
        // more, so a descriptor that became ready meanwhile is reported.
        timeoutMs = left > 0 ? static_cast<int>(left) : 0;
    }
}

} // namespace

int SocketStartup(uint8_t major, uint8_t minor) {
    // Both failure paths return before the count is raised, so a failed startup must not be paired
    // with a cleanup.
    if (int error = gFailStartup.load()) {
        tLastError = error;
        return error;
    }
    if (major < 2 || (major == 2 && minor < 2)) {
        tLastError = EINVAL;
        return EINVAL;
    }
    gStartups.fetch_add(1);
    return 0;
}

void SocketCleanup() {
    int count = gStartups.load();
    // Lowers the count only while it is positive; a surplus cleanup leaves 0, where -1 would
    // cancel out the next startup. A failed exchange reloads count.
    while (count > 0 && !gStartups.compare_exchange_weak(count, count - 1)) {
    }
}

int SocketLastError() {
    return tLastError;
}

bool SocketIsWouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

void SocketFailStartupForTest(int error) {
    gFailStartup.store(error);
}

bool SocketResolve(const std::string& host, const std::string& service, std::vector<SocketAddress>& out) {
    out.clear();
    if (!Started()) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) {
        // getaddrinfo returns its own codes, not errno values, so they are folded into one layer
        // error.
        return Fail(kSocketResolveFailed);
    }
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        SocketAddress address;
        // Skipping an address larger than the fixed buffer keeps the memcpy below in bounds.
        if (entry->ai_addrlen > sizeof(address.bytes)) {
            continue;
        }
        address.family = entry->ai_family;
        address.type = entry->ai_socktype;
        address.protocol = entry->ai_protocol;
        address.length = static_cast<uint32_t>(entry->ai_addrlen);
        std::memcpy(address.bytes, entry->ai_addr, entry->ai_addrlen);
        out.push_back(address);
    }
    ::freeaddrinfo(list);
    return out.empty() ? Fail(kSocketResolveFailed) : true;
}

SocketHandle SocketOpen(const SocketAddress& address) {
    if (!Started()) {
        return kInvalidSocket;
    }
    // Setting close-on-exec at creation leaves no gap in which another thread's fork and exec
    // could inherit the descriptor.
    int fd = ::socket(address.family, address.type | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) {
        tLastError = errno;
        return kInvalidSocket;
    }
    return fd;
}

bool SocketSetNonBlocking(SocketHandle socket) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read and kept.
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        return Fail(errno);
    }
    return true;
}

SocketConnectStart SocketStartConnect(SocketHandle socket, const SocketAddress& address) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(address.bytes), address.length) == 0) {
        return SocketConnectStart::Done;
    }
    // A connect interrupted by a signal goes on in the background, as a
    // pending one does.
    if (errno == EINPROGRESS || errno == EINTR) {
        return SocketConnectStart::Pending;
    }
    tLastError = errno;
    return SocketConnectStart::Failed;
}

namespace {

// Reads the event's counter back to zero.
void ResetEvent(SocketEvent event) {
    // One read takes the whole counter, so several signals before it merge into a single wake. If
    // the counter is already zero, the non-blocking read fails with EAGAIN and the loop ends.
    uint64_t count = 0;
    while (::read(event, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
}

} // namespace

SocketWait SocketWaitConnected(SocketHandle socket, SocketEvent wake, int timeoutMs) {
    pollfd fds[2] = {{socket, POLLOUT, 0}, {wake, POLLIN, 0}};
    // With no wake event, a count of 1 keeps poll away from the second entry.
    int ready = PollRetrying(fds, wake == kInvalidSocketEvent ? 1 : 2, timeoutMs);
    if (ready < 0) {
        return SocketWait::Failed;
    }
    if (ready == 0) {
        tLastError = ETIMEDOUT;
        return SocketWait::Timeout;
    }
    // Something is ready and it is not the socket, so it was the event. When both are ready the
    // socket wins here and the event stays signalled for the next wait.
    if (fds[0].revents == 0) {
        ResetEvent(wake);
        return SocketWait::Woken;
    }
    // A refused or reset connect reports writable too; only SO_ERROR tells.
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        error = errno;
    } else if (error == 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
        // Poll flagged trouble but SO_ERROR gave none; a substitute code keeps a Failed result
        // from carrying error 0.
        error = ECONNRESET;
    }
    if (error != 0) {
        tLastError = error;
        return SocketWait::Failed;
    }
    return SocketWait::Ready;
}

bool SocketSetNoDelay(SocketHandle socket) {
    int on = 1;
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0) {
        return Fail(errno);
    }
    return true;
}

bool SocketSetKeepAlive(SocketHandle socket, uint32_t idleMs, uint32_t intervalMs) {
    int on = 1;
    // The kernel counts in whole seconds; round up so a short period stays non-zero.
    int idle = static_cast<int>((idleMs + 999) / 1000);
    // 1 ms gives 1 and 1500 ms gives 2, but 0 stays 0, which the kernel refuses.
    int interval = static_cast<int>((intervalMs + 999) / 1000);
    int probes = 10;
    // The chain stops at the first refused option and leaves the earlier ones set.
    if (::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) < 0 ||
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) < 0 ||
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) < 0 ||
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) < 0) {
        return Fail(errno);
    }
    return true;
}

SocketWait SocketWaitWritable(SocketHandle socket, int timeoutMs) {
    pollfd fd{socket, POLLOUT, 0};
    int ready = PollRetrying(&fd, 1, timeoutMs);
    if (ready < 0) {
        return SocketWait::Failed;
    }
    // Ready includes error and hang-up, which poll reports unasked; a following send brings out
    // the error.
    return ready == 0 ? SocketWait::Timeout : SocketWait::Ready;
}

SocketEvent SocketEventCreate() {
    // Non-blocking, so that neither resetting a zero counter nor signalling a full one can hang a
    // thread.
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        tLastError = errno;
        return kInvalidSocketEvent;
    }
    return fd;
}

void SocketEventSignal(SocketEvent event) {
    if (event == kInvalidSocketEvent) {
        return;
    }
    uint64_t one = 1;
    // A full counter (EAGAIN) is still signalled; nothing else can fail here.
    while (::write(event, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void SocketEventClose(SocketEvent event) {
    if (event != kInvalidSocketEvent) {
        ::close(event);
    }
}

SocketWait SocketWaitReadable(SocketHandle socket, SocketEvent wake, int timeoutMs) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
    int ready = PollRetrying(fds, wake == kInvalidSocketEvent ? 1 : 2, timeoutMs);
    if (ready < 0) {
        return SocketWait::Failed;
    }
    if (ready == 0) {
        return SocketWait::Timeout;
    }
    // Unlike in SocketWaitConnected, the event is reset even when the socket is ready too, so a
    // Ready result may have used up a wake.
    if (wake != kInvalidSocketEvent && (fds[1].revents & POLLIN)) {
        ResetEvent(wake);
    }
    if (fds[0].revents & POLLNVAL) {
        tLastError = EBADF;
        return SocketWait::Failed;
    }
    // End of stream and errors count as readable: recv reports them.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        return SocketWait::Ready;
    }
    return SocketWait::Woken;
}

long SocketSend(SocketHandle socket, const void* bytes, size_t length) {
    for (;;) {
        // May take fewer bytes than asked; the caller sends the rest.
        ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<long>(sent);
        }
        if (errno != EINTR) {
            tLastError = errno;
            return -1;
        }
    }
}

long SocketRecv(SocketHandle socket, void* bytes, size_t capacity) {
    for (;;) {
        // A capacity of 0 also yields 0, which would look like the peer closing.
        ssize_t received = ::recv(socket, bytes, capacity, 0);
        if (received >= 0) {
            return static_cast<long>(received);
        }
        if (errno != EINTR) {
            tLastError = errno;
            return -1;
        }
    }
}

void SocketClose(SocketHandle socket) {
    if (socket != kInvalidSocket) {
        ::close(socket);
    }
}

} // namespace Platform
