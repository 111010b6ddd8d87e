// The first sample engine's window as a user meets it through tolvane: a
// termination request with either backend pair, a closed terminal, and a
// display connection that breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "SampleRunKit.h"
#include "support/Pipes.h"
#include "support/PrivateXvfb.h"

namespace {

const std::vector<std::string> kOnlyKelv = {"--only", "kelv", "--quit-after", "600"};

// Every X client of the display that process `pid` runs, by the resource
// base each one's ids carry (what XKillClient takes), in the order the
// server took them; asked through the X-Resource extension.
std::vector<uint32_t> ClientsOfProcess(const std::string& display, pid_t pid) {
    std::vector<uint32_t> clients;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return clients;
    }
    const char name[] = "X-Resource";
    xcb_query_extension_reply_t* extension =
        xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
    if (extension != nullptr && extension->present) {
        // QueryClientIds (minor 4) for every client (0), its process id (mask 2).
        const uint32_t request[4] = {uint32_t(extension->major_opcode) | (4u << 8) | (4u << 16), 1, 0, 2};
        iovec parts[3] = {};
        parts[2].iov_base = const_cast<uint32_t*>(request);
        parts[2].iov_len = sizeof request;
        xcb_protocol_request_t how{1, nullptr, extension->major_opcode, 0};
        const unsigned sequence = xcb_send_request(connection, XCB_REQUEST_RAW, parts + 2, &how);
        xcb_generic_error_t* error = nullptr;
        auto* reply = static_cast<uint8_t*>(xcb_wait_for_reply(connection, sequence, &error));
        if (reply != nullptr) {
            uint32_t count = 0;
            std::memcpy(&count, reply + 8, 4);
            const uint8_t* id = reply + 32;
            for (uint32_t i = 0; i < count; i++) {
                uint32_t client = 0, length = 0, owner = 0;
                std::memcpy(&client, id, 4);
                std::memcpy(&length, id + 8, 4);
                if (length >= 4)
                    std::memcpy(&owner, id + 12, 4);
                if (owner == uint32_t(pid))
                    clients.push_back(client);
                id += 12 + length;
            }
        }
        free(reply);
        free(error);
    }
    free(extension);
    xcb_disconnect(connection);
    return clients;
}

// A termination request ends the run in order with the Direct3D pair on its
// stand-in (backend 1) as it does with the OpenGL pair (backend 2).
TEST(TerminationRun, TerminationEndsTheRunWithEitherPair) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    for (const int backend : {1, 2}) {
        SCOPED_TRACE(backend);
        SampleStage stage;
        WriteFileBytes(stage.Path("kelvmoor.json"),
                       R"({"Window": {"Backend": {"Id": )" + std::to_string(backend) + "}}}");
        const pid_t pid = stage.Start(kOnlyKelv, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
        ASSERT_TRUE(stage.WaitForMessage("kelv: Kelvmoor ready", 120)) << ReadFileBytes(stage.Path("output.txt"));
        kill(pid, SIGTERM);
        const SampleRun run = stage.Finish(pid, 60);
        EXPECT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
        EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
    }
}

