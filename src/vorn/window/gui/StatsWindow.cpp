/*
 * Shows the build's platform and current frame timing as ImGui text, all from DrawElement; the
 * init and update hooks are empty.
 */
#include "vorn/window/gui/StatsWindow.h"

#include <imgui.h>
#include <spdlog/spdlog.h>

namespace Vorn {

StatsWindow::StatsWindow(const std::string& visibilityConsoleVariable, const std::string& name)
    : GuiWindow(visibilityConsoleVariable, name) {}

StatsWindow::~StatsWindow() {
    SPDLOG_TRACE("destruct stats window");
}

void StatsWindow::InitElement() {}

void StatsWindow::UpdateElement() {}

void StatsWindow::DrawElement() {
    // Must stay paired with the PopStyleColor below, or the transparent border leaks into later
    // widgets.
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
#ifdef _WIN32
    ImGui::Text("Platform: Windows");
#else
    ImGui::Text("Platform: Linux");
#endif
    const ImGuiIO& io = ImGui::GetIO();
    // DeltaTime is the last frame in seconds (0.016 prints 16.000 ms), while Framerate is ImGui's
    // rolling average, so the two figures can disagree.
    ImGui::Text("Status: %0.3f ms/frame (%0.1f FPS)", static_cast<double>(io.DeltaTime * 1000.0f),
                static_cast<double>(io.Framerate));
    ImGui::PopStyleColor();
}

} // namespace Vorn
