/*
 * Drives a Python helper script as a child process over two pipes: each command goes out as one
 * line on its stdin, and one reply line comes back from its stdout. Listen and Packets are built
 * on Command and parse its reply. Packet contents travel as hex, so spaces and newlines in them
 * cannot break the line format. BlackHole is independent of the child and holds a loopback port on
 * which connection attempts hang.
 */
#include "RelayPeer.h"

#include "support/Command.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

RelayPeer::RelayPeer() {
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 copies on 0 and 1 do
    // not carry the flag and survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = std::string(QNZ_TEST_SOURCE_DIR) + "/host/relay_peer.py";
    // Without -u Python would buffer output to a pipe, and replies could sit unsent while Command
    // waits.
    char* argv[] = {const_cast<char*>(kSystemPython.c_str()), const_cast<char*>("-u"), script.data(), nullptr};
    int error = posix_spawn(&mPid, kSystemPython.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // While the parent held this write end, reading from a dead child would never report end of
    // file.
    close(out[1]);
    mToPeer = in[1];
    mFromPeer = out[0];
    if (error != 0) {
        throw std::runtime_error("cannot start " + kSystemPython);
    }
}

RelayPeer::~RelayPeer() {
    const char quit[] = "quit\n";
    if (write(mToPeer, quit, sizeof(quit) - 1) < 0) {
        kill(mPid, SIGKILL);
    }
    close(mToPeer);
    // Up to 300 polls 10 ms apart give the child about 3 seconds to exit before it is killed;
    // waitpid also reaps it, so no zombie is left.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(mPid, nullptr, WNOHANG) == mPid) {
            close(mFromPeer);
            return;
        }
        usleep(10000);
    }
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    close(mFromPeer);
}

// Replies are matched to commands by order alone, so only one command may be in flight. Failures
// come back as text starting with "error: " rather than as exceptions.
std::string RelayPeer::Command(const std::string& line) {
    std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
        ssize_t written = write(mToPeer, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return "error: peer gone";
        }
        done += static_cast<size_t>(written);
    }
    for (;;) {
        // A read can end mid-line or run past it: from "ok\nok 5" this returns "ok" and keeps "ok
        // 5" in mPending for the next call.
        size_t end = mPending.find('\n');
        if (end != std::string::npos) {
            std::string reply = mPending.substr(0, end);
            mPending.erase(0, end + 1);
            return reply;
        }
        pollfd fd{mFromPeer, POLLIN, 0};
        // The 60 seconds apply to each wait for more bytes, not to the whole reply.
        if (poll(&fd, 1, 60000) <= 0) {
            return "error: no reply to " + line;
        }
        char buffer[65536];
        ssize_t got = read(mFromPeer, buffer, sizeof(buffer));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return "error: peer gone";
        }
        mPending.append(buffer, static_cast<size_t>(got));
    }
}

int RelayPeer::Listen(const std::string& host, int port) {
    std::string reply = Command("listen " + host + " " + std::to_string(port));
    if (reply.rfind("ok ", 0) != 0) {
        throw std::runtime_error("peer cannot listen: " + reply);
    }
    // The port comes from the reply, so "ok 40123" yields 40123 whatever port was asked for.
    return std::stoi(reply.substr(3));
}

std::vector<std::string> RelayPeer::Packets(int connection) {
    std::istringstream reply(Command("packets " + std::to_string(connection)));
    std::string word;
    size_t count = 0;
    // For "ok 2 6869 -" the result is "hi" and an empty packet. On an error reply the count fails
    // to parse, the stream stays failed and the list is empty.
    reply >> word >> count;
    std::vector<std::string> packets;
    while (reply >> word) {
        packets.push_back(word == "-" ? std::string() : FromHex(word));
    }
    return packets;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes; 0xAF gives "af".
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Digits are taken in pairs and an odd last one is dropped, so "abc" gives the single byte
    // 0xAB.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

BlackHole::BlackHole() {
    mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one, and getsockname below writes it
    // back into address for the filler to use.
    bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // On Linux a backlog of 0 still queues one connection; once it is taken, further attempts get
    // no answer.
    listen(mListener, 0);
    socklen_t length = sizeof(address);
    getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // One connection, never accepted, fills the backlog.
    mFiller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(mFiller, reinterpret_cast<sockaddr*>(&address), sizeof(address));
}

BlackHole::~BlackHole() {
    // The filler has to stay open until now, since it is what keeps the queue full.
    close(mFiller);
    close(mListener);
}
