#pragma once

// Drives tests/host/relay_peer.py, the tests' own relay server on loopback,
// through its stdin and stdout.

#include <string>
#include <sys/types.h>
#include <vector>

class RelayPeer {
public:
    RelayPeer();
    ~RelayPeer();
    RelayPeer(const RelayPeer&) = delete;
    RelayPeer& operator=(const RelayPeer&) = delete;

    // One command line; the reply line without its end.
    std::string Command(const std::string& line);
    // Listens on the address and returns the port (port 0 picks one).
    int Listen(const std::string& host, int port = 0);
    bool Ok(const std::string& line) { return Command(line) == "ok"; }
    // The packets the peer received on a connection (0 = the latest).
    std::vector<std::string> Packets(int connection);

private:
    pid_t mPid = -1;
    int mToPeer = -1;
    int mFromPeer = -1;
    std::string mPending;
};

// A loopback listener whose backlog is full: connects to it stay pending,
// as to a server that never answers.
struct BlackHole {
    BlackHole();
    ~BlackHole();
    int port = 0;

private:
    int mListener = -1;
    int mFiller = -1;
};

std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);
