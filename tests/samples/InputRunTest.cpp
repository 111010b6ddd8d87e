// Input in the real tolvane: the sample engines' pad test hook presses a
// virtual game controller inside the process, a key of the default keyboard
// mappings goes in through the X server, and both move the player, whose
// place the engine logs on its way out and whose picture moves on the screen;
// running into an edge rumbles the virtual pad; the menu bar opens the five
// windows of the runtime and the game.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "SampleRunKit.h"
#include "support/PrivateXvfb.h"
#include "support/TempFolder.h"

namespace {

// The window at the screen's corner, so screen and window points are one.
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
const char* const kWindowSettings = R"({"Window": {"Width": 640, "Height": 480, "PositionX": 0, "PositionY": 0}})";

// A test's run of kelv alone on an Xvfb whose screen the test reads.
class InputRun {
public:
    InputRun() : mServer("1024x768x24", mScreenFolder.Path().c_str()), mX(mServer.DisplayName()) {
        WriteFileBytes(mStage.Path("kelvmoor.json"), kWindowSettings);
    }

    bool Ready() const { return !mServer.DisplayName().empty() && mX.Connected(); }
    std::string Display() const { return mServer.DisplayName(); }
    SampleStage& Stage() { return mStage; }
    XClient& X() { return mX; }

    // Starts kelv and waits until its window shows the game; false when it
    // never did.
    bool Start(std::map<std::string, std::string> env) {
        env["DISPLAY"] = mServer.DisplayName();
        mPid = mStage.Start({"--only", "kelv", "--quit-after", "600"}, env, {"DISPLAY"});
        if (mPid <= 0 || !mStage.WaitForMessage("Kelvmoor initialized", kStartSeconds)) {
            return false;
        }
        if (!WaitFor([&] { return (mWindow = mX.FindWindow("Kelvmoor")) != 0; }, kStepSeconds)) {
            return false;
        }
        // The game's background in the top-left corner: a frame is on the screen.
        return WaitFor(
            [&] {
                ScreenFile screen;
                return Screen(screen) && screen.At(2, 2) == kKelvBackground;
            },
            kStepSeconds);
    }

    bool Screen(ScreenFile& screen) const { return screen.Load(mScreenFolder / "Xvfb_screen0"); }
    ::Window Window() const { return mWindow; }

    SampleRun Finish() {
        if (mWindow != 0) {
            mX.Close(mWindow);
        }
        return mStage.Finish(mPid, 60);
    }

private:
    TempFolder mScreenFolder;
    PrivateXServer mServer;
    XClient mX;
    SampleStage mStage;
    pid_t mPid = -1;
    ::Window mWindow = 0;
};

// Pixels that differ between two screens where the player walks: the floor,
// in the window's lower half, between a tenth and nine tenths of its width.
// The top (the menu bar's place) and the bottom strip (the progress band that
// fills every frame) are left out.
int DifferingPixels(const ScreenFile& before, const ScreenFile& after) {
    int differing = 0;
    for (int y = kWindowHeight * 2 / 5; y < kWindowHeight * 9 / 10; y += 2) {
        for (int x = kWindowWidth / 10; x < kWindowWidth * 9 / 10; x += 2) {
            differing += before.At(x, y) == after.At(x, y) ? 0 : 1;
        }
    }
    return differing;
}

// The player's place as the engine logs it on its way out.
struct Pose {
    bool mFound = false;
    double mX = 0;
    double mZ = 0;
    double mHeading = 0;
    unsigned mBumps = 0;
};

Pose LastPose(const SampleRun& run) {
    Pose pose;
    static const std::regex kLine(
        R"(^kelv: the player stands at x (-?[0-9.]+), z (-?[0-9.]+), heading ([0-9.]+) degrees; edges run into: (\d+)$)");
    for (const std::string& message : run.mMessages) {
        std::smatch m;
        if (std::regex_match(message, m, kLine)) {
            pose = {true, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), static_cast<unsigned>(std::stoul(m[4]))};
        }
    }
    return pose;
}

// The run ended normally with the player right of the middle, neither nearer
// nor farther, and turned when `turned`.
void ExpectWalkedRight(const SampleRun& run, bool turned) {
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    const Pose pose = LastPose(run);
    ASSERT_TRUE(pose.mFound) << run.Log();
    EXPECT_GT(pose.mX, 0.0) << run.Log();
    EXPECT_EQ(pose.mZ, 0.0) << run.Log();
    if (turned) {
        EXPECT_GT(pose.mHeading, 0.0) << run.Log();
    } else {
        EXPECT_EQ(pose.mHeading, 0.0) << run.Log();
    }
}

