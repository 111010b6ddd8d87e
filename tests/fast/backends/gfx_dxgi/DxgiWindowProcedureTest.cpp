// The DXGI backend's window: the messages its procedure handles, monitors
// and fullscreen, mouse capture and raw input, on the Win32 stand-in.

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "DxgiBackendFixture.h"
#include "support/LogCapture.h"
#include "vorn/config/Config.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/window/FileDropMgr.h"
#include "vorn/window/gui/Gui.h"

using namespace Platform;
using DxgiTest::CallbackLog;

namespace {

class DxgiWindowProcedure : public DxgiTest::DxgiBackendTest {};

LPARAM KeyParam(uint32_t scanCode, bool extended, bool release) {
    // Lays out the lParam of a key message: repeat count 1, the scan code from bit 16 and the
    // extended flag in bit 24. KeyParam(0x4D, true, false) gives 0x014D0001, which the backend
    // reports as 0x4D + 0x100 = 333.
    uint64_t value = 1 | (uint64_t{scanCode} << 16) | (uint64_t{extended} << 24);
    if (release) {
        // Bits 30 and 31 say that the key was down before and is now being released. Windows sets
        // both on a key-up message.
        value |= 0xC0000000u;
    }
    return static_cast<LPARAM>(value);
}

WPARAM HighWord(int32_t value) {
    // The mask keeps a negative value inside its 16 bits: -180 becomes 0xFF4C and the result
    // 0xFF4C0000. Without it the sign bits would reach beyond the word before the shift.
    return static_cast<WPARAM>((static_cast<uint32_t>(value) & 0xFFFF) << 16);
}

TEST_F(DxgiWindowProcedure, KeysAndButtonsReachTheCallbacks) {
    Start();
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {WM_KEYDOWN, 0x41, KeyParam(0x1E, false, false), {"down 30"}},
        {WM_KEYUP, 0x41, KeyParam(0x1E, false, true), {"up 30"}},
        // Extended keys carry 0x100: the right arrow.
        {WM_KEYDOWN, 0x27, KeyParam(0x4D, true, false), {"down 333"}},
        // Alt combinations belong to the system.
        {Platform::WM_SYSKEYDOWN, 0x73, KeyParam(0x3E, false, false), {}},
        {WM_LBUTTONDOWN, 1, 0, {"button down 0"}},
        {WM_LBUTTONUP, 0, 0, {"button up 0"}},
        {WM_MBUTTONDOWN, 0x10, 0, {"button down 1"}},
        {WM_RBUTTONDOWN, 2, 0, {"button down 2"}},
        {WM_XBUTTONDOWN, HighWord(1), 0, {"button down 3"}},
        {WM_XBUTTONUP, HighWord(2), 0, {"button up 4"}},
        {WM_XBUTTONDOWN, HighWord(3), 0, {}},
        {WM_ACTIVATEAPP, TRUE, 0, {"all up"}},
        {WM_ACTIVATEAPP, FALSE, 0, {"all up"}},
    };
    // The rows share one window, so button states build up from row to row and their order matters
    // for the check after the loop. Clearing the log keeps the callbacks of one row apart from the
    // next.
    for (const Case& c : cases) {
        CallbackLog::Get().calls.clear();
        Deliver(c.message, c.wParam, c.lParam);
        EXPECT_EQ(CallbackLog::Get().calls, c.calls) << "message 0x" << std::hex << c.message;
    }
    // Down state as left by the table: middle, right and backward held.
    const std::vector<bool> held = {false, true, true, true, false};
    // The two WM_ACTIVATEAPP rows come last and report all keys up, yet the three buttons are
    // still held: that message does not touch the mouse buttons.
    for (uint32_t button = 0; button < 5; ++button) {
        EXPECT_EQ(mBackend->GetMouseState(button), held[button]) << "button " << button;
    }
}