// A closed terminal (SIGHUP), a power failure's SIGPWR, or a real-time
// signal ends the run as a termination request does: the engine shuts down,
// its settings are written with the window's and the visit counted, the GUI
// layout is saved, and one line names the signal.
TEST(TerminationRun, AClosedTerminalEndsTheRunAsATerminationRequestDoes) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    for (const int sig : {SIGTERM, SIGHUP, SIGPWR, SIGRTMIN + 3}) {
        SCOPED_TRACE(strsignal(sig));
        SampleStage stage;
        WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 2}}})");
        // Both engines: kelv is resumed once dorr has started, a visit; the
        // GUI reads its layout at its first frame, and saves it only after.
        const pid_t pid = stage.Start({"--quit-after", "600"}, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
        ASSERT_TRUE(stage.WaitForMessage("dorr: Dorrmoor ready", kStartSeconds))
            << ReadFileBytes(stage.Path("output.txt"));
        ASSERT_TRUE(stage.WaitForMessage("Kelvmoor: ", kStepSeconds)) << "no frames/s line\n"
                                                                      << ReadFileBytes(stage.Path("output.txt"));
        kill(pid, sig);
        const SampleRun run = stage.Finish(pid, 60);
        EXPECT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
        EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
        const nlohmann::json kelv = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
        ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
        EXPECT_EQ(kelv["CVars"]["gSample"]["Visits"], 1) << kelv.dump();
        EXPECT_TRUE(kelv["Window"]["Width"].is_number_integer()) << kelv.dump();
        EXPECT_FALSE(ReadFileBytes(stage.Path("imgui.ini")).empty());
        if (sig != SIGTERM) {
            const std::string name = sig >= SIGRTMIN ? "SIGRTMIN\\+" + std::to_string(sig - SIGRTMIN)
                                                     : std::string("SIG") + sigabbrev_np(sig);
            EXPECT_EQ(run.Matching("^the run was asked to stop by " + name + "$").size(), 1u) << run.Log();
        }
    }
}