// Where a message stands in the log; -1 when it is not there.
long IndexOf(const SampleRun& run, const std::string& pattern) {
    const std::regex re(pattern);
    for (size_t i = 0; i < run.mMessages.size(); i++) {
        if (std::regex_search(run.mMessages[i], re)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

} // namespace

// The hook holds the virtual pad's left stick to the right: the control deck
// reads it through SDL as a game controller, the player walks right until it
// runs into the edge, and the rumble the game then asks of the rumble pak
// arrives at the virtual pad, and stops a quarter second later.
TEST(InputRun, ScriptedPadPressMovesThePlayerAndRumbles) {
    InputRun test;
    ASSERT_TRUE(test.Ready()) << "cannot start Xvfb";
    // Late enough that the first picture is on the screen well before.
    const bool started = test.Start({{"TOLVANE_SAMPLE_PAD_SCRIPT", "at 240 press leftx+ for 120"}});
    ScreenFile before;
    ScreenFile after;
    bool beforeTaken = false;
    bool pressedLate = false;
    bool released = false;
    bool rumbleStopped = false;
    ScreenFile still;
    bool stillTaken = false;
    if (started) {
        beforeTaken = test.Screen(before);
        // Without input the picture stands still there, so a change is the walk.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        stillTaken = test.Screen(still);
        SampleRun soFar;
        soFar.mMessages = test.Stage().HostLogMessages();
        // Both pictures came before the press.
        pressedLate = IndexOf(soFar, "pad hook: frame \\d+: press") < 0;
        // Frame 360 is minutes away when frames take seconds; the run itself
        // ends after ten.
        released = test.Stage().WaitForMessage("kelv: pad hook: frame 360: release leftx+", 600);
        rumbleStopped = test.Stage().WaitForMessage("kelv: pad hook: rumble stopped", kStepSeconds);
        // A few frames more, so the last step is on the screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        test.Screen(after);
    }
    const SampleRun run = test.Finish();
    ASSERT_TRUE(started) << "no game on the screen\n" << run.Log();
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_TRUE(released) << run.Log();

    EXPECT_TRUE(run.Has("kelv: pad hook: attached \"Tolvane Test Pad\" with a script of 1 steps")) << run.Log();
    EXPECT_TRUE(run.Has("kelv: pad hook: frame 240: press leftx+ for 120 frames")) << run.Log();
    EXPECT_TRUE(run.Has("kelv: pad hook: frame 360: script played")) << run.Log();
    const long press = IndexOf(run, "^kelv: pad hook: frame 240: press");
    const long bump =
        IndexOf(run, "^kelv: the player ran into the right edge \\(x 1\\.00, z 0\\.00, heading 0 degrees\\); the pad "
                     "rumbles$");
    const long rumble = IndexOf(run, "^kelv: pad hook: rumble, low frequency [1-9]\\d*, high frequency [1-9]\\d*$");
    const long stop = IndexOf(run, "^kelv: pad hook: rumble stopped$");
    EXPECT_GT(bump, press) << run.Log();
    // The pad hears of the rumble within the frame that logs the bump.
    EXPECT_GT(rumble, press) << "no rumble reached the pad after the press\n" << run.Log();
    EXPECT_GT(stop, bump) << run.Log();
    EXPECT_GT(stop, rumble) << run.Log();
    EXPECT_TRUE(rumbleStopped) << run.Log();
    EXPECT_EQ(run.Matching("pad hook: rumble,").size(), 1u) << "one bump, one rumble\n" << run.Log();

    const Pose pose = LastPose(run);
    ASSERT_TRUE(pose.mFound) << run.Log();
    EXPECT_EQ(pose.mX, 1.0);
    EXPECT_EQ(pose.mZ, 0.0);
    EXPECT_EQ(pose.mBumps, 1u);

    ASSERT_TRUE(beforeTaken && stillTaken);
    EXPECT_EQ(DifferingPixels(before, still), 0) << "the picture changed without input";
    EXPECT_TRUE(pressedLate) << "the first picture was taken after the press began\n" << run.Log();
    EXPECT_GT(DifferingPixels(before, after), 50) << "the player's walk shows on the screen";
}

// Keys of the default keyboard mappings, typed through the X server: D holds
// the left stick to the right, the right arrow is C-right, which turns.
TEST(InputRun, DefaultKeysMoveAndTurnThePlayer) {
    InputRun test;
    ASSERT_TRUE(test.Ready()) << "cannot start Xvfb";
    const bool started = test.Start({});
    ScreenFile before;
    ScreenFile after;
    bool beforeTaken = false;
    if (started) {
        beforeTaken = test.Screen(before);
        const std::string window = std::to_string(test.Window());
        Xdotool(test.Display(), {"windowfocus", "--sync", window});
        Xdotool(test.Display(), {"keydown", "--window", window, "d"});
        // Each held for several frames even on a slow machine: a key let go
        // within the frame it went down never reaches the pad.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        Xdotool(test.Display(), {"keyup", "--window", window, "d"});
        Xdotool(test.Display(), {"keydown", "--window", window, "Right"});
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        Xdotool(test.Display(), {"keyup", "--window", window, "Right"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        test.Screen(after);
    }
    const SampleRun run = test.Finish();
    ASSERT_TRUE(started) << "no game on the screen\n" << run.Log();
    ExpectWalkedRight(run, true);
    ASSERT_TRUE(beforeTaken);
    EXPECT_GT(DifferingPixels(before, after), 50) << "the player's walk shows on the screen";
}

// The default mappings give the mouse nothing (the player records mouse
// buttons in the input editor); with the left button mapped to D-right, as
// the editor saves such a mapping, a press held over the game walks right.
TEST(InputRun, MappedMouseButtonMovesThePlayer) {
    InputRun test;
    ASSERT_TRUE(test.Ready()) << "cannot start Xvfb";
    WriteFileBytes(test.Stage().Path("kelvmoor.json"), R"({
        "Window": {"Width": 640, "Height": 480, "PositionX": 0, "PositionY": 0},
        "CVars": {"gSettings": {"Controllers": {
            "Port1": {"HasConfig": 1, "Buttons": {"256ButtonMappingIds": "P0-B256-MOUSE0,"}},
            "ButtonMappings": {"P0-B256-MOUSE0":
                {"ButtonMappingClass": "MouseButtonToButtonMapping", "Bitmask": 256, "MouseButton": 0}}}}}})");
    const bool started = test.Start({});
    if (started) {
        Xdotool(test.Display(), {"mousemove", "--window", std::to_string(test.Window()), "320", "400", "sleep", "0.3",
                                 "mousedown", "1", "sleep", "0.8", "mouseup", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const SampleRun run = test.Finish();
    ASSERT_TRUE(started) << "no game on the screen\n" << run.Log();
    ExpectWalkedRight(run, false);
}

// F1 shows the menu bar; each item of its "Windows" menu opens one window,
// whose visibility the engine's settings file keeps, and closes it again.
TEST(InputRun, MenuOpensTheFiveWindows) {
    InputRun test;
    ASSERT_TRUE(test.Ready()) << "cannot start Xvfb";
    const bool started = test.Start({});
    // The menu's items, top to bottom, 17 pixels apart under the bar.
    const char* const items[] = {"Console", "InputEditor", "Stats", "EventDebugger", "GfxDebugger"};
    constexpr int kMenuX = 108, kMenuY = 9, kFirstItemY = 34, kItemPitch = 17;
    const auto pixel = [&](int px, int py) {
        ScreenFile screen;
        return test.Screen(screen) ? screen.At(px, py) : Rgb{-1, -1, -1};
    };
    const auto shown = [&](const char* name) {
        const nlohmann::json kelv = ReadJson(test.Stage().Path("kelvmoor.json"));
        const nlohmann::json* open = &kelv;
        for (const char* key : {"CVars", "gOpenWindows", name}) {
            if (!open->is_object() || !open->contains(key)) {
                return false;
            }
            open = &(*open)[key];
        }
        return *open == 1;
    };
    // Opens the menu and picks item `i`, until the window's visibility turns
    // to `visible` in the settings file: a click lost on a loaded machine is
    // made again, the menu closing with any click that misses it.
    const auto choose = [&](int i, bool visible) {
        for (int attempt = 0; attempt < 3; attempt++) {
            const Rgb under = pixel(kMenuX, kFirstItemY + kItemPitch * i);
            Click(test.Display(), test.Window(), kMenuX, kMenuY);
            WaitFor([&] { return pixel(kMenuX, kFirstItemY + kItemPitch * i) != under; }, 30);
            Click(test.Display(), test.Window(), kMenuX, kFirstItemY + kItemPitch * i);
            if (WaitFor([&] { return shown(items[i]) == visible; }, 30)) {
                return true;
            }
        }
        return false;
    };
    bool menuBar = false;
    if (started) {
        const Rgb corner = pixel(4, 4);
        for (int press = 0; press < 3 && !menuBar; press++) {
            test.X().HoldKey(test.Window(), XK_F1);
            menuBar = WaitFor([&] { return pixel(4, 4) != corner; }, 30);
        }
    }
    int opened = 0;
    int closed = 0;
    // Each window is closed before the next opens: they all open at one
    // place, under the menu.
    for (int i = 0; menuBar && i < 5; i++) {
        if (!choose(i, true)) {
            ADD_FAILURE() << "the menu's item " << i << " did not open " << items[i];
            break;
        }
        opened++;
        if (!choose(i, false)) {
            ADD_FAILURE() << "the menu's item " << i << " did not close " << items[i];
            break;
        }
        closed++;
    }
    const SampleRun run = test.Finish();
    ASSERT_TRUE(started) << "no game on the screen\n" << run.Log();
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_TRUE(menuBar) << "F1 showed no menu bar";
    EXPECT_EQ(opened, 5);
    EXPECT_EQ(closed, 5);
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
}

// A script the hook cannot read gives one warning, and no pad.
TEST(InputRun, BadPadScriptGivesOneWarning) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const SampleRun run =
        stage.Run({"--quit-after", "3"},
                  {{"DISPLAY", server.DisplayName()}, {"TOLVANE_SAMPLE_PAD_SCRIPT", "at 10 press a; at 20 press jump"}},
                  60, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_EQ(run.Matching("pad hook").size(), 1u) << run.Log();
    EXPECT_TRUE(run.Has("warning: kelv: pad hook: TOLVANE_SAMPLE_PAD_SCRIPT ignored, no test pad: step 2: unknown "
                        "control \"jump\""))
        << run.Log();
}
