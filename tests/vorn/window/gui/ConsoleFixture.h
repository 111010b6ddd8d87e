#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/HeadlessImGui.h"
#include "support/TestWindow.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/debug/Console.h"
#include "vorn/window/gui/ConsoleWindow.h"
#include "vorn/window/gui/Gui.h"

namespace Vorn {

// Reads and steers what the console window keeps to itself.
class ConsoleWindowTestAccess {
public:
    static std::vector<std::string> Texts(ConsoleWindow& window, const std::string& channel = "Console") {
        std::vector<std::string> texts;
        for (const auto& line : window.mLog[channel]) {
            texts.push_back(line.Text);
        }
        return texts;
    }
    static std::vector<ConsoleWindow::ConsoleLine>& Lines(ConsoleWindow& window, const std::string& channel) {
        return window.mLog[channel];
    }
    static const std::map<int32_t, std::string>& Bindings(ConsoleWindow& window) { return window.mBindings; }
    static const std::map<int32_t, std::string>& Toggles(ConsoleWindow& window) { return window.mBindingToggle; }
    static const std::vector<std::string>& History(ConsoleWindow& window) { return window.mHistory; }
    static const std::vector<std::string>& Candidates(ConsoleWindow& window) { return window.mAutoComplete; }
    static bool CompletionOpen(ConsoleWindow& window) { return window.mOpenAutocomplete; }
    static const std::string& Hint(ConsoleWindow& window) { return window.mCmdHint; }
    static std::string Input(ConsoleWindow& window) { return window.mInputBuffer; }
    static int32_t& Selected(ConsoleWindow& window) { return window.mSelectedId; }
    static std::string& Filter(ConsoleWindow& window) { return window.mFilter; }
    static spdlog::level::level_enum& LevelFilter(ConsoleWindow& window) { return window.mLevelFilter; }
    static std::string& Channel(ConsoleWindow& window) { return window.mCurrentChannel; }
};

} // namespace Vorn

// An active context with settings, console variables and a command registry,
// whose window (a TestWindow of 1024 x 768 unless the test says otherwise) has the runtime's GUI with its
// default console window, shown; frames run headless through the GUI's own
// frame start and end.
class ConsoleFixture : public ContextFixture {
protected:
    using Access = Vorn::ConsoleWindowTestAccess;

    void SetUp() override {
        WriteFileBytes("console.json", "{}");
        mContext = MakeSettingsContext("Console", "console.json");
        ASSERT_TRUE(mContext->InitConsole());
        mWindow = std::make_shared<TestWindow>();
        mWindow->mWidth = static_cast<uint32_t>(mDisplay.x);
        mWindow->mHeight = static_cast<uint32_t>(mDisplay.y);
        ASSERT_TRUE(mContext->InitWindow(mWindow));
        mGui = mWindow->GetGui();
        mGui->Init();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = mDisplay;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        if (!mSavedLayout.empty()) {
            ImGui::LoadIniSettingsFromMemory(mSavedLayout.c_str(), mSavedLayout.size());
        }
        MapImGuiKeysToSdlScancodes(io);
        mConsole = std::dynamic_pointer_cast<Vorn::ConsoleWindow>(mGui->GetGuiWindow("Console"));
        ASSERT_NE(mConsole, nullptr) << "the GUI makes its console window";
        mConsole->Show();
        Frame();
    }

    void TearDown() override {
        mConsole.reset();
        mGui.reset();
        mWindow.reset();
        ContextFixture::TearDown();
    }

    // One GUI frame; `input` runs on the IO record first.
    void Frame(const std::function<void(ImGuiIO&)>& input = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        if (input) {
            input(io);
        }
        mGui->StartDraw();
        mGui->EndDraw();
    }

    void Frames(int count) {
        for (int i = 0; i < count; i++) {
            Frame();
        }
    }

    // A frame with the key held, then one with it released.
    void Key(SDL_Scancode key) {
        Frame([&](ImGuiIO& io) { io.KeysDown[key] = true; });
        Frame([&](ImGuiIO& io) { io.KeysDown[key] = false; });
    }

    void Click(ImVec2 at, int button = 0) {
        Frame([&](ImGuiIO& io) { io.MousePos = at; });
        Frame([&](ImGuiIO& io) { io.MouseDown[button] = true; });
        Frame([&](ImGuiIO& io) { io.MouseDown[button] = false; });
        Frame();
    }

    static ImGuiWindow* ConsoleImGuiWindow() { return ImGui::FindWindowByName("Console"); }

    // The log view, the console window's scrolling child.
    static ImGuiWindow* LogImGuiWindow() {
        ImGuiWindow* console = ConsoleImGuiWindow();
        for (ImGuiWindow* window : GImGui->Windows) {
            if (console != nullptr && window->ParentWindow == console &&
                std::string(window->Name).find("ScrollingRegion") != std::string::npos) {
                return window;
            }
        }
        return nullptr;
    }

    // Clicks into the command line, the row below the log view.
    void FocusCommandLine() {
        ImGuiWindow* console = ConsoleImGuiWindow();
        ASSERT_NE(console, nullptr);
        ImGuiWindow* log = LogImGuiWindow();
        ASSERT_NE(log, nullptr);
        Click(ImVec2(console->Pos.x + 30,
                     log->Pos.y + log->Size.y + ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f));
        ASSERT_EQ(GImGui->ActiveId, console->GetID("##CMDInput")) << "the click gives the command line the keyboard";
    }

    void Type(const std::string& text) {
        Frame([&](ImGuiIO& io) { io.AddInputCharactersUTF8(text.c_str()); });
    }

    // Empties the focused command line.
    void EraseLine() {
        // Dear ImGui keeps the cursor where an earlier edit left it.
        Key(SDL_SCANCODE_END);
        for (int i = 0; i < 64 && !Access::Input(*mConsole).empty(); i++) {
            Key(SDL_SCANCODE_BACKSPACE);
        }
    }

    std::vector<std::string> Texts() { return Access::Texts(*mConsole); }

    // Clicks the first row of Tab's completion list, where it is drawn;
    // false when no list is shown.
    bool ClickFirstCompletionRow() {
        const ImGuiWindow* list = ImGui::FindWindowByName("##WndAutocomplete");
        const ImGuiWindow* rows = nullptr;
        for (const ImGuiWindow* window : GImGui->Windows) {
            if (list != nullptr && window->Active && window->ParentWindow == list) {
                rows = window;
            }
        }
        if (rows == nullptr) {
            return false;
        }
        Click(ImVec2(rows->Pos.x + 40, rows->DC.CursorStartPos.y + ImGui::GetFontSize() * 0.5f));
        Frames(2);
        return true;
    }

    // What a test's constructor may change before SetUp: the display size and
    // a layout Dear ImGui had saved in its settings file.
    ImVec2 mDisplay{1024, 768};
    std::string mSavedLayout;

    Vorn::Context* mContext = nullptr;
    std::shared_ptr<TestWindow> mWindow;
    std::shared_ptr<Vorn::Gui> mGui;
    std::shared_ptr<Vorn::ConsoleWindow> mConsole;
};
