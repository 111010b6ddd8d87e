#pragma once

#include <imgui.h>

#include "support/HeadlessImGui.h"

// Two Dear ImGui frames with no renderer and the pointer over the game view,
// which the control deck's blocked queries read. Leaves the context current.
inline void HeadlessGuiFrame() {
    StartHeadlessImGui(640, 480);
    ImGuiIO& io = ImGui::GetIO();
    for (int frame = 0; frame < 2; frame++) {
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(100, 100);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 480));
        ImGui::Begin("Main Game");
        ImGui::End();
        ImGui::EndFrame();
    }
}
