// The game window through the real tolvane on a private X server: the test
// plug-ins draw SDL windows in colours of their own, and the host finds the
// window, names it, photographs it, records it and watches it for Ctrl+F12.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "support/Command.h"
#include "support/Files.h"
#include "RelayPeer.h"
#include "TolvaneRun.h"
#include "support/TextLines.h"
#include "support/WaitFor.h"
#include "WindowChecks.h"

namespace {

// The environment of a run on the private display.
std::map<std::string, std::string> OnDisplay(const PrivateDisplay& display, std::map<std::string, std::string> env) {
    env["DISPLAY"] = display.Name();
    env["SDL_VIDEODRIVER"] = "x11";
    return env;
}

// tolvane's windows, once there are `count` of them and one carries the title.
bool WaitForTitledWindows(PrivateDisplay& display, pid_t pid, size_t count, const std::string& title,
                          unsigned long& titled) {
    return WaitFor([&] {
        const std::vector<unsigned long> windows = display.WindowsOf(pid);
        titled = 0;
        for (unsigned long window : windows) {
            if (display.Title(window) == title) {
                titled = window;
            }
        }
        return windows.size() == count && titled != 0;
    });
}

} // namespace

TEST(WindowRun, CtrlF12SwitchesOncePerPressAndTheTitleFollows) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    RelayPeer peer;
    const std::string port = std::to_string(peer.Listen("127.0.0.1"));
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const std::string shots = stage.Outside("shots");
    std::filesystem::create_directory(shots);

    // dorr paints into kelv's window, as engines that share one window do.
    const pid_t pid = stage.Start(
        {"--debug-switch", "--shots", shots, "--quit-after", "15"},
        OnDisplay(display, {{"FX_FRAME_MS", "5"},
                            {"FX_KELV_WINDOW", "320x240"},
                            {"FX_DORR_WINDOW", "share"},
                            {"FX_KELV_SCRIPT", "1:relay_connect(127.0.0.1," + port + ",hi);1:relay_wait(5000)"}}));
    ASSERT_GT(pid, 0);
    unsigned long window = 0;
    const bool titled = WaitForTitledWindows(display, pid, 1, "Tolvane2 - kelv fixture", window);
    const auto title = [&] { return display.Title(window); };

    if (titled) {
        // Pressed while a window of another process has the focus: nothing.
        const unsigned long foreign = display.ForeignWindow();
        EXPECT_TRUE(display.Focus(foreign));
        display.PressCtrlF12(200);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(title(), "Tolvane2 - kelv fixture");

        // Each press switches once, however many frames it is held for.
        EXPECT_TRUE(display.Focus(window));
        for (const char* next : {"dorr", "kelv", "dorr"}) {
            // X keeps no "pressed since the last look" state: a release the
            // host never sees between two presses would make them one.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            display.PressCtrlF12(400);
            const std::string expected = std::string("Tolvane2 - ") + next + " fixture";
            EXPECT_TRUE(WaitFor([&] { return title() == expected; })) << title() << " instead of " << expected;
        }
    }
    const TolvaneRun run = stage.Finish(pid, 30);
    ASSERT_TRUE(titled) << "no titled window of tolvane\n" << run.mLog;
    ASSERT_FALSE(run.mTimedOut);
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;

    const std::vector<std::string> switches = Matching(run, "^switch ");
    ASSERT_EQ(switches.size(), 3u) << run.mLog;
    const char* const names[] = {"dorr", "kelv", "dorr"};
    for (size_t i = 0; i < switches.size(); i++) {
        const std::string pattern =
            "switch " + std::to_string(i + 1) + R"( \(Ctrl\+F12\): now )" + names[i] + R"( fixture, took \d+\.\d ms)";
        EXPECT_TRUE(std::regex_match(switches[i], std::regex(pattern))) << switches[i];
    }
    // The relay hears of every switch.
    EXPECT_EQ(Matching(run, R"(^net: active engine 2, Halyx connection 1 up \(reconnects 0\)$)").size(), 2u)
        << run.mLog;
    EXPECT_EQ(Matching(run, R"(^net: active engine 1, Halyx connection 1 up \(reconnects 0\)$)").size(), 1u)
        << run.mLog;

    // The shot 3 s after the last switch, and the one at quitting, show dorr.
    EXPECT_EQ(
        Matching(run, "^screenshot " + shots + R"(/hotkey_switch_03\.bmp: ok \(active dorr fixture, frame \d+\)$)")
            .size(),
        1u)
        << run.mLog;
    EXPECT_EQ(Matching(run, "^screenshot .*/hotkey_switch_0[12]").size(), 0u) << "each switch restarts the wait";
    EXPECT_EQ(ShotDiffers(shots + "/hotkey_switch_03.bmp", kDorrColours, 320, 240), "");
    EXPECT_EQ(ShotDiffers(shots + "/quit.bmp", kDorrColours, 320, 240), "");
}

