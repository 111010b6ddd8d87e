// The input editor in a real SDL window with OpenGL on a private Xvfb, the
// GUI on its SDL2 and OpenGL3 back ends, driven by xdotool: a click on A's
// "+" and a held key become a keyboard mapping, saved in the settings file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <SDL2/SDL.h>
#include <imgui.h>

#include "GuiKit.h"
#include "support/SystemLeakPause.h"
#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/PrivateXvfb.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/fast/WindowEvent.h"
#include "vorn/n64/Os.h"
#include "vorn/window/gui/InputEditorWindow.h"

namespace {

// In decimal this is 32768, the number found again in the mapping id and in the keys of the
// settings file at the end of the test.
constexpr uint32_t kA = 0x8000;
// Used twice, to create the window and to find it with xdotool's name search, so both must keep
// reading this one constant.
constexpr const char* kTitle = "Input Editor Test";

// The editor's "+" of A, drawn by a window of the test where it can see it.
class AddButtonWindow : public Vorn::GuiWindow {
public:
    explicit AddButtonWindow(std::shared_ptr<QNZ::InputEditorWindow> editor)
        : Vorn::GuiWindow("", true, "Input Editor Probe", ImVec2(300, 200)), mEditor(std::move(editor)) {}
    // Top left corner of the button as last drawn. It stays at -1 until the first draw, which is
    // how the test tells that the probe was drawn at all.
    ImVec2 mAddButton{-1, -1};

protected:
    void DrawElement() override;
    void InitElement() override {}
    void UpdateElement() override {}

private:
    std::shared_ptr<QNZ::InputEditorWindow> mEditor;
};

} // namespace

namespace Vorn {
// Lets the probe draw the editor's own button, so the click lands on the real widget and not on a
// copy made for the test.
class InputEditorWindowTestAccess {
public:
    static void AddButton(QNZ::InputEditorWindow& e, uint8_t port, uint32_t bitmask) {
        e.DrawButtonLineAddMappingButton(port, bitmask);
    }
};
} // namespace Vorn

namespace {

void AddButtonWindow::DrawElement() {
    // Read before the button is submitted, since submitting an item moves ImGui's cursor past it.
    // The test later hands this value to xdotool as a position within the window.
    mAddButton = ImGui::GetCursorScreenPos();
    Vorn::InputEditorWindowTestAccess::AddButton(*mEditor, 0, kA);
}

class InputEditorRealWindowTest : public ContextFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(mServer.DisplayName().empty()) << "cannot start Xvfb";
        // Must come before SDL's video start, which connects to the display named here. The last
        // argument overwrites a DISPLAY already set, so the test does not open on the user's
        // desktop.
        setenv("DISPLAY", mServer.DisplayName().c_str(), 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        mSdlWindow = SDL_CreateWindow(kTitle, 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        ASSERT_NE(mSdlWindow, nullptr) << SDL_GetError();
        mGl = SDL_GL_CreateContext(mSdlWindow);
        ASSERT_NE(mGl, nullptr) << SDL_GetError();

        // An empty settings object, so a mapping found in the file afterwards was written during
        // this run.
        WriteFileBytes("editor.json", "{}");
        mContext = MakeSettingsContext("editor", "editor.json");
        ASSERT_TRUE(mContext->InitResourceManager({}, {}, 1, true));
        mEditor = std::make_shared<QNZ::InputEditorWindow>("", false, "Input Editor");
        mProbe = std::make_shared<AddButtonWindow>(mEditor);
        mGui = std::make_shared<Fast::Fast3dGui>(std::vector<std::shared_ptr<Vorn::GuiWindow>>{mEditor, mProbe});
        mWindow = std::make_shared<GuiKit::GuiKitWindow>(&mLog, mGui);
        ASSERT_TRUE(mContext->InitWindow(mWindow));
        mGui->Init(Fast::GuiWindowInitData{mSdlWindow, mGl, nullptr, Fast::GuiKind::SdlOpenGl});
        {
            // The braces limit this object to the first frame. The deck does not exist yet at this
            // point; Frame() uses it only for a K event, and nothing is typed before the test
            // body.
            SystemLeakPause firstFrame;
            Frame();
        }

        mDeck = std::make_shared<QNZ::ControlDeck>();
        ASSERT_TRUE(mContext->InitControlDeck(mDeck));
        uint8_t bits = 0;
        OSContStatus status[4]{};
        ASSERT_EQ(osContInit(nullptr, &bits, status), 0);
        // A must start with no mapping: the test waits for the button's list to become non-empty,
        // and one left over would end that wait before any key was recorded.
        mDeck->GetControllerByPort(0)->ClearAllMappings();
    }

    // Runs even when an ASSERT in SetUp stopped it halfway, hence the null checks. The GUI objects
    // and contexts go while OpenGL is still alive, then the GL context, then the window it belongs
    // to, and SDL's video last.
    void TearDown() override {
        mWindow.reset();
        mGui.reset();
        mProbe.reset();
        mEditor.reset();
        mDeck.reset();
        DestroyAllContexts();
        if (mGl != nullptr) {
            SDL_GL_DeleteContext(mGl);
        }
        if (mSdlWindow != nullptr) {
            SDL_DestroyWindow(mSdlWindow);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // One frame as the SDL2 window back end runs it: every event to the GUI,
    // keys to the deck (the one key this test types: K, set-1 scancode
    // 0x25), then the GUI's frame, drawn and presented.
    void Frame() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            Fast::WindowEvent windowEvent{};
            // The GUI gets a pointer to the local event, which the next poll overwrites, so it is
            // good only during this call.
            windowEvent.Sdl.Event = &event;
            mGui->HandleWindowEvents(windowEvent);
            // A held key makes the X server send repeats. Dropping them gives the deck one key
            // down and one key up for each press.
            if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.repeat == 0 &&
                event.key.keysym.scancode == SDL_SCANCODE_K) {
                mDeck->ProcessKeyboardEvent(event.type == SDL_KEYDOWN ? Vorn::QNZ_KB_EVENT_KEY_DOWN
                                                                      : Vorn::QNZ_KB_EVENT_KEY_UP,
                                            static_cast<Vorn::KbScancode>(0x25));
            }
        }
        // Drawn after the queue is empty, so input that has arrived takes effect in this same
        // frame.
        mGui->StartDraw();
        mGui->EndDraw();
        SDL_GL_SwapWindow(mSdlWindow);
    }