TEST_F(DxgiWindowProcedure, WheelTurnsAreWholeNotchesAndTheLastOneWins) {
    Start();
    struct Case {
        std::vector<std::pair<UINT, int32_t>> turns;
        float x, y;
    };
    // A notch is 120 units and fractions are cut towards zero: 60 gives 0 and -180 gives -1. Two
    // turns of 120 in one pass give 1 rather than 2, because the later message replaces the
    // earlier one. The horizontal and vertical values are kept apart.
    const std::vector<Case> cases = {
        {{{WM_MOUSEWHEEL, 60}}, 0.0f, 0.0f},
        {{{WM_MOUSEWHEEL, 240}}, 0.0f, 2.0f},
        {{{WM_MOUSEWHEEL, -180}}, 0.0f, -1.0f},
        {{{WM_MOUSEWHEEL, 120}, {WM_MOUSEWHEEL, 120}}, 0.0f, 1.0f},
        {{{WM_MOUSEHWHEEL, -360}, {WM_MOUSEWHEEL, 120}}, -3.0f, 1.0f},
    };
    for (const Case& c : cases) {
        for (const auto& [message, delta] : c.turns) {
            Win32WindowStandIn::Post(mWindow, message, HighWord(delta), 0);
        }
        mBackend->HandleEvents();
        // Starts from a value no row expects, so a getter that left its outputs alone would be
        // caught.
        float x = 7, y = 7;
        mBackend->GetMouseWheel(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        // Reading takes the value: a second read without new messages has to return zero.
        mBackend->GetMouseWheel(&x, &y);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.0f);
    }
}

TEST_F(DxgiWindowProcedure, CloseRequestsOnlyClearTheRunningFlag) {
    struct Case {
        UINT message;
        WPARAM wParam;
        bool running;
    };
    for (const Case& c : {Case{WM_CLOSE, 0, false}, Case{WM_ENDSESSION, TRUE, false}, Case{WM_ENDSESSION, FALSE, true},
                          Case{WM_QUIT, 0, false}}) {
        // A new backend for each row, since a running flag cleared by the row before would hide
        // what this message does. WM_ENDSESSION with FALSE means that the session goes on after
        // all, so the window keeps running.
        Start();
        Deliver(c.message, c.wParam, 0);
        EXPECT_EQ(mBackend->IsRunning(), c.running) << "message 0x" << std::hex << c.message;
        // Called for the expectation inside it, which fails when the window no longer exists. The
        // returned state is not used.
        WindowState(); // the window is still there
    }
}

// SDL's event subsystem (started by the controllers) catches SIGTERM and
// SIGINT; the request reaches this window as it reaches an SDL window, and
// ends the run at the next HandleEvents.
TEST_F(DxgiWindowProcedure, ATerminationSignalEndsTheRun) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        Start();
        // A pass before the signal shows that the new window runs, and that the request of the
        // previous round has not carried over to it.
        mBackend->HandleEvents();
        ASSERT_TRUE(mBackend->IsRunning());
        struct sigaction current {};
        // With a null new action, sigaction just reports the handler in place and changes nothing.
        ASSERT_EQ(sigaction(signalNumber, nullptr, &current), 0);
        ASSERT_NE(current.sa_handler, SIG_DFL) << "SDL's handler must be in place, or the signal ends the test";
        // raise returns after the handler has run, so the request is already noted when
        // HandleEvents looks for it.
        ASSERT_EQ(raise(signalNumber), 0);
        mBackend->HandleEvents();
        EXPECT_FALSE(mBackend->IsRunning());
    }
    // SDL counts the starts of a subsystem, so this undoes the start above without stopping it for
    // another user.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(DxgiWindowProcedure, LosingTheFocusBlocksGameInputOnlyWithoutBackgroundInput) {
    Start();
    Deliver(WM_KILLFOCUS, 0, 0);
    // With the variable unset, background input counts as allowed.
    EXPECT_FALSE(mDeck->GamepadGameInputBlocked());

    mContext->GetConsoleVariables()->SetInteger("gAllowBackgroundInputs", 0);
    // The variable is consulted when the message arrives, so the change takes effect without a
    // restart. Regaining the focus lifts the block.
    Deliver(WM_KILLFOCUS, 0, 0);
    EXPECT_TRUE(mDeck->GamepadGameInputBlocked());
    Deliver(WM_SETFOCUS, 0, 0);
    EXPECT_FALSE(mDeck->GamepadGameInputBlocked());
}

