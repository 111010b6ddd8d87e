// Whole frames through the window an engine builds: a Fast3dWindow on the
// SDL2 backend and the OpenGL API (backend id 2), its GUI over the game, and
// a display list run by the interpreter, read back from the screen of a
// private Xvfb (a file the server keeps, independent of OpenGL and of the
// project) and from the window's front buffer. Keys come from xdotool.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <imgui.h>

#include "fast/backends/gfx_opengl/GlFixture.h"
#include "fast/kit/GbiEncode.h"
#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/PrivateXvfb.h"
#include "support/SystemLeakPause.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/GuiMenuBar.h"

#include <X11/Xlib.h>

namespace {

namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;
using GlTest::Rgb;
using GlTest::XwdScreen;

constexpr UcodeHandlers kSceneUcode = ucode_f3dex2;
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;
// The quadrants' colours: top-left, top-right, bottom-left, bottom-right.
const Rgb kQuadrants[4] = {Rgb{230, 20, 20}, Rgb{20, 200, 40}, Rgb{30, 40, 220}, Rgb{240, 220, 30}};

// Four flat quadrants on a 320 x 240 screen, in screen pixels through an
// orthographic camera.
struct QuadrantScene {
    MtxS projection{};
    MtxS modelview{};
    Fast::F3DVp_t viewport{{640, 480, 511, 0}, {640, 480, 511, 0}};
    Fast::F3DVtx vertices[16]{};
    std::vector<F3DGfx> list;

