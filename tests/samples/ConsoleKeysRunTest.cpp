// The console of the real window with both sample engines: what is typed on
// its command line is text for the console, never keys for the game, and
// the built-in commands answer whichever engine is active.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/PrivateXvfb.h"
#include "support/TempFolder.h"

// Last: it brings Xlib, whose macros have common names.
#include "samples/SampleRunKit.h"

namespace {

// Drives a two-engine run on a private X server through synthetic keys and clicks, and judges each
// step by pixels in the server's screen file or by text in the shared log. The steps form a chain:
// the menu bar, the console window, a typed line, a transfer to the second engine, then help
// there. Each step runs only if the one before it succeeded, and leaves its result in a flag. The
// expectations come after the process has ended, so a failed step still closes the window and
// collects the run's output.
TEST(SampleConsole, TypedTextAsksForNoTransferAndBuiltInsAnswerInTheSecondEngine) {
    TempFolder screenFolder;
    PrivateXServer server("1024x768x24", screenFolder.Path().c_str());
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    const std::string display = server.DisplayName();
    const std::string screenPath = screenFolder / "Xvfb_screen0";
    XClient x(display);
    ASSERT_TRUE(x.Connected());
    SampleStage stage;
    {
        // The inner scope closes the stream, so the settings are on disk before the run starts.
        // With the window at 0,0, window positions and screen pixels are the same numbers.
        std::ofstream settings(stage.Path("kelvmoor.json"));
        settings << R"({"Window": {"PositionX": 0, "PositionY": 0, "Width": 800, "Height": 720}})";
    }
    const pid_t pid = stage.Start({"--quit-after", "900"}, {{"DISPLAY", display}}, {"DISPLAY"});
    ASSERT_GT(pid, 0);

    const auto isKelv = [](const Rgb& c) {
        return c == kKelvBackground || c == kKelvForeground || c == kKelvBackdrop || c == kKelvBackdropLine;
    };
    const auto shows = [&](int px, int py, bool kelv) {
        // An unreadable screen gives false for either value of kelv, so a failed read never passes
        // for a covered pixel.
        ScreenFile screen;
        return screen.Load(screenPath) && isKelv(screen.At(px, py)) == kelv;
    };
    // The runtime's log, which both engines' contexts share.
    const auto logged = [&](const std::string& text) {
        // The whole log is searched on every call, so the awaited text must be one that no earlier
        // step has written.
        return ReadFileBytes(stage.Path("logs/Kelvmoor.log")).find(text) != std::string::npos;
    };
    const auto enter = [&](::Window window, const std::string& line, const std::string& done) {
        return RunConsoleLine(display, x, window, line, [&] { return logged(done); });
    };

    ::Window window = 0;
    bool menuBar = false;
    bool console = false;
    bool typed = false;
    bool transferred = false;
    bool helped = false;
    if (stage.WaitForMessage("Dorrmoor initialized", kStartSeconds)) {
        WaitFor([&] { return (window = x.FindWindow("Kelvmoor")) != 0; }, kStepSeconds);
    }
    if (window != 0 && WaitFor([&] { return shows(4, 40, true); }, kStepSeconds)) {
        // Up to three presses share one step's time, a third each.
        for (int press = 0; press < 3 && !menuBar; press++) {
            x.HoldKey(window, XK_F1);
            menuBar = WaitFor([&] { return shows(4, 4, false); }, kStepSeconds / 3);
        }
    }
    if (menuBar) {
        Click(display, window, 108, 9);
        if (WaitFor([&] { return shows(90, 34, false); }, kStepSeconds)) {
            Click(display, window, 108, 34);
            // The console must cover x 300 while x 700 still shows kelv's picture: a window over
            // part of the frame, not a change of the whole frame.
            console = WaitFor([&] { return shows(300, 300, false) && shows(700, 300, true); }, kStepSeconds);
        }
    }
    if (console) {
        typed = enter(window, "get gTest", "Command \"get gTest\" returned ");
    }
    if (typed) {
        transferred = enter(window, "sample_transfer", "Command \"sample_transfer\" returned 0") &&
                      stage.WaitForMessage("transfer 1: now Dorrmoor", kStepSeconds);
    }
    if (transferred) {
        // The switch of engines may leave the keyboard elsewhere: each try
        // clicks the line first.
        helped = enter(window, "help", "Command \"help\" returned 0");
    }
    if (window != 0) {
        x.Close(window);
    }
    const SampleRun run = stage.Finish(pid, 60);
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_NE(window, 0u) << run.Log();
    EXPECT_TRUE(console) << "no console window";
    EXPECT_TRUE(typed) << "the console ran no typed line\n" << run.Log();
    // The typed "get gTest" holds the letter T, which as a game key would have logged a request
    // ending in "(key T)".
    EXPECT_TRUE(run.Matching("asking for transfer .*\\(key T\\)").empty()) << "a T typed into the console\n"
                                                                           << run.Log();
    EXPECT_TRUE(transferred) << run.Log();
    EXPECT_TRUE(run.Has("kelv: asking for transfer 1 to dorr (console): entrance 0xA10, save slot 0")) << run.Log();
    std::string logs;
    for (const auto& entry : fs::directory_iterator(stage.Path("logs"))) {
        logs += "--- " + entry.path().filename().string() + "\n" + ReadFileBytes(entry.path().string());
    }
    EXPECT_TRUE(helped) << "\"help\" did not run in the second engine's registry\n" << logs;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
}

} // namespace