// What the shutdown writes for the user never waits behind the encoder: a
// wrapper encoder that lingers after the end of its input, deaf to SIGTERM,
// sees the settings and the GUI layout of the shutdown on the disk while it
// still runs, and ends only then. Were they written after the wait for it,
// it would be killed 32 s later without seeing them.
TEST(TerminationRun, TheShutdownWritesComeBeforeTheWaitForTheEncoder) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 2}}})");
    const std::string encoder = stage.Path("encoder");
    const std::string seen = stage.Path("written-while-encoding");
    const std::string layoutSaved = "[ -s '" + stage.Path("imgui.ini") + "' ]";
    const std::string visitSaved = "grep -Eq '\"Visits\": *1([^0-9]|$)' '" + stage.Path("kelvmoor.json") + "'";
    const std::string waitForBoth = "until " + layoutSaved + " && " + visitSaved + "; do sleep 0.05; done\n";
    WriteFileBytes(encoder, "#!/bin/sh\ntrap '' TERM\nfor out; do :; done\ncat > \"${out#file:}\"\n" + waitForBoth +
                                "touch '" + seen + "'\n");
    chmod(encoder.c_str(), 0755);
    const pid_t pid = stage.Start({"--quit-after", "600", "--record", "out.mp4", "--ffmpeg", encoder},
                                  {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
    ASSERT_TRUE(stage.WaitForMessage("dorr: Dorrmoor ready", kStartSeconds)) << ReadFileBytes(stage.Path("output.txt"));
    ASSERT_TRUE(stage.WaitForMessage("Kelvmoor: ", kStepSeconds)) << "no frames/s line\n"
                                                                  << ReadFileBytes(stage.Path("output.txt"));
    // Only the shutdown's own save of the layout counts.
    fs::remove(stage.Path("imgui.ini"));
    kill(pid, SIGTERM);
    const SampleRun run = stage.Finish(pid, 60);
    EXPECT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_TRUE(fs::exists(seen)) << "the settings and the layout were written only after the wait for the encoder\n"
                                  << run.Log();
    EXPECT_EQ(run.Matching("^warning: the encoder").size(), 0u) << run.Log();
    EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
}

// A broken connection to the X server, whether the server ends or the game's
// client is killed, and a game window that another client destroys, end the
// run through its shutdown as a termination request does, with an exit code
// and one line of their own: the engines shut down, their settings and the
// GUI layout are written.
// Each of the process's connections counts, those its toolkit keeps to
// itself included.
TEST(TerminationRun, ABrokenDisplayConnectionEndsTheRunThroughItsShutdown) {
    enum class Break { ServerEnds, ClientKilled, WindowDestroyed, EachClientKilled };
    struct Row {
        const char* Name;
        Break How;
        const char* Line;
    };
    const Row rows[] = {
        {"the server ends", Break::ServerEnds, "ERROR: the connection to the X server broke; ending the run"},
        {"the game's client is killed", Break::ClientKilled,
         "ERROR: the connection to the X server broke; ending the run"},
        {"the game's window is destroyed", Break::WindowDestroyed,
         "ERROR: the game's window was destroyed by another X client; ending the run"},
        {"one of the program's clients is killed", Break::EachClientKilled,
         "ERROR: the connection to the X server broke; ending the run"},
    };
    // The program's clients, counted at the first run that kills one.
    size_t clientCount = 1;
    for (size_t run = 0; run < std::size(rows) - 1 + clientCount; run++) {
        const size_t client = run < std::size(rows) - 1 ? 0 : run - (std::size(rows) - 1);
        const Row& row = rows[std::min(run, std::size(rows) - 1)];
        SCOPED_TRACE(std::string(row.Name) + (row.How == Break::EachClientKilled ? " #" + std::to_string(client) : ""));
        std::string display;
        pid_t server = StartPrivateXvfb(display, "1024x768x24");
        ASSERT_GT(server, 0) << "cannot start Xvfb";
        SampleStage stage;
        WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 2}}})");
        const pid_t pid = stage.Start({"--quit-after", "600"}, {{"DISPLAY", display}}, {"DISPLAY"});
        const bool started = stage.WaitForMessage("dorr: Dorrmoor ready", kStartSeconds) &&
                             stage.WaitForMessage("Kelvmoor: ", kStepSeconds);
        if (row.How == Break::ServerEnds) {
            StopPrivateXvfb(server);
            server = -1;
        } else if (row.How == Break::EachClientKilled) {
            const std::vector<uint32_t> clients = ClientsOfProcess(display, pid);
            EXPECT_GT(clients.size(), client) << "the program has no X client #" << client;
            clientCount = std::max(clients.size(), size_t{1});
            XClient x(display);
            if (client < clients.size())
                x.KillClient(clients[client]);
            else
                kill(pid, SIGKILL);
        } else {
            XClient x(display);
            ::Window window = 0;
            WaitFor([&] { return (window = x.FindWindow("Kelvmoor")) != 0; }, kStepSeconds);
            EXPECT_NE(window, 0u) << "no game window to break";
            if (row.How == Break::ClientKilled)
                x.KillClient(window);
            else
                x.DestroyWindow(window);
        }
        const SampleRun run = stage.Finish(pid, 60);
        StopPrivateXvfb(server);
        ASSERT_TRUE(started) << run.mOutput;
        EXPECT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 7) << run.mOutput;
        EXPECT_EQ(run.Matching("^ERROR: ").size(), 1u) << run.Log();
        EXPECT_TRUE(run.Has(row.Line)) << run.Log();
        EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
        EXPECT_EQ(run.Matching("^dorr: Dorrmoor shutting down after ").size(), 1u) << run.Log();
        ASSERT_FALSE(run.mMessages.empty());
        EXPECT_EQ(run.mMessages.back(), "exit 7");
        const nlohmann::json kelv = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
        ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
        EXPECT_EQ(kelv["CVars"]["gSample"]["Visits"], 1) << kelv.dump();
        EXPECT_FALSE(ReadFileBytes(stage.Path("imgui.ini")).empty());
    }
}