TEST(WindowRun, TheGameWindowIsTheLargestVisibleOneNoOtherOwns) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const std::string shots = stage.Outside("shots");
    std::filesystem::create_directory(shots);

    // kelv: 321x241 and a larger window transient for it; dorr: 200x100 and a
    // larger one never shown.
    const pid_t pid = stage.Start({"--shots", shots, "--quit-after", "4"},
                                  OnDisplay(display, {{"FX_FRAME_MS", "5"},
                                                      {"FX_KELV_WINDOW", "321x241+transient"},
                                                      {"FX_DORR_WINDOW", "200x100+hidden"}}));
    ASSERT_GT(pid, 0);
    unsigned long window = 0;
    const bool titled = WaitForTitledWindows(display, pid, 3, "Tolvane2 - kelv fixture", window);
    int width = 0, height = 0;
    std::vector<std::string> titles;
    for (unsigned long w : display.WindowsOf(pid)) {
        titles.push_back(display.Title(w));
    }
    display.Size(window, width, height);
    const TolvaneRun run = stage.Finish(pid, 30);
    ASSERT_TRUE(titled) << Joined(run.mTrace) << run.mLog;
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    EXPECT_EQ(width, 321);
    EXPECT_EQ(height, 241);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Tolvane2 - kelv fixture"), 1)
        << "only the game window is named";

    EXPECT_EQ(Matching(run, "^screenshot " + shots + R"(/quit\.bmp: ok \(active kelv fixture, frame \d+\)$)").size(),
              1u)
        << run.mLog;
    EXPECT_EQ(ShotDiffers(shots + "/quit.bmp", kKelvColours, 321, 241), "");
    const Bmp bmp = ReadBmp(shots + "/quit.bmp");
    EXPECT_EQ(bmp.mFileSize, 54u + 964u * 241u) << "rows of 963 bytes padded to 964";
}

