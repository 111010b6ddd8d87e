#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "KitWindow.h"
#include "support/ContextFixture.h"
#include "support/Files.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/window/gui/GuiMenuBar.h"
#include "vorn/window/gui/GuiWindow.h"

namespace GuiKit {

// The runtime's window on the kit's recording renderer and null backend,
// with a real Fast3dGui; the game framebuffer handle is the test's to set.
class GuiKitWindow : public Fast::Fast3dWindow {
public:
    GuiKitWindow(FastKit::FrameLog* log, std::shared_ptr<Fast::Fast3dGui> gui) : Fast::Fast3dWindow(gui), mLog(log) {}
    uint64_t GetGfxFrameBuffer() override { return mFramebuffer; }

    uint64_t mFramebuffer = 0;
    FastKit::RecordingRenderingAPI* mApi = nullptr;
    WindowKit::KeyedBackend* mBackend = nullptr;

protected:
    WindowPair CreateWindowPair(int32_t) override {
        auto api = std::make_unique<FastKit::RecordingRenderingAPI>(mLog);
        // As large as a desktop renderer's, so the game size is never clamped to the texture limit.
        api->mMaxTextureSize = 16384;
        auto backend = std::make_unique<WindowKit::KeyedBackend>(mLog);
        mApi = api.get();
        mBackend = backend.get();
        return {std::move(api), std::move(backend)};
    }

private:
    FastKit::FrameLog* mLog;
};

// A window that draws one button and counts its calls; its visibility lives
// in the variable given (or nowhere).
class ProbeWindow : public Vorn::GuiWindow {
public:
    ProbeWindow(const std::string& variable, const std::string& name, bool visible = false, uint32_t flags = 0)
        : Vorn::GuiWindow(variable, visible, name, ImVec2(-1, -1), flags) {}
    using Vorn::GuiWindow::SetVisibility;

    int mInits = 0;
    int mDraws = 0;
    int mUpdates = 0;
    // Run inside DrawElement, once.
    std::function<void(ProbeWindow&)> mOnDraw;
    bool& VisibleFlag() { return mIsVisible; }

protected:
    void DrawElement() override {
        mDraws++;
        ImGui::Button("probe", ImVec2(100, 40));
        if (mOnDraw) {
            auto once = std::move(mOnDraw);
            mOnDraw = nullptr;
            once(*this);
        }
    }
    void InitElement() override { mInits++; }
    void UpdateElement() override { mUpdates++; }
};

class ProbeMenuBar : public Vorn::GuiMenuBar {
public:
    explicit ProbeMenuBar(const std::string& variable, bool visible = false) : Vorn::GuiMenuBar(variable, visible) {}

protected:
    void DrawElement() override {
        if (ImGui::BeginMenuBar()) {
            ImGui::TextUnformatted("menu bar");
            ImGui::EndMenuBar();
        }
    }
    void InitElement() override {}
    void UpdateElement() override {}
};

// An active context with settings, console variables and an empty resource
// manager, whose window is a GuiKitWindow of 640 x 480 with a started
// headless Fast3dGui (kind 0: no platform or renderer back end).
class GuiFrameTest : public ContextFixture {
protected:
    void Start(const std::string& json = "{}", std::vector<std::shared_ptr<Vorn::GuiWindow>> windows = {},
               const std::vector<std::string>& archives = {}) {
        WriteFileBytes("gui.json", json);
        mContext = MakeSettingsContext("Gui", "gui.json");
        ASSERT_TRUE(mContext->InitResourceManager(archives, {}, 1, true));
        mGui = std::make_shared<Fast::Fast3dGui>(std::move(windows));
        mWindow = std::make_shared<GuiKitWindow>(&mLog, mGui);
        ASSERT_TRUE(mContext->InitWindow(mWindow));
        ASSERT_NE(mWindow->mApi, nullptr);
        mGui->Init(Fast::GuiWindowInitData{nullptr, nullptr, nullptr, Fast::GuiKind::Headless});
        ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
    }

    void TearDown() override {
        mWindow.reset();
        mGui.reset();
        ContextFixture::TearDown();
    }

    void Resize(uint32_t width, uint32_t height) {
        mWindow->mBackend->mWidth = width;
        mWindow->mBackend->mHeight = height;
    }

    // One GUI frame; `input` runs on the IO record just before the frame.
    void Frame(const std::function<void(ImGuiIO&)>& input = {}) {
        ImGuiIO& io = ImGui::GetIO();
        if (input) {
            input(io);
        }
        mGui->StartDraw();
        mGui->EndDraw();
    }

    // A frame with these SDL scancodes held, then one with them released.
    void Tap(std::initializer_list<SDL_Scancode> keys) {
        Frame([&](ImGuiIO& io) {
            for (SDL_Scancode key : keys) {
                io.KeysDown[key] = true;
            }
            io.KeyCtrl = io.KeysDown[SDL_SCANCODE_LCTRL] || io.KeysDown[SDL_SCANCODE_RCTRL];
        });
        Frame([&](ImGuiIO& io) {
            for (SDL_Scancode key : keys) {
                io.KeysDown[key] = false;
            }
            io.KeyCtrl = false;
        });
    }

    static ImGuiWindow* Find(const char* name) { return ImGui::FindWindowByName(name); }

    FastKit::FrameLog mLog;
    Vorn::Context* mContext = nullptr;
    std::shared_ptr<Fast::Fast3dGui> mGui;
    std::shared_ptr<GuiKitWindow> mWindow;
};

} // namespace GuiKit
