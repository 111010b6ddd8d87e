#pragma once

// Stream sockets in the shape of the Winsock calls the relay client is written
// against, backed by POSIX sockets. Stands in for: WSAStartup, WSACleanup,
// WSAGetLastError, getaddrinfo/freeaddrinfo, socket, ioctlsocket(FIONBIO),
// connect, select (write and except sets after a connect, read set, write set),
// getsockopt(SO_ERROR), setsockopt(TCP_NODELAY, SO_KEEPALIVE),
// WSAIoctl(SIO_KEEPALIVE_VALS), send, recv, closesocket, WSAEWOULDBLOCK; plus a
// wake event (as WSAEventSelect would give) so a waiting thread can be woken
// at once instead of at the end of its wait.
//
// On Linux: sockets are made non-blocking and close-on-exec; a connect counts
// as done only when the socket is writable and SO_ERROR is 0 (a refused
// connect also reports writable); sends never raise SIGPIPE; waits and calls
// interrupted by a signal are retried.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Error codes are errno values, plus the layer's own:
inline constexpr int kSocketNotStarted = 10093;    // no SocketStartup in effect (WSANOTINITIALISED)
inline constexpr int kSocketResolveFailed = 11001; // the name did not resolve (WSAHOST_NOT_FOUND)

// WSAStartup: 0 on success, else an error code (also left in SocketLastError).
// Startups are counted; every SocketCleanup releases one. While none is in
// effect, resolving and opening sockets fail with kSocketNotStarted.
int SocketStartup(uint8_t major, uint8_t minor);
void SocketCleanup();
// The error of this thread's last failed call (WSAGetLastError).
int SocketLastError();
// True for the would-block error of a non-blocking call.
bool SocketIsWouldBlock(int error);
// Test seam: a non-zero error makes every later SocketStartup fail with it;
// 0 restores the normal behaviour.
void SocketFailStartupForTest(int error);

// One resolved address, ready for SocketOpen and SocketStartConnect.
struct SocketAddress {
    int family = 0;
    int type = 0;
    int protocol = 0;
    uint32_t length = 0;
    alignas(8) unsigned char bytes[128] = {}; // a sockaddr_storage
};

// getaddrinfo for a TCP stream, any address family, in the resolver's order.
bool SocketResolve(const std::string& host, const std::string& service, std::vector<SocketAddress>& out);
// A socket for the address, close-on-exec; kInvalidSocket on failure.
SocketHandle SocketOpen(const SocketAddress& address);
bool SocketSetNonBlocking(SocketHandle socket);

enum class SocketConnectStart { Done, Pending, Failed };
SocketConnectStart SocketStartConnect(SocketHandle socket, const SocketAddress& address);

bool SocketSetNoDelay(SocketHandle socket);
// Keep-alive probes after idleMs of silence, then every intervalMs; a dead
// peer is given up after 10 unanswered probes (Windows' fixed count).
bool SocketSetKeepAlive(SocketHandle socket, uint32_t idleMs, uint32_t intervalMs);

enum class SocketWait { Ready, Woken, Timeout, Failed };
SocketWait SocketWaitWritable(SocketHandle socket, int timeoutMs);

// Wake event: signalled from any thread, waited on with a socket.
using SocketEvent = int;
inline constexpr SocketEvent kInvalidSocketEvent = -1;
SocketEvent SocketEventCreate();
void SocketEventSignal(SocketEvent event);
void SocketEventClose(SocketEvent event);

// Waits up to timeoutMs for a pending connect. Ready only when the socket is
// writable and reports no error (Failed when it reports one); Woken when only
// the event was signalled (the event is reset); the event may be
// kInvalidSocketEvent.
SocketWait SocketWaitConnected(SocketHandle socket, SocketEvent wake, int timeoutMs);

// Waits up to timeoutMs for the socket to become readable (data, end of
// stream or an error to collect with SocketRecv). Ready when it is; Woken when
// only the event was signalled (the event is reset); the event may be
// kInvalidSocketEvent.
SocketWait SocketWaitReadable(SocketHandle socket, SocketEvent wake, int timeoutMs);

// send with MSG_NOSIGNAL: bytes written, or -1 (SocketLastError tells why).
long SocketSend(SocketHandle socket, const void* bytes, size_t length);
// recv: bytes read, 0 when the peer closed, -1 on error.
long SocketRecv(SocketHandle socket, void* bytes, size_t capacity);
void SocketClose(SocketHandle socket);

} // namespace Platform
