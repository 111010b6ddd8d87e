#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/GuiWindow.h"

// A window with no native window behind it, for the tests of the parts that
// use one: a settable geometry, cursor and mouse state, wheel motion queued
// read by read, named keys, and counts of what was asked of it. Header only,
// so that benchmarks use it too.
class TestWindow : public Vorn::Window {
public:
    // With a GUI of its own, as the runtime's window has.
    TestWindow() : Vorn::Window(std::make_shared<Vorn::Gui>()) {}
    explicit TestWindow(std::shared_ptr<Vorn::Gui> gui) : Vorn::Window(std::move(gui)) {}

    void Init() override { mInits++; }
    void Close() override { mRunning = false; }
    void RunGuiOnly() override {}
    void StartFrame() override {}
    void EndFrame() override {}
    bool IsFrameReady() override { return mFrameReady; }
    void HandleEvents() override {}
    void SetCursorVisibility(bool visible) override {
        mCursorVisible = visible;
        (visible ? mCursorShows : mCursorHides)++;
    }
    uint32_t GetWidth() override { return mWidth; }
    uint32_t GetHeight() override { return mHeight; }
    float GetAspectRatio() override { return mHeight == 0 ? 0.0f : static_cast<float>(mWidth) / mHeight; }
    int32_t GetPosX() override { return mPosX; }
    int32_t GetPosY() override { return mPosY; }
    void SetMousePos(Vorn::Coords pos) override { mMousePos = pos; }
    Vorn::Coords GetMousePos() override { return mMousePos; }
    Vorn::Coords GetMouseDelta() override { return {0, 0}; }
    // One queued motion per read; none when the queue is empty.
    Vorn::CoordsF GetMouseWheel() override {
        if (mWheel.empty()) {
            return {0.0f, 0.0f};
        }
        const Vorn::CoordsF motion = mWheel.front();
        mWheel.pop_front();
        return motion;
    }
    bool GetMouseState(Vorn::MouseBtn) override { return false; }
    void SetMouseCapture(bool capture) override { mCaptured = capture; }
    bool IsMouseCaptured() override { return mCaptured; }
    uint32_t GetCurrentRefreshRate() override { return 60; }
    bool SupportsWindowedFullscreen() override { return true; }
    bool CanDisableVerticalSync() override { return true; }
    void SetResolutionMultiplier(float) override {}
    void SetMsaaLevel(uint32_t) override {}
    void SetFullscreen(bool isFullscreen) override { mFullscreen = isFullscreen; }
    bool IsFullscreen() override { return mFullscreen; }
    bool IsRunning() override { return mRunning; }
    // The name given in mKeyNames, else mUnnamedKey.
    const char* GetKeyName(int32_t scancode) override {
        const auto it = mKeyNames.find(scancode);
        return it == mKeyNames.end() ? mUnnamedKey.c_str() : it->second.c_str();
    }
    uint64_t GetGfxFrameBuffer() override { return 0; }
    void SetCurrentDimensions(bool isFullscreen, uint32_t width, uint32_t height, int32_t posX, int32_t posY) override {
        mFullscreen = isFullscreen;
        SetCurrentDimensions(width, height, posX, posY);
    }
    void SetCurrentDimensions(bool isFullscreen, uint32_t width, uint32_t height) override {
        SetCurrentDimensions(isFullscreen, width, height, mPosX, mPosY);
    }
    void SetCurrentDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) override {
        mWidth = width;
        mHeight = height;
        mPosX = posX;
        mPosY = posY;
    }
    void SetCurrentDimensions(uint32_t width, uint32_t height) override {
        SetCurrentDimensions(width, height, mPosX, mPosY);
    }
    Vorn::WindowRect GetPrimaryMonitorRect() override {
        return {0, 0, static_cast<int32_t>(mWidth), static_cast<int32_t>(mHeight)};
    }
    void MakeCurrent() override { mMakeCurrents++; }

    uint32_t mWidth = 640;
    uint32_t mHeight = 480;
    int32_t mPosX = 12;
    int32_t mPosY = -3;
    bool mFullscreen = false;
    bool mRunning = true;
    bool mFrameReady = true;
    bool mCaptured = false;
    bool mCursorVisible = true;
    Vorn::Coords mMousePos{0, 0};
    std::deque<Vorn::CoordsF> mWheel;
    std::map<int32_t, std::string> mKeyNames;
    std::string mUnnamedKey;

    int mInits = 0;
    int mMakeCurrents = 0;
    int mCursorShows = 0;
    int mCursorHides = 0;
};

// A GUI with a menu that draws nothing, which the test shows or hides.
class MenuGui : public Vorn::Gui {
public:
    MenuGui() { SetMenu(mMenuWindow); }
    void ShowMenu(bool shown) { shown ? mMenuWindow->Show() : mMenuWindow->Hide(); }

private:
    class PlainMenu : public Vorn::GuiWindow {
    public:
        PlainMenu() : Vorn::GuiWindow("", "Menu") {}

    protected:
        void DrawElement() override {}
        void InitElement() override {}
        void UpdateElement() override {}
    };
    std::shared_ptr<PlainMenu> mMenuWindow = std::make_shared<PlainMenu>();
};