TEST_F(DxgiWindowProcedure, ADropHandsOverTheWholeFirstPathAndReleasesTheDrop) {
    Start();
    // 415 characters, well beyond the classic Windows path limit of 260, so a fixed buffer of that
    // size would cut the path short.
    const std::string longPath = "/games/" + std::string(400, 'p') + "/mod.k2a";
    Win32WindowStandIn::PostDrop(mWindow, {longPath, "/second.k2a", "/third.k2a"});
    mBackend->HandleEvents();
    const auto drops = mContext->GetFileDropMgr();
    ASSERT_TRUE(drops->FileDropped());
    EXPECT_EQ(std::string(drops->GetDroppedFile()), longPath);
    // The drop handle has to be released even though the second and third paths were not taken
    // from it.
    EXPECT_EQ(Win32WindowStandIn::LiveDrops(), 0);
    EXPECT_TRUE(Win32WindowStandIn::AcceptsFiles(mWindow));
}

TEST_F(DxgiWindowProcedure, MotionIsMeasuredFromTheFirstMoveInsideUntilTheMouseLeaves) {
    Start();
    // Non-zero at the start, so the getter has to write its zeros: before a first move there is no
    // position to measure from.
    int32_t dx = 9, dy = 9;
    mBackend->GetMouseDelta(&dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    // The client area starts at (100, 100).
    Win32WindowStandIn::SetCursor(110, 120);
    // The first move sets the starting point at (110, 120) and yields no motion itself. The next
    // read takes the cursor directly, without another message: 115 - 110 = 5 and 118 - 120 = -2.
    Deliver(WM_MOUSEMOVE, 0, 0);
    Win32WindowStandIn::SetCursor(115, 118);
    mBackend->GetMouseDelta(&dx, &dy);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, -2);
    int32_t x = 0, y = 0;
    mBackend->GetMousePos(&x, &y);
    // Positions are relative to the client area, so (115, 118) on the screen becomes (15, 18).
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 18);

    Deliver(WM_MOUSELEAVE, 0, 0);
    // Leaving drops the starting point, so the long way to (300, 300) outside the window is not
    // reported as motion.
    Win32WindowStandIn::SetCursor(300, 300);
    mBackend->GetMouseDelta(&dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

TEST_F(DxgiWindowProcedure, ADpiChangeMovesTheWindowToTheSuggestedRectangle) {
    Start();
    RECT suggested = {200, 150, 1100, 850};
    // Sent rather than posted: the lParam points to a local rectangle, which the procedure reads
    // before this call returns. The expected size is 1100 - 200 by 850 - 150.
    Win32WindowStandIn::Send(mWindow, WM_DPICHANGED, 0x00900090, reinterpret_cast<LPARAM>(&suggested));
    uint32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    mBackend->GetDimensions(&width, &height, &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    EXPECT_EQ(width, 900u);
    EXPECT_EQ(height, 700u);
    const auto moves = Win32WindowStandIn::WindowMoves();
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().flags, SWP_NOZORDER | SWP_NOACTIVATE);
}

TEST_F(DxgiWindowProcedure, StartUpMakesTheWindowTheWayTheBackendNeedsIt) {
    Start(640, 480, 100, 100);
    const auto state = WindowState();
    EXPECT_EQ(state.className, L"N64GAME");
    EXPECT_EQ(state.title, L"Game (DirectX 11)");
    EXPECT_EQ(state.style, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // The requested size is the client area's, at the requested position.
    EXPECT_EQ(state.clientRect.left, 100);
    EXPECT_EQ(state.clientRect.top, 100);
    EXPECT_EQ(state.clientRect.right - state.clientRect.left, 640);
    EXPECT_EQ(state.clientRect.bottom - state.clientRect.top, 480);
    uint32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    mBackend->GetDimensions(&width, &height, &x, &y);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // Usage page 1 with usage 2 is the mouse in the HID tables. RIDEV_INPUTSINK delivers input
    // even when the window is not in the foreground, and Windows demands a target window with it.
    const auto devices = Win32WindowStandIn::RegisteredRawInputDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].usUsagePage, 1);
    EXPECT_EQ(devices[0].usUsage, 2);
    EXPECT_EQ(devices[0].dwFlags, RIDEV_INPUTSINK);
    EXPECT_EQ(devices[0].hwndTarget, mWindow);
    EXPECT_STREQ(mBackend->GetKeyName(0x1E), "A");
    // 0x148 is scan code 0x48 with the 0x100 of an extended key, which tells the arrow from the 8
    // on the number pad.
    EXPECT_STREQ(mBackend->GetKeyName(0x148), "Up");
}

