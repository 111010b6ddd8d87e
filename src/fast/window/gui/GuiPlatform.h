#pragma once

#include <memory>

#include "vorn/fast/GuiWindowInitData.h"
#include "vorn/fast/WindowEvent.h"

struct ImDrawData;

namespace Fast {

// Dear ImGui's platform and renderer back ends for one GUI kind, chosen once
// when the GUI starts. This base serves every kind no back end is built for:
// nothing starts, so the GUI lays out with the window's size and drops its
// draw data.
class GuiPlatform {
public:
    // The back ends for the kind in the init data (whose handles they keep).
    static std::unique_ptr<GuiPlatform> ForKind(const GuiWindowInitData& initData);

    virtual ~GuiPlatform() = default;

    // Start the platform (window and events) or the renderer back end; false
    // when this kind has none or it did not start.
    virtual bool InitWindow() { return false; }
    virtual bool InitRenderer() { return false; }
    // Only called for back ends that started.
    virtual void ShutdownWindow() {}
    virtual void ShutdownRenderer() {}
    virtual void HandleEvent(const WindowEvent& event) { (void)event; }
    virtual void NewWindowFrame() {}
    // fontsChanged: the font atlas was changed since the last frame and its
    // texture must be made anew.
    virtual void NewRendererFrame(bool fontsChanged) { (void)fontsChanged; }
    virtual void RenderDrawData(ImDrawData* drawData) { (void)drawData; }
    // Draws the windows outside the main window (multi-viewports).
    virtual void RenderFloatingWindows();
};

} // namespace Fast