// A display of its own in front of `upstream` (x_server_end.py) that ends as
// a server does at the `count`-th QueryExtension request naming `extension`,
// before that request reaches the server; ends itself with the object.
class EndingXServer {
public:
    EndingXServer(const std::string& upstream, const char* extension, int count) {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        const std::string script = std::string(QNZ_TEST_SOURCE_DIR) + "/samples/x_server_end.py";
        const std::string number = std::to_string(count);
        mPid = fork();
        if (mPid == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            execl("/usr/bin/python3", "python3", script.c_str(), upstream.c_str(), extension, number.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        mInput = input[1];
        mOutput = fdopen(output[0], "r");
        char line[64] = {};
        if (mOutput != nullptr && std::fgets(line, sizeof line, mOutput) != nullptr && line[0] == ':') {
            mDisplay.assign(line, std::strcspn(line, "\n"));
        }
    }
    ~EndingXServer() {
        if (mInput >= 0) {
            close(mInput);
        }
        if (mPid > 0) {
            waitpid(mPid, nullptr, 0);
        }
        if (mOutput != nullptr) {
            fclose(mOutput);
        }
    }
    EndingXServer(const EndingXServer&) = delete;
    EndingXServer& operator=(const EndingXServer&) = delete;

    const std::string& DisplayName() const { return mDisplay; }
    // Stops it; whether it had ended at its request (it then said so).
    bool Ended() {
        if (mInput >= 0) {
            close(mInput);
            mInput = -1;
        }
        char line[64] = {};
        bool ended = false;
        while (mOutput != nullptr && std::fgets(line, sizeof line, mOutput) != nullptr) {
            ended = ended || std::string(line) == "ended\n";
        }
        return ended;
    }

private:
    pid_t mPid = -1;
    int mInput = -1;
    FILE* mOutput = nullptr;
    std::string mDisplay;
};

// The X server ending while the engine starts its window ends the run as a
// broken connection during the frames does: no start step runs on the dead
// connection (SDL crashed in Xlib making the OpenGL context on it), and a
// start that failed on it ends with exit code 7 and the host's one line
// instead of an engine that failed to initialise (exit 3); the engine shuts
// down and its settings are written. The server ends at one exact request.
TEST(TerminationRun, TheServerEndingWhileTheWindowStartsEndsTheRunAsABrokenConnection) {
    struct Row {
        const char* Name;
        int GlxQuery; // the server ends at this QueryExtension of GLX
    };
    // GLX is asked for four times as SDL and Mesa start OpenGL on the
    // window's connection; the fifth is the runtime's watch of the window.
    const Row rows[] = {
        {"inside the making of the window (SDL finds no GLX visual)", 1},
        {"after the window is made, before its OpenGL context", 5},
    };
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EndingXServer ending(server.DisplayName(), "GLX", row.GlxQuery);
        ASSERT_FALSE(ending.DisplayName().empty()) << "x_server_end.py did not start";
        // No settings file: the one there afterwards is the shutdown's save.
        SampleStage stage;
        const SampleRun run = stage.Run(kOnlyKelv, {{"DISPLAY", ending.DisplayName()}}, kStartSeconds, {"DISPLAY"});
        EXPECT_TRUE(ending.Ended()) << "the server did not end at the window's start";
        ASSERT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 7) << run.mOutput << run.Log();
        EXPECT_EQ(run.Matching("^ERROR: the connection to the X server broke; ending the run$").size(), 1u)
            << run.Log();
        EXPECT_EQ(run.Matching("failed to initialize").size(), 0u) << run.Log();
        EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
        ASSERT_FALSE(run.mMessages.empty());
        EXPECT_EQ(run.mMessages.back(), "exit 7");
        EXPECT_FALSE(fs::exists(stage.Path("logs/Kelvmoor-crash.dmp")))
            << ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
        const nlohmann::json kelv = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
        EXPECT_TRUE(kelv.is_object() && kelv.contains("Window")) << ReadFileBytes(stage.Path("kelvmoor.json"));
    }
}

} // namespace

