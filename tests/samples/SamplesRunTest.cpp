// The sample engines run by the real tolvane, as ./scripts/run shows them:
// a folder holding copies of tolvane, libquenzel.so, kelv.so and dorr.so,
// an Xvfb of the test's own, and the host's own self-tests. What the
// engines did is read back from the host log, the runtime log, the settings
// files, the screenshots and the shared save file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/PrivateXvfb.h"
#include "support/TempFolder.h"

// Last: it brings Xlib, whose macros have common names.
#include "samples/SampleRunKit.h"

// The demo's default: the host's switch test of two switches. Each engine's
// picture must be in its screenshots, both engines must run on one runtime
// log, and each must have saved its own settings.
TEST(SampleEngines, SwitchTestShowsEachEngineInTurn) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    auto env = SoundRecording(stage.Path("sound.raw"));
    env["DISPLAY"] = server.DisplayName();
    const SampleRun run = stage.Run({"--switch-test", "2", "--shots", "shots"}, env, 120,
                                    {"DISPLAY", kRecordingVariables[0], kRecordingVariables[1]});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;

    EXPECT_EQ(run.Matching("^kelv: Kelvmoor ready: its own runtime context, started as .*tolvane, sound on$").size(),
              1u)
        << run.Log();
    EXPECT_EQ(run.Matching("^dorr: Dorrmoor ready: a shared runtime context").size(), 1u) << run.Log();
    const std::vector<std::string> switches = run.Matching("^switch ");
    ASSERT_EQ(switches.size(), 2u) << run.Log();
    EXPECT_EQ(switches[0].rfind("switch 1 (test): now Dorrmoor, took ", 0), 0u) << switches[0];
    EXPECT_EQ(switches[1].rfind("switch 2 (test): now Kelvmoor, took ", 0), 0u) << switches[1];
    EXPECT_EQ(run.Matching("^SWITCH TEST PASSED: 2 switches, ").size(), 1u) << run.Log();
    EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
    EXPECT_EQ(run.Matching("^dorr: Dorrmoor shutting down after ").size(), 1u) << run.Log();
    EXPECT_TRUE(run.Matching("ERROR: |warning: ").empty()) << run.Log();
    EXPECT_TRUE(run.Matching("asking for transfer").empty()) << "no transfer without the knob\n" << run.Log();
    EXPECT_EQ(run.mMessages.back(), "exit 0");

    EXPECT_EQ(run.Matching(": FAILED ").size(), 0u) << run.Log();
    ExpectEngineShown(stage.Path("shots/01_first_title.bmp"), kKelvBackground, kKelvForeground);
    ExpectEngineShown(stage.Path("shots/02_second_05s.bmp"), kDorrBackground, kDorrForeground);
    ExpectEngineShown(stage.Path("shots/02_second_title.bmp"), kDorrBackground, kDorrForeground);
    ExpectEngineShown(stage.Path("shots/03_first_again.bmp"), kKelvBackground, kKelvForeground);
    ExpectEngineShown(stage.Path("shots/04_after_switches.bmp"), kKelvBackground, kKelvForeground);

    // One log for the family of contexts, named after the first one.
    const std::string runtimeLog = ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
    EXPECT_NE(runtimeLog.find("Kelvmoor ready"), std::string::npos) << runtimeLog;
    EXPECT_NE(runtimeLog.find("Dorrmoor ready"), std::string::npos) << runtimeLog;
    EXPECT_NE(runtimeLog.find("Dorrmoor shutting down"), std::string::npos) << runtimeLog;
    // Each engine's console ran its status command at start, and each
    // engine's event told of its resumes.
    for (const char* line : {"Command \"sample_status\" returned 0 with output: Kelvmoor: active, 0 frames",
                             "Command \"sample_status\" returned 0 with output: Dorrmoor: active, 0 frames",
                             "Kelvmoor resumed (resume 1 of this run, by a switch)",
                             "Dorrmoor resumed (resume 1 of this run, by a switch)",
                             "Kelvmoor resumed (resume 2 of this run, by a switch)"}) {
        EXPECT_NE(runtimeLog.find(line), std::string::npos) << line << "\n" << runtimeLog;
    }
    EXPECT_FALSE(fs::exists(stage.Path("logs/Dorrmoor.log")));

    // kelv was resumed after dorr's start and by the second switch, dorr by the first.
    const nlohmann::json kelv = ReadJson(stage.Path("kelvmoor.json"));
    const nlohmann::json dorr = ReadJson(stage.Path("dorrmoor.json"));
    ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
    ASSERT_TRUE(dorr.is_object()) << ReadFileBytes(stage.Path("dorrmoor.json"));
    EXPECT_EQ(kelv["CVars"]["gSample"]["Visits"], 2) << kelv.dump();
    EXPECT_EQ(dorr["CVars"]["gSample"]["Visits"], 1) << dorr.dump();
    EXPECT_EQ(kelv["CVars"]["gSample"]["Stripes"], 8) << kelv.dump();
    EXPECT_EQ(kelv["Window"]["AudioBackend"], "sdl") << kelv.dump();

    // The engines' tunes reached the sound device: a second or more of
    // stereo at 44.1 kHz, soft (below 6000 of 32767) but clearly there.
    const Recorded sound = ReadRecording(stage.Path("sound.raw"));
    EXPECT_GT(sound.sounding, size_t(2 * 44100));
    EXPECT_GT(sound.peak, 3000);
    EXPECT_LE(sound.peak, 6000);
}

