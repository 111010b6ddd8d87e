// The SDL2 window backend on a real X server (a private Xvfb) with real SDL:
// keys, buttons and the wheel typed with xdotool through XTEST, events
// pushed into SDL's queue, fullscreen through SDL, frame pacing on the
// platform layer's waitable timer, and the window procedure it puts over
// SDL's on a stand-in Win32 window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "fast/backends/gfx_sdl2/GfxWindowBackendSDL2.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/PrivateXvfb.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/window/FileDropMgr.h"

namespace {

// What the callbacks received, in order.
struct Received {
    // Entries are appended as the callbacks fire, so a test can compare a whole vector and catch a
    // duplicate or stray event as well as a wrong code.
    std::vector<int32_t> keysDown;
    std::vector<int32_t> keysUp;
    std::vector<int32_t> buttonsDown;
    std::vector<int32_t> buttonsUp;
    std::vector<bool> fullscreen;
    // A plain count is enough here, because the callback carries no key code.
    int allKeysUp = 0;
};
// The callbacks are free functions without a context argument, so they report through this shared
// object. Assigning a fresh Received{} starts a new observation; without that, a wait for "not
// empty" could be satisfied by an earlier event.
Received sReceived;

bool OnKeyDown(int32_t scancode) {
    sReceived.keysDown.push_back(scancode);
    return true;
}
bool OnKeyUp(int32_t scancode) {
    sReceived.keysUp.push_back(scancode);
    return true;
}
void OnAllKeysUp() {
    sReceived.allKeysUp++;
}
bool OnButtonDown(int32_t btn) {
    sReceived.buttonsDown.push_back(btn);
    return true;
}
bool OnButtonUp(int32_t btn) {
    sReceived.buttonsUp.push_back(btn);
    return true;
}
void OnFullscreen(bool now) {
    sReceived.fullscreen.push_back(now);
}

// One X server is shared by the suite, while each test gets its own settings context, backend and
// window. Tests either type through Xdotool and then poll with HandleUntil, because the input
// travels through the server, or push an event into SDL's queue and call HandleEvents once,
// because it is already there.
class Sdl2Backend : public ContextFixture {
protected:
    static void SetUpTestSuite() {
        sServer = std::make_unique<PrivateXServer>("1024x768x24");
        // The last argument makes setenv replace an inherited DISPLAY, so the window and the typed
        // input go to the private server and not to the desktop running the tests. Both variables
        // have to be in place before SetUp has the backend start SDL's video.
        setenv("DISPLAY", sServer->DisplayName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    static void TearDownTestSuite() { sServer.reset(); }

    void SetUp() override {
        // A fatal failure here ends SetUp before the backend exists. GoogleTest then skips the
        // test body but still runs TearDown, which is why that checks mBackend for null.
        ASSERT_FALSE(sServer->DisplayName().empty()) << "no private X server";
        sReceived = Received{};
        mContext = MakeSettingsContext();
        mBackend = std::make_unique<Fast::GfxWindowBackendSDL2>();
        // The tests below depend on these numbers: a 200 x 150 drawable at 10,20 is read back by
        // the first test, and the capture rectangle is worked out from its centre.
        mBackend->Init("Backend test", "OpenGL", false, 200, 150, 10, 20);
        ASSERT_NE(mBackend->GetSdlWindow(), nullptr) << SDL_GetError();
        mBackend->SetKeyboardCallbacks(OnKeyDown, OnKeyUp, OnAllKeysUp);
        mBackend->SetMouseCallbacks(OnButtonDown, OnButtonUp);
        mBackend->SetFullscreenChangedCallback(OnFullscreen);
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo reads the version field to learn which structure layout the caller
        // was built with, so it must be filled in before the call.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(mBackend->GetSdlWindow(), &info));
        // This is the X server's own id for the window, which xdotool needs; SDL's window id is a
        // separate number, used below for pushed events.
        mXWindow = static_cast<unsigned long>(info.info.x11.window);
        // Without a window manager the keyboard follows the pointer into the window.
        Xdotool("windowfocus --sync " + std::to_string(mXWindow));
        // 100,75 is the middle of the 200 x 150 window, so later clicks land inside it.
        Xdotool("mousemove --window " + std::to_string(mXWindow) + " --sync 100 75");
        // Focusing and moving the pointer produce events of their own. They are handled and
        // forgotten here so that the test body starts with an empty record.
        Drain();
    }

    void TearDown() override {
        // The pointer is null when SetUp stopped early or when a test has already destroyed and
        // released the backend. The backend goes first, while the context it was created under is
        // still there.
        if (mBackend) {
            mBackend->Destroy();
        }
        mBackend.reset();
        ContextFixture::TearDown();
    }

    static void Xdotool(const std::string& arguments) {
        int exitCode = -1;
        // Standard error is merged into the output so that the failure message shows xdotool's own
        // complaint.
        const std::string output = CommandOutput("xdotool " + arguments + " 2>&1", &exitCode);
        // A fatal assertion leaves only this helper, not the calling test. The caller goes on with
        // the failure recorded, and a following HandleUntil may then run to its deadline.
        ASSERT_EQ(exitCode, 0) << "xdotool " << arguments << ": " << output;
    }

    // Handles events until the condition holds; its last answer.
    bool HandleUntil(const std::function<bool()>& condition) {
        // The limit only bounds a failing run; a passing one returns at the first pass that meets
        // the condition. The clock is monotonic, so a change of system time cannot stretch or cut
        // the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            mBackend->HandleEvents();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }
    // Handles what is already on its way (focus, motion) and forgets it.
    void Drain() {
        // Twenty rounds of at least 5 ms give late events about 100 ms to arrive. There is no
        // condition to wait for, since which events come is not known beforehand.
        for (int i = 0; i < 20; i++) {
            mBackend->HandleEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sReceived = Received{};
    }

    static std::unique_ptr<PrivateXServer> sServer;
    Vorn::Context* mContext = nullptr;
    std::unique_ptr<Fast::GfxWindowBackendSDL2> mBackend;
    unsigned long mXWindow = 0;
};
std::unique_ptr<PrivateXServer> Sdl2Backend::sServer;

TEST_F(Sdl2Backend, WindowIsTitledWithTheApiAndHasTheDrawableSize) {
    // Init received the title and the API name separately; the backend joins them as "title
    // (API)".
    EXPECT_STREQ(SDL_GetWindowTitle(mBackend->GetSdlWindow()), "Backend test (OpenGL)");
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    mBackend->GetDimensions(&width, &height, &x, &y);
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(height, 150u);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_NE(mBackend->GetGlContext(), nullptr);
    EXPECT_TRUE(mBackend->IsFrameReady());
    EXPECT_TRUE(mBackend->IsFrameReady()) << "never drops a frame";
    uint32_t refresh = 0;
    mBackend->GetActiveWindowRefreshRate(&refresh);
    EXPECT_EQ(refresh, 60u) << "Xvfb reports no rate";
    const Vorn::WindowRect screen = mBackend->GetPrimaryMonitorRect();
    EXPECT_EQ(screen.right, 1024);
    EXPECT_EQ(screen.bottom, 768);
}

// Keys typed on the X server reach the callbacks as the PC scancodes the
// Win32 backend reports for them; a key the table lacks arrives as 0.
TEST_F(Sdl2Backend, TypedKeysArriveAsPcScancodes) {
    // Codes from 0x100 up mark the keys whose PC scancode has the extended prefix: the keypad's
    // Enter is 0x11C, while the main Return key is 0x1C.
    struct Row {
        const char* key;
        int32_t scancode;
    };
    const Row rows[] = {
        {"F11", 87},       {"F2", 60},      {"Right", 0x14D},    {"a", 0x1E},
        {"1", 0x02},       {"space", 0x39}, {"KP_Enter", 0x11C}, {"KP_Divide", 0x135},
        {"Delete", 0x153}, {"Home", 0x147}, {"Escape", 0x01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // Clearing per key makes the size check below count this key's presses alone.
        sReceived = Received{};
        Xdotool(std::string("key ") + row.key);
        // Waiting for the release is enough, because the press comes before it and has been
        // recorded by then.
        ASSERT_TRUE(HandleUntil([] { return !sReceived.keysUp.empty(); })) << "no key-up for " << row.key;
        ASSERT_EQ(sReceived.keysDown.size(), 1u);
        EXPECT_EQ(sReceived.keysDown[0], row.scancode) << "key-down of " << row.key;
        EXPECT_EQ(sReceived.keysUp[0], row.scancode) << "key-up of " << row.key;
    }

    // Keys the table lacks, and scancodes past its end, arrive as 0.
    for (const int sdlScancode : {static_cast<int>(SDL_SCANCODE_AUDIOMUTE), 600}) {
        SCOPED_TRACE(sdlScancode);
        sReceived = Received{};
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        // 600 lies beyond SDL's 512 scancodes, so this row exercises the range check, while the
        // mute key is a valid index without an entry.
        key.key.keysym.scancode = static_cast<SDL_Scancode>(sdlScancode);
        key.key.windowID = SDL_GetWindowID(mBackend->GetSdlWindow());
        ASSERT_EQ(SDL_PushEvent(&key), 1);
        mBackend->HandleEvents();
        EXPECT_EQ(sReceived.keysDown, std::vector<int32_t>{0});
    }
}

TEST_F(Sdl2Backend, ClickedButtonsAndTheWheelReachTheBackend) {
    // X buttons 1 to 3 are left, middle and right; 8 and 9 back and forward.
    const std::pair<int, int32_t> buttons[] = {{1, 0}, {2, 1}, {3, 2}, {8, 3}, {9, 4}};
    for (const auto& [xButton, expected] : buttons) {
        SCOPED_TRACE(xButton);
        sReceived = Received{};
        Xdotool("click " + std::to_string(xButton));
        ASSERT_TRUE(HandleUntil([] { return !sReceived.buttonsUp.empty(); }));
        EXPECT_EQ(sReceived.buttonsDown, std::vector<int32_t>{expected});
        EXPECT_EQ(sReceived.buttonsUp, std::vector<int32_t>{expected});
    }

    float x = 0.0f;
    float y = 0.0f;
    Xdotool("click 4");
    // Reading the wheel also resets it, so the read that ends the wait is the one holding the
    // value. The checks after it use the captured y; another call would already give 0.
    ASSERT_TRUE(HandleUntil([&] {
        mBackend->GetMouseWheel(&x, &y);
        return y != 0.0f;
    }));
    EXPECT_EQ(y, 1.0f) << "wheel up";
    mBackend->GetMouseWheel(&x, &y);
    EXPECT_EQ(y, 0.0f) << "reset on read";
    Xdotool("click 5");
    ASSERT_TRUE(HandleUntil([&] {
        mBackend->GetMouseWheel(&x, &y);
        return y != 0.0f;
    }));
    EXPECT_EQ(y, -1.0f) << "wheel down";

    // A sixth button has no Vorn::MouseBtn.
    sReceived = Received{};
    SDL_Event sixth{};
    sixth.type = SDL_MOUSEBUTTONDOWN;
    sixth.button.button = 6;
    sixth.button.state = SDL_PRESSED;
    ASSERT_EQ(SDL_PushEvent(&sixth), 1);
    mBackend->HandleEvents();
    EXPECT_TRUE(sReceived.buttonsDown.empty());
}

// Controller arrivals and removals stay queued for the device watcher
// window; everything else is taken.
TEST_F(Sdl2Backend, ControllerEventsStayQueuedAndTheRestIsTaken) {
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_Event remapped{};
    remapped.type = SDL_CONTROLLERDEVICEREMAPPED;
    // The two controller events are interleaved with two others, so the check below also shows
    // that those left keep their order when their neighbours are taken.
    for (SDL_Event* event : {&added, &user, &removed, &remapped}) {
        ASSERT_EQ(SDL_PushEvent(event), 1);
    }
    mBackend->HandleEvents();
    SDL_Event left[8];
    // Peeking copies the events without removing them. Room for eight, against four pushed, lets
    // an unexpected leftover show up in the count.
    const int count = SDL_PeepEvents(left, 8, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(left[0].type, static_cast<uint32_t>(SDL_CONTROLLERDEVICEADDED));
    EXPECT_EQ(left[1].type, static_cast<uint32_t>(SDL_CONTROLLERDEVICEREMOVED));
    // The two controller events are still queued after the peek, so they are removed here instead
    // of being left for a later test.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(Sdl2Backend, DroppedFileGoesToTheFileDropManager) {
    ASSERT_TRUE(mContext->InitFileDropMgr());
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // The receiver of a drop event releases the name with SDL_free, so it must come from SDL's
    // allocator; a string literal would not do.
    drop.drop.file = SDL_strdup("/tmp/dropped.n64");
    drop.drop.windowID = SDL_GetWindowID(mBackend->GetSdlWindow());
    ASSERT_EQ(SDL_PushEvent(&drop), 1);
    mBackend->HandleEvents();
    const auto drops = mContext->GetFileDropMgr();
    ASSERT_TRUE(drops->FileDropped());
    EXPECT_STREQ(drops->GetDroppedFile(), "/tmp/dropped.n64");
}

TEST_F(Sdl2Backend, CloseOfThisWindowEndsTheRun) {
    EXPECT_TRUE(mBackend->IsRunning());
    SDL_Event other{};
    other.type = SDL_WINDOWEVENT;
    other.window.event = SDL_WINDOWEVENT_CLOSE;
    // The offset gives an id that differs from this window's, so the close has to be told apart by
    // id.
    other.window.windowID = SDL_GetWindowID(mBackend->GetSdlWindow()) + 100;
    ASSERT_EQ(SDL_PushEvent(&other), 1);
    mBackend->HandleEvents();
    EXPECT_TRUE(mBackend->IsRunning()) << "another window's close";

    // Only the id differs between the two events, so the changed outcome can come from nothing
    // else.
    SDL_Event own = other;
    own.window.windowID = SDL_GetWindowID(mBackend->GetSdlWindow());
    ASSERT_EQ(SDL_PushEvent(&own), 1);
    mBackend->HandleEvents();
    EXPECT_FALSE(mBackend->IsRunning()) << "this window's close";
}

TEST_F(Sdl2Backend, QuitEndsTheRun) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    mBackend->HandleEvents();
    EXPECT_FALSE(mBackend->IsRunning());
}

TEST_F(Sdl2Backend, FocusLossReleasesEveryKey) {
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    lost.window.windowID = SDL_GetWindowID(mBackend->GetSdlWindow());
    ASSERT_EQ(SDL_PushEvent(&lost), 1);
    mBackend->HandleEvents();
    EXPECT_EQ(sReceived.allKeysUp, 1);
}

// Desktop fullscreen with "gSettings.SdlWindowedFullscreen" 1, the display's
// own mode otherwise; leaving restores the size and place in the settings.
TEST_F(Sdl2Backend, FullscreenFollowsTheSettingAndLeavingRestoresTheWindow) {
    const auto config = mContext->GetConfig();
    // These values differ from the 200 x 150 at 10,20 given to Init, so the check after leaving
    // fullscreen can tell a restore from the settings from a return to the earlier geometry.
    config->SetInt("Window.Width", 300);
    config->SetInt("Window.Height", 200);
    config->SetInt("Window.PositionX", 40);
    config->SetInt("Window.PositionY", 50);
    SDL_Window* window = mBackend->GetSdlWindow();
    for (const int desktop : {1, 0}) {
        SCOPED_TRACE(desktop);
        sReceived = Received{};
        mContext->GetConsoleVariables()->SetInteger("gSettings.SdlWindowedFullscreen", desktop);
        mBackend->SetFullscreen(true);
        EXPECT_TRUE(mBackend->IsFullscreen());
        // SDL's desktop fullscreen value contains the plain fullscreen bit plus one more. Masking
        // with the larger value keeps both bits, so the comparison separates the two modes.
        const uint32_t flags = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        EXPECT_EQ(flags, desktop != 0 ? static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP)
                                      : static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN));
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t x = 0;
        int32_t y = 0;
        // The new size may reach the window only after further events, so it is polled. Both modes
        // end at 1024 x 768, the size of the private screen.
        EXPECT_TRUE(HandleUntil([&] {
            mBackend->GetDimensions(&width, &height, &x, &y);
            return width == 1024 && height == 768;
        })) << width
            << "x" << height;
        mBackend->SetFullscreen(true);
        EXPECT_EQ(sReceived.fullscreen, std::vector<bool>{true}) << "a second enable changes nothing";

        mBackend->SetFullscreen(false);
        EXPECT_FALSE(mBackend->IsFullscreen());
        EXPECT_TRUE(HandleUntil([&] {
            mBackend->GetDimensions(&width, &height, &x, &y);
            return width == 300 && height == 200 && x == 40 && y == 50;
        })) << width
            << "x" << height << " at " << x << "," << y;
        // The parentheses are required: the preprocessor would otherwise split the macro's
        // arguments at the comma inside the braces.
        EXPECT_EQ(sReceived.fullscreen, (std::vector<bool>{true, false}));
    }
}

TEST_F(Sdl2Backend, MouseCaptureIsRelativeModeConfinedToTheCentre) {
    mBackend->SetMouseCapture(true);
    EXPECT_TRUE(mBackend->IsMouseCaptured());
    const SDL_Rect* rect = SDL_GetWindowMouseRect(mBackend->GetSdlWindow());
    ASSERT_NE(rect, nullptr);
    // The rectangle is 2 x 2 around the centre of the 200 x 150 window: 200 / 2 - 1 = 99 and 150 /
    // 2 - 1 = 74.
    EXPECT_EQ(rect->x, 99);
    EXPECT_EQ(rect->y, 74);
    EXPECT_EQ(rect->w, 2);
    EXPECT_EQ(rect->h, 2);
    mBackend->SetMouseCapture(false);
    EXPECT_FALSE(mBackend->IsMouseCaptured());
    EXPECT_EQ(SDL_GetWindowMouseRect(mBackend->GetSdlWindow()), nullptr);
}

// The pacing timer is only ever set to wait forward, and for less than a
// frame: a late frame, a target changed down and up, a refused 0.
TEST_F(Sdl2Backend, PacingNeverWaitsBackwardsOrPastAFrame) {
    const size_t before = Platform::Win32WindowStandIn::TimerDueTimes().size();
    mBackend->SetTargetFps(0);
    EXPECT_EQ(mBackend->GetTargetFps(), 60) << "a target of 0 is refused";
    mBackend->SetTargetFps(-5);
    EXPECT_EQ(mBackend->GetTargetFps(), 60);
    for (int i = 0; i < 6; i++) {
        mBackend->SyncFramerateWithTime();
    }
    // A frame far too late re-bases instead of waiting a wrapped eternity.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    mBackend->SyncFramerateWithTime();
    mBackend->SetTargetFps(240);
    mBackend->SyncFramerateWithTime();
    mBackend->SyncFramerateWithTime();
    // A frame at this rate lasts 1 microsecond, or 10 timer units, so the target time is easily
    // past before the next call.
    mBackend->SetTargetFps(1000000);
    mBackend->SyncFramerateWithTime();
    const std::vector<int64_t> dueTimes = Platform::Win32WindowStandIn::TimerDueTimes();
    // Without a new entry the loop below would check nothing and pass.
    ASSERT_GT(dueTimes.size(), before) << "the timer waited";
    for (size_t i = before; i < dueTimes.size(); i++) {
        const int64_t due = dueTimes[i];
        // Relative waits in 100-ns units: forward, never past one frame at 60.
        EXPECT_GT(due, 0);
        // One frame at 60 is 10,000,000 / 60 = 166,666.67 units, rounded up. It is the longest
        // frame among the targets used here, so it bounds the waits at 240 and above too.
        EXPECT_LE(due, 166'667);
    }
}

TEST_F(Sdl2Backend, DestroyLeavesTheOtherSdlSubsystemsRunning) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    mBackend->Destroy();
    // Releasing the pointer keeps TearDown from calling Destroy a second time.
    mBackend.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_TIMER), static_cast<uint32_t>(SDL_INIT_TIMER));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), static_cast<uint32_t>(SDL_INIT_AUDIO));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), static_cast<uint32_t>(SDL_INIT_JOYSTICK));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // SDL counts subsystem starts, so this balances the call at the top of the test.
    SDL_QuitSubSystem(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK);
}