namespace {

// The CPU time process `pid` has used, in whole seconds rounded up.
rlim_t CpuSecondsUsed(pid_t pid) {
    std::istringstream stat(ReadFileBytes("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    unsigned long long ticks = 0;
    // utime and stime are fields 14 and 15; the name (field 2) holds no space here
    for (int i = 1; i <= 15 && stat >> field; i++) {
        if (i >= 14) {
            ticks += std::stoull(field);
        }
    }
    const long perSecond = sysconf(_SC_CLK_TCK);
    return static_cast<rlim_t>((ticks + perSecond - 1) / perSecond);
}

} // namespace

// A standard output and error that nobody reads (a full pipe) never hold the
// run up: the run starts and runs with the pipe full, the lines the pipe
// could not take are counted on it once it takes lines again, and a
// termination request while it is full again ends the run through its
// shutdown, every line in the log file and the settings written.
TEST(TerminationRun, AnUnreadTerminalNeverHoldsTheRunUp) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 2}}})");
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    FillPipe(output[1]);
    stage.SetOutput(output[1]);
    const pid_t pid = stage.Start(kOnlyKelv, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
    ASSERT_TRUE(stage.WaitForMessage("kelv: Kelvmoor ready", kStartSeconds)) << "held up by the full pipe";

    std::string shown = DrainPipe(output[0]);
    const std::regex counted("(^|\n)[0-9]+ lines not shown here; see tolvane-host\\.log\n");
    EXPECT_TRUE(WaitFor(
        [&] {
            shown += DrainPipe(output[0]);
            return std::regex_search(shown, counted);
        },
        std::chrono::duration<double>(kStepSeconds), std::chrono::milliseconds(50)))
        << shown.substr(shown.find_first_not_of('x') == std::string::npos ? shown.size()
                                                                          : shown.find_first_not_of('x'));

    FillPipe(output[1]);
    kill(pid, SIGTERM);
    const SampleRun run = stage.Finish(pid, 60);
    close(output[0]);
    close(output[1]);
    EXPECT_FALSE(run.mTimedOut);
    EXPECT_EQ(run.mExitCode, 0);
    EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
    EXPECT_TRUE(run.Has("exit 0")) << run.Log();
    const nlohmann::json kelv = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
    ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
    EXPECT_TRUE(kelv["Window"]["Width"].is_number_integer()) << kelv.dump();
}

// The soft CPU-time limit (`ulimit -t`) ends the run as a termination
// request does: through its shutdown, with the settings written and the
// status of a termination request, in the time left up to the hard limit.
TEST(TerminationRun, ACpuTimeLimitEndsTheRunAsATerminationRequestDoes) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 2}}})");
    const pid_t pid = stage.Start(kOnlyKelv, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
    ASSERT_TRUE(stage.WaitForMessage("kelv: Kelvmoor ready", kStartSeconds)) << ReadFileBytes(stage.Path("output.txt"));
    const rlim_t used = CpuSecondsUsed(pid);
    const rlimit limit{used + 1, used + 600};
    ASSERT_EQ(prlimit(pid, RLIMIT_CPU, &limit, nullptr), 0) << strerror(errno);
    const SampleRun run = stage.Finish(pid, 200);
    EXPECT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
    const nlohmann::json kelv = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
    ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
    EXPECT_TRUE(kelv["Window"]["Width"].is_number_integer()) << kelv.dump();
}

// A run whose last save of the engine's settings failed does not end as a
// success: the settings file is named, and the run ends with 6.
TEST(TerminationRun, ASettingsFileThatCannotBeWrittenEndsTheRunWith6) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    fs::create_directories(stage.Path("kelvmoor.json/keep"));
    const SampleRun run =
        stage.Run({"--only", "kelv", "--quit-after", "2"}, {{"DISPLAY", server.DisplayName()}}, 200, {"DISPLAY"});
    EXPECT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 6) << run.Log();
    EXPECT_TRUE(run.Has("ERROR: the last save of ./kelvmoor.json failed (the engine's log in logs/ says why)"))
        << run.Log();
    EXPECT_TRUE(run.Has("the run ended but a user's file could not be written (lines above): exit code 6"))
        << run.Log();
    EXPECT_TRUE(fs::is_directory(stage.Path("kelvmoor.json/keep")));
}