    // Frames until `done`, with a generous deadline for a loaded machine.
    bool FramesUntil(const std::function<bool()>& done) {
        // Draws before it asks, so `done` sees the result of at least one frame. Running out of
        // time returns false and leaves the failure to the caller. A steady clock keeps changes of
        // the system time out of the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            Frame();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // For waits with no condition to test: five frames give xdotool's events at least 25 ms to
    // arrive and be handled.
    void Frames(int count) {
        for (int i = 0; i < count; i++) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Standard error is joined to the output so a failure can show xdotool's message. A bad exit
    // code is recorded without stopping the test.
    static std::string Xdotool(const std::string& arguments) {
        int exitCode = 0;
        const std::string out = CommandOutput("xdotool " + arguments + " 2>&1", &exitCode);
        EXPECT_EQ(exitCode, 0) << "xdotool " << arguments << ": " << out;
        return out;
    }

    // Declared first, so it is running before SetUp and is destroyed after all the members below.
    PrivateXServer mServer{"1024x768x24"};
    SDL_Window* mSdlWindow = nullptr;
    SDL_GLContext mGl = nullptr;
    FastKit::FrameLog mLog;
    Vorn::Context* mContext = nullptr;
    std::shared_ptr<QNZ::InputEditorWindow> mEditor;
    std::shared_ptr<AddButtonWindow> mProbe;
    std::shared_ptr<Fast::Fast3dGui> mGui;
    std::shared_ptr<GuiKit::GuiKitWindow> mWindow;
    std::shared_ptr<QNZ::ControlDeck> mDeck;
};

TEST_F(InputEditorRealWindowTest, AKeyPressedWithXdotoolBecomesAMapping) {
    const auto button = mDeck->GetControllerByPort(0)->GetButtonByBitmask(kA);
    Frames(5);
    ASSERT_GE(mProbe->mAddButton.x, 0.0f) << "the probe window was drawn";
    std::string window = Xdotool(std::string("search --sync --name '") + kTitle + "' | head -n 1");
    // Cuts the newline: for "4194307\n" the last kept index is 6, so erasing starts at 7. With
    // only blanks, npos + 1 wraps to 0 and the string becomes empty, which the next check catches.
    window.erase(window.find_last_not_of(" \n") + 1);
    ASSERT_FALSE(window.empty());
    // Key events go to the window with the input focus, so it must have it before any key is sent.
    Xdotool("windowfocus --sync " + window);

    // Six pixels in from the corner, to hit the button's inside and not its edge.
    const int x = static_cast<int>(mProbe->mAddButton.x) + 6;
    const int y = static_cast<int>(mProbe->mAddButton.y) + 6;
    Xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    // Lets the GUI see the pointer over the button before the press arrives.
    Frames(5);
    Xdotool("click 1");
    ASSERT_TRUE(FramesUntil([] { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); }))
        << "the click opened the recording popup";

    // Held over a few frames, as a player presses a key.
    Xdotool("keydown k");
    // The key is released only after the mapping appears, however many frames that takes.
    EXPECT_TRUE(FramesUntil([&] { return !button->GetAllButtonMappings().empty(); })) << "nothing recorded";
    Xdotool("keyup k");
    Frames(3);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    // The id joins port 0, the bitmask 0x8000 as 32768 and the scancode 0x25 as 37.
    ASSERT_NE(button->GetButtonMappingById("P0-B32768-KB37"), nullptr);

    // A separate process reads the file, so this proves the mapping reached the disk and not just
    // memory. Ports count from 1 here but from 0 in the id, and sorting the items makes the
    // printed order fixed.
    EXPECT_EQ(RunPython(R"(
import json
c = json.load(open("editor.json"))["CVars"]["gSettings"]["Controllers"]
print(c["Port1"]["Buttons"]["32768ButtonMappingIds"])
print(sorted(c["ButtonMappings"]["P0-B32768-KB37"].items()))
)"),
              "P0-B32768-KB37,\n"
              "[('Bitmask', 32768), ('ButtonMappingClass', 'KeyboardKeyToButtonMapping'), ('KeyboardScancode', 37)]\n");
}

} // namespace
