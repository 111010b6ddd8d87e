/*
 * Tests the window base class and the mouse-state manager through a fake window whose size,
 * position, mouse and cursor are plain fields. The fixture makes an active context on base.json,
 * and a window built afterwards takes that context's settings, so the context has to come first.
 * Backend and geometry tests save through the window and read back the settings or the file. The
 * two mouse tests pass the window to InitWindow, fetch its mouse-state manager, then change the
 * fake's fields and step the manager by hand to see what it did to the cursor and the capture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TestWindow.h"
#include "vorn/config/Config.h"
#include "vorn/window/MouseStateManager.h"
#include "vorn/window/gui/Gui.h"

namespace {

// A window that offers the backend ids it is given and shows the base's
// backend choice.
class OfferingWindow : public TestWindow {
public:
    // The order of `offered` matters: the first id added is the one the base falls back to.
    explicit OfferingWindow(const std::vector<int32_t>& offered) {
        for (const int32_t id : offered) {
            AddAvailableWindowBackend(id);
        }
    }
    int32_t Saved() { return GetSavedWindowBackend(); }
    void Choose(int32_t id) { SetWindowBackend(id); }
};

class WindowBaseTest : public ContextFixture {
protected:
    void SetUp() override { mContext = MakeSettingsContext("base", "base.json"); }

    // Not owned here. The backend test destroys the contexts and makes its own, so it must not
    // read this pointer.
    Vorn::Context* mContext = nullptr;
};

} // namespace

TEST_F(WindowBaseTest, SavedBackendFallsBackToTheFirstOffered) {
    struct Row {
        const char* json;
        std::vector<int32_t> offered;
        int32_t chosen;
    };
    // Saved id 1 is among {2, 1} and is kept; 3 is not, so the first offered, 2, is chosen. The
    // string "2" does not count as a number, so {1, 2} gives 1. With nothing offered the answer is
    // -1, even for a saved 2.
    const std::vector<Row> rows = {
        {"{}", {2, 1}, 2},
        {R"({"Window": {"Backend": {"Id": 1}}})", {2, 1}, 1},
        {R"({"Window": {"Backend": {"Id": 3}}})", {2, 1}, 2},
        {R"({"Window": {"Backend": {"Id": 7}}})", {1, 2}, 1},
        {R"({"Window": {"Backend": {"Id": -1}}})", {1, 2}, 1},
        {R"({"Window": {"Backend": {"Id": "2"}}})", {1, 2}, 1},
        {R"({"Window": {"Backend": {"Id": 2}}})", {}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        // The old context goes first and the file is written before the new one is made, so each
        // row's window sees that row's JSON.
        DestroyAllContexts();
        WriteFileBytes("base.json", row.json);
        MakeSettingsContext("base", "base.json");
        OfferingWindow window(row.offered);
        EXPECT_EQ(window.Saved(), row.chosen);
        EXPECT_FALSE(window.IsAvailableWindowBackend(-1));
    }
}

TEST_F(WindowBaseTest, ChoiceIsSavedAtOnceWithTheImplementationsName) {
    OfferingWindow window({2, 1});
    window.Choose(2);
    EXPECT_EQ(window.GetWindowBackend(), 2);
    // The base names no backend; an implementation names its own.
    const std::string saved = RunPython("import json\n"
                                        "b = json.load(open('base.json'))['Window']['Backend']\n"
                                        "print(b['Id'], repr(b['Name']))\n");
    // repr shows the empty name as ''. A missing Name key would make the script fail rather than
    // print this.
    EXPECT_EQ(saved, "2 ''\n");
    EXPECT_EQ(Vorn::WindowBackendName(1), std::string("DirectX 11"));
    EXPECT_EQ(Vorn::WindowBackendName(2), std::string("OpenGL"));
    EXPECT_EQ(Vorn::WindowBackendName(3), std::string("Metal"));
    EXPECT_EQ(Vorn::WindowBackendName(0), std::string(""));
}

TEST_F(WindowBaseTest, GeometryIsSavedForTheModeInUse) {
    auto config = mContext->GetConfig();
    // 320 differs from the fake window's 640, so a fullscreen save that touched the windowed width
    // would show.
    config->SetInt("Window.Width", 320);
    TestWindow window;
    EXPECT_EQ(window.GetConfig(), config) << "the window takes the active context's settings";

    window.mFullscreen = true;
    window.SaveWindowToConfig();
    EXPECT_TRUE(config->GetBool("Window.Fullscreen.Enabled", false));
    EXPECT_EQ(config->GetInt("Window.Fullscreen.Width", 0), 640);
    EXPECT_EQ(config->GetInt("Window.Fullscreen.Height", 0), 480);
    EXPECT_EQ(config->GetInt("Window.Width", 0), 320) << "the windowed size stays as it was";
    EXPECT_EQ(config->GetInt("Window.PositionX", 99), 99) << "no position is written";

    window.mFullscreen = false;
    window.SaveWindowToConfig();
    EXPECT_FALSE(config->GetBool("Window.Fullscreen.Enabled", true));
    EXPECT_EQ(config->GetInt("Window.Width", 0), 640);
    EXPECT_EQ(config->GetInt("Window.PositionX", 0), 12);
    EXPECT_EQ(config->GetInt("Window.PositionY", 0), -3);

    // A minimised window (or one that never opened) keeps the stored size.
    window.mHeight = 0;
    // Fullscreen is switched on too, so a save that went ahead would turn Enabled to true. Both
    // values must stay as the last save left them: 480 and false.
    window.mFullscreen = true;
    window.SaveWindowToConfig();
    EXPECT_EQ(config->GetInt("Window.Height", 0), 480);
    EXPECT_FALSE(config->GetBool("Window.Fullscreen.Enabled", true));
}

// With a height of 0 the division is 640 / 1, so the ratio stays finite.
TEST_F(WindowBaseTest, AspectRatioCountsAZeroHeightAsOne) {
    TestWindow window;
    EXPECT_FLOAT_EQ(window.GetCurrentAspectRatio(), 640.0f / 480.0f);
    window.mHeight = 0;
    EXPECT_FLOAT_EQ(window.GetCurrentAspectRatio(), 640.0f);
    window.ToggleFullscreen();
    EXPECT_TRUE(window.IsFullscreen());
}

// The cursor hides after 180 still frames, once; motion shows it and restarts
// the countdown; a captured mouse or forced visibility freezes it.
TEST_F(WindowBaseTest, CursorHidesAfterStillFramesAndShowsOnMotion) {
    auto window = std::make_shared<TestWindow>();
    ASSERT_TRUE(mContext->InitWindow(window));
    auto mouse = window->GetMouseStateManager();
    ASSERT_TRUE(mouse);
    // The last position seen is the process's: start from a known one.
    window->mMousePos = {5, 5};
    mouse->StartFrame();
    mouse->ResetCursorVisibilityTimer();
    // The frame and the reset above may themselves have shown the cursor, so the counter starts
    // after them.
    window->mCursorShows = 0;
    EXPECT_EQ(mouse->GetCursorVisibilityCountdown(), 180u);

    // These 180 frames take the countdown from 180 to 0; the hide comes with the 181st, which
    // finds it at 0.
    for (int frame = 0; frame < 180; frame++) {
        mouse->StartFrame();
    }
    EXPECT_EQ(window->mCursorHides, 0) << "the countdown just reached 0";
    mouse->StartFrame();
    EXPECT_EQ(window->mCursorHides, 1);
    EXPECT_FALSE(window->mCursorVisible);
    for (int frame = 0; frame < 500; frame++) {
        mouse->StartFrame();
    }
    EXPECT_EQ(window->mCursorHides, 1) << "hidden once, until the mouse moves";

    window->mMousePos = {6, 5};
    mouse->StartFrame();
    EXPECT_TRUE(window->mCursorVisible);
    EXPECT_EQ(mouse->GetCursorVisibilityCountdown(), 180u);

    mouse->StartFrame();
    // The still frame before this brings the countdown under 180, so a wrong restart in the next
    // two frames would be noticed.
    const uint32_t before = mouse->GetCursorVisibilityCountdown();
    window->mCaptured = true;
    window->mMousePos = {50, 50};
    mouse->StartFrame();
    window->mCaptured = false;
    mouse->SetForceCursorVisibility(true);
    EXPECT_TRUE(window->ShouldForceCursorVisibility());
    mouse->StartFrame();
    EXPECT_EQ(mouse->GetCursorVisibilityCountdown(), before);
    EXPECT_EQ(window->mCursorShows, 1) << "neither frame touched the cursor";
}

TEST_F(WindowBaseTest, MenuReleasesTheMouseOtherwiseAutoCaptureDecides) {
    auto gui = std::make_shared<MenuGui>();
    auto window = std::make_shared<TestWindow>(gui);
    ASSERT_TRUE(mContext->InitWindow(window));
    auto mouse = window->GetMouseStateManager();

    window->SetAutoCaptureMouse(true);
    mouse->UpdateMouseCapture();
    EXPECT_TRUE(window->mCaptured);

    gui->ShowMenu(true);
    // 7 differs from the usual 180, so the check below can tell that the countdown restarted from
    // this setting.
    mouse->SetCursorVisibilityTimeTicks(7);
    mouse->UpdateMouseCapture();
    EXPECT_FALSE(window->mCaptured);
    EXPECT_EQ(mouse->GetCursorVisibilityCountdown(), 7u) << "opening the menu restarts the countdown";

    // The override works against the menu's release: the first toggle captures with the menu still
    // open, the second gives the mouse back.
    mouse->ToggleMouseCaptureOverride();
    EXPECT_TRUE(window->mCaptured);
    mouse->ToggleMouseCaptureOverride();
    EXPECT_FALSE(window->mCaptured);
}
