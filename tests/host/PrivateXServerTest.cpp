// The tests' own X server: every test that opens windows one after another
// relies on it taking each new client, however its other clients come and go.
#include <X11/Xlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/PrivateXvfb.h"

namespace {

// Three clients connect and leave in a loop, so the server often has none
// left just as another is mid-handshake. A server that resets when its last
// client leaves drops that one (about one connection in twenty here).
TEST(PrivateXServer, TakesClientsThatConnectAsTheLastOneLeaves) {
    ASSERT_NE(XInitThreads(), 0);
    PrivateXServer server("320x240x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    std::atomic<int> refused{0};
    auto churn = [&] {
        for (int i = 0; i < 300; ++i) {
            Display* display = XOpenDisplay(server.DisplayName().c_str());
            if (display == nullptr) {
                ++refused;
                continue;
            }
            XSync(display, False);
            XCloseDisplay(display);
        }
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back(churn);
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(refused.load(), 0);
}

} // namespace