TEST(Sdl2BackendScancodes, TableAndNames) {
    // No Init is called: the translations work without a window or an X server.
    Fast::GfxWindowBackendSDL2 backend;
    EXPECT_EQ(backend.TranslateScancode(SDL_SCANCODE_F11), 87);
    EXPECT_EQ(backend.TranslateScancode(SDL_SCANCODE_0), 0x0B);
    EXPECT_EQ(backend.TranslateScancode(SDL_SCANCODE_F13), 0x64);
    // SDL's unknown scancode is 0, a valid index with its own entry, 0x7F. That differs from the 0
    // given for a missing entry or an index out of range, such as 512 or -1.
    EXPECT_EQ(backend.TranslateScancode(SDL_SCANCODE_UNKNOWN), 0x7F);
    EXPECT_EQ(backend.TranslateScancode(SDL_SCANCODE_AUDIOMUTE), 0);
    EXPECT_EQ(backend.TranslateScancode(512), 0);
    EXPECT_EQ(backend.TranslateScancode(-1), 0);
    EXPECT_EQ(backend.UntranslateScancode(0x14D), SDL_SCANCODE_RIGHT);
    EXPECT_EQ(backend.UntranslateScancode(0x1FF), 0);
    EXPECT_STREQ(backend.GetKeyName(87), "F11");
    EXPECT_STREQ(backend.GetKeyName(0x1C), "Return");
    EXPECT_STREQ(backend.GetKeyName(0x1FF), "");
}