// Monitor choice: the centre's monitor, else the largest overlap, else the
// last primary one with the position moved to (100, 100).
TEST_F(DxgiWindowProcedure, TheWindowOpensOnTheMonitorItsPositionNames) {
    // The second monitor is only 500 high, so a window can hang below it with its centre on
    // neither monitor. In the third case the centre lies near (1800, 580), and the second monitor
    // is the one it still overlaps.
    const std::vector<Win32WindowStandIn::Monitor> twoMonitors = {
        {{0, 0, 1000, 1000}, true, 60},
        {{1000, 0, 2000, 500}, false, 144},
    };
    struct Case {
        const char* name;
        int32_t x, y;
        uint32_t refresh;
        int32_t openedX, openedY;
    };
    const std::vector<Case> cases = {
        {"centre on the first", 100, 100, 60, 100, 100},
        {"centre on the second", 1100, 10, 144, 1100, 10},
        {"centre off both, overlapping the second", 1500, 300, 144, 1500, 300},
        {"on a monitor that is gone", 5000, 5000, 60, 100, 100},
    };
    for (const Case& c : cases) {
        Win32WindowStandIn::Reset();
        // Has to come after the reset, which would undo it, and before Start, where the monitor is
        // chosen. The differing refresh rates then tell which one it was.
        Win32WindowStandIn::SetMonitors(twoMonitors);
        Start(600, 600 - 39, c.x, c.y);
        uint32_t refresh = 0;
        mBackend->GetActiveWindowRefreshRate(&refresh);
        EXPECT_EQ(refresh, c.refresh) << c.name;
        const auto state = WindowState();
        EXPECT_EQ(state.clientRect.left, c.openedX) << c.name;
        EXPECT_EQ(state.clientRect.top, c.openedY) << c.name;
    }
}

TEST_F(DxgiWindowProcedure, MovesAndDisplayChangesFollowTheMonitor) {
    Win32WindowStandIn::SetMonitors({{{0, 0, 1920, 1080}, true, 60}, {{1920, 0, 3840, 1080}, false, 120}});
    Start();
    uint32_t refresh = 0;
    // The lParam holds x in its low word and y in its high word, here (2500, 200). The centre, at
    // about 2820, is on the second monitor.
    Deliver(WM_MOVE, 0, static_cast<LPARAM>((200u << 16) | 2500u));
    mBackend->GetActiveWindowRefreshRate(&refresh);
    EXPECT_EQ(refresh, 120u);

    // A negative position is a signed word.
    Deliver(WM_MOVE, 0, static_cast<LPARAM>((10u << 16) | 0xFFF6u));
    uint32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    mBackend->GetDimensions(&width, &height, &x, &y);
    EXPECT_EQ(x, -10);
    mBackend->GetActiveWindowRefreshRate(&refresh);
    EXPECT_EQ(refresh, 60u);

    Win32WindowStandIn::SetMonitors({{{0, 0, 1920, 1080}, true, 75}});
    // The rectangle stays the same and just the refresh rate differs, so the backend has to read
    // the monitors again without the window having moved.
    Deliver(WM_DISPLAYCHANGE, 32, 0);
    mBackend->GetActiveWindowRefreshRate(&refresh);
    EXPECT_EQ(refresh, 75u);
}

