#pragma once

#include "fast/window/gui/GuiPlatform.h"

namespace Fast {

// Dear ImGui's SDL2 and OpenGL 3 back ends on the SDL window and its OpenGL context.
class GuiPlatformSdlOpenGl final : public GuiPlatform {
public:
    explicit GuiPlatformSdlOpenGl(const GuiWindowInitData& initData);

    bool InitWindow() override;
    bool InitRenderer() override;
    void ShutdownWindow() override;
    void ShutdownRenderer() override;
    void HandleEvent(const WindowEvent& event) override;
    void NewWindowFrame() override;
    void NewRendererFrame(bool fontsChanged) override;
    void RenderDrawData(ImDrawData* drawData) override;
    // Keeps the game's OpenGL context current across the floating windows' own.
    void RenderFloatingWindows() override;

private:
    GuiWindowInitData mInitData;
};

} // namespace Fast