// The procedure put over SDL's on Windows, on a stand-in window: the end of
// the session ends the run; other messages reach the procedure below.
std::vector<UINT> sBelow;
// The reply 7 is a marker: a Send that returns it was answered by this procedure, and one that
// returns 0 was answered above it.
LRESULT BelowProcedure(HWND, UINT message, WPARAM, LPARAM) {
    sBelow.push_back(message);
    return 7;
}

TEST(Sdl2BackendWindowProcedure, EndOfSessionEndsTheRunAndTheRestPassesOn) {
    Platform::Win32WindowStandIn::Reset();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = BelowProcedure;
    windowClass.lpszClassName = L"SDL_app";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND window = CreateWindowExW(0, L"SDL_app", L"game", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Creating a window may itself send messages to its procedure, so the record is emptied before
    // the part under test.
    sBelow.clear();

    Fast::GfxWindowBackendSDL2 backend;
    backend.InstallWindowProcedure(window);
    // The message's first parameter says whether the session is really ending. FALSE means the
    // shutdown was called off, so the run must continue; the same message with TRUE ends it below.
    EXPECT_EQ(Platform::Win32WindowStandIn::Send(window, WM_ENDSESSION, FALSE, 0), 0);
    EXPECT_TRUE(backend.IsRunning()) << "the session goes on";
    EXPECT_EQ(Platform::Win32WindowStandIn::Send(window, WM_GETDPISCALEDSIZE, 96, 0), 0);
    EXPECT_TRUE(sBelow.empty()) << "neither reached SDL's procedure";
    EXPECT_EQ(Platform::Win32WindowStandIn::Send(window, WM_SIZE, 0, 0), 7);
    EXPECT_EQ(sBelow, std::vector<UINT>{WM_SIZE});
    EXPECT_EQ(Platform::Win32WindowStandIn::Send(window, WM_ENDSESSION, TRUE, 0), 0);
    EXPECT_FALSE(backend.IsRunning());
    DestroyWindow(window);
}

} // namespace
