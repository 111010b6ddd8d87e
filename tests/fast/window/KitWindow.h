#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fast/kit/FrameLog.h"
#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/FastMouseStateManager.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/window/gui/Gui.h"

namespace WindowKit {

// The null backend with a hand on its callbacks, as the native window's
// events would call them from inside HandleEvents.
class KeyedBackend : public FastKit::NullWindowBackend {
public:
    using FastKit::NullWindowBackend::NullWindowBackend;
    void SetKeyboardCallbacks(bool (*onKeyDown)(int32_t), bool (*onKeyUp)(int32_t), void (*onAllKeysUp)()) override {
        FastKit::NullWindowBackend::SetKeyboardCallbacks(onKeyDown, onKeyUp, onAllKeysUp);
        mOnAllKeysUp = onAllKeysUp;
    }
    bool Press(int32_t scancode) { return mOnKeyDown(scancode); }
    bool Release(int32_t scancode) { return mOnKeyUp(scancode); }
    void FocusLost() { mOnAllKeysUp(); }
    bool Button(int32_t button, bool down) { return down ? mOnMouseButtonDown(button) : mOnMouseButtonUp(button); }
    bool CallbacksBound() const {
        return mOnKeyDown && mOnKeyUp && mOnAllKeysUp && mOnMouseButtonDown && mOnMouseButtonUp && mOnFullscreenChanged;
    }

private:
    void (*mOnAllKeysUp)() = nullptr;
};

// A GUI that marks its part of the frame in the log, and places the game view
// as the GUI's game view does: `mView` is the render size and view size it
// gives the interpreter (0 leaves the interpreter as it is).
class MarkingGui : public Vorn::Gui {
public:
    explicit MarkingGui(FastKit::FrameLog* log) : mLog(log) {}
    void ImGuiWMNewFrame() override { mLog->Add("Gui.StartDraw"); }
    void CalculateGameViewport() override;
    void DrawGame() override { mLog->Add("Gui.EndDraw"); }

    std::weak_ptr<Fast::Interpreter> mInterpreter;
    uint32_t mRenderWidth = 0, mRenderHeight = 0, mViewWidth = 0, mViewHeight = 0;

private:
    FastKit::FrameLog* mLog;
};

inline void MarkingGui::CalculateGameViewport() {
    const auto interpreter = mInterpreter.lock();
    if (!interpreter || mRenderWidth == 0) {
        return;
    }
    interpreter->mCurDimensions.width = mRenderWidth;
    interpreter->mCurDimensions.height = mRenderHeight;
    interpreter->mGameWindowViewport = {0, 0, mViewWidth, mViewHeight};
}

class MarkingMouse : public Fast::FastMouseStateManager {
public:
    explicit MarkingMouse(FastKit::FrameLog* log) : mLog(log) {}
    void StartFrame() override {
        mLog->Add("Mouse.StartFrame");
        Fast::FastMouseStateManager::StartFrame();
    }

private:
    FastKit::FrameLog* mLog;
};

// The runtime's window on the test kit's recording renderer and null window
// backend: the pair is put in through the window's factory, for whatever id
// the settings chose. `offerPair` false leaves the window with no pair, as
// for a backend this build lacks. The log must outlive the window.
class KitWindow : public Fast::Fast3dWindow {
public:
    KitWindow(FastKit::FrameLog* log, bool offerPair = true)
        : Fast::Fast3dWindow(std::make_shared<MarkingGui>(log), std::make_shared<MarkingMouse>(log)), mLog(log),
          mOfferPair(offerPair) {
        Gui().mInterpreter = GetInterpreterWeak();
    }

    MarkingGui& Gui() { return static_cast<MarkingGui&>(*GetGui()); }

    FastKit::RecordingRenderingAPI* mApi = nullptr;
    KeyedBackend* mBackend = nullptr;
    std::vector<int32_t> mAskedIds;

protected:
    WindowPair CreateWindowPair(int32_t backendId) override {
        mAskedIds.push_back(backendId);
        if (!mOfferPair) {
            return {};
        }
        auto api = std::make_unique<FastKit::RecordingRenderingAPI>(mLog);
        auto backend = std::make_unique<KeyedBackend>(mLog);
        mApi = api.get();
        mBackend = backend.get();
        return {std::move(api), std::move(backend)};
    }

private:
    FastKit::FrameLog* mLog;
    bool mOfferPair;
};

} // namespace WindowKit