    QuadrantScene() {
        const float ortho[4][4] = {
            {2.0f / kWindowWidth, 0, 0, 0}, {0, -2.0f / kWindowHeight, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
        const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        projection = Gbi::MtxF2L(ortho);
        modelview = Gbi::MtxF2L(identity);
        for (int q = 0; q < 4; q++) {
            const int x0 = (q % 2) * kWindowWidth / 2;
            const int y0 = (q / 2) * kWindowHeight / 2;
            const int corners[4][2] = {{x0, y0},
                                       {x0 + kWindowWidth / 2, y0},
                                       {x0 + kWindowWidth / 2, y0 + kWindowHeight / 2},
                                       {x0, y0 + kWindowHeight / 2}};
            for (int c = 0; c < 4; c++) {
                Fast::F3DVtx_t& v = vertices[q * 4 + c].v;
                v.ob[0] = static_cast<int16_t>(corners[c][0]);
                v.ob[1] = static_cast<int16_t>(corners[c][1]);
                std::memcpy(v.cn, kQuadrants[q].data(), 3);
                v.cn[3] = 255;
            }
        }
        list.push_back(Gbi::DPPipeSync());
        list.push_back(Gbi::DPSetScissor(0, 0, 0, kWindowWidth, kWindowHeight));
        list.push_back(Gbi::SPViewport(kSceneUcode, Gbi::Ptr(&viewport)));
        list.push_back(
            Gbi::SPMatrix(kSceneUcode, Gbi::Ptr(&projection), Gbi::F3DEX2_MTX_PROJECTION | Gbi::F3DEX2_MTX_LOAD));
        list.push_back(Gbi::SPMatrix(kSceneUcode, Gbi::Ptr(&modelview), Gbi::F3DEX2_MTX_LOAD));
        for (const F3DGfx& cmd : Gbi::SPGeometryMode(kSceneUcode, ~0u, Gbi::G_SHADE)) {
            list.push_back(cmd);
        }
        list.push_back(Gbi::SPTexture(kSceneUcode, 0xFFFF, 0xFFFF, 0, 0, 0));
        list.push_back(Gbi::DPSetCombineLERP(31, 31, 31, 4, 7, 7, 7, 4, 31, 31, 31, 4, 7, 7, 7, 4));
        list.push_back(Gbi::SPVertex(kSceneUcode, Gbi::Ptr(vertices), 16, 0));
        for (uint32_t q = 0; q < 4; q++) {
            list.push_back(
                Gbi::SP2Triangles(kSceneUcode, q * 4, q * 4 + 1, q * 4 + 2, 0, q * 4, q * 4 + 2, q * 4 + 3, 0));
        }
        list.push_back(Gbi::SPEndDisplayList(kSceneUcode));
    }
};

// An engine's menu bar, as small as one can be.
class TestMenuBar : public Vorn::GuiMenuBar {
public:
    TestMenuBar() : Vorn::GuiMenuBar("gOpenMenuBar.test") {}

protected:
    void DrawElement() override {
        if (ImGui::BeginMenuBar()) {
            ImGui::TextUnformatted("Test engine");
            ImGui::EndMenuBar();
        }
    }
    void InitElement() override {}
    void UpdateElement() override {}
};

class Sdl2WindowFrame : public ContextFixture {
protected:
    void SetUp() override {
        mScreenDir = mFolder.Path() / "screen";
        std::filesystem::create_directories(mScreenDir);
        mServer = std::make_unique<PrivateXServer>("800x600x24", mScreenDir.c_str());
        ASSERT_FALSE(mServer->DisplayName().empty()) << "cannot start Xvfb";
        setenv("DISPLAY", mServer->DisplayName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

        mContext = MakeSettingsContext("frame", "frame.json");
        const auto config = mContext->GetConfig();
        config->SetInt("Window.Backend.Id", 2);
        config->SetInt("Window.Width", kWindowWidth);
        config->SetInt("Window.Height", kWindowHeight);
        config->SetInt("Window.PositionX", 0);
        config->SetInt("Window.PositionY", 0);
        ASSERT_TRUE(mContext->InitResourceManager({std::string(QNZ_TEST_BIN_DIR) + "/f3d.k2a"}, {}, 1, true));
        mWindow = std::make_shared<Fast::Fast3dWindow>();
        ASSERT_TRUE(mContext->InitWindow(mWindow));
        ASSERT_TRUE(mWindow->IsRunning());
        ASSERT_EQ(mWindow->GetWindowBackendName(), "OpenGL");
        mWindow->GetGui()->SetMenuBar(std::make_shared<TestMenuBar>());
        mSdlWindow = SDL_GL_GetCurrentWindow();
        ASSERT_NE(mSdlWindow, nullptr);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(mSdlWindow, &info));
        mDisplay = info.info.x11.display;
        mXWindow = static_cast<unsigned long>(info.info.x11.window);
        SystemLeakPause firstFrame;
        DrawFrame();
    }

    void TearDown() override {
        mWindow.reset();
        ContextFixture::TearDown();
        mServer.reset();
    }

    // Draws one frame and waits until the server has shown it.
    void DrawFrame() {
        mWindow->HandleEvents();
        mWindow->DrawAndRunGraphicsCommands(mScene.list.data(), {});
        glFinish();
        XSync(mDisplay, False);
    }
    // Draws frames until the condition holds; its last answer.
    bool DrawUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            DrawFrame();
            if (condition()) {
                return true;
            }
        }
        return condition();
    }
    // The window's pixel on the server's screen.
    Rgb Screen(int x, int y) {
        XwdScreen screen;
        // The server rewrites the file's header when the screen changes mode.
        bool loaded = false;
        for (int i = 0; i < 100 && !loaded; i++) {
            loaded = screen.Load(mScreenDir / "Xvfb_screen0");
            if (!loaded) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(loaded);
        int left = 0;
        int top = 0;
        SDL_GetWindowPosition(mSdlWindow, &left, &top);
        return screen.At(left + x, top + y);
    }
    void Key(const char* key) {
        int exitCode = -1;
        const std::string id = std::to_string(mXWindow);
        const std::string output = CommandOutput("xdotool windowfocus --sync " + id + " mousemove --window " + id +
                                                     " 10 100 key " + key + " 2>&1",
                                                 &exitCode);
        ASSERT_EQ(exitCode, 0) << output;
    }

    // A press held over a few frames: the GUI reads the keys' state once a
    // frame, so a press and release within one frame would not count.
    void HoldKey(const char* key) {
        Xdotool(std::string("keydown ") + key);
        for (int i = 0; i < 3; i++) {
            DrawFrame();
        }
        Xdotool(std::string("keyup ") + key);
        DrawFrame();
    }
    void Xdotool(const std::string& command) {
        int exitCode = -1;
        const std::string id = std::to_string(mXWindow);
        const std::string output = CommandOutput("xdotool windowfocus --sync " + id + " mousemove --window " + id +
                                                     " 10 100 " + command + " 2>&1",
                                                 &exitCode);
        ASSERT_EQ(exitCode, 0) << output;
    }

    std::filesystem::path mScreenDir;
    std::unique_ptr<PrivateXServer> mServer;
    Vorn::Context* mContext = nullptr;
    std::shared_ptr<Fast::Fast3dWindow> mWindow;
    SDL_Window* mSdlWindow = nullptr;
    Display* mDisplay = nullptr;
    unsigned long mXWindow = 0;
    QuadrantScene mScene;
};

TEST_F(Sdl2WindowFrame, QuadrantsShowUprightOnTheScreen) {
    DrawFrame();
    DrawFrame();
    const int centres[4][2] = {{80, 60}, {240, 60}, {80, 180}, {240, 180}};
    for (int q = 0; q < 4; q++) {
        SCOPED_TRACE(q);
        const int x = centres[q][0];
        const int y = centres[q][1];
        EXPECT_EQ(Screen(x, y), kQuadrants[q]) << "screen at " << x << "," << y;
    }
    // The corners belong to their quadrants: nothing is cut or shifted.
    EXPECT_EQ(Screen(0, 0), kQuadrants[0]);
    EXPECT_EQ(Screen(kWindowWidth - 1, 0), kQuadrants[1]);
    EXPECT_EQ(Screen(0, kWindowHeight - 1), kQuadrants[2]);
    EXPECT_EQ(Screen(kWindowWidth - 1, kWindowHeight - 1), kQuadrants[3]);
}

// F1 shows the engine's menu bar over the game, and hides it again.
TEST_F(Sdl2WindowFrame, F1ShowsTheMenuBarAndHidesItAgain) {
    DrawFrame();
    DrawFrame();
    const Rgb before = Screen(150, 5);
    ASSERT_EQ(before, kQuadrants[0]) << "the game reaches the top row before";
    HoldKey("F1");
    ASSERT_TRUE(DrawUntil([&] { return Screen(150, 5) != kQuadrants[0]; })) << "no menu bar after F1";
    const Rgb bar = Screen(150, 5);
    for (const Rgb& colour : kQuadrants) {
        EXPECT_NE(bar, colour) << "the menu bar covers the top rows";
    }
    EXPECT_EQ(Screen(80, 120), kQuadrants[0]) << "the game goes on below it";
    EXPECT_EQ(Screen(240, 200), kQuadrants[3]);
    HoldKey("F1");
    EXPECT_TRUE(DrawUntil([&] { return Screen(150, 5) == kQuadrants[0]; })) << "the menu bar stays after F1";
}

// F11 takes the window to the whole screen and back.
TEST_F(Sdl2WindowFrame, F11SwitchesFullscreen) {
    // The desktop's mode as it is, without a mode switch.
    mContext->GetConsoleVariables()->SetInteger("gSettings.SdlWindowedFullscreen", 1);
    DrawFrame();
    Key("F11");
    ASSERT_TRUE(DrawUntil([&] { return mWindow->IsFullscreen() && mWindow->GetWidth() == 800; }))
        << mWindow->GetWidth() << "x" << mWindow->GetHeight();
    EXPECT_EQ(mWindow->GetHeight(), 600u);
    Key("F11");
    EXPECT_TRUE(DrawUntil([&] { return !mWindow->IsFullscreen() && mWindow->GetWidth() == kWindowWidth; }))
        << mWindow->GetWidth() << "x" << mWindow->GetHeight();
}

// A 16:9 game in a 4:3 window sits in the middle with bars above and below
// (the game is never smaller than 320 x 240, so the window is 640 x 480).
TEST_F(Sdl2WindowFrame, AdvancedResolutionLetterboxesAWiderGame) {
    mWindow->SetCurrentDimensions(false, 640, 480, 0, 0);
    ASSERT_TRUE(DrawUntil([&] { return mWindow->GetWidth() == 640 && Screen(600, 440) == kQuadrants[3]; }))
        << mWindow->GetWidth() << "x" << mWindow->GetHeight();
    const auto variables = mContext->GetConsoleVariables();
    variables->SetInteger("gSettings.AdvancedResolution.Enabled", 1);
    variables->SetFloat("gSettings.AdvancedResolution.AspectRatioX", 16.0f);
    variables->SetFloat("gSettings.AdvancedResolution.AspectRatioY", 9.0f);
    // 640 wide at 16:9 is 360 high: rows 60 to 419 of the 480.
    ASSERT_TRUE(DrawUntil([&] { return Screen(160, 30) != kQuadrants[0]; })) << "no bar above the game";
    EXPECT_EQ(Screen(160, 70), kQuadrants[0]);
    EXPECT_EQ(Screen(480, 70), kQuadrants[1]);
    EXPECT_EQ(Screen(160, 410), kQuadrants[2]);
    EXPECT_EQ(Screen(480, 410), kQuadrants[3]);
    const Rgb top = Screen(160, 30);
    const Rgb bottom = Screen(480, 450);
    EXPECT_EQ(top, bottom) << "both bars alike";
    for (const Rgb& colour : kQuadrants) {
        EXPECT_NE(top, colour) << "a bar, not the game, above row 60";
    }
    EXPECT_EQ(Screen(160, 57), top);
    EXPECT_EQ(Screen(160, 62), kQuadrants[0]);
    EXPECT_EQ(Screen(480, 417), kQuadrants[3]);
    EXPECT_EQ(Screen(480, 422), bottom);
}

} // namespace