TEST(WindowRun, RecordsEveryFrameWithTheEngineThatDrewIt) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const std::string video = stage.Outside("out.mp4");
    // The run ends when dorr exits after its 30th frame, however slow the machine.
    const TolvaneRun run = stage.Run({"--record", video},
                                     OnDisplay(display, {{"FX_FRAME_MS", "10"},
                                                         {"FX_KELV_WINDOW", "321x241"},
                                                         {"FX_DORR_WINDOW", "share"},
                                                         {"FX_KELV_SCRIPT", "25:xfer(entrance=0x9)"},
                                                         {"FX_DORR_SCRIPT", "30:ret(2)"}}),
                                     120);
    ASSERT_FALSE(run.mTimedOut);
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    EXPECT_TRUE(run.HasMessage("recording every frame to " + video)) << run.mLog;

    // The video, as ffprobe reads it: even size, one frame per frame list line.
    const std::string probe = CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                            "stream=codec_name,width,height,pix_fmt,nb_read_frames -of csv=p=0 '" +
                                            video + "'");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(probe, m, std::regex(R"(^h264,320,240,yuv420p,(\d+))"))) << probe;
    const int frames = std::stoi(m[1]);

    const std::vector<std::string> lines = Lines(ReadFileBytes(video + ".frames.csv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "video_frame,host_frame,engine,window_w,window_h");
    ASSERT_EQ(static_cast<int>(lines.size()) - 1, frames);
    ASSERT_GT(frames, 40);
    // Every host frame is in the video, in order; kelv's 25 frames, then dorr's.
    long lastHostFrame = 0;
    int kelvFrames = 0;
    for (int i = 1; i <= frames; i++) {
        const std::regex line(R"((\d+),(\d+),(kelv|dorr),321,241)");
        ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
        EXPECT_EQ(std::stoi(m[1]), i - 1);
        const long hostFrame = std::stol(m[2]);
        EXPECT_EQ(hostFrame, lastHostFrame + 1) << lines[i];
        lastHostFrame = hostFrame;
        if (m[3] == "kelv") {
            EXPECT_EQ(kelvFrames, i - 1) << "kelv after dorr: " << lines[i];
            kelvFrames++;
        }
    }
    EXPECT_EQ(lastHostFrame, frames) << "the first host frame is in the video too";
    EXPECT_EQ(kelvFrames, 25);

    // The pictures: kelv's colours upright at the start, dorr's at the end.
    const std::string raw =
        CommandOutput("ffmpeg -v error -i '" + video + "' -vf scale=32:24:flags=neighbor -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(raw.size(), static_cast<size_t>(frames) * 32 * 24 * 3);
    const auto frameColours = [&](int frame) {
        return QuadrantCentres(
            [&](int x, int y) {
                const size_t at = (static_cast<size_t>(frame) * 32 * 24 + static_cast<size_t>(y) * 32 + x) * 3;
                return Rgb{static_cast<uint8_t>(raw[at]), static_cast<uint8_t>(raw[at + 1]),
                           static_cast<uint8_t>(raw[at + 2])};
            },
            32, 24);
    };
    EXPECT_EQ(CompareQuadrants(frameColours(0), kKelvColours, 24), "");
    EXPECT_EQ(CompareQuadrants(frameColours(frames - 1), kDorrColours, 24), "");
}

TEST(WindowRun, AMissingEncoderLeavesTheRunGoingWithoutAVideo) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const std::string video = stage.Outside("out.mp4");
    const std::string shots = stage.Outside("shots");
    std::filesystem::create_directory(shots);
    // Ten seconds leave a loaded machine room for the twenty frames.
    const TolvaneRun run = stage.Run(
        {"--record", video, "--ffmpeg", stage.Outside("no-such-ffmpeg"), "--shots", shots, "--quit-after", "10"},
        OnDisplay(display,
                  {{"FX_FRAME_MS", "5"}, {"FX_KELV_WINDOW", "64x48"}, {"FX_KELV_SCRIPT", "20:log(0,frame 20)"}}),
        120);
    ASSERT_FALSE(run.mTimedOut);
    // the run went on, but its recording failed, and its status says so
    ASSERT_EQ(run.mExitCode, 9) << run.mStdout;
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_FALSE(std::filesystem::exists(video + ".frames.csv"));
    // Frames ran on after the first one failed to record.
    EXPECT_GT(run.FindMessage("frame 20"), run.FindMessage("recording every frame to " + video)) << run.mLog;
    EXPECT_EQ(Matching(run, "^screenshot " + shots + R"(/quit\.bmp: ok )").size(), 1u) << run.mLog;
    EXPECT_EQ(run.mMessages.back(), "exit 9");
}

TEST(WindowRun, TheEncoderHoldsNoCopyOfTheRelayConnection) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    RelayPeer peer;
    const std::string port = std::to_string(peer.Listen("127.0.0.1"));
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const std::string video = stage.Outside("out.mp4");
    // The connection is up before the first frame starts the encoder; the
    // room is left a few frames later, while the encoder runs on.
    const pid_t pid = stage.Start({"--record", video, "--quit-after", "6"},
                                  OnDisplay(display, {{"FX_FRAME_MS", "10"},
                                                      {"FX_KELV_WINDOW", "64x48"},
                                                      {"FX_KELV_SCRIPT", "1:relay_connect(127.0.0.1," + port +
                                                                             ",hi);1:relay_wait(5000);"
                                                                             "10:relay_disconnect"}}));
    ASSERT_GT(pid, 0);
    // An encoder holding a copy of the socket would keep it open until the
    // run ends: the end of the stream must come while tolvane still runs.
    const std::string eof = peer.Command("waiteof 1 60000");
    siginfo_t info{};
    const bool running =
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    const TolvaneRun run = stage.Finish(pid, 60);
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    EXPECT_EQ(eof, "ok");
    EXPECT_TRUE(running) << "the server must see the room left while tolvane and its encoder run";
    EXPECT_TRUE(run.HasMessage("net: Halyx connection 1 closed: left the room")) << run.mLog;
    EXPECT_FALSE(CommandOutput("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + video + "'").empty());
}
