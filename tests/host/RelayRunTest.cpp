// The relay client through the real tolvane: the test plug-ins call the relay
// table they find in the services table by its byte offsets alone, against the
// relay tests' loopback server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelayPeer.h"
#include "TolvaneRun.h"
#include "support/TextLines.h"

namespace {

std::vector<std::string> Packets(std::initializer_list<const char*> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
}

// A fixture script: each action runs in the frame given with it.
std::string Script(const std::vector<std::pair<int, std::vector<std::string>>>& frames) {
    std::string script;
    for (const auto& [frame, actions] : frames) {
        for (const std::string& action : actions) {
            script += (script.empty() ? "" : ";") + std::to_string(frame) + ":" + action;
        }
    }
    return script;
}

} // namespace

TEST(RelayRun, BothEnginesShareOneConnectionItsPacketsClaimsAndBoard) {
    RelayPeer peer;
    const std::string port = std::to_string(peer.Listen("127.0.0.1"));
    ASSERT_TRUE(peer.Ok("echo on"));
    const std::string target = "127.0.0.1," + port;

    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    // kelv connects (a second connect to the same place is answered 1 and
    // changes nothing), sends, reads the echoes, claims the second packet, fills the board and
    // hands over to dorr; dorr finds the same packets, loses the claim, reads
    // the board, sends from a thread of its own, leaves the room, comes back,
    // and the run ends while connected.
    const std::string kelv = Script({
        {1,
         {"relay_status(0)", "relay_connect(" + target + ",hello-kelv)", "relay_connect(" + target + ",null)",
          "relay_connect(localhost," + port + ",null)", "relay_status(8)", "relay_wait(5000)", "relay_status(0)",
          "relay_send(ping)", "relay_recv(64,5000)", "relay_recv(4,5000)", "relay_recv(5)", "relay_claim(1,-1)",
          "relay_claim(1,1)", "relay_claim(1,1)", "relay_set(colour,blue)", "relay_set(gone,x)", "relay_set(gone)"}},
        {2, {"xfer(entrance=0x5)"}},
    });
    const std::string dorr = Script({
        {1,
         {"relay_recv(64)", "relay_recv(64)", "relay_claim(1,2)", "relay_claim(0,2)", "relay_get(colour,64)",
          "relay_get(colour,4)", "relay_get(gone,64)", "relay_thread_send(3)", "relay_wait(5000,5)",
          "relay_status(0)"}},
        {2, {"relay_disconnect", "relay_status(0)"}},
        {3, {"relay_connect(" + target + ",null)", "relay_wait(5000,6)", "relay_status(0)"}},
        {4, {"ret(2)"}},
    });
    const TolvaneRun run = stage.Run({}, {{"FX_KELV_SCRIPT", kelv}, {"FX_DORR_SCRIPT", dorr}}, 30);
    ASSERT_FALSE(run.mTimedOut);
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    const std::string trace = Joined(run.mTrace);

    // Both engines find the one 80-byte table at offset 64 of their services.
    const std::string relay = run.TraceField("kelv Init", "relay");
    EXPECT_NE(relay, "(nil)");
    EXPECT_EQ(run.TraceField("dorr Init", "relay"), relay);
    for (const char* key : {"kelv Init", "dorr Init"}) {
        EXPECT_EQ(run.TraceField(key, "relay_size"), "80");
        EXPECT_EQ(run.TraceField(key, "relay_pad"), "0");
        EXPECT_EQ(run.TraceField(key, "relay_functions"), "9");
    }

    // kelv's view: status before and after connecting, the first connect wins,
    // the echoes of the hello and of ping with sequence numbers 0 and 1.
    const std::vector<std::string> kelvLines = {
        "kelv relay_status(0) size=0 enabled=0 connected=0 connections=0 active=1 reconnects=0 received=0 sent=0 "
        "host=- port=0 pad=000000000000 untouched_from=176 rest_untouched=1",
        "kelv relay_connect(127.0.0.1) -> 1",
        "kelv relay_connect(127.0.0.1) -> 1",
        "kelv relay_connect(localhost) -> 0",
        "kelv relay_status(8) size=8 enabled=1 connected=2880154539 connections=2880154539 active=2880154539 "
        "reconnects=2880154539 received=12370169555311111083 sent=12370169555311111083 host=- port=43947 "
        "pad=ABABABABABAB untouched_from=8 rest_untouched=1",
        "kelv relay_wait -> connected",
        "kelv relay_send(ping) -> 1",
        "kelv relay_recv(64) -> 10 seq=0 conn=1 data=hello-kelv",
        "kelv relay_recv(4) -> -5 seq=4294967295 conn=-7 data=-",
        "kelv relay_recv(5) -> 4 seq=1 conn=1 data=ping",
        "kelv relay_claim(1,-1) -> 1",
        "kelv relay_claim(1,1) -> 1",
        "kelv relay_claim(1,1) -> 0",
    };
    for (const std::string& line : kelvLines) {
        EXPECT_TRUE(run.HasTrace(line)) << line << "\n" << trace;
    }
    const std::string status = "kelv relay_status(0) size=0 enabled=1 connected=1 connections=1 active=1 reconnects=0";
    EXPECT_GE(run.FindTrace(status), 0) << trace;
    EXPECT_EQ(run.TraceField(status, "host"), "127.0.0.1");
    EXPECT_EQ(run.TraceField(status, "port"), port);
    EXPECT_EQ(run.TraceField(status, "untouched_from"), "176");
    EXPECT_LT(run.FindTrace("kelv relay_recv(64)"), run.FindTrace("dorr Resume"));

    // dorr's view after the transfer: the same two packets with the same
    // numbers, claims made by kelv hold, the board kelv filled.
    const std::vector<std::string> dorrLines = {
        "dorr relay_recv(64) -> 10 seq=0 conn=1 data=hello-kelv",
        "dorr relay_recv(64) -> 4 seq=1 conn=1 data=ping",
        "dorr relay_claim(1,2) -> 0",
        "dorr relay_claim(0,2) -> 1",
        "dorr relay_get(colour,64) -> 4 value=blue",
        "dorr relay_get(colour,4) -> -5 value=-",
        "dorr relay_get(gone,64) -> 0 value=-",
        "dorr relay_thread_send(3) -> 3",
        "dorr relay_wait -> connected",
    };
    for (const std::string& line : dorrLines) {
        EXPECT_TRUE(run.HasTrace(line)) << line << "\n" << trace;
    }
    EXPECT_GE(run.FindTrace("dorr relay_status(0) size=0 enabled=1 connected=1 connections=1 active=2 reconnects=0 "
                            "received="),
              0)
        << trace;
    EXPECT_EQ(run.TraceField("dorr relay_status(0) size=0 enabled=1 connected=1 connections=1", "sent"), "5");
    EXPECT_GE(run.FindTrace("dorr relay_status(0) size=0 enabled=0 connected=0 connections=1 active=2"), 0) << trace;
    EXPECT_GE(run.FindTrace("dorr relay_status(0) size=0 enabled=1 connected=1 connections=2 active=2 reconnects=1"), 0)
        << trace;
    EXPECT_EQ(run.TraceField("dorr relay_status(0) size=0 enabled=1 connected=1 connections=2", "sent"), "6");

    // The server saw the hello first on each connection, then the packets in
    // order; both connections ended.
    EXPECT_EQ(peer.Packets(1), Packets({"hello-kelv", "ping", "thread-0", "thread-1", "thread-2"}));
    EXPECT_EQ(peer.Packets(2), Packets({"hello-kelv"}));
    EXPECT_EQ(peer.Command("waiteof 1 2000"), "ok");
    EXPECT_EQ(peer.Command("waiteof 2 2000"), "ok");

    // The host's log: one "wanted" per connect that started one, the engine
    // change on the transfer, leaving the room, coming back, and the close at
    // exit after the engines were shut down.
    const std::string log = Joined(run.mMessages);
    const std::string wanted = "net: Halyx connection wanted: 127.0.0.1:" + port;
    int wantedLines = 0;
    for (const std::string& m : run.mMessages) {
        wantedLines += m == wanted;
    }
    EXPECT_EQ(wantedLines, 2) << log;
    for (const std::string& line : {"net: Halyx connected to 127.0.0.1:" + port + " (connection 1)",
                                    std::string("net: active engine 2, Halyx connection 1 up (reconnects 0)"),
                                    std::string("net: Halyx connection 1 closed: left the room"),
                                    std::string("net: Halyx disabled: leaving the room (connection 1)"),
                                    "net: Halyx connected to 127.0.0.1:" + port + " (connection 2, a reconnect)"}) {
        EXPECT_TRUE(run.HasMessage(line)) << line << "\n" << log;
    }
    const int transfer = run.FindMessage("transfer 1: now dorr fixture");
    const int active = run.FindMessage("net: active engine 2,");
    EXPECT_GE(active, 0);
    EXPECT_LT(active, transfer) << "the relay hears of the new engine before it runs";
    const int exiting = run.FindMessage("net: Halyx connection 2 closed: tolvane.exe is exiting");
    ASSERT_GE(exiting, 0) << log;
    EXPECT_GT(exiting, run.FindMessage("shutting down (exit code 0)"));
    EXPECT_EQ(run.mMessages.back(), "exit 0");
    EXPECT_EQ(exiting + 2, static_cast<int>(run.mMessages.size())) << log;
}