// The engines' timed transfers drive the host's transfer test: two hops,
// kelv to dorr and back, each arrival written into the shared save of slot 0.
TEST(SampleEngines, TimedTransfersPassTheTransferTest) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const SampleRun run =
        stage.Run({"--transfer-test", "2", "--settle", "1", "--quit-after", kTransferTestDeadline, "--shots", "shots"},
                  {{"DISPLAY", server.DisplayName()},
                   {"TOLVANE_SAMPLE_TRANSFER_SECONDS", "1"},
                   {"TOLVANE_SAMPLE_TRANSFER_LIMIT", "2"}},
                  kTransferRunSeconds, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;

    EXPECT_EQ(run.Matching("asking for transfer").size(), 2u) << "the limit stops a third\n" << run.Log();
    EXPECT_TRUE(run.Has("transfer requested: kelv -> dorr, entrance 0xA10, flags 0x0, file slot 0 (\"SAMPLE\"), "
                        "age 0, form 0"))
        << run.Log();
    EXPECT_TRUE(run.Has("dorr: arrived from kelv at entrance 0xA10 with save slot 0 (\"SAMPLE\"), transfer 1"))
        << run.Log();
    EXPECT_TRUE(run.Has("kelv: arrived from dorr at entrance 0xD20 with save slot 0 (\"SAMPLE\"), transfer 2"))
        << run.Log();
    EXPECT_TRUE(run.Has("kelv: shared save slot 0: generation 1, last written by dorr; arrivals of dorr there: 1"))
        << run.Log();
    EXPECT_EQ(run.Matching("^transfer 1: now Dorrmoor \\(entrance 0xA10\\)").size(), 1u) << run.Log();
    EXPECT_EQ(run.Matching("^transfer 2: now Kelvmoor \\(entrance 0xD20\\)").size(), 1u) << run.Log();
    EXPECT_EQ(run.Matching("^TRANSFER TEST PASSED: 2 transfers, ").size(), 1u) << run.Log();
    EXPECT_TRUE(run.Matching("ERROR: |warning: ").empty()) << run.Log();
    const std::string runtimeLog = ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
    EXPECT_NE(runtimeLog.find("Dorrmoor resumed (resume 1 of this run, by a transfer)"), std::string::npos)
        << runtimeLog;
    EXPECT_NE(runtimeLog.find("Kelvmoor resumed (resume 2 of this run, by a transfer)"), std::string::npos)
        << runtimeLog;
    ExpectEngineShown(stage.Path("shots/host_transfer_2_kelv_final.bmp"), kKelvBackground, kKelvForeground);

    // The record as committed after the second arrival.
    ExpectSharedSaveOfRoundTrips(stage.Path("Save/tolvane_shared_1.bin"), 2, 1);
}

