/*
 * Each test gets a scripted peer process, a client and the client's function table, which the
 * helpers call to connect, read status and take packets. A test calls StartClient first, then
 * ConnectAndWait with a port the peer listens on. The log callback appends to a list under a
 * mutex, and the log helpers read that list under the same mutex, so they can poll while the
 * client runs.
 */
#pragma once

// A relay client running in-process against the tests' relay server, with
// every "net: " line it logs kept for the assertions.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RelayClient.h"
#include "RelayPeer.h"
#include "support/WaitFor.h"

class RelayFixture : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    RelayFixture() {
        // Back-off shortened so reconnect tests take milliseconds; the doubling
        // and the cap are the same.
        RelayTuning tuning;
        // With doubling, the waits run 20, 40, 80, 160 and then stay at 200 ms.
        tuning.backoffFirst = std::chrono::milliseconds(20);
        tuning.backoffMax = std::chrono::milliseconds(200);
        mTuning = tuning;
    }

    // The log callback uses mLogMutex and mLines, which are declared after client and so destroyed
    // before it; the client has to be stopped here, while both still exist.
    ~RelayFixture() override { client.Stop(); }

    // Tuning is handed over before Start, so a test that wants other values changes mTuning before
    // calling this.
    void StartClient(std::vector<TvEngineKind> kinds = {1, 2}) {
        client.SetTuningForTest(mTuning);
        client.Start(kinds, [this](const char* text) {
            std::lock_guard lock(mLogMutex);
            mLines.emplace_back(text);
        });
    }

    // Wants 127.0.0.1:port and waits until the connection is up.
    void ConnectAndWait(int port, const std::string& hello = "", const std::string& host = "127.0.0.1") {
        ASSERT_EQ(api->connect(api, host.c_str(), static_cast<uint16_t>(port), hello.empty() ? nullptr : hello.data(),
                               static_cast<uint32_t>(hello.size())),
                  1);
        // A failed ASSERT returns from this helper only; the test body carries on unless it checks
        // for fatal failures.
        ASSERT_TRUE(WaitFor([&] { return Status().connected == 1; })) << "never connected to " << host << ":" << port;
        // The client can see the connection before the peer has registered it, so the peer is
        // asked too. After one reconnect this sends "waitconn 2 5000".
        ASSERT_EQ(peer.Command("waitconn " + std::to_string(Status().connections) + " 5000"), "ok");
    }

    // Matches the whole line, and a line logged before the call counts; to wait for a repeat,
    // compare CountLog instead.
    bool WaitLog(const std::string& line, std::chrono::duration<double> deadline = kGenerousWait) {
        return WaitFor([&] { return CountLog(line) > 0; }, deadline);
    }

    int CountLog(const std::string& line) {
        std::lock_guard lock(mLogMutex);
        return static_cast<int>(std::count(mLines.begin(), mLines.end(), line));
    }

    std::vector<std::string> Lines() {
        std::lock_guard lock(mLogMutex);
        return mLines;
    }

    // Lines starting with the prefix, in order.
    std::vector<std::string> LinesStarting(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : Lines()) {
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    TvRelayStatus Status() {
        TvRelayStatus status{};
        api->status(api, &status);
        return status;
    }

    // Takes the kind's oldest packet; false when none waits.
    bool Take(TvEngineKind kind, std::string& bytes, uint64_t* sequence = nullptr, int32_t* connection = nullptr) {
        // With no buffer, the call returns the bitwise complement of the packet's size: -6 means 5
        // bytes are waiting, as ~(-6) is 5. Zero means the queue is empty.
        int32_t probe = api->receive(api, kind, nullptr, 0, nullptr, nullptr);
        if (probe == 0) {
            return false;
        }
        std::vector<char> buffer(static_cast<size_t>(~probe) + 1);
        int32_t length =
            api->receive(api, kind, buffer.data(), static_cast<uint32_t>(buffer.size()), sequence, connection);
        if (length <= 0) {
            return false;
        }
        bytes.assign(buffer.data(), static_cast<size_t>(length));
        return true;
    }

    // The count is the running total in the status, not the number of packets still to come.
    bool WaitReceived(uint64_t count, std::chrono::duration<double> deadline = kGenerousWait) {
        return WaitFor([&] { return Status().packets_received >= count; }, deadline);
    }

    std::string ConnectedLine(int port, int connection, const std::string& host = "127.0.0.1") {
        return "net: Halyx connected to " + host + ":" + std::to_string(port) + " (connection " +
               std::to_string(connection) + (connection > 1 ? ", a reconnect)" : ")");
    }

    RelayPeer peer;
    RelayClient client;
    // Initialised from client, so it must stay declared after it.
    const TvRelayApi* api = client.Api();
    RelayTuning mTuning;

private:
    std::mutex mLogMutex;
    std::vector<std::string> mLines;
};
