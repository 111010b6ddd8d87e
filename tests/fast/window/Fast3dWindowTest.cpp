/*
 * Drives a window through start, frames, input, resizes and failure, and compares the calls it
 * makes and the settings it saves with fixed values. Start builds the settings file, context,
 * control deck and window in that order, and the other helpers and most tests need it to have run.
 * The window, its backend and its renderer write their calls as text lines into one shared log,
 * which tests clear before the step they want to observe. Saved settings are read back by Python's
 * json, so the check does not rest on the engine's own parser.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KitWindow.h"
#include "fast/kit/GbiEncode.h"
#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/n64/Os.h"

namespace {

using WindowKit::KitWindow;

// These are the scancodes the window uses for fullscreen and mouse capture when the settings hold
// no "Shortcuts" block, as the first three rows of the settings test expect.
constexpr int32_t kF11 = 87;
constexpr int32_t kF2 = 60;

// An active context with the settings file `json`, a control deck whose
// pads are started, and a KitWindow stored and initialised by the context.
class Fast3dWindowTest : public ContextFixture {
protected:
    // The assertions in here end only this function, not the test that called it, so callers check
    // HasFatalFailure before they touch mWindow. With offerPair false the window finds no backend
    // pair, yet InitWindow must still succeed.
    void Start(const std::string& json = "{}", bool offerPair = true) {
        WriteFileBytes("window.json", json);
        WriteFileBytes("gamecontrollerdb.txt", "# no mappings\n");
        mContext = MakeSettingsContext("Kelv Window", "window.json");
        mDeck = std::make_shared<QNZ::ControlDeck>();
        ASSERT_TRUE(mContext->InitControlDeck(mDeck));
        uint8_t bits = 0;
        OSContStatus status[4]{};
        ASSERT_EQ(osContInit(nullptr, &bits, status), 0);
        mWindow = std::make_shared<KitWindow>(&mLog, offerPair);
        ASSERT_TRUE(mContext->InitWindow(mWindow));
    }

    // Reads all four pads and returns the button bits of the first. The array is zeroed
    // beforehand, so a pad the read leaves alone counts as nothing pressed.
    uint32_t Buttons() {
        OSContPad pads[4];
        std::memset(pads, 0, sizeof(pads));
        osContGetReadData(pads);
        return pads[0].button;
    }

    // Saves the settings first, then prints a Python expression in which w is the whole file.
    // Python separates the values with spaces, writes booleans as True or False and ends with a
    // newline, so expected strings look like "True 640\n". Because it saves by itself, it cannot
    // prove that the window had already saved.
    std::string SavedJson(const std::string& expression) {
        mContext->GetConfig()->Save();
        return RunPython("import json\nw = json.load(open('window.json'))\nprint(" + expression + ")\n");
    }

    // A root list that only ends.
    std::vector<Fast::F3DGfx> mList = {FastKit::Gbi::SPEndDisplayList(ucode_f3dex2)};
    std::unordered_map<MtxS*, MtxF> mNoReplacements;

    // Members are destroyed in reverse order of declaration, so this must stay declared above
    // mWindow.
    FastKit::FrameLog mLog; // outlives the window, which logs to it at teardown
    // Not owned here. It is stale once DestroyAllContexts has run, until Start fetches a new one.
    Vorn::Context* mContext = nullptr;
    std::shared_ptr<QNZ::ControlDeck> mDeck;
    std::shared_ptr<KitWindow> mWindow;
};

} // namespace

// The window's settings and defaults reach the backend's Init; the backend
// choice is written and saved at once (read back by Python's json); the
// shortcuts and the texture filter come from the settings too.
TEST_F(Fast3dWindowTest, InitTakesGeometryBackendAndShortcutsFromTheSettings) {
    // askedId is the backend id the window asks a pair for, which can differ from the id in json.
    // saved is the id and name as Python prints them from the file.
    struct Row {
        const char* json;
        const char* backendInit;
        int32_t askedId;
        const char* saved;
        int32_t fullscreenKey, captureKey;
    };
    // The third row has a windowed width of 800 but no fullscreen size, so fullscreen opens at its
    // own default of 1920 by 1080. Ids 3 and 7 have no backend to offer, so both rows end with id
    // 2, and the file is rewritten to say so.
    const std::vector<Row> rows = {
        {"{}", "Backend.Init(Kelv Window, Recording, false, 640, 480, 100, 100)", 2, "2 OpenGL", kF11, kF2},
        {R"({"Window": {"Width": 800, "Height": 600, "PositionX": -20, "PositionY": 30, "Backend": {"Id": 1}}})",
         "Backend.Init(Kelv Window, Recording, false, 800, 600, -20, 30)", 1, "1 DirectX 11", kF11, kF2},
        {R"({"Window": {"Fullscreen": {"Enabled": true}, "Width": 800, "Backend": {"Id": 3}}})",
         "Backend.Init(Kelv Window, Recording, true, 1920, 1080, 100, 100)", 2, "2 OpenGL", kF11, kF2},
        {R"({"Window": {"Fullscreen": {"Enabled": true, "Width": 1280, "Height": 720}, "Backend": {"Id": 7}},
            "Shortcuts": {"Fullscreen": 68, "MouseCapture": 59}})",
         "Backend.Init(Kelv Window, Recording, true, 1280, 720, 100, 100)", 2, "2 OpenGL", 68, 59},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        // The fixture lets go of its reference before the contexts are destroyed, so the old
        // window does not live on into the next row.
        mWindow.reset();
        DestroyAllContexts();
        // Cleared only after the old window is gone, since its teardown logs too. A Backend.Init
        // line left from the previous row would break the exact match below.
        mLog.lines.clear();
        Start(row.json);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(mWindow->mBackend, nullptr);
        // Comparing with a list of one line also proves that the backend was started once, not
        // just that it was started with these values.
        EXPECT_EQ(mLog.Matching("Backend.Init"), std::vector<std::string>{row.backendInit});
        EXPECT_EQ(mWindow->mAskedIds, std::vector<int32_t>{row.askedId});
        EXPECT_EQ(mWindow->GetWindowBackend(), row.askedId);
        // Reads the file directly instead of through SavedJson, whose own save would hide a
        // missing save in Init.
        EXPECT_EQ(RunPython("import json\nb = json.load(open('window.json'))['Window']['Backend']\n"
                            "print(b['Id'], b['Name'])\n"),
                  std::string(row.saved) + "\n")
            << "saved during Init, before anything else saves the file";
        EXPECT_EQ(mWindow->GetFullscreenScancode(), row.fullscreenKey);
        EXPECT_EQ(mWindow->GetMouseCaptureScancode(), row.captureKey);
        EXPECT_EQ(mWindow->SupportsWindowedFullscreen(), row.askedId == 2);
        EXPECT_EQ(mWindow->GetWindowBackendName(), row.askedId == 2 ? "OpenGL" : "DirectX 11");
    }

    // The renderer was started after the backend, and the debugger is shared.
    EXPECT_EQ(mLog.From("Backend.Init").at(1), "Init");
    // From here on the checks look at the window of the last row, the one still open after the
    // loop.
    EXPECT_EQ(mWindow->mApi->mInits, 1);
    EXPECT_TRUE(mWindow->mBackend->CallbacksBound());
    const auto interpreter = mWindow->GetInterpreterWeak().lock();
    ASSERT_TRUE(interpreter);
    EXPECT_EQ(Fast::GfxGetInstance(), interpreter) << "the newest window's interpreter is the current one";
    ASSERT_TRUE(mWindow->GetGfxDebugger());
    EXPECT_EQ(interpreter->GetGfxDebugger(), mWindow->GetGfxDebugger());
    EXPECT_FALSE(mWindow->GetGfxDebugger()->IsDebugging());
    EXPECT_TRUE(mWindow->IsRunning());
}

// The stored value 1 must arrive at the renderer as linear filtering during Init, and a later
// SetTextureFilter must reach the same renderer.
TEST_F(Fast3dWindowTest, TextureFilterComesFromItsConsoleVariable) {
    Start(R"({"CVars": {"gSettings": {"TextureFilter": 1}}})");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(mWindow->mApi->GetTextureFilter(), Fast::FILTER_LINEAR);
    mWindow->SetTextureFilter(Fast::FILTER_NONE);
    EXPECT_EQ(mWindow->mApi->GetTextureFilter(), Fast::FILTER_NONE);
}

// One frame: mouse tick, GUI start, interpreter frame and list, GUI end, then
// the end of frame with the present in the order the pacing needs.
TEST_F(Fast3dWindowTest, FrameRunsInItsFixedOrder) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // With the render size equal to the view size, the frame needs no framebuffer of its own and
    // is drawn directly to the window, which the handle 0 below confirms.
    mWindow->Gui().mRenderWidth = 640;
    mWindow->Gui().mRenderHeight = 480;
    mWindow->Gui().mViewWidth = 640;
    mWindow->Gui().mViewHeight = 480;
    mLog.lines.clear();
    ASSERT_TRUE(mWindow->DrawAndRunGraphicsCommands(mList.data(), mNoReplacements));

    std::vector<std::string> marks;
    for (const std::string& line : mLog.lines) {
        // Only these prefixes are kept, so other renderer calls may change without breaking the
        // order check. The match is at the start of the line, so "Mouse.StartFrame" does not count
        // as "StartFrame", and no mark is a prefix of another, so a line is added once at most.
        for (const char* mark :
             {"Mouse.", "Gui.", "StartFrame", "StartDrawToFramebuffer", "EndFrame", "FinishRender", "Backend.Swap"}) {
            if (line.rfind(mark, 0) == 0) {
                marks.push_back(line);
            }
        }
    }
    // FinishRender has to fall between the two halves of the swap, and the GUI has to be done
    // before the renderer's EndFrame.
    EXPECT_EQ(marks, (std::vector<std::string>{"Mouse.StartFrame", "Gui.StartDraw", "StartFrame",
                                               "StartDrawToFramebuffer(0, 2)", "Gui.EndDraw", "EndFrame",
                                               "Backend.SwapBuffersBegin", "FinishRender", "Backend.SwapBuffersEnd"}))
        << mLog.Text();
    EXPECT_EQ(mWindow->GetGfxFrameBuffer(), 0u) << "drawn straight into the window";
    EXPECT_FLOAT_EQ(mWindow->GetAspectRatio(), 640.0f / 480.0f);

    // A render size other than the view's goes through the game framebuffer,
    // whose texture the GUI then shows.
    mWindow->Gui().mRenderWidth = 320;
    mWindow->Gui().mRenderHeight = 240;
    ASSERT_TRUE(mWindow->DrawAndRunGraphicsCommands(mList.data(), mNoReplacements));
    EXPECT_EQ(mWindow->GetGfxFrameBuffer(), FastKit::RecordingRenderingAPI::TextureHandleOf(1));
    // One present for each of the two frames, whichever way the picture was drawn.
    EXPECT_EQ(mWindow->mBackend->mPresents, 2);
}

TEST_F(Fast3dWindowTest, DeclinedFrameTouchesNothing) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    auto mouse = mWindow->GetMouseStateManager();
    // Ticks the mouse once by hand and notes the countdown. Since the mouse tick is the first step
    // of a normal frame, an unchanged countdown later shows that the window declined before doing
    // even that.
    mouse->StartFrame();
    const uint32_t countdown = mouse->GetCursorVisibilityCountdown();
    mLog.lines.clear();
    // The backend now says it cannot take a frame, which the window must ask before it starts any
    // work.
    mWindow->mBackend->mFrameReady = false;
    EXPECT_FALSE(mWindow->IsFrameReady());
    EXPECT_FALSE(mWindow->DrawAndRunGraphicsCommands(mList.data(), mNoReplacements));
    EXPECT_TRUE(mLog.lines.empty()) << mLog.Text();
    EXPECT_EQ(mouse->GetCursorVisibilityCountdown(), countdown);
    EXPECT_EQ(mWindow->mBackend->mPresents, 0);
}

// Keys and buttons reach the control deck; F11 and F2 act on release and
// still reach it; a press sets the last scancode and any release clears it.
TEST_F(Fast3dWindowTest, KeyAndButtonCallbacksDriveTheDeckAndTheShortcuts) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    auto controller = mDeck->GetControllerByPort(0);
    // F11 is also mapped to B, so the pad shows whether the deck still receives a key that the
    // window uses as a shortcut. The right mouse button gets a mapping for the same kind of check
    // further down.
    controller->GetButton(Vorn::BTN_B)
        ->AddButtonMapping(
            std::make_shared<Vorn::KeyboardKeyToButtonMapping>(0, Vorn::BTN_B, static_cast<Vorn::KbScancode>(kF11)));
    controller->GetButton(Vorn::BTN_Z)
        ->AddButtonMapping(std::make_shared<Vorn::MouseButtonToButtonMapping>(0, Vorn::BTN_Z, Vorn::MOUSE_BTN_RIGHT));
    WindowKit::KeyedBackend& backend = *mWindow->mBackend;

    EXPECT_TRUE(backend.Press(Vorn::QNZ_KB_SCANCODE_X)) << "X is mapped to A";
    EXPECT_EQ(mWindow->GetLastScancode(), Vorn::QNZ_KB_SCANCODE_X);
    EXPECT_EQ(Buttons(), Vorn::BTN_A);
    // The result tells whether a mapping took the key, while the last scancode is recorded either
    // way.
    EXPECT_FALSE(backend.Press(0x3B)) << "an unmapped key is not used";
    EXPECT_EQ(mWindow->GetLastScancode(), 0x3B);
    backend.FocusLost();
    EXPECT_EQ(Buttons(), 0u) << "losing the focus releases every key";

    EXPECT_TRUE(backend.Press(kF11));
    EXPECT_FALSE(mWindow->IsFullscreen()) << "shortcuts act on release";
    EXPECT_EQ(Buttons(), Vorn::BTN_B);
    EXPECT_TRUE(backend.Release(kF11));
    EXPECT_TRUE(mWindow->IsFullscreen());
    EXPECT_EQ(Buttons(), 0u) << "the shortcut's release reached the deck";
    // The value -1 stands for no key.
    EXPECT_EQ(mWindow->GetLastScancode(), -1);
    EXPECT_EQ(SavedJson("w['Window']['Fullscreen']['Enabled'], w['Window']['Width']"), "True 640\n")
        << "the fullscreen callback records the mode; the windowed size was saved before the switch";

    EXPECT_FALSE(mWindow->IsMouseCaptured());
    // F2 has no mapping here, so press and release both return false although the release switches
    // the mouse capture.
    EXPECT_FALSE(backend.Press(kF2));
    EXPECT_FALSE(backend.Release(kF2));
    EXPECT_TRUE(mWindow->IsMouseCaptured());
    // A release without a press before it is enough to toggle the capture back, because the
    // shortcut looks at the release alone.
    backend.Release(kF2);
    EXPECT_FALSE(mWindow->IsMouseCaptured());

    // The pad reads mouse buttons only over the GUI's game view; the deck's
    // answer shows whether a mapping took the button.
    EXPECT_TRUE(backend.Button(Vorn::MOUSE_BTN_RIGHT, true));
    EXPECT_TRUE(backend.Button(Vorn::MOUSE_BTN_RIGHT, false));
    EXPECT_FALSE(backend.Button(Vorn::MOUSE_BTN_LEFT, true));
}

// The four resizes write the settings for the mode, switch it, apply the
// geometry and record what the backend then reports.
TEST_F(Fast3dWindowTest, SetCurrentDimensionsStoresAndApplies) {
    Start(R"({"Window": {"Width": 800, "Height": 600, "PositionX": 5, "PositionY": 6}})");
    ASSERT_FALSE(HasFatalFailure());
    // The switch must store 800 by 600 before the backend changes size, or the fullscreen size
    // would overwrite the size to return to.
    mWindow->SetFullscreen(true);
    EXPECT_EQ(SavedJson("w['Window']['Width'], w['Window']['Height'], w['Window']['Fullscreen']['Enabled']"),
              "800 600 True\n")
        << "the windowed geometry is kept before the mode changes";

    // In fullscreen the new size goes to the "Fullscreen" block, so the windowed width in the file
    // is still 800 afterwards.
    mWindow->SetCurrentDimensions(true, 1024, 768);
    EXPECT_EQ(SavedJson("w['Window']['Fullscreen']['Width'], w['Window']['Fullscreen']['Height'], "
                        "w['Window']['Width']"),
              "1024 768 800\n");
    EXPECT_EQ(mWindow->mBackend->mWidth, 1024u);
    EXPECT_EQ(mWindow->GetPosX(), 5) << "the position stays";

    // This form leaves fullscreen, resizes and moves in one call, and negative positions are kept
    // as given.
    mWindow->SetCurrentDimensions(false, 700, 500, -40, 20);
    EXPECT_FALSE(mWindow->IsFullscreen());
    EXPECT_EQ(SavedJson("w['Window']['Width'], w['Window']['Height'], w['Window']['PositionX'], "
                        "w['Window']['PositionY'], w['Window']['Fullscreen']['Enabled']"),
              "700 500 -40 20 False\n");

    // Without a mode or position the current ones stay, so the x of -40 from the call before is
    // still in place.
    mWindow->SetCurrentDimensions(300, 200);
    EXPECT_EQ(mWindow->GetWidth(), 300u);
    EXPECT_EQ(mWindow->GetPosX(), -40);
    mWindow->SetCurrentDimensions(320, 240, 1, 2);
    EXPECT_EQ(SavedJson("w['Window']['Width'], w['Window']['Height'], w['Window']['PositionX'], "
                        "w['Window']['PositionY']"),
              "320 240 1 2\n");
}

TEST_F(Fast3dWindowTest, CursorTimeFollowsTheTargetFrameRate) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // The cast is needed because the tick count is read from the concrete mouse manager.
    auto mouse = std::dynamic_pointer_cast<Fast::FastMouseStateManager>(mWindow->GetMouseStateManager());
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->GetCursorVisibilityTime(), 3u);
    mWindow->SetTargetFps(30);
    EXPECT_EQ(mWindow->GetTargetFps(), 30);
    mouse->ResetCursorVisibilityTimer();
    // The visibility time of 3 at 30 frames per second makes 3 * 30 = 90 ticks, and the reset
    // starts the countdown from that number.
    EXPECT_EQ(mouse->GetCursorVisibilityTimeTicks(), 90u);
    EXPECT_EQ(mouse->GetCursorVisibilityCountdown(), 90u);
}

// A backend id without a pair in this build: the error is logged and the
// window stays closed without starting the interpreter.
TEST_F(Fast3dWindowTest, WithoutAPairTheWindowStaysClosed) {
    LogCapture log;
    // The settings name no backend, so the window asks for the default id 2, and that id appears
    // in the failure text.
    Start(R"({"Window": {"Width": 800, "Height": 600}})", false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(log.Contains("[error] Could not load the correct rendering backend")) << log.Text();
    EXPECT_EQ(mWindow->GetInitFailure(), "no rendering backend for backend id 2");
    EXPECT_TRUE(mLog.lines.empty()) << "nothing was started: " << mLog.Text();
    EXPECT_FALSE(mWindow->IsRunning());
    EXPECT_FALSE(mWindow->IsFrameReady());
    EXPECT_FALSE(mWindow->DrawAndRunGraphicsCommands(mList.data(), mNoReplacements));
    EXPECT_EQ(mWindow->GetWidth(), 0u);
    EXPECT_EQ(mWindow->GetTargetFps(), 0);
    EXPECT_FALSE(mWindow->GetGfxDebugger());
    // None of these calls has a backend to work on. They must return quietly and leave the window
    // out of fullscreen.
    mWindow->SetFullscreen(true);
    mWindow->SetCurrentDimensions(true, 10, 10);
    mWindow->HandleEvents();
    mWindow->RunGuiOnly();
    EXPECT_FALSE(mWindow->IsFullscreen());

    // The teardown's geometry save leaves the stored size alone.
    DestroyAllContexts();
    // The closed window reports a width of 0, which must not replace the stored 800 by 600. The id
    // 2 is in the file even though no pair was found for it.
    EXPECT_EQ(RunPython("import json\nw = json.load(open('window.json'))['Window']\n"
                        "print(w['Width'], w['Height'], w['Backend']['Id'])\n"),
              "800 600 2\n");
}

// A native size with no unsigned value (negative, NaN, past 32 bits) or
// under one pixel is refused with an error line; the size in use stays.
TEST_F(Fast3dWindowTest, NativeDimensionsWithoutASizeAreRefused) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const auto interpreter = mWindow->GetInterpreterWeak().lock();
    ASSERT_TRUE(interpreter);
    // Sets a known good size first, so that a refused call can be seen to leave 640 by 480 in
    // place.
    interpreter->SetNativeDimensions(640.0f, 480.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float width, height;
    };
    // A size of 0.5 would truncate to 0 pixels, and 5e9 is above 4294967295, the largest 32-bit
    // unsigned value. NaN compares false with everything, so a plain "less than one" check would
    // let it through. Each bad value is paired with a good one, so both width and height are
    // tested alone.
    for (const Row& row :
         {Row{-1.0f, 240.0f}, Row{320.0f, -0.5f}, Row{nan, 240.0f}, Row{320.0f, nan}, Row{0.0f, 240.0f},
          Row{320.0f, 0.5f}, Row{5e9f, 240.0f}, Row{inf, 240.0f}, Row{-inf, 240.0f}}) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        // A new capture for each row, so an error line from an earlier row cannot satisfy the
        // check.
        LogCapture log;
        interpreter->SetNativeDimensions(row.width, row.height);
        EXPECT_EQ(interpreter->mNativeDimensions.width, 640u);
        EXPECT_EQ(interpreter->mNativeDimensions.height, 480u);
        EXPECT_TRUE(log.Contains("[error] Native dimensions ")) << log.Text();
    }
    // Sizes with a fraction are still accepted after the refusals, and 320.9 becomes 320, not 321.
    interpreter->SetNativeDimensions(320.9f, 240.0f);
    EXPECT_EQ(interpreter->mNativeDimensions.width, 320u) << "truncated";
}

// The plain window of this build offers OpenGL first and opens it.
TEST_F(Fast3dWindowTest, ThisBuildOffersOpenGlFirst) {
    LogCapture log;
    WriteFileBytes("window.json", "{}");
    // No control deck is made and Init is called directly, so the window finds its settings
    // through the active context.
    MakeSettingsContext("plain", "window.json");
    auto window = std::make_shared<Fast::Fast3dWindow>();
    // The list is available before Init, and its order matters: id 2 comes first and is the one
    // opened with empty settings.
    EXPECT_EQ(*window->GetAvailableWindowBackends(), (std::vector<int32_t>{2, 1}));
    window->Init();
    EXPECT_EQ(window->GetWindowBackend(), 2);
    EXPECT_FALSE(log.Contains("Could not load the correct rendering backend")) << log.Text();
    EXPECT_TRUE(window->IsRunning()) << "the OpenGL window is open";
    EXPECT_EQ(window->GetWindowBackendName(), "OpenGL");
}