// With only kelv loaded, its timed transfer to dorr comes back bounced; kelv
// says so, stops asking, and the run ends normally. The host's --muted
// reaches the engine.
TEST(SampleEngines, BouncedTransferStopsTheTimer) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    auto env = SoundRecording(stage.Path("sound.raw"));
    env["DISPLAY"] = server.DisplayName();
    env["TOLVANE_SAMPLE_TRANSFER_SECONDS"] = "0.5";
    // The timer counts play time, which a loaded machine hands out a frame
    // every few seconds: the run lasts until kelv has its answer, then ends
    // as a user would end it.
    const pid_t pid = stage.Start({"--only", "kelv", "--muted", "--quit-after", "600"}, env,
                                  {"DISPLAY", kRecordingVariables[0], kRecordingVariables[1]});
    const bool answered = stage.WaitForMessage("warning: kelv: transfer to dorr came back", kStartSeconds);
    kill(pid, SIGTERM);
    const SampleRun run = stage.Finish(pid, 60);
    ASSERT_TRUE(answered) << run.Log() << run.mOutput;
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_EQ(
        run.Matching("^kelv: Kelvmoor ready: its own runtime context, started as .*, sound muted by the host$").size(),
        1u)
        << run.Log();
    EXPECT_EQ(run.Matching("asking for transfer").size(), 1u) << run.Log();
    EXPECT_TRUE(run.Has("ERROR: transfer to dorr impossible (not loaded, or already active)")) << run.Log();
    EXPECT_TRUE(run.Has("warning: kelv: transfer to dorr came back: that engine is not running or already active; "
                        "timed transfers stop"))
        << run.Log();
    EXPECT_TRUE(run.Matching("^transfer \\d").empty()) << run.Log();
    const Recorded sound = ReadRecording(stage.Path("sound.raw"));
    EXPECT_GT(sound.samples, 0u) << "the device played";
    EXPECT_EQ(sound.sounding, 0u) << "silence only";
}

// Keys in the game window that ask for a transfer at once: T, which kelv
// watches among the window's events, and Space, the Start button of the
// default keyboard mappings, which goes from the X server through SDL and
// the control deck into the pad that the game reads with osContGetReadData.
// Closing the window after the transfer ends the run early.
struct TransferKey {
    const char* mName;
    KeySym mKey;
    // A pad button is seen only while a frame reads the pad: it is pressed
    // in short holds until kelv asks, since a hold that outlasted the
    // transfer would reach dorr's first frame as a press of its own. A
    // watched key is held until kelv asks (its repeats are not presses).
    bool mPadButton;
    const char* mAsked; // kelv's message
};

class SampleEnginesTransferKey : public testing::TestWithParam<TransferKey> {};