TEST_F(DxgiWindowProcedure, FullscreenFillsTheMonitorAndLeavingRestoresTheSavedGeometry) {
    Win32WindowStandIn::SetMonitors({{{0, 0, 1920, 1080}, true, 60}, {{1920, 0, 4480, 1440}, false, 144}});
    Start(640, 480, 2000, 100);
    const auto config = mContext->GetConfig();
    // Deliberately unlike the geometry passed to Start, so the checks after leaving show that size
    // and position come from the config and not from the window's earlier rectangle.
    config->SetInt("Window.Width", 800);
    config->SetInt("Window.Height", 600);
    config->SetInt("Window.PositionX", 2100);
    config->SetInt("Window.PositionY", 50);

    mBackend->SetFullscreen(true);
    EXPECT_TRUE(mBackend->IsFullscreen());
    auto state = WindowState();
    EXPECT_EQ(state.style, WS_POPUP | WS_VISIBLE);
    // The window was on the second monitor, so that one is filled: from 1920 to 4480, which is
    // 2560 wide.
    EXPECT_EQ(state.clientRect.left, 1920);
    EXPECT_EQ(state.clientRect.right, 4480);
    EXPECT_EQ(state.clientRect.bottom, 1440);
    uint32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    mBackend->GetDimensions(&width, &height, &x, &y);
    EXPECT_EQ(width, 2560u);
    EXPECT_EQ(height, 1440u);

    // Entering twice does nothing.
    mBackend->SetFullscreen(true);
    EXPECT_EQ(CallbackLog::Get().calls, std::vector<std::string>{"fullscreen"});

    mBackend->SetFullscreen(false);
    state = WindowState();
    EXPECT_EQ(state.style, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_EQ(state.clientRect.left, 2100);
    EXPECT_EQ(state.clientRect.top, 50);
    EXPECT_EQ(state.clientRect.right - state.clientRect.left, 800);
    EXPECT_EQ(state.clientRect.bottom - state.clientRect.top, 600);
    EXPECT_EQ(Win32WindowStandIn::ShowCommands().back(), SW_RESTORE);
    EXPECT_EQ(CallbackLog::Get().calls, (std::vector<std::string>{"fullscreen", "windowed"}));

    // A saved position on no monitor comes back at (100, 100).
    config->SetInt("Window.PositionX", -5000);
    mBackend->SetFullscreen(true);
    mBackend->SetFullscreen(false);
    state = WindowState();
    EXPECT_EQ(state.clientRect.left, 100);
    EXPECT_EQ(state.clientRect.top, 100);
}

TEST_F(DxgiWindowProcedure, AMaximizedWindowIsMaximizedAgainAfterFullscreen) {
    Start();
    // Called on the window directly, as if the user had maximized it, so the backend has to find
    // out the state for itself when it enters fullscreen.
    ShowWindow(mWindow, SW_SHOWMAXIMIZED);
    mBackend->SetFullscreen(true);
    mBackend->SetFullscreen(false);
    EXPECT_EQ(Win32WindowStandIn::ShowCommands().back(), SW_SHOWMAXIMIZED);
    EXPECT_TRUE(WindowState().maximized);
}

TEST_F(DxgiWindowProcedure, StartingInFullscreenCallsNoCallback) {
    Start(640, 480, 100, 100, true);
    EXPECT_TRUE(mBackend->IsFullscreen());
    // The callback reports changes, and a window that opens in fullscreen has not changed its
    // mode.
    EXPECT_TRUE(CallbackLog::Get().calls.empty());
    EXPECT_EQ(WindowState().clientRect.right, 1920);
}

TEST_F(DxgiWindowProcedure, ThePrimaryMonitorIsEnumeratedAfresh) {
    Start();
    // No WM_DISPLAYCHANGE is delivered, so a remembered list would give the old monitor. The
    // primary one comes second here, which rules out taking the first entry.
    Win32WindowStandIn::SetMonitors({{{-1280, 0, 0, 1024}, false, 60}, {{0, 0, 2560, 1440}, true, 60}});
    const Vorn::WindowRect primary = mBackend->GetPrimaryMonitorRect();
    EXPECT_EQ(primary.left, 0);
    EXPECT_EQ(primary.right, 2560);
    EXPECT_EQ(primary.bottom, 1440);
    Win32WindowStandIn::SetMonitors({{{0, 0, 800, 600}, false, 60}});
    // With no primary monitor in the list, the result is an empty rectangle.
    const Vorn::WindowRect none = mBackend->GetPrimaryMonitorRect();
    EXPECT_EQ(none.right, 0);
    EXPECT_EQ(none.bottom, 0);
}

TEST_F(DxgiWindowProcedure, CapturingConfinesAndHidesTheCursorAndReleasingUndoesIt) {
    Start();
    mBackend->SetMouseCapture(true);
    EXPECT_TRUE(mBackend->IsMouseCaptured());
    RECT clip{};
    ASSERT_TRUE(Win32WindowStandIn::CursorClip(clip));
    // 2 by 2 pixels at the client area's centre (100 + 320 - 1, 100 + 240 - 1).
    EXPECT_EQ(clip.left, 419);
    EXPECT_EQ(clip.top, 339);
    EXPECT_EQ(clip.right, 421);
    EXPECT_EQ(clip.bottom, 341);
    // Windows shows the cursor while this count is at least 0. Release must bring it back to
    // exactly 0, so the calls that hide and show the cursor have to balance.
    EXPECT_LT(Win32WindowStandIn::CursorDisplayCount(), 0);
    EXPECT_EQ(Win32WindowStandIn::CaptureWindow(), mWindow);

    mBackend->SetMouseCapture(false);
    EXPECT_FALSE(Win32WindowStandIn::CursorClip(clip));
    EXPECT_EQ(Win32WindowStandIn::CursorDisplayCount(), 0);
    EXPECT_EQ(Win32WindowStandIn::CaptureWindow(), nullptr);
}

TEST_F(DxgiWindowProcedure, RawMotionCountsOnlyWhileCapturedAndFocused) {
    Start();
    // Not captured: the records are read and dropped.
    Win32WindowStandIn::QueueBufferedRawMouse(4, 4);
    Win32WindowStandIn::PostRawMouseInput(mWindow, 5, 5);
    mBackend->HandleEvents();
    int32_t dx = 0, dy = 0;
    // Capture begins after the records were handled, so the 4 and 5 counted before it must not
    // turn up as motion now.
    mBackend->SetMouseCapture(true);
    mBackend->GetMouseDelta(&dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    Deliver(WM_SETFOCUS, 0, 0);
    Win32WindowStandIn::QueueBufferedRawMouse(3, -1);
    // A keyboard record between two mouse records: it adds no motion, but has to be stepped over
    // to reach the one behind it.
    Win32WindowStandIn::QueueBufferedRawKeyboard();
    Win32WindowStandIn::QueueBufferedRawMouse(10, 20);
    Win32WindowStandIn::PostRawMouseInput(mWindow, 1, 2);
    mBackend->HandleEvents();
    mBackend->GetMouseDelta(&dx, &dy);
    // Buffered and posted input add up: 3 + 10 + 1 = 14 and -1 + 20 + 2 = 21. Reading takes the
    // sum, so the next read gives zero.
    EXPECT_EQ(dx, 14);
    EXPECT_EQ(dy, 21);
    mBackend->GetMouseDelta(&dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

TEST_F(DxgiWindowProcedure, TheRawInputBufferGrowsIn192ByteStepsUntilItFits) {
    Start();
    // The buffer is process-wide: learn its size first.
    mBackend->HandleRawInputBuffered();
    const uint32_t size = Win32WindowStandIn::RawInputBufferSizes().back();
    ASSERT_GT(size, 0u);

    // 300 more than the present size cannot be met by one step of 192, but is met by two, which
    // add 384.
    Win32WindowStandIn::SetRawInputBufferMinimum(size + 300);
    Win32WindowStandIn::QueueBufferedRawMouse(1, 1);
    const size_t before = Win32WindowStandIn::RawInputBufferSizes().size();
    mBackend->HandleRawInputBuffered();
    const auto sizes = Win32WindowStandIn::RawInputBufferSizes();
    // Too small, too small, then big enough for the record and for the empty read after it.
    EXPECT_EQ(std::vector<uint32_t>(sizes.begin() + before, sizes.end()),
              (std::vector<uint32_t>{size, size + 192, size + 384, size + 384}));
}

TEST_F(DxgiWindowProcedure, ARawInputErrorOtherThanASmallBufferEndsTheDraining) {
    Start();
    mBackend->HandleRawInputBuffered();
    const size_t before = Win32WindowStandIn::RawInputBufferSizes().size();
    constexpr DWORD kAccessDenied = 5;
    // The error is set to repeat 1000 times, so a loop that tried again would show up as many more
    // reads than the single one expected below.
    Win32WindowStandIn::FailRawInputBuffer(kAccessDenied, 1000);
    testing::internal::CaptureStderr();
    mBackend->HandleRawInputBuffered();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: 5\n");
    EXPECT_EQ(Win32WindowStandIn::RawInputBufferSizes().size(), before + 1);
}

TEST_F(DxgiWindowProcedure, ResizingRunsTheResizeHookBeforeTheRendererResizesTheBuffers) {
    // The renderer holds the back buffer between frames and drops it in its hook.
    IUnknown* backBuffer = nullptr;
    int hooks = 0;
    StartWithSwapChain([&] {
        ++hooks;
        if (backBuffer != nullptr) {
            backBuffer->Release();
            backBuffer = nullptr;
        }
    });
    IDXGISwapChain1* swapChain = mBackend->GetSwapChain();
    // GetBuffer adds a reference, which stands for the one a renderer holds between frames.
    ASSERT_EQ(swapChain->GetBuffer(0, IID_IUnknown, reinterpret_cast<void**>(&backBuffer)), S_OK);
    // With the reference alive the resize is refused, as DXGI does.
    EXPECT_EQ(swapChain->ResizeBuffers(0, 800, 600, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);

    // The hook has to run before the backend resizes the buffers, or the reference still held
    // would make that resize fail like the one above.
    mBackend->SetDimensions(800, 600, 100, 100);
    EXPECT_EQ(hooks, 1);
    // Zero buffers and an unknown format tell DXGI to keep the present ones. Success shows that no
    // reference is left.
    EXPECT_EQ(swapChain->ResizeBuffers(0, 800, 600, DXGI_FORMAT_UNKNOWN, 0), S_OK);

    // A move that keeps the size does not call it.
    mBackend->SetDimensions(800, 600, 300, 200);
    EXPECT_EQ(hooks, 1);
}

TEST_F(DxgiWindowProcedure, AGuiThatCannotTakeMessagesIsReportedOnceAndTheMessagesStillHandled) {
    LogCapture log;
    // The context's window gets a plain Gui, while the backend under test is the separate one made
    // by Start. The log is opened before both, so a report made during start-up is counted too.
    ASSERT_TRUE(mContext->InitWindow(std::make_shared<Fast::Fast3dWindow>(std::make_shared<Vorn::Gui>())));
    Start();
    Deliver(WM_KEYDOWN, 0x41, KeyParam(0x1E, false, false));
    Deliver(WM_KEYUP, 0x41, KeyParam(0x1E, false, true));
    EXPECT_EQ(CallbackLog::Get().calls, (std::vector<std::string>{"down 30", "up 30"}));
    const auto lines = log.Lines();
    // Two key messages were handled, so a count of one shows that the error is not repeated for
    // each message.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("[error] gfx_dxgi: Gui is not a Fast3dGui; cannot dispatch window "
                                                 "event") != std::string::npos;
                            }),
              1);
}

} // namespace
