#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include "GuiKit.h"
#include "fast/kit/GbiEncode.h"
#include "fast/kit/ListResources.h"
#include "vorn/bridge/ResourceBridge.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/GfxDebuggerWindow.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/ResourceManager.h"

namespace GfxDebuggerKit {

using Fast::F3DGfx;
using Path = std::vector<const F3DGfx*>;
namespace Gbi = FastKit::Gbi;

inline constexpr UcodeHandlers kEx2 = ucode_f3dex2;
inline const char kFile[] = "scene.c";

inline F3DGfx Mark(uint16_t n) {
    return Gbi::DPNoOpOpenDisp(kEx2, kFile, n);
}

// The open-source-location markers the last run executed, in order.
inline std::vector<int> MarksRun() {
    std::vector<int> marks;
    for (const auto& disp : Fast::g_exec_stack.getDisp()) {
        marks.push_back(disp.line);
    }
    return marks;
}

// The debugger window registered in the GUI of the runtime's window on the
// recording renderer; frames draw the GUI and run a list as the engine hands
// it, capturing it when debugging was asked for. SDL's video (and with it the
// clipboard) runs on the driver VideoDriver names.
class GfxDebuggerWindowTest : public GuiKit::GuiFrameTest {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, VideoDriver());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        mDebuggerWindow = std::make_shared<QNZ::GfxDebuggerWindow>("", true, "GfxDebugger", ImVec2(700, 740));
        // The working folder is the archive: a file makes its path's hash known.
        std::filesystem::create_directories("dl");
        std::ofstream("dl/open") << "list";
        Start("{}", {mDebuggerWindow});
        ASSERT_FALSE(HasFatalFailure());
        Resize(1024, 768);
        mDebugger = mWindow->GetGfxDebugger();
        ASSERT_NE(mDebugger, nullptr);
    }

    virtual const char* VideoDriver() { return "offscreen"; }

    void TearDown() override {
        mDebuggerWindow.reset();
        GuiKit::GuiFrameTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void Serve(const std::string& path, std::vector<F3DGfx> commands) {
        mContext->GetResourceManager()->CacheExternalResource(
            path, std::make_shared<FastKit::ListResource>(path, std::move(commands)));
    }

    // One frame of the engine: the window draws (the GUI first) and runs
    // the root list; a request is answered with a capture of that list.
    void Frame(const std::function<void(ImGuiIO&)>& input = {}) {
        ImGuiIO& io = ImGui::GetIO();
        if (input) {
            input(io);
        }
        if (mBeforeFrame) {
            mBeforeFrame();
        }
        ASSERT_TRUE(mWindow->DrawAndRunGraphicsCommands(mRoot->data(), mNoReplacements));
        if (mDebugger->IsDebuggingRequested()) {
            mDebugger->DebugDisplayList(mRoot->data());
        }
    }
    void Frames(int count) {
        for (int i = 0; i < count; i++) {
            Frame();
        }
    }
    void Click(ImVec2 at, int button = 0) {
        Frame([&](ImGuiIO& io) { io.MousePos = at; });
        Frame([&](ImGuiIO& io) { io.MouseDown[button] = true; });
        Frame([&](ImGuiIO& io) { io.MouseDown[button] = false; });
        Frame();
    }
    void StartDebugging() {
        Frames(2);
        Click(ButtonAt());
        ASSERT_TRUE(mDebugger->IsDebugging());
        Frames(2);
    }

    static ImGuiWindow* DebuggerWindow() { return ImGui::FindWindowByName("GfxDebugger"); }
    static ImGuiWindow* Child(const char* part) {
        for (ImGuiWindow* window : GImGui->Windows) {
            if (window->ParentWindow == DebuggerWindow() && std::strstr(window->Name, part) != nullptr) {
                return window;
            }
        }
        return nullptr;
    }
    static bool ChildShown(const char* part) {
        ImGuiWindow* child = Child(part);
        return child != nullptr && child->Active;
    }
    static ImVec2 ButtonAt() {
        const ImVec2 start = DebuggerWindow()->DC.CursorStartPos;
        return ImVec2(start.x + 10.0f, start.y + ImGui::GetFrameHeight() * 0.5f);
    }
    static float Pitch() { return ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y; }
    // Row n of the tree counted from its top (open children included), on
    // its label, or on its arrow.
    static ImVec2 Row(int n, int depth = 0, bool arrow = false) {
        ImGuiWindow* tree = Child("##Disassembler");
        EXPECT_NE(tree, nullptr);
        if (tree == nullptr) {
            return ImVec2(-100, -100);
        }
        const ImVec2 start = tree->DC.CursorStartPos;
        const float x = start.x + ImGui::GetStyle().IndentSpacing * static_cast<float>(depth) +
                        (arrow ? ImGui::GetFontSize() * 0.5f : 120.0f);
        return ImVec2(x, start.y + Pitch() * static_cast<float>(n) + ImGui::GetFontSize() * 0.5f);
    }
    static int TreeRows() {
        ImGuiWindow* tree = Child("##Disassembler");
        return tree == nullptr ? -1
                               : static_cast<int>((tree->DC.CursorMaxPos.y - tree->DC.CursorStartPos.y +
                                                   ImGui::GetStyle().ItemSpacing.y + 0.5f) /
                                                  Pitch());
    }
    // Item n of the open context menu.
    static ImVec2 MenuItem(int n) {
        EXPECT_GT(GImGui->OpenPopupStack.Size, 0);
        if (GImGui->OpenPopupStack.Size == 0 || GImGui->OpenPopupStack.back().Window == nullptr) {
            return ImVec2(-100, -100);
        }
        ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
        return ImVec2(popup->DC.CursorStartPos.x + 20.0f,
                      popup->DC.CursorStartPos.y + Pitch() * static_cast<float>(n) + ImGui::GetFontSize() * 0.5f);
    }
    static int MenuItems() {
        ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
        return static_cast<int>(
            (popup->DC.CursorMaxPos.y - popup->DC.CursorStartPos.y + ImGui::GetStyle().ItemSpacing.y + 0.5f) / Pitch());
    }

    std::shared_ptr<QNZ::GfxDebuggerWindow> mDebuggerWindow;
    std::shared_ptr<Fast::GfxDebugger> mDebugger;
    std::vector<F3DGfx>* mRoot = nullptr;
    std::function<void()> mBeforeFrame;
    std::unordered_map<MtxS*, MtxF> mNoReplacements;
};

} // namespace GfxDebuggerKit