TEST_P(SampleEnginesTransferKey, AsksForATransfer) {
    const TransferKey& key = GetParam();
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    XClient x(server.DisplayName());
    ASSERT_TRUE(x.Connected());
    SampleStage stage;
    const pid_t pid = stage.Start({"--quit-after", "600"}, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
    ASSERT_GT(pid, 0);
    bool asked = false;
    ::Window window = 0;
    if (stage.WaitForMessage("Dorrmoor initialized", kStartSeconds) &&
        WaitFor([&] { return (window = x.FindWindow("Kelvmoor")) != 0; }, kStepSeconds)) {
        if (key.mPadButton) {
            asked = WaitFor(
                [&] {
                    x.HoldKey(window, key.mKey);
                    return stage.WaitForMessage("kelv: asking for transfer", 0.3);
                },
                kStepSeconds);
        } else {
            x.HoldKeyWhile(window, key.mKey,
                           [&] { asked = stage.WaitForMessage("kelv: asking for transfer", kStepSeconds); });
        }
    }
    if (asked && stage.WaitForMessage("transfer 1: now Dorrmoor", kStepSeconds)) {
        x.Close(window);
    }
    const SampleRun run = stage.Finish(pid, 60);
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_TRUE(asked) << run.Log();
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_TRUE(run.Has(key.mAsked)) << run.Log();
    EXPECT_EQ(run.Matching("^transfer 1: now Dorrmoor \\(entrance 0xA10\\)").size(), 1u) << run.Log();
    if (!key.mPadButton) {
        EXPECT_TRUE(run.Matching("^transfer 2").empty()) << run.Log();
    }
}

INSTANTIATE_TEST_SUITE_P(
    SampleEngines, SampleEnginesTransferKey,
    testing::Values(TransferKey{"KeyT", XK_t, false,
                                "kelv: asking for transfer 1 to dorr (key T): entrance 0xA10, save slot 0"},
                    TransferKey{"Space", XK_space, true,
                                "kelv: asking for transfer 1 to dorr (Start button): entrance 0xA10, save slot 0"}),
    [](const testing::TestParamInfo<TransferKey>& info) { return std::string(info.param.mName); });

// Closing the game window ends the game, and with it the run.
TEST(SampleEngines, ClosingTheWindowEndsTheRun) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    XClient x(server.DisplayName());
    ASSERT_TRUE(x.Connected());
    SampleStage stage;
    const pid_t pid = stage.Start({}, {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
    ASSERT_GT(pid, 0);
    ::Window window = 0;
    if (stage.WaitForMessage("Dorrmoor initialized", kStartSeconds) &&
        WaitFor([&] { return (window = x.FindWindow("Kelvmoor")) != 0; }, kStepSeconds)) {
        x.Close(window);
    }
    const SampleRun run = stage.Finish(pid, window != 0 ? kStepSeconds : 0);
    ASSERT_NE(window, 0u) << "no window titled Kelvmoor to close\n" << run.Log();
    ASSERT_FALSE(run.mTimedOut) << "the run went on after the close\n" << run.Log();
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_EQ(run.Matching("^kelv: the window was closed after \\d+ frames$").size(), 1u) << run.Log();
    EXPECT_EQ(run.Matching("^Kelvmoor exited after \\d+ frames$").size(), 1u) << run.Log();
    EXPECT_EQ(run.mMessages.back(), "exit 0") << run.Log();
}

// Without a window there is no game: the first engine fails its start, and
// the host ends with its code for that after shutting the engines down.
TEST(SampleEngines, NoDisplayFailsTheFirstEngine) {
    SampleStage stage;
    const SampleRun run = stage.Run({"--quit-after", "5"}, {{"SDL_VIDEODRIVER", "x11"}}, 30, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 3) << run.mOutput;
    EXPECT_EQ(run.Matching("^ERROR: kelv: no game window").size(), 1u) << run.Log();
    EXPECT_TRUE(run.Has("ERROR: Kelvmoor failed to initialize")) << run.Log();
    EXPECT_TRUE(run.Matching("^initializing Dorrmoor").empty()) << run.Log();
    EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after 0 frames").size(), 1u) << run.Log();
    EXPECT_EQ(run.mMessages.back(), "exit 3") << run.Log();
}

// The graphics debugger on the real window: "Debug" stops kelv's frame in
// front of its first command, a pressed row moves the stop and the screen
// shows the frame drawn only up to there, and a row's text copied through
// its context menu reaches the X clipboard.
TEST(SampleEngines, GraphicsDebuggerStopsTheFrameWhereTheRowIsPressed) {
    TempFolder screenFolder;
    PrivateXServer server("1280x1024x24", screenFolder.Path().c_str());
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    XClient x(server.DisplayName());
    ASSERT_TRUE(x.Connected());
    SampleStage stage;
    // A window at the screen's corner, tall enough for the debugger's rows
    // down to the list's fill rectangle; the debugger's own window opens at
    // (60, 60) of it, 720 x 760.
    WriteFileBytes(stage.Path("kelvmoor.json"),
                   R"({"Window": {"Width": 1000, "Height": 880, "PositionX": 0, "PositionY": 0}})");
    const std::string display = server.DisplayName();
    const std::string screenPath = screenFolder / "Xvfb_screen0";
    const auto click = [&](int px, int py, int button) {
        CommandOutput("DISPLAY=" + display + " xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) +
                      " click " + std::to_string(button) + " 2>&1");
    };
    // Waits until the screen file shows what `shows` looks for.
    const auto waitForScreen = [&](const std::function<bool(const ScreenFile&)>& shows, double seconds) {
        ScreenFile screen;
        return WaitFor([&] { return screen.Load(screenPath) && shows(screen); }, seconds);
    };
    // Game pixels outside the debugger's window: the background at the left
    // edge, and kelv's last stripe at the right, which the list's third to
    // sixth triangle pairs paint over the background quad of the first.
    constexpr int kLeftX = 30, kTopY = 30, kStripeX = 940;
    // Rows of the list are 17 pixels apart, row 0 at y 363; the "Debug" and
    // "Resume Game" buttons sit at the window's top left.
    constexpr int kRowX = 300, kRow0Y = 363, kRowPitch = 17, kButtonX = 89, kButtonY = 97;

    const pid_t pid = stage.Start({"--only", "kelv", "--quit-after", "600"},
                                  {{"DISPLAY", display}, {"TOLVANE_SAMPLE_DEBUGGER", "1"}}, {"DISPLAY"});
    ASSERT_GT(pid, 0);
    bool shown = false;
    bool stoppedAtFirst = false;
    bool backgroundOnly = false;
    bool stripesDrawn = false;
    std::string copied;
    ::Window window = 0;
    if (stage.WaitForMessage("Kelvmoor initialized", kStartSeconds)) {
        WaitFor([&] { return (window = x.FindWindow("Kelvmoor")) != 0; }, kStepSeconds);
        // The game drawn, and the debugger's window over the button's place.
        shown = waitForScreen(
            [&](const ScreenFile& s) {
                return s.At(kLeftX, kTopY) == kKelvBackground && s.At(kStripeX, kTopY) == kKelvForeground &&
                       s.At(kButtonX, kButtonY) != kKelvBackground;
            },
            kStepSeconds);
    }
    if (shown) {
        // Debugging starts at the list's first command: nothing of the frame
        // is drawn. A second press only if the first was lost, since the
        // same place then holds "Resume Game".
        for (int press = 0; press < 2 && !stoppedAtFirst; press++) {
            click(kButtonX, kButtonY, 1);
            stoppedAtFirst = waitForScreen(
                [&](const ScreenFile& s) {
                    return s.At(kLeftX, kTopY) != kKelvBackground && s.At(kStripeX, kTopY) != kKelvForeground;
                },
                kStepSeconds / 2);
        }
    }
    if (stoppedAtFirst) {
        // In front of row 12 (row 0 selects the microcode), the second triangle
        // pair: the banner's background quad
        // is drawn, the stripe keeps the background's colour.
        click(kRowX, kRow0Y + 12 * kRowPitch, 1);
        backgroundOnly = waitForScreen(
            [&](const ScreenFile& s) {
                return s.At(kLeftX, kTopY) == kKelvBackground && s.At(kStripeX, kTopY) == kKelvBackground;
            },
            kStepSeconds);
    }
    if (backgroundOnly) {
        // The row's context menu opens at the pointer; its first item copies
        // the row's text. The program answers the selection request itself.
        // On a loaded machine the menu may not be up by the time of the
        // item's click, which then only presses the row again (the frame
        // stays where it is): the pair is tried again.
        const auto pasted = [&] {
            copied = CommandOutput("DISPLAY=" + display + " timeout 60 xclip -o -selection clipboard 2>&1");
            return copied.rfind("gsSP2Triangles(", 0) == 0;
        };
        for (int attempt = 0; attempt < 3 && !pasted(); attempt++) {
            click(kRowX, kRow0Y + 12 * kRowPitch, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(500 << attempt));
            click(kRowX + 30, kRow0Y + 12 * kRowPitch + 12, 1);
            WaitFor(pasted, std::chrono::duration<double>(kStepSeconds / 3), std::chrono::milliseconds(200));
        }
        // In front of row 16, the backdrop's pipe sync: all stripes drawn.
        click(kRowX, kRow0Y + 16 * kRowPitch, 1);
        stripesDrawn = waitForScreen(
            [&](const ScreenFile& s) {
                return s.At(kLeftX, kTopY) == kKelvBackground && s.At(kStripeX, kTopY) == kKelvForeground;
            },
            kStepSeconds);
    }
    if (window != 0) {
        x.Close(window);
    }
    const SampleRun run = stage.Finish(pid, 60);
    EXPECT_TRUE(shown) << "no game picture with the debugger over it\n" << run.Log();
    EXPECT_TRUE(stoppedAtFirst) << "\"Debug\" did not stop the frame at its first command\n" << run.Log();
    EXPECT_TRUE(backgroundOnly) << "the frame did not stop in front of row 12\n" << run.Log();
    EXPECT_EQ(copied, "gsSP2Triangles(4, 5, 6, 0, 4, 6, 7, 0)");
    EXPECT_TRUE(stripesDrawn) << "the frame did not stop in front of row 16\n" << run.Log();
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
}

// The console in the real window: F1 shows the menu bar, "Windows" then
// "Console" opens the console, and a command typed on its command line sets
// a variable that the engine's settings file keeps. The window is placed at
// the screen's corner and made tall enough for the whole console.
TEST(SampleEngines, ConsoleSetsAVariableFromTheWindow) {
    TempFolder screenFolder;
    PrivateXServer server("1024x768x24", screenFolder.Path().c_str());
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    const std::string display = server.DisplayName();
    const std::string screenPath = screenFolder / "Xvfb_screen0";
    XClient x(display);
    ASSERT_TRUE(x.Connected());
    SampleStage stage;
    {
        std::ofstream settings(stage.Path("kelvmoor.json"));
        settings << R"({"Window": {"PositionX": 0, "PositionY": 0, "Width": 800, "Height": 720}})";
    }
    const pid_t pid = stage.Start({"--only", "kelv", "--quit-after", "900"}, {{"DISPLAY", display}}, {"DISPLAY"});
    ASSERT_GT(pid, 0);

    const auto isKelv = [](const Rgb& c) {
        return c == kKelvBackground || c == kKelvForeground || c == kKelvBackdrop || c == kKelvBackdropLine;
    };
    // Points of the screen, which is the window's own (it sits at the corner):
    // the menu bar, the open "Windows" menu, the console's log and one right
    // of the console.
    const auto shows = [&](int px, int py, bool kelv) {
        ScreenFile screen;
        return screen.Load(screenPath) && isKelv(screen.At(px, py)) == kelv;
    };
    ::Window window = 0;
    bool menuBar = false;
    bool menu = false;
    bool console = false;
    bool saved = false;
    if (stage.WaitForMessage("Kelvmoor initialized", kStartSeconds)) {
        WaitFor([&] { return (window = x.FindWindow("Kelvmoor")) != 0; }, kStepSeconds);
    }
    if (window != 0 && WaitFor([&] { return shows(4, 40, true); }, kStepSeconds)) {
        // F1 toggles: pressed again only when a generous wait showed no bar.
        for (int press = 0; press < 3 && !menuBar; press++) {
            x.HoldKey(window, XK_F1);
            menuBar = WaitFor([&] { return shows(4, 4, false); }, 30);
        }
    }
    if (menuBar) {
        Click(display, window, 108, 9);
        menu = WaitFor([&] { return shows(90, 34, false); }, kStepSeconds);
    }
    if (menu) {
        Click(display, window, 108, 34);
        console = WaitFor([&] { return shows(300, 300, false) && shows(700, 300, true); }, kStepSeconds);
    }
    if (console) {
        saved = RunConsoleLine(display, x, window, "set gXvfb 5", [&] {
            // Not const: until the engine saves them the file has no "CVars".
            nlohmann::json kelv = ReadJson(stage.Path("kelvmoor.json"));
            return kelv.is_object() && kelv["CVars"].is_object() && kelv["CVars"]["gXvfb"] == 5;
        });
    }
    ScreenFile screen;
    const bool screenRead = screen.Load(screenPath);
    if (window != 0) {
        x.Close(window);
    }
    const SampleRun run = stage.Finish(pid, 60);
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_NE(window, 0u) << run.Log();
    EXPECT_TRUE(menuBar) << "F1 showed no menu bar";
    EXPECT_TRUE(menu) << "no \"Windows\" menu";
    EXPECT_TRUE(console) << "no console window";
    EXPECT_TRUE(saved) << ReadFileBytes(stage.Path("kelvmoor.json"));
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;

    // Not const: a missing key reads as null, a failure rather than an abort.
    nlohmann::json kelv = ReadJson(stage.Path("kelvmoor.json"));
    ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
    EXPECT_EQ(kelv["CVars"]["gXvfb"], 5) << kelv.dump();
    EXPECT_EQ(kelv["CVars"]["gOpenWindows"]["Console"], 1) << kelv.dump();
    const std::string runtimeLog = ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
    EXPECT_NE(runtimeLog.find("Command \"set gXvfb 5\" returned 0 with output: "), std::string::npos) << runtimeLog;

    // The last screen: the console's panel covers the game, whose banner and
    // backdrop show beside it.
    ASSERT_TRUE(screenRead);
    for (const int y : {150, 300, 500}) {
        EXPECT_FALSE(isKelv(screen.At(300, y))) << "console at y " << y << ": " << screen.At(300, y);
        EXPECT_TRUE(isKelv(screen.At(700, y))) << "game at y " << y << ": " << screen.At(700, y);
    }
}
